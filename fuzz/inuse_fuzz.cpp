// The in-use list is written by another program: whatever a block holds must read as a text of
// at most one block, split into items that are non-empty and hold no separator, and give file
// names of at most 259 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "tools/procscan/InUseList.h"
#include "tools/procscan/Procscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(data, data + std::min(size, kInUseBlockBytes));
  const std::u16string text = InUseTextOfBlock(block.data(), block.size());
  if (text.size() > kInUseBlockUnits) __builtin_trap();
  for (const std::string& item : SplitInUseItems(text)) {
    if (item.empty() || item.find(';') != std::string::npos) __builtin_trap();
    if (platform::Utf16Length(ProgramFileNameOf(item)) > kMaxFileNameUnits) __builtin_trap();
  }
  return 0;
}
