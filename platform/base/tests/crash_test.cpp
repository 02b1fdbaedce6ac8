// The crash handler, seen from outside: a helper program crashes in one of several ways, and the
// dump it leaves is read by an independent reader (tests/minidump_reader.py, Python's struct
// module, no code shared with the writer).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/base/crash.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/thread.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Paths come from build-time macros for the test binary and source folders.
const std::string kCrasher = std::string(SUITE_TEST_BIN_DIR) + "/platform_base_crasher";
const std::string kReporter = std::string(SUITE_TEST_BIN_DIR) + "/fakes/fake_helper_program";
const std::string kReader = std::string(SUITE_SOURCE_DIR) + "/platform/base/tests/minidump_reader.py";

// A missing file reads as an empty string, which the reporter-log polling relies on.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Dump names are timestamp digits (see CrashDumpName below), so sorting puts older dumps first.
std::vector<std::string> DumpsIn(const std::string& folder) {
  std::vector<std::string> dumps;
  for (const std::string& name : ListDirectory(folder))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".dmp") dumps.push_back(JoinPath(folder, name));
  std::sort(dumps.begin(), dumps.end());
  return dumps;
}

// Runs the reader over a dump; its "key=value" lines as a map ("malformed" on a bad dump).
std::map<std::string, std::string> ReadDump(const std::string& dump, const std::string& site = {}) {
  // The reader's output goes to a file named after this process's pid beside the dump.
  const std::string out = dump + ".reader-" + std::to_string(getpid());
  std::vector<std::string> args = {kReader, dump, "--program", kCrasher};
  if (!site.empty()) args.insert(args.end(), {"--site", site});
  ChildProcess reader;
  ChildOptions options;
  options.stdout_path = out;
  EXPECT_TRUE(reader.Start("python3", args, options));
  ChildStatus status = reader.Wait(30000);
  std::map<std::string, std::string> values;
  std::istringstream lines(ReadText(out));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    // A line starting with "malformed" is kept whole; any line with '=' is split at its first '='.
    if (line.rfind("malformed", 0) == 0) values["malformed"] = line;
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Checked after parsing so the output is still returned, and shown when the exit code is wrong.
  EXPECT_EQ(status.state, ChildState::Exited);
  EXPECT_EQ(status.exit_code, 0) << ReadText(out);
  return values;
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder per test, named by pid and test name, so concurrent runs do not collide.
    m_root = testing::TempDir() + "crash-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    m_dumps = m_root + "/Dmps";
    m_reporter_log = m_root + "/reporter.log";
    // The fake reporter program writes its line to the file this variable names.
    setenv("SUITE_FAKE_PROGRAM_LOG", m_reporter_log.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SUITE_FAKE_PROGRAM_LOG");
    fs::remove_all(m_root);
  }

  // Runs the crasher; returns how it ended.
  ChildStatus Crash(const std::string& mode, const std::string& reporter = kReporter) {
    ChildProcess child;
    ChildOptions options;
    options.stderr_path = m_root + "/crasher.err";
    // The crasher gets the mode, dump folder, reporter and three further arguments, which the
    // reporter line checked at the end must echo.
    EXPECT_TRUE(child.Start(kCrasher, {mode, m_dumps, reporter, "http://127.0.0.1:8080/UploadFiles.php",
                                       m_root, "1.2.3.4"},
                            options));
    // Kept to compare with the pid the dump records.
    m_pid = child.Pid();
    ChildStatus status = child.Wait(20000);
    // A child still running after the 20-second wait is killed so the test cannot hang.
    if (status.state == ChildState::Running) child.Kill();
    return status;
  }

  std::string m_root, m_dumps, m_reporter_log;
  int m_pid = 0;
};

struct CrashCase {
  const char* mode;
  int signal;
  bool site_at_rip;  // the faulting instruction itself is in the site (else: a caller on the stack)
};

// Lets gtest print a case by its mode.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode; }

class CrashWays : public CrashTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(CrashWays, LeavesAReadableDumpStartsTheReporterAndDiesOfTheSignal) {
  const CrashCase& c = GetParam();
  const std::string mode = c.mode;
  ChildStatus status = Crash(mode);
  // An exit with code 4 skips the test, per the skip message.
  if (status.state == ChildState::Exited && status.exit_code == 4) GTEST_SKIP() << "not under a sanitizer";
  ASSERT_EQ(status.state, ChildState::Signaled) << "exit " << status.exit_code << ": " << ReadText(m_root + "/crasher.err");
  EXPECT_EQ(status.signal, c.signal);

