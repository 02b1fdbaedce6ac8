#include "Common/LogWriter.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "Common/Immortal.h"
#include "platform/base/debugger.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/base/time.h"

namespace {

// The line buffer holds 2048 characters; a line, its terminating zero included, has to fit in
// 2047 of them, so a line never has more than 2046 characters (UTF-16 units, as everywhere a
// limit is given in characters).
constexpr std::size_t kMaxLineUnits = 2046;
constexpr uint16_t kNoDayYet = 100;

bool EndsWithLogExtension(std::string_view name) {
  constexpr std::string_view kExt = ".log";
  return name.size() >= kExt.size() && platform::EqualsNoCase(name.substr(name.size() - kExt.size()), kExt);
}

std::string FormatV(const char* fmt, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(n);
  return out;
}

}  // namespace

struct CLogWriter::State {
  platform::RecursiveLock lock;
  uint32_t outputs = kOutputDebugger | kOutputFile;  // guarded by lock
  uint32_t prefixes = kPrefixTime | kPrefixThread;   // guarded by lock
  uint32_t level_mask = LOG_LEVEL_APPBEGIN | LOG_LEVEL_APPEND | LOG_LEVEL_SAY | LOG_LEVEL_ERROR;
  int keep_days = 30;                                // guarded by lock
  std::string source_file;                           // guarded by lock
  int source_line = 0;                               // guarded by lock
  std::string log_folder;                            // guarded by lock; ends with '/'
  uint16_t current_day = kNoDayYet;                  // guarded by lock
  FILE* file = nullptr;                              // guarded by lock
  FILE* debugger = stderr;                           // guarded by lock

  std::string LogFilePath(const platform::SystemTime& t) const {
    return log_folder + platform::ProgramFileName() +
           platform::Format("%04u%02u%02u.log", t.wYear, t.wMonth, t.wDay);
  }

  void CloseFile() {
    if (file) std::fclose(file);
    file = nullptr;
  }

  // Deletes the files of this program older than `keep` days. The file names carry the date,
  // so "older" is decided by comparing each path with the path a file of the cut-off date would
  // have, character by character.
  void CleanUp(int keep, const platform::SystemTime& now) {
    const std::string prefix = platform::ProgramFileName();
    std::vector<std::string> matches;
    for (const std::string& name : platform::ListDirectory(log_folder)) {
      if (name.compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size() + 4 &&
          EndsWithLogExtension(name))
        matches.push_back(name);
    }
    if (matches.empty()) return;
    platform::SystemTime cut_off = platform::AddSeconds(now, -static_cast<int64_t>(keep) * 24 * 3600);
    const std::u16string cut_off_name = platform::Utf8ToUtf16(LogFilePath(cut_off));
    for (const std::string& name : matches) {
      std::string path = log_folder + name;
      if (platform::Utf8ToUtf16(path) < cut_off_name) platform::DeleteFile(path);
    }
  }

  void OpenTodaysFile(const platform::SystemTime& now) {
    CloseFile();
    CleanUp(keep_days, now);
    file = std::fopen(LogFilePath(now).c_str(), "a+");
    // A failed open is retried only at the next change of day, so a missing folder costs one
    // attempt per day rather than one per line.
    current_day = now.wDay;
  }
};

namespace {
struct ThisModule {
  std::string name = platform::ModuleFileNameOf(reinterpret_cast<const void*>(&LogModuleName));
};
}  // namespace

const char* LogModuleName() {
  // Lines may still come from destructors run while the library unloads, so the name is never
  // destroyed.
  return Immortal<ThisModule>().name.c_str();
}

CLogWriter& CLogWriter::Instance() {
  static CLogWriter writer;
  return writer;
}

CLogWriter::CLogWriter() : m_state(new State) {
  std::string folder = platform::ProgramDataFolder();
  platform::CreateDirectories(folder);
  folder += "/Logs/";
  platform::CreateDirectories(folder);
  m_state->log_folder = folder;
}

CLogWriter::~CLogWriter() {
  {
    platform::LockGuard guard(m_state->lock);
    m_state->CloseFile();
  }
  delete m_state;
  m_state = nullptr;
}

void CLogWriter::SetSource(const char* file, int line) {
  platform::LockGuard guard(m_state->lock);
  m_state->source_file = file ? file : "";
  m_state->source_line = line;
}

void CLogWriter::Write(uint32_t level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  WriteV(level, fmt, args);
  va_end(args);
}

