// Text conversions take bytes from files and other processes: any input must convert without
// crashing, and UTF-8 produced from it must survive a round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string utf8 = platform::Utf16LeBytesToUtf8(in);
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(utf8)) != utf8) __builtin_trap();
  (void)platform::AnsiToUtf8(in);
  (void)platform::CutToUtf16Units(in, size / 2);
  (void)platform::CompareNoCase(in, utf8);
  return 0;
}