  std::vector<std::string> dumps = DumpsIn(m_dumps);
  ASSERT_EQ(dumps.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(dumps[0].c_str(), &st), 0);
  // The dump must be readable by its owner only, and its folder likewise closed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(m_dumps.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The site symbol is the mode with '-' turned into '_': "null-write" gives
  // "crash_site_null_write".
  std::string site = "crash_site_" + mode;
  for (char& ch : site)
    if (ch == '-') ch = '_';
  auto d = ReadDump(dumps[0], site);
  ASSERT_EQ(d.count("malformed"), 0u) << d["malformed"];
  EXPECT_EQ(d["signal"], std::to_string(c.signal));
  EXPECT_EQ(d["crash_thread_listed"], "1");
  EXPECT_EQ(d["exception_context_matches"], "1");
  EXPECT_EQ(d["program_module"], "1");
  EXPECT_EQ(d["program_in_maps"], "1");
  EXPECT_EQ(d["program_build_id_matches"], "1");
  EXPECT_EQ(d["status_pid"], std::to_string(m_pid));
  EXPECT_EQ(d["arch"], "9");
  EXPECT_EQ(d["platform"], "0x8201");
  EXPECT_EQ(d["os_is_linux"], "1");
  EXPECT_GE(std::stoi(d["module_count"]), 3);  // the program, the platform library, libc at least
  // A stack overflow is checked by captured stack bytes and the site on the stack, not by rsp.
  if (mode == "overflow") {
    // The stack pointer is past the stack's end; what is captured is the stack's deepest part,
    // full of the recursion's frames.
    EXPECT_GT(std::stoi(d["crash_stack_bytes"]), 0);
    EXPECT_EQ(d["site_on_stack"], "1");
  } else {
    EXPECT_EQ(d["crash_stack_holds_rsp"], "1");
    // Either a frame on the stack or the faulting instruction must lie in the site.
    EXPECT_EQ(d["site_on_stack"] == "1" || d["site_at_rip"] == "1", true) << "site " << site;
    if (c.site_at_rip) {
      EXPECT_EQ(d["site_at_rip"], "1");
    }
  }
  if (mode == "reinstall") {
    // In reinstall mode the "earlier" subfolder must hold no dump.
    EXPECT_TRUE(DumpsIn(m_dumps + "/earlier").empty());
  }
  if (mode == "write-readonly") {
    // SEGV_ACCERR at a readable address: the memory around it is in the dump.
    EXPECT_EQ(d["signal_code"], "2");
    EXPECT_NE(d["address"], "0x0");
    EXPECT_EQ(d["fault_memory"], "1");
  }
  // These modes fault at address zero with code 1.
  if (mode == "null-write" || mode == "thread" || mode == "malloc-locked" || mode == "reinstall") {
    EXPECT_EQ(d["address"], "0x0");
    EXPECT_EQ(d["signal_code"], "1");  // SEGV_MAPERR
  }
  // Modes that crash with another thread around must list and capture at least two threads.
  if (mode == "thread" || mode == "malloc-locked") {
    EXPECT_GE(std::stoi(d["thread_count"]), 2);
    EXPECT_GE(std::stoi(d["threads_with_stacks"]), 2);
  }
  // The assertion text names the exception type and its message.
  if (mode == "throw") {
    EXPECT_NE(d["assertion"].find("std::runtime_error"), std::string::npos) << d["assertion"];
    EXPECT_NE(d["assertion"].find("gave up on purpose"), std::string::npos) << d["assertion"];
  }
  if (mode == "terminate") {
    EXPECT_EQ(d["assertion"], "terminate called without an active exception");
  }
  // Plain abort and a null write record no assertion.
  if (mode == "abort" || mode == "null-write") {
    EXPECT_EQ(d.count("assertion"), 0u);
  }
  if (mode == "trap") {
    EXPECT_EQ(d["fault_memory"], "1");
  }