void CLogWriter::WriteFrom(const LogOrigin& origin, uint32_t level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  platform::LockGuard guard(m_state->lock);
  WriteLocked(origin, level, fmt, args);
  va_end(args);
}

void CLogWriter::WriteV(uint32_t level, const char* fmt, va_list args) {
  platform::LockGuard guard(m_state->lock);
  WriteLocked(LogOrigin{m_state->source_file.c_str(), m_state->source_line, nullptr, LogModuleName()}, level, fmt, args);
}

void CLogWriter::WriteLocked(const LogOrigin& origin, uint32_t level, const char* fmt, va_list args) {
  State& s = *m_state;
  if ((level & s.level_mask) == 0) return;
  const platform::SystemTime now = platform::GetLocalTime();

  std::string line;
  if (s.prefixes & kPrefixTime)
    line += platform::Format("[%02u:%02u:%02u.%03u]|", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  if (s.prefixes & kPrefixThread) line += platform::Format("[TID:0x%04x]|", platform::GetCurrentThreadId());
  if ((s.prefixes & kPrefixModule) && origin.module) line += platform::Format("[%s]|", origin.module);
  if (s.prefixes & kPrefixSource) line += platform::Format("[%s:%d]|", origin.file ? origin.file : "", origin.line);
  if ((s.prefixes & kPrefixFunction) && origin.function) line += platform::Format("[%s]|", origin.function);
  line += platform::Format("[%s]|", LevelName(level));
  line += fmt ? FormatV(fmt, args) : std::string();
  // A long message keeps its beginning; the cut never splits a character.
  if (line.size() > kMaxLineUnits) line.resize(platform::CutToUtf16Units(line, kMaxLineUnits).size());

  if ((s.outputs & kOutputDebugger) && s.debugger && platform::DebuggerOutputEnabled()) {
    std::fputs(line.c_str(), s.debugger);
    std::fflush(s.debugger);
  }
  if (s.outputs & kOutputFile) {
    if (now.wDay != s.current_day) s.OpenTodaysFile(now);
    if (s.file) {
      std::fputs(line.c_str(), s.file);
      std::fflush(s.file);
    }
  }
}

void CLogWriter::DebugOutput(const char* text) {
  platform::LockGuard guard(m_state->lock);
  if (!m_state->debugger || !text || !platform::DebuggerOutputEnabled()) return;
  std::fputs(text, m_state->debugger);
  std::fflush(m_state->debugger);
}

const char* CLogWriter::LevelName(uint32_t level) {
  switch (level) {
    case LOG_LEVEL_APPBEGIN: return "AppBegin";
    case LOG_LEVEL_APPEND: return "AppEnd";
    case LOG_LEVEL_SAY: return "Say";
    case LOG_LEVEL_WARNING: return "Warning";
    case LOG_LEVEL_TRACE: return "Trace";
    case LOG_LEVEL_ERROR: return "Error";
    case LOG_LEVEL_DEBUG: return "Debug";
    default: return "Unkown";
  }
}

void CLogWriter::SetLevelMask(uint32_t mask) {
  platform::LockGuard guard(m_state->lock);
  m_state->level_mask = mask;
}

uint32_t CLogWriter::LevelMask() {
  platform::LockGuard guard(m_state->lock);
  return m_state->level_mask;
}

void CLogWriter::SetOutputs(uint32_t outputs) {
  platform::LockGuard guard(m_state->lock);
  m_state->outputs = outputs;
}

void CLogWriter::SetPrefixes(uint32_t prefixes) {
  platform::LockGuard guard(m_state->lock);
  m_state->prefixes = prefixes;
}

void CLogWriter::SetKeepDays(int days) {
  platform::LockGuard guard(m_state->lock);
  m_state->keep_days = days;
}

void CLogWriter::SetLogFolder(const std::string& folder) {
  platform::LockGuard guard(m_state->lock);
  std::string f = folder;
  if (f.empty() || f.back() != '/') f += '/';
  platform::CreateDirectories(f);
  // The next line opens its file (and cleans up) in the new folder, as the first line does.
  m_state->CloseFile();
  m_state->current_day = kNoDayYet;
  m_state->log_folder = f;
}

std::string CLogWriter::LogFolder() {
  platform::LockGuard guard(m_state->lock);
  return m_state->log_folder;
}

void CLogWriter::SetDebuggerStream(FILE* stream) {
  platform::LockGuard guard(m_state->lock);
  m_state->debugger = stream;
}
