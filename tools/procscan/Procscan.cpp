/*
 * Implements CProcscan on top of the in-use list and the platform's process listing. Names from
 * the list or from the caller become a ProgramMatch. OpenMatching turns that into handles on the
 * current user's matching processes, and the query and kill calls build on it. GetRunningProgram
 * also converts each name to the ANSI code page before copying it into the caller's buffer.
 */
#include "tools/procscan/Procscan.h"

#include <algorithm>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/process_handle.h"
#include "platform/base/text.h"

namespace {

// UTF-8 to the ANSI code page; a character the code page lacks becomes '?', so one odd
// character does not lose a whole name.
std::string ToAnsi(const std::string& utf8) {
  // The whole text is converted in one call when it can be; only on failure is it done one
  // character at a time.
  if (auto ansi = platform::Utf8ToAnsi(utf8)) return *ansi;
  std::string out;
  const std::u16string units = platform::Utf8ToUtf16(utf8);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A high surrogate and the unit after it form one character, so a character outside the BMP
    // becomes one '?' rather than two.
    std::size_t n = (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < units.size()) ? 2 : 1;
    auto one = platform::Utf8ToAnsi(platform::Utf16ToUtf8(units.substr(i, n)));
    out += one ? *one : "?";
    // Skips the second unit of a pair; the loop's ++i adds the other step.
    i += n - 1;
  }
  return out;
}

// What identifies a program: its full path when the text is an absolute path, else its name.
struct ProgramMatch {
  std::string folder;  // empty: match by name only
  std::string name;

  explicit ProgramMatch(const std::string& text) : name(ProgramFileNameOf(text)) {
    // Only a text starting with '/' counts as absolute. A Windows path such as C:\Chat\x.exe is
    // matched by its name, x.exe, alone.
    if (!text.empty() && text[0] == '/') folder = platform::FolderOf(text);
  }
  bool Matches(const std::string& exe_path) const {
    // A process whose executable path is empty never matches.
    if (exe_path.empty() || !platform::EqualsNoCase(platform::FileNameOf(exe_path), name)) return false;
    // The folder must be equal exactly, case included; only the name was compared without case.
    return folder.empty() || platform::FolderOf(exe_path) == folder;
  }
};

// Handles on this user's processes that match, each checked again once held.
std::vector<platform::ProcessHandle> OpenMatching(const ProgramMatch& match) {
  std::vector<platform::ProcessHandle> found;
  // A text ending in a separator, such as "/usr/bin/", has an empty name and matches nothing.
  if (match.name.empty()) return found;
  const uint32_t self_uid = platform::CurrentUserId();
  for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
    if (!match.Matches(entry.exe_path)) continue;
    platform::ProcessHandle handle = platform::ProcessHandle::Open(entry.pid);
    // Skipped silently: gone, not ours, or the id now belongs to another program.
    if (!handle || handle.OwnerUid() != self_uid || !match.Matches(handle.ExePath())) continue;
    found.push_back(std::move(handle));
  }
  return found;
}

}  // namespace

std::string ProgramFileNameOf(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  // The limit is counted in UTF-16 units, not bytes: 258 letters followed by two CJK characters
  // keep the letters and the first CJK character.
  return std::string(platform::CutToUtf16Units(name, kMaxFileNameUnits));
}

bool CProcscan::DesktopProgramRuns() const { return !OpenMatching(ProgramMatch(m_setup.desktop_program)).empty(); }

bool CProcscan::EndProcessesOf(const std::string& program) const {
  bool last = false;
  // Every matching process is ended. The value kept is the result of the last Terminate, and
  // earlier results are not combined into it.
  for (platform::ProcessHandle& handle : OpenMatching(ProgramMatch(program))) last = handle.Terminate();
  return last;
}

int CProcscan::GetRunningProgram(char* buffer, int size) const {
  // Nothing is written for a null buffer or a size below 1.
  if (!buffer || size <= 0) return -1;
  buffer[0] = '\0';
  const std::vector<std::string> items = SplitInUseItems(ReadInUseList(m_setup.list));
  std::string text;
  // Items are walked from last to first, and each keeps only its file name, one per line.
  for (auto it = items.rbegin(); it != items.rend(); ++it) text += ToAnsi(ProgramFileNameOf(*it)) + "\n";
  if (!text.empty()) {
    // The buffer is zeroed before the copy, and at most size - 1 bytes are copied, so the text
    // stays terminated: size 4 with "abcdef\n" leaves "abc".
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1));
  }
  if (DesktopProgramRuns()) {
    const std::string name = ToAnsi(m_setup.desktop_program);
    const std::size_t used = std::strlen(buffer);
    // used is at most size - 1 because the buffer is terminated above, so room never goes below
    // zero. The desktop name is appended without a newline.
    const std::size_t room = static_cast<std::size_t>(size) - 1 - used;
    const std::size_t n = std::min(room, name.size());
    std::memcpy(buffer + used, name.data(), n);
    buffer[used + n] = '\0';
  }
  // Returns 0 only when something reached the buffer; a one-byte buffer always yields -1.
  return buffer[0] ? 0 : -1;
}

int CProcscan::IsRunning() const {
  // Any list text counts, even one with no ';' that yields no items.
  return (!ReadInUseList(m_setup.list).empty() || DesktopProgramRuns()) ? 0 : -1;
}

int CProcscan::KillAllProcess() const {
  const std::vector<std::string> items = SplitInUseItems(ReadInUseList(m_setup.list));
  // The list is read once, before anything is ended, and is itself left unchanged.
  for (auto it = items.rbegin(); it != items.rend(); ++it) EndProcessesOf(*it);
  EndProcessesOf(m_setup.desktop_program);
  // -1 whatever was ended.
  return -1;
}

int CProcscan::KillApp(const char* ansi_path) const {
  if (!ansi_path) return 0;
  // A path that does not convert from the ANSI code page, or that converts to nothing, ends
  // nothing.
  const std::optional<std::string> path = platform::AnsiToUtf8(ansi_path);
  if (!path || path->empty()) return 0;
  return EndProcessesOf(*path) ? 1 : 0;
}
