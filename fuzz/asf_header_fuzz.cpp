// ASF headers come from downloaded songs: any bytes must parse or be refused with a reason,
// and a parsed header must be consistent with itself.

#include <cstddef>
#include <cstdint>

#include "filters/qmzsource/AsfHeader.h"

#define CHECK(cond) \
  do {              \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qmzsource::AsfHeaderInfo info;
  std::string error;
  if (!qmzsource::ParseAsfHeader(data, size, &info, &error)) {
    CHECK(!error.empty());
    CHECK(info.streams.empty() && info.languages.empty());
    return 0;
  }
  CHECK(qmzsource::AsfHeaderSize(data, size) <= size);
  CHECK(info.Duration() <= info.playDuration);
  for (const qmzsource::AsfStream& s : info.streams) {
    CHECK(s.number >= 1 && s.number <= 127);
    CHECK(info.FindStream(s.number) == &s);
  }
  return 0;
}
