// ASF headers come from downloaded songs: any bytes must parse or be refused with a reason,
// and a parsed header must be consistent with itself.

#include <algorithm>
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
    CHECK(info.exclusionGroups.empty() && info.scriptCommands == 0);
    return 0;
  }
  CHECK(qmzsource::AsfHeaderSize(data, size) <= size);
  CHECK(info.Duration() <= info.playDuration);
  for (const qmzsource::AsfStream& s : info.streams) {
    CHECK(s.number >= 1 && s.number <= 127);
    CHECK(info.FindStream(s.number) == &s);
    CHECK(info.Has(s.type));
  }
  CHECK(info.scriptCommands == 0 || info.HasScript());
  for (const std::vector<uint16_t>& group : info.exclusionGroups)
    for (uint16_t n : group) {
      const std::vector<uint16_t>* found = info.ExclusionGroupOf(n);
      CHECK(found && std::find(found->begin(), found->end(), n) != found->end());
    }
  return 0;
}
