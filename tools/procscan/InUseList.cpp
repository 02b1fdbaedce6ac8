/*
 * Reads and splits the in-use list kept in a named shared block, taking the list's named mutex
 * around every access to the block.
 */
#include "tools/procscan/InUseList.h"

#include "platform/base/text.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"

std::u16string InUseTextOfBlock(const uint8_t* block, std::size_t bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    // Low byte first: the bytes 'q', 0 give u'q'.
    const char16_t unit = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::vector<std::string> SplitInUseItems(const std::u16string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u';') continue;
    // An item is pushed only when its ';' arrives, so ";;a;;b" yields just "a". The empty items
    // are skipped, and "b", with no ';' after it, is dropped.
    if (i > start) items.push_back(platform::Utf16ToUtf8(text.substr(start, i - start)));
    start = i + 1;
  }
  return items;
}

bool WithInUseBlock(const InUseListNames& names, const std::function<bool(uint8_t*)>& use) {
  platform::NamedMutex mutex = platform::NamedMutex::Create(names.mutex);
  if (!mutex) return false;
  platform::WaitResult r = mutex.Wait(kInUseMutexWaitMs);
  // An abandoned mutex, left by a process that ended while holding it, is now owned by this caller
  // and is used.
  if (r != platform::WaitResult::Signaled && r != platform::WaitResult::Abandoned) return false;
  bool ok = false;
  platform::NamedFileMapping block = platform::NamedFileMapping::Create(names.memory, kInUseBlockBytes);
  // A block someone made smaller than the list is not the list.
  if (block && block.Size() >= kInUseBlockBytes) ok = use(static_cast<uint8_t*>(block.Data()));
  // Reached on every path past a successful wait, including when mapping fails or `use` returns
  // false.
  mutex.Release();
  return ok;
}

std::u16string ReadInUseList(const InUseListNames& names) {
  std::u16string text;
  WithInUseBlock(names, [&](uint8_t* block) {
    text = InUseTextOfBlock(block, kInUseBlockBytes);
    return true;
  });
  return text;
}
