/*
 * Tests the process-wide CLogWriter singleton: level names and the level mask, the order of prefix
 * fields, one file per day with deletion of old files, cutting of long lines, switchable outputs,
 * and whole lines under concurrent writers. A manual clock and a temporary log folder make file
 * names and time prefixes predictable. LogCapture collects what reaches the debugger stream, and
 * many checks compare it with the text of the day's file.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Common/LogWriter.h"
#include "platform/base/debugger.h"
#include "Common/tests/test_support.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"

using namespace common_test;

namespace {

// Members are built in declaration order, so the folder and the clock exist before SetUp uses
// them.
class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pinned clock fixes both the day's file name and the time prefix that later tests expect.
    clock->SetLocal(Local(2026, 3, 1, 9, 5, 7, 42));
    // The temporary folder holds only this test's files, so directory listings and existence
    // checks see nothing else.
    log.SetLogFolder(dir.Path());
  }

  // Path of the log file of a day in the test folder.
  std::string LogFile(int year, int month, int day) {
    // The name is the program's file name followed by a four-digit year, then a two-digit month
    // and day, then ".log".
    return dir / (platform::ProgramFileName() + platform::Format("%04d%02d%02d.log", year, month, day));
  }
  std::string FileText(int year, int month, int day) {
    std::string text;
    // If the file cannot be read, the text stays empty, so a missing file compares as "".
    ReadText(LogFile(year, month, day), text);
    return text;
  }
  bool Exists(const std::string& path) { return platform::FileExists(path); }

  TempDir dir;
  ScopedManualClock clock;
  LogCapture capture;
  // This is a reference to the singleton, so any setting changed here stays changed for later
  // lines of the same test.
  CLogWriter& log = CLogWriter::Instance();
};

TEST_F(LogWriterTest, LevelNamesIncludingTheMisspeltFallback) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "AppBegin"}, {2, "AppEnd"},  {4, "Say"},     {8, "Warning"}, {16, "Trace"},
      {32, "Error"},   {64, "Debug"},  {0, "Unkown"},  {3, "Unkown"},  {128, "Unkown"},
  };
  // The seven named levels are single bits. The values 0, 3 and 128 match none of them exactly and
  // all get the fallback name.
  for (const auto& [level, name] : cases) EXPECT_STREQ(CLogWriter::LevelName(level), name) << level;
}

// Levels outside the mask produce nothing at all: no debugger output and no file opened.
TEST_F(LogWriterTest, DefaultMaskDropsWarningTraceDebugEntirely) {
  // The default mask is 39 = 1 + 2 + 4 + 32, which covers AppBegin, AppEnd, Say and Error. Warning
  // (8), Trace (16) and Debug (64) are off.
  ASSERT_EQ(log.LevelMask(), 39u);
  for (uint32_t level : {LOG_LEVEL_WARNING, LOG_LEVEL_TRACE, LOG_LEVEL_DEBUG}) log.Write(level, "hidden %u\n", level);
  EXPECT_EQ(capture.Text(), "");
  // The folder stays empty, which shows that a filtered line does not even open the day's file.
  EXPECT_TRUE(platform::ListDirectory(dir.Path()).empty());

  for (uint32_t level : {LOG_LEVEL_APPBEGIN, LOG_LEVEL_APPEND, LOG_LEVEL_SAY, LOG_LEVEL_ERROR})
    log.Write(level, "shown %u\n", level);
  std::vector<std::string> lines = SplitLines(capture.Text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("[AppBegin]|shown 1"), std::string::npos);
  EXPECT_NE(lines[1].find("[AppEnd]|shown 2"), std::string::npos);
  EXPECT_NE(lines[2].find("[Say]|shown 4"), std::string::npos);
  EXPECT_NE(lines[3].find("[Error]|shown 32"), std::string::npos);
  // With both outputs on, the file receives exactly the text the debugger received.
  EXPECT_EQ(FileText(2026, 3, 1), capture.Text());
}

TEST_F(LogWriterTest, ChangedMaskSelectsLevels) {
  log.SetLevelMask(LOG_LEVEL_DEBUG | LOG_LEVEL_TRACE);
  log.Write(LOG_LEVEL_ERROR, "error\n");
  log.Write(LOG_LEVEL_TRACE, "trace\n");
  log.Write(LOG_LEVEL_DEBUG, "debug\n");
  log.Write(3, "two bits\n");  // any bit in the mask lets a line through; its name is the fallback
  log.SetLevelMask(0);
  log.Write(LOG_LEVEL_DEBUG, "nothing\n");
  std::vector<std::string> lines = SplitLines(capture.Text());
  // The mask is 16 | 64 = 80. Error (32) and the value 3 share no bit with 80, and mask 0 drops
  // the last write, so only Trace and Debug remain.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[Trace]|trace"), std::string::npos);
  EXPECT_NE(lines[1].find("[Debug]|debug"), std::string::npos);
}

TEST_F(LogWriterTest, PrefixFieldsInOrder) {
  // The thread id is printed as at least four hex digits.
  const std::string tid = platform::Format("[TID:0x%04x]|", platform::GetCurrentThreadId());
  // This matches the fixture's clock, with 42 ms written as ".042".
  const std::string time = "[09:05:07.042]|";
  struct Case {
    uint32_t prefixes;
    bool time, thread, source, function, module;
  } cases[] = {
      {0, false, false, false, false, false},
      {CLogWriter::kPrefixTime | CLogWriter::kPrefixThread, true, true, false, false, false},
      {CLogWriter::kPrefixSource, false, false, true, false, false},
      {CLogWriter::kPrefixTime | CLogWriter::kPrefixThread | CLogWriter::kPrefixSource, true, true, true, false, false},
      {CLogWriter::kPrefixFunction, false, false, false, true, false},
      {CLogWriter::kPrefixThread | CLogWriter::kPrefixSource | CLogWriter::kPrefixFunction, false, true, true, true, false},
      {CLogWriter::kPrefixModule, false, false, false, false, true},
      {0x1F, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefixes);
    LogCapture local;
    log.SetPrefixes(c.prefixes);
    // The macro must stay on the very next line, because the expected source prefix takes its line
    // number from here.
    int line = __LINE__ + 1;
    LOG_WRITE(LOG_LEVEL_SAY, "hello %d %s\n", 7, "世界");
    // Fields always appear in this order: time, thread, module, source, function, then level. Any
    // field whose flag is off is left out. 0x1F turns all five on.
    std::string expected = std::string(c.time ? time : "") + (c.thread ? tid : "") +
                           (c.module ? "[" + platform::ProgramFileName() + "]|" : "") +
                           (c.source ? platform::Format("[%s:%d]|", __FILE__, line) : "") +
                           (c.function ? std::string("[") + __func__ + "]|" : "") + "[Say]|hello 7 世界\n";
    EXPECT_EQ(local.Text(), expected);
  }
}

// The first line opens the day's file and cleans up; later lines of the day only append; the
// next day opens a new file and cleans up again.
TEST_F(LogWriterTest, FirstLineOfADayOpensTheFileAndCleansUp) {
  const std::string prog = platform::ProgramFileName();
  clock->SetLocal(Local(2026, 3, 31, 8));
  WriteText(LogFile(2026, 2, 28), "old\n");
  WriteText(LogFile(2026, 3, 1), "kept\n");
  // These are, in turn: a file older than the cut-off, one at the cut-off, an old one with a
  // capital extension, one with another prefix and one with another extension.
  WriteText(dir / (prog + "20250101.LOG"), "old, extension in capitals\n");
  WriteText(dir / ("Other" + prog + "20200101.log"), "another program\n");
  WriteText(dir / (prog + "20200101.txt"), "not a log\n");

  log.Write(LOG_LEVEL_SAY, "first\n");
  // Deletion needs the program's name as prefix and ".log" in any case. Files with another prefix
  // or another extension survive.
  EXPECT_FALSE(Exists(LogFile(2026, 2, 28)));
  EXPECT_FALSE(Exists(dir / (prog + "20250101.LOG")));
  EXPECT_EQ(FileText(2026, 3, 1), "kept\n");
  EXPECT_TRUE(Exists(dir / ("Other" + prog + "20200101.log")));
  EXPECT_TRUE(Exists(dir / (prog + "20200101.txt")));
  EXPECT_NE(FileText(2026, 3, 31).find("[Say]|first\n"), std::string::npos);

  // Same day: no second clean-up.
  WriteText(LogFile(2020, 1, 1), "old again\n");
  log.Write(LOG_LEVEL_SAY, "second\n");
  EXPECT_TRUE(Exists(LogFile(2020, 1, 1)));
  EXPECT_EQ(SplitLines(FileText(2026, 3, 31)).size(), 2u);

  // Next day: new file, clean-up with the new cut-off (2026-03-02).
  clock->SetLocal(Local(2026, 4, 1, 0, 0, 1));
  log.Write(LOG_LEVEL_SAY, "third\n");
  EXPECT_FALSE(Exists(LogFile(2020, 1, 1)));
  EXPECT_FALSE(Exists(LogFile(2026, 3, 1)));
  EXPECT_TRUE(Exists(LogFile(2026, 3, 31)));
  // The new file starts with the new day's time, which shows it was opened fresh.
  EXPECT_NE(FileText(2026, 4, 1).find("[00:00:01.000]|"), std::string::npos);
  EXPECT_EQ(SplitLines(FileText(2026, 3, 31)).size(), 2u);
}

// A file is deleted exactly when its name sorts below the name a file of the cut-off date has.
TEST_F(LogWriterTest, CutOffNameDecidesWhatIsDeleted) {
  struct Case {
    platform::SystemTime now;
    int keep_days;
    int deleted[3];  // year, month, day of the newest file that goes
    int kept[3];     // and of the oldest that stays
  } cases[] = {
      {Local(2026, 3, 31), 30, {2026, 2, 28}, {2026, 3, 1}},
      {Local(2026, 1, 5), 30, {2025, 12, 5}, {2025, 12, 6}},
      {Local(2024, 3, 1), 1, {2024, 2, 28}, {2024, 2, 29}},
      {Local(2026, 3, 1), 0, {2026, 2, 28}, {2026, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Format("%04u-%02u-%02u keep %d", c.now.wYear, c.now.wMonth, c.now.wDay, c.keep_days));
    // Each case has its own folder, so files from earlier cases cannot decide its result.
    TempDir folder;
    log.SetLogFolder(folder.Path());
    log.SetKeepDays(c.keep_days);
    clock->SetLocal(c.now);
    const std::string prog = platform::ProgramFileName();
    auto path = [&](const int d[3]) { return folder / (prog + platform::Format("%04d%02d%02d.log", d[0], d[1], d[2])); };
    WriteText(path(c.deleted), "x\n");
    WriteText(path(c.kept), "x\n");
    log.Write(LOG_LEVEL_SAY, "line\n");
    EXPECT_FALSE(Exists(path(c.deleted)));
    EXPECT_TRUE(Exists(path(c.kept)));
  }
}

// A long message is cut so the whole line has at most 2046 characters (UTF-16 units), keeps the
// beginning of the message and never splits a character.
TEST_F(LogWriterTest, LongMessagesAreCutToTheLineBuffer) {
  // After this six-unit prefix, at most 2040 units of the message remain. The 2041-character and
  // 5000-character messages are both cut to 2040 units.
  const std::string prefix = "[Say]|";  // 6 units
  struct Case {
    const char* name;
    std::string message;
    std::size_t expected_units;
  } cases[] = {
      {"fits exactly", std::string(2040, 'a'), 2046},
      {"one over", std::string(2041, 'b'), 2046},
      {"far over", std::string(5000, 'c'), 2046},
      {"CJK", [] { std::string s; for (int i = 0; i < 3000; ++i) s += "中"; return s; }(), 2046},
      // 6 + 2 * 1020 = 2046: the pair that would take units 2047 and 2048 is dropped whole.
      {"surrogate pairs", [] { std::string s; for (int i = 0; i < 1500; ++i) s += "😀"; return s; }(), 2046},
      {"pair across the end", "x" + [] { std::string s; for (int i = 0; i < 1500; ++i) s += "😀"; return s; }(), 2045},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture local;
    // With no prefix flags, only the level field comes before the message.
    log.SetPrefixes(0);
    log.Write(LOG_LEVEL_SAY, "%s", c.message.c_str());
    const std::string line = local.Text();
    EXPECT_EQ(platform::Utf16Length(line), c.expected_units);
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0);
    std::string body = line.substr(prefix.size());
    EXPECT_EQ(c.message.compare(0, body.size(), body), 0) << "the message keeps its beginning";
    // A round trip through UTF-16 changes the text only if a character was cut in half.
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(line)), line) << "no character is split";
  }
}

TEST_F(LogWriterTest, OutputTargetsAreSwitchable) {
  log.SetOutputs(CLogWriter::kOutputFile);
  log.Write(LOG_LEVEL_SAY, "file only\n");
  EXPECT_EQ(capture.Text(), "");
  EXPECT_NE(FileText(2026, 3, 1).find("file only"), std::string::npos);

  log.SetOutputs(CLogWriter::kOutputDebugger);
  log.Write(LOG_LEVEL_SAY, "debugger only\n");
  EXPECT_NE(capture.Text().find("debugger only"), std::string::npos);
  EXPECT_EQ(FileText(2026, 3, 1).find("debugger only"), std::string::npos);

  log.SetOutputs(CLogWriter::kOutputDebugger | CLogWriter::kOutputFile);
  // A null debugger stream while debugger output is on must not stop the line from reaching the
  // file.
  log.SetDebuggerStream(nullptr);
  log.Write(LOG_LEVEL_SAY, "no debugger stream\n");
  EXPECT_NE(FileText(2026, 3, 1).find("no debugger stream"), std::string::npos);
}

TEST_F(LogWriterTest, DebuggerOutputSwitchedOffForTheProcessLeavesTheFile) {
  // The process-wide switch silences both Write and DebugOutput toward the debugger, but not the
  // file.
  platform::SetDebuggerOutputEnabled(false);
  log.Write(LOG_LEVEL_SAY, "quiet line\n");
  log.DebugOutput("quiet text\n");
  platform::SetDebuggerOutputEnabled(true);
  EXPECT_EQ(capture.Text(), "");
  EXPECT_NE(FileText(2026, 3, 1).find("[Say]|quiet line\n"), std::string::npos);
  // DebugOutput passes its text through unchanged, with no level or other prefix.
  log.DebugOutput("heard\n");
  EXPECT_EQ(capture.Text(), "heard\n");
}

TEST_F(LogWriterTest, UnopenableFileStillReachesTheDebugger) {
  WriteText(dir / "plain-file", "x");
  // No folder can be created beneath a regular file, so the log file can never open.
  log.SetLogFolder(dir / "plain-file/Logs");
  log.Write(LOG_LEVEL_SAY, "one\n");
  log.Write(LOG_LEVEL_ERROR, "two\n");
  std::vector<std::string> lines = SplitLines(capture.Text());
  ASSERT_EQ(lines.size(), 2u);
  // The second line still reaches the debugger after the first failed attempt to open the file.
  EXPECT_NE(lines[1].find("[Error]|two"), std::string::npos);
}

TEST_F(LogWriterTest, EveryLineCarriesItsOwnOriginWhileThreadsLogTogether) {
  // Two threads log from two places; no line may carry the other place's line number.
  log.SetPrefixes(CLogWriter::kPrefixSource);
  constexpr int kLines = 400;
  // Each thread stores its macro's line before every call. A source prefix taken from anywhere but
  // the calling site would show the other thread's number.
  int line_a = 0, line_b = 0;
  std::thread a([&] {
    for (int i = 0; i < kLines; ++i) {
      line_a = __LINE__ + 1;
      LOG_WRITE(LOG_LEVEL_SAY, "from a\n");
    }
  });
  std::thread b([&] {
    for (int i = 0; i < kLines; ++i) {
      line_b = __LINE__ + 1;
      LOG_WRITE(LOG_LEVEL_SAY, "from b\n");
    }
  });
  a.join();
  b.join();
  std::vector<std::string> lines = SplitLines(FileText(2026, 3, 1));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kLines));
  int mismatched = 0;
  for (const std::string& text : lines) {
    // The message text tells which thread wrote the line, and so which line number it must carry.
    const int expected = text.ends_with("from a") ? line_a : line_b;
    if (text.find(platform::Format(":%d]|", expected)) == std::string::npos) ++mismatched;
  }
  EXPECT_EQ(mismatched, 0);
}

TEST_F(LogWriterTest, ConcurrentLinesStayWhole) {
  log.SetPrefixes(CLogWriter::kPrefixThread | CLogWriter::kPrefixSource);
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LOG_WRITE(LOG_LEVEL_SAY, "thread %d line %d end\n", t, i);
    });
  for (std::thread& th : threads) th.join();
  std::vector<std::string> lines = SplitLines(FileText(2026, 3, 1));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    // Exactly one message per line and the closing " end" show that no two writes were interleaved
    // within a line.
    ASSERT_EQ(CountOccurrences(line, "[Say]|thread "), 1) << line;
    ASSERT_EQ(line.substr(line.size() - 4), " end") << line;
  }
  // Both outputs receive the lines in the same order, even with four threads writing at once.
  EXPECT_EQ(capture.Text(), FileText(2026, 3, 1));
}

}  // namespace