  // The reporter runs after the process has gone; wait for its line.
  std::string reporter_line;
  // Polls up to 500 times at 10 ms, about five seconds in all.
  for (int i = 0; i < 500 && reporter_line.empty(); ++i) {
    reporter_line = ReadText(m_reporter_log);
    if (reporter_line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The fake reporter logs its name and then its arguments, tab-separated.
  EXPECT_EQ(reporter_line, "fake_helper_program\thttp://127.0.0.1:8080/UploadFiles.php\t" + m_root + "\t1.2.3.4\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashWays,
                         testing::Values(CrashCase{"null-write", SIGSEGV, true}, CrashCase{"write-readonly", SIGSEGV, true},
                                         CrashCase{"reinstall", SIGSEGV, true}, CrashCase{"abort", SIGABRT, false},
                                         CrashCase{"throw", SIGABRT, false}, CrashCase{"terminate", SIGABRT, false},
                                         CrashCase{"divide", SIGFPE, true},
                                         CrashCase{"trap", SIGILL, true}, CrashCase{"thread", SIGSEGV, true},
                                         CrashCase{"malloc-locked", SIGSEGV, true},
                                         CrashCase{"overflow", SIGSEGV, false}),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                           // gtest test names allow only letters, digits and '_', so '-' becomes
                           // '_'.
                           std::string name = info.param.mode;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST_F(CrashTest, TwoCrashesLeaveTwoDumps) {
  ASSERT_EQ(Crash("null-write").signal, SIGSEGV);
  // The pause gives the two dumps different millisecond names, so the sort below puts the first
  // crash's dump first.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(Crash("abort").signal, SIGABRT);
  std::vector<std::string> dumps = DumpsIn(m_dumps);
  ASSERT_EQ(dumps.size(), 2u);
  // The signal numbers follow the order of the two crashes.
  EXPECT_EQ(ReadDump(dumps[0])["signal"], "11");
  EXPECT_EQ(ReadDump(dumps[1])["signal"], "6");
}

TEST_F(CrashTest, AMissingReporterStillLeavesTheDump) {
  // The reporter path does not exist, yet the dump is still written and the signal still ends the
  // process.
  ChildStatus status = Crash("null-write", m_root + "/no-such-reporter");
  EXPECT_EQ(status.state, ChildState::Signaled);
  EXPECT_EQ(status.signal, SIGSEGV);
  EXPECT_EQ(DumpsIn(m_dumps).size(), 1u);
}

// A pre-made folder open to others is tightened to 0700, and mode "none" leaves no dump.
TEST_F(CrashTest, AnExistingDumpFolderIsClosedToOthers) {
  fs::create_directories(m_dumps);
  chmod(m_dumps.c_str(), 0755);
  ChildStatus status = Crash("none");
  EXPECT_EQ(status.state, ChildState::Exited);
  EXPECT_EQ(status.exit_code, 0);
  struct stat st {};
  ASSERT_EQ(stat(m_dumps.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(DumpsIn(m_dumps).empty());
}

TEST(CrashDumpName, LocalTimeWithMillisecondsZeroPadded) {
  EXPECT_EQ(CrashDumpFileName("/d/Dmps", 2026, 1, 2, 3, 4, 5, 6), "/d/Dmps/20260102030405006.dmp");
  EXPECT_EQ(CrashDumpFileName("/d", 1999, 12, 31, 23, 59, 59, 999), "/d/19991231235959999.dmp");
}

// Sentinels whose restoration proves the previous handlers are put back.
void CustomHandler(int) {}
void CustomTerminate() { std::abort(); }

TEST(CrashInstall, PutsBackWhatWasThereBefore) {
  struct sigaction mine {};
  mine.sa_handler = CustomHandler;
  struct sigaction saved {};
  // The test's own sigaction is saved so the process is restored at the end.
  ASSERT_EQ(sigaction(SIGBUS, &mine, &saved), 0);
  std::terminate_handler saved_terminate = std::set_terminate(CustomTerminate);

  const std::string folder = testing::TempDir() + "crash-install-" + std::to_string(getpid());
  CrashHandlerSettings settings;
  settings.dump_folder = folder;
  ASSERT_TRUE(InstallCrashHandler(settings));
  EXPECT_TRUE(CrashHandlerInstalled());
  struct sigaction now {};
  sigaction(SIGBUS, nullptr, &now);
  // While installed, the SIGBUS handler and terminate handler are the crash handler's, and SIGBUS
  // runs on the alternate stack.
  EXPECT_NE(reinterpret_cast<void*>(now.sa_sigaction), reinterpret_cast<void*>(CustomHandler));
  EXPECT_TRUE(now.sa_flags & SA_ONSTACK);
  EXPECT_NE(std::get_terminate(), CustomTerminate);

  UninstallCrashHandler();
  EXPECT_FALSE(CrashHandlerInstalled());
  sigaction(SIGBUS, nullptr, &now);
  // Compared through sa_handler because CustomHandler was installed that way.
  EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler), reinterpret_cast<void*>(CustomHandler));
  EXPECT_EQ(std::get_terminate(), CustomTerminate);

  // Restores the state from before the test for tests that run after it.
  sigaction(SIGBUS, &saved, nullptr);
  std::set_terminate(saved_terminate);
  fs::remove_all(folder);
}

TEST(CrashInstall, RefusesAnEmptyOrUncreatableFolder) {
  CrashHandlerSettings settings;
  EXPECT_FALSE(InstallCrashHandler(settings));
  settings.dump_folder = "/proc/no-such-place/Dmps";
  EXPECT_FALSE(InstallCrashHandler(settings));
  settings.dump_folder = testing::TempDir() + "crash-refused-" + std::to_string(getpid());
  settings.reporter_program = "/bin/true";
  settings.reporter_args.assign(33, "x");  // more than the handler keeps room for
  EXPECT_FALSE(InstallCrashHandler(settings));
  // A single argument too long for the handler's buffer is refused as well.
  settings.reporter_args.assign(1, std::string(20000, 'x'));
  EXPECT_FALSE(InstallCrashHandler(settings));
  fs::remove_all(settings.dump_folder);
  // None of the refused installs may leave a handler in place.
  EXPECT_FALSE(CrashHandlerInstalled());
}

TEST(CrashThreadStack, EverySuiteThreadHasAnAlternateStack) {
  Thread t;
  // Atomics because the values are written on the new thread and read here after Join.
  std::atomic<bool> has_stack{false};
  std::atomic<size_t> size{0};
  ASSERT_TRUE(t.Start([&] {
    stack_t st{};
    sigaltstack(nullptr, &st);
    has_stack = !(st.ss_flags & SS_DISABLE);
    size = st.ss_size;
    return 0;
  }));
  t.Join();
  EXPECT_TRUE(has_stack.load());
  // A suite thread's alternate stack must exist and hold at least 32 KiB.
  EXPECT_GE(size.load(), 32u * 1024u);
}

}  // namespace
