/*
 * Edits the shared in-use list, a block of UTF-16 text holding "path;" items. Each edit runs
 * inside WithInUseBlock and rewrites the whole text. CInUseRegistration creates the block and
 * keeps it open, adds its path, and removes the path when destroyed.
 */
#include "outside/vcamview/InUseList.h"

#include <cstring>

#include "platform/base/text.h"
#include "platform/ipc/named_file_mapping.h"

namespace {

// Writes the text and zeroes the rest; the caller made sure it fits with its terminator.
void WriteText(uint8_t* base, const std::u16string& text) {
  std::memset(base, 0, kInUseBlockBytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each code unit goes out low byte first.
    base[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    base[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

}  // namespace

bool AddToInUseList(const InUseListNames& names, const std::string& path) {
  const std::u16string entry = platform::Utf8ToUtf16(path) + u";";
  return WithInUseBlock(names, [&](uint8_t* base) {
    std::u16string text = InUseTextOfBlock(base, kInUseBlockBytes);
    // The extra unit leaves room for the terminating zero.
    if (text.size() + entry.size() + 1 > kInUseBlockUnits) return false;
    WriteText(base, text + entry);
    return true;
  });
}

bool RemoveFromInUseList(const InUseListNames& names, const std::string& path) {
  const std::u16string entry = platform::Utf8ToUtf16(path) + u";";
  return WithInUseBlock(names, [&](uint8_t* base) {
    std::u16string text = InUseTextOfBlock(base, kInUseBlockBytes);
    // Only a whole item matches: at the start or right after a separator.
    for (std::size_t pos = text.find(entry); pos != std::u16string::npos; pos = text.find(entry, pos + 1)) {
      // Removing "b" from "a/b;b;": the first hit, at 2, follows '/', so only the item at 4 is
      // erased.
      if (pos == 0 || text[pos - 1] == u';') {
        text.erase(pos, entry.size());
        WriteText(base, text);
        return true;
      }
    }
    return false;
  });
}

CInUseRegistration::CInUseRegistration(InUseListNames names, std::string path)
    : m_names(std::move(names)), m_path(std::move(path)) {
  m_keep = platform::NamedFileMapping::Create(m_names.memory, kInUseBlockBytes);
  // Nothing is added when the block cannot be created, and Added() then reports false.
  if (m_keep) m_added = AddToInUseList(m_names, m_path);
}

CInUseRegistration::~CInUseRegistration() {
  // Runs before m_keep is destroyed, so the block is still open while the path is taken out.
  if (m_added) RemoveFromInUseList(m_names, m_path);
}
