// The engine log writer. Every engine library links its own copy of Common/ with hidden
// visibility, so each library has its own writer, created on first use and destroyed when the
// library unloads. Lines go to the debugger output (stderr on this platform) and to a daily
// file "<program file name>YYYYMMDD.log" in AppData/<program>/Logs/.
//
// Thread-safe: every operation holds the writer's lock. Log through LOG_WRITE, which hands the
// line's origin (source file, line, function and module) over in the same locked call as the line.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/sync.h"

enum LogLevel : uint32_t {
  LOG_LEVEL_APPBEGIN = 1,
  LOG_LEVEL_APPEND = 2,
  LOG_LEVEL_SAY = 4,
  LOG_LEVEL_WARNING = 8,
  LOG_LEVEL_TRACE = 16,
  LOG_LEVEL_ERROR = 32,
  LOG_LEVEL_DEBUG = 64,
};

// Where a log line comes from.
struct LogOrigin {
  const char* file = nullptr;
  int line = 0;
  const char* function = nullptr;
  // File name of the library or program the line comes from (LogModuleName of its code).
  const char* module = nullptr;
};

// The file name of the library or program this copy of Common/ is linked into ("Hubworks.so",
// "Lumaview"): every library keeps its own copy, so this names the caller's own module. Found
// once from the module that holds this code, then kept until the process ends.
const char* LogModuleName();

class CLogWriter {
 public:
  static CLogWriter& Instance();

  // Output targets: bit 1 debugger output, bit 2 the day's file.
  static constexpr uint32_t kOutputDebugger = 1;
  static constexpr uint32_t kOutputFile = 2;
  // Prefix fields: bit 1 time, bit 2 thread id, bit 4 source file and line, bit 8 the function
  // (written by lines that name their origin), bit 16 the module (off unless asked for, so the
  // files keep their usual form).
  static constexpr uint32_t kPrefixTime = 1;
  static constexpr uint32_t kPrefixThread = 2;
  static constexpr uint32_t kPrefixSource = 4;
  static constexpr uint32_t kPrefixFunction = 8;
  static constexpr uint32_t kPrefixModule = 16;

  // Formats and writes a line from `origin` (nothing at all when the level is masked out).
  void WriteFrom(const LogOrigin& origin, uint32_t level, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
  // A line whose origin is the one SetSource stored last (which another thread may have changed
  // in between; LOG_WRITE does not use these).
  void SetSource(const char* file, int line);
  void Write(uint32_t level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void WriteV(uint32_t level, const char* fmt, va_list args);

  // Raw text to the debugger output, as the platform's debugger-output call would send it: no
  // prefix, no level, not subject to the mask or the output targets (only a null stream or the
  // process's debugger output switched off stops it).
  void DebugOutput(const char* text);

  // Name written for a level: "AppBegin", ..., "Unkown" for any other value.
  static const char* LevelName(uint32_t level);

  void SetLevelMask(uint32_t mask);
  uint32_t LevelMask();
  void SetOutputs(uint32_t outputs);
  void SetPrefixes(uint32_t prefixes);
  void SetKeepDays(int days);
  // Where log files go; ends with '/'. Tests point it at a temporary folder. Closes the open
  // file, so the next line opens a file in the new folder and cleans it up, as the first does.
  void SetLogFolder(const std::string& folder);
  std::string LogFolder();
  // Where debugger output goes (stderr unless changed); null switches it off. Nothing goes there
  // while the process's debugger output is off (platform/base/debugger.h).
  void SetDebuggerStream(FILE* stream);

  ~CLogWriter();

 private:
  CLogWriter();
  CLogWriter(const CLogWriter&) = delete;
  CLogWriter& operator=(const CLogWriter&) = delete;
  struct State;
  void WriteLocked(const LogOrigin& origin, uint32_t level, const char* fmt, va_list args);
  State* m_state;
};

#define LOG_WRITE(level, ...) \
  CLogWriter::Instance().WriteFrom(LogOrigin{__FILE__, __LINE__, __func__, LogModuleName()}, (level), __VA_ARGS__)
