// config.xml comes from a web service: any bytes must give a clear refusal or a result within
// the keyword bounds, never a crash or a runaway recursion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/lumaview/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumaview::ConfigXml parsed;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (lumaview::ParseConfigXml(text, parsed, &error)) {
    if (parsed.excluded.size() > lumaview::kMaxConfigKeywords) __builtin_trap();
    for (const std::string& keyword : parsed.excluded)
      if (keyword.empty() || keyword.size() > lumaview::kMaxKeywordBytes || keyword.find(';') != std::string::npos)
        __builtin_trap();
    lumaview::AppSettings settings;
    lumaview::ApplyConfig(settings, parsed);
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
