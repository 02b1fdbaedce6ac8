#include "outside/vcamview/InUseList.h"

#include <cstring>
#include <functional>

#include "platform/base/text.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"

namespace {

constexpr std::size_t kUnits = kInUseBlockBytes / 2;

std::u16string ReadText(const uint8_t* base) {
  std::u16string text;
  for (std::size_t i = 0; i < kUnits; ++i) {
    char16_t unit = static_cast<char16_t>(base[2 * i] | (base[2 * i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Writes the text and zeroes the rest; the caller made sure it fits with its terminator.
void WriteText(uint8_t* base, const std::u16string& text) {
  std::memset(base, 0, kInUseBlockBytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    base[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    base[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

// Runs `change` on the block under the list's mutex.
bool WithList(const InUseListNames& names, const std::function<bool(uint8_t*)>& change) {
  platform::NamedMutex mutex = platform::NamedMutex::Create(names.mutex);
  if (!mutex) return false;
  platform::WaitResult r = mutex.Wait(kInUseMutexWaitMs);
  if (r != platform::WaitResult::Signaled && r != platform::WaitResult::Abandoned) return false;
  bool ok = false;
  platform::NamedFileMapping block = platform::NamedFileMapping::Create(names.memory, kInUseBlockBytes);
  if (block && block.Size() >= kInUseBlockBytes) ok = change(static_cast<uint8_t*>(block.Data()));
  mutex.Release();
  return ok;
}

}  // namespace

std::vector<std::string> SplitInUseItems(const std::u16string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u';') continue;
    if (i > start) items.push_back(platform::Utf16ToUtf8(text.substr(start, i - start)));
    start = i + 1;
  }
  return items;
}

bool AddToInUseList(const InUseListNames& names, const std::string& path) {
  const std::u16string entry = platform::Utf8ToUtf16(path) + u";";
  return WithList(names, [&](uint8_t* base) {
    std::u16string text = ReadText(base);
    if (text.size() + entry.size() + 1 > kUnits) return false;
    WriteText(base, text + entry);
    return true;
  });
}

bool RemoveFromInUseList(const InUseListNames& names, const std::string& path) {
  const std::u16string entry = platform::Utf8ToUtf16(path) + u";";
  return WithList(names, [&](uint8_t* base) {
    std::u16string text = ReadText(base);
    // Only a whole item matches: at the start or right after a separator.
    for (std::size_t pos = text.find(entry); pos != std::u16string::npos; pos = text.find(entry, pos + 1)) {
      if (pos == 0 || text[pos - 1] == u';') {
        text.erase(pos, entry.size());
        WriteText(base, text);
        return true;
      }
    }
    return false;
  });
}

std::u16string ReadInUseList(const InUseListNames& names) {
  std::u16string text;
  WithList(names, [&](uint8_t* base) {
    text = ReadText(base);
    return true;
  });
  return text;
}

CInUseRegistration::CInUseRegistration(InUseListNames names, std::string path)
    : m_names(std::move(names)), m_path(std::move(path)) {
  m_keep = platform::NamedFileMapping::Create(m_names.memory, kInUseBlockBytes);
  if (m_keep) m_added = AddToInUseList(m_names, m_path);
}

CInUseRegistration::~CInUseRegistration() {
  if (m_added) RemoveFromInUseList(m_names, m_path);
}
