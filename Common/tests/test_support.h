// Helpers shared by the Common tests: temporary folders, capture of the log writer's output, a
// manual clock installed for the duration of a test, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Common/LogWriter.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/base/time.h"

namespace common_test {

inline platform::SystemTime Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0,
                                  int ms = 0) {
  platform::SystemTime t{};
  t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour, t.wMinute = minute, t.wSecond = second;
  t.wMilliseconds = ms;
  return t;
}

// A fresh folder under the system temp folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    m_path = std::filesystem::temp_directory_path() /
             ("common_test_" + std::to_string(platform::GetCurrentProcessId()) + "_" + std::to_string(++counter));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string Path() const { return m_path.string(); }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline bool ReadText(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

inline void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline int CountOccurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Sends the log writer's debugger output into a temporary file for the life of the object and
// restores the writer's defaults afterwards.
class LogCapture {
 public:
  LogCapture() : m_stream(std::tmpfile()) {
    CLogWriter& w = CLogWriter::Instance();
    m_saved_folder = w.LogFolder();
    w.SetDebuggerStream(m_stream);
  }
  ~LogCapture() {
    CLogWriter& w = CLogWriter::Instance();
    w.SetDebuggerStream(stderr);
    w.SetLevelMask(kDefaultMask);
    w.SetOutputs(CLogWriter::kOutputDebugger | CLogWriter::kOutputFile);
    w.SetPrefixes(CLogWriter::kPrefixTime | CLogWriter::kPrefixThread);
    w.SetKeepDays(30);
    w.SetLogFolder(m_saved_folder);
    std::fclose(m_stream);
  }
  // Everything written to the debugger output so far.
  std::string Text() {
    std::fflush(m_stream);
    std::string out;
    std::rewind(m_stream);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, m_stream)) > 0) out.append(buf, n);
    std::fseek(m_stream, 0, SEEK_END);
    return out;
  }
  FILE* Stream() const { return m_stream; }

  static constexpr uint32_t kDefaultMask = 39;

 private:
  FILE* m_stream;
  std::string m_saved_folder;
};

// Installs a manual clock for the life of the object.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(uint64_t start_ms = 1'000'000) : m_clock(start_ms) { platform::SetClock(&m_clock); }
  ~ScopedManualClock() { platform::SetClock(nullptr); }
  platform::ManualClock& operator*() { return m_clock; }
  platform::ManualClock* operator->() { return &m_clock; }

 private:
  platform::ManualClock m_clock;
};

// Polls `done` until it holds or `timeout_ms` of real time have passed.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace common_test
