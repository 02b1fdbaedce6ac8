/*
 * Tests the process, path, module and thread helpers. The process tests run the
 * platform_base_child helper in one of its modes: writing its arguments to a file, sleeping,
 * exiting with a code, raising a signal, or printing its working folder. They compare what comes
 * back with what was asked for. ChildProcess tests also cover wait timeouts, killing, start
 * failures and moving ownership between objects. The path tests set and clear environment
 * variables in a fixed order, and the module tests load libz.so.1 and a test library built next to
 * the tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/thread.h"

using namespace platform;

namespace {
std::string ChildPath() { return std::string(SUITE_TEST_BIN_DIR) + "/platform_base_child"; }

// StartProcess returns without waiting, so the child's file may not exist yet. This polls up to
// 200 times, 10 ms apart (about 2 s), and returns the first non-empty content, or an empty string
// if nothing appears.
std::string ReadWhenWritten(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!ss.str().empty()) return ss.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}
}  // namespace

TEST(Process, ArgumentsArriveUnsplit) {
  std::string out = testing::TempDir() + "args.txt";
  unlink(out.c_str());
  // The first argument is the output path. The child writes each later argument as "length:text"
  // with the length in bytes: "two words" is 9, the empty argument is 0, and each CJK character
  // takes three bytes in UTF-8, so "中文 名" is 3+3+1+3 = 10.
  int pid = StartProcess(ChildPath(), {out, "two words", "\"quoted\"", "it's", "", "中文 名"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ReadWhenWritten(out), "9:two words\n8:\"quoted\"\n4:it's\n0:\n10:中文 名\n");
}

TEST(Process, MissingProgramFails) {
  // Failure is reported as pid -1, and the error text must name the program.
  EXPECT_EQ(StartProcess("/nonexistent/program", {}), -1);
  EXPECT_NE(GetLastErrorText().find("/nonexistent/program"), std::string::npos);
}

TEST(Process, ListedWithPathAndEndedOnRequest) {
  int pid = StartProcess(ChildPath(), {"--sleep"});
  ASSERT_GT(pid, 0);
  bool found = false;
  // The listing can lag the start, so this polls up to 100 times, 10 ms apart. The pid, short name
  // and full executable path must all match the same entry.
  for (int i = 0; i < 100 && !found; ++i) {
    for (const auto& p : ListProcesses())
      if (p.pid == pid && p.name == "platform_base_child" && p.exe_path == ChildPath()) found = true;
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(CanTerminateProcess(pid));
  EXPECT_TRUE(TerminateProcess(pid));
  // The background reaper collects it: it disappears from the list instead of staying a zombie.
  bool gone = false;
  // Polls up to 200 times, 10 ms apart, until CanTerminateProcess reports the pid as gone.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !CanTerminateProcess(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(ChildProcess, ReportsExitCodes) {
  // Bare "true" and "false" are looked up in PATH. 255 is the largest exit code a parent can see,
  // since only the low 8 bits of the status survive.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int code;
  } cases[] = {{ChildPath(), {"--exit", "0"}, 0},
               {ChildPath(), {"--exit", "7"}, 7},
               {ChildPath(), {"--exit", "255"}, 255},
               {"true", {}, 0},  // found in PATH
               {"false", {}, 1}};
  for (const auto& c : cases) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(c.program, c.args)) << c.program << ": " << GetLastErrorText();
    EXPECT_GT(child.Pid(), 0);
    ChildStatus status = child.Wait(10000);
    EXPECT_EQ(status.state, ChildState::Exited) << c.program;
    EXPECT_EQ(status.exit_code, c.code) << c.program;
    EXPECT_FALSE(child.Running());
  }
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
  // Blocked here, the signals must still reach the child: it starts with an empty mask.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGUSR1, SIGHUP}) sigaddset(&blocked, sig);
  // A child forked from this thread inherits this mask, so its own raise would stay pending
  // instead of ending it unless Start clears the mask.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  for (int sig : {SIGTERM, SIGUSR1, SIGHUP}) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(ChildPath(), {"--raise", std::to_string(sig)}));
    ChildStatus status = child.Wait(10000);
    EXPECT_EQ(status.state, ChildState::Signaled) << sig;
    EXPECT_EQ(status.signal, sig);
  }
  // Restores the earlier mask so later tests on this thread run with it.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(ChildProcess, WaitTimesOutAndKillEndsAndReapsIt) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(ChildPath(), {"--sleep"}));
  const int pid = child.Pid();
  const auto start = std::chrono::steady_clock::now();
  // A sleeping child is still Running after Wait(60), and the elapsed time shows the wait really
  // lasted the whole timeout.
  EXPECT_EQ(child.Wait(60).state, ChildState::Running);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_TRUE(child.Running());
  EXPECT_TRUE(CanTerminateProcess(pid));

  // Kill returns the final status itself, so no separate Wait is needed to learn how the child
  // ended.
  ChildStatus status = child.Kill();
  EXPECT_EQ(status.state, ChildState::Signaled);
  EXPECT_EQ(status.signal, SIGKILL);
  // Reaped, not a zombie: the pid is gone at once. The status stays readable.
  EXPECT_FALSE(CanTerminateProcess(pid));
  EXPECT_EQ(child.Wait(0).signal, SIGKILL);
  EXPECT_EQ(child.Pid(), pid);
}

TEST(ChildProcess, ArgumentsArriveUnsplit) {
  std::string out = testing::TempDir() + "child-args.txt";
  unlink(out.c_str());
  ChildProcess child;
  // Besides the cases of the Process test, "$HOME;*" must arrive literally as 7 bytes: no shell
  // expands the variable, splits at the semicolon or globs the star.
  ASSERT_TRUE(child.Start(ChildPath(), {out, "two words", "\"quoted\"", "it's", "", "中文 名", "$HOME;*"}));
  // Here the child is waited for, so the file is complete and can be read once without polling.
  ASSERT_EQ(child.Wait(10000).exit_code, 0);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(out, got));
  EXPECT_EQ(got, "9:two words\n8:\"quoted\"\n4:it's\n0:\n10:中文 名\n7:$HOME;*\n");
}

TEST(ChildProcess, RedirectsOutputAndRunsInTheWorkingFolder) {
  const std::string dir = testing::TempDir() + "child-where-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  ChildOptions options;
  options.working_dir = dir;
  options.stdout_path = dir + "/out.txt";
  options.stderr_path = "err.txt";  // relative to the working folder, as in the child
  ChildProcess child;
  ASSERT_TRUE(child.Start(ChildPath(), {"--where"}, options)) << GetLastErrorText();
  ASSERT_EQ(child.Wait(10000).state, ChildState::Exited);
  std::string out, err;
  ASSERT_TRUE(ReadFileBytes(dir + "/out.txt", out));
  ASSERT_TRUE(ReadFileBytes(dir + "/err.txt", err));
  // The child prints its working folder with symbolic links resolved, so the expected value is the
  // canonical form of dir.
  EXPECT_EQ(out, std::filesystem::canonical(dir).string() + "\n");
  EXPECT_EQ(err, "to stderr\n");
  std::filesystem::remove_all(dir);
}

// Each case fails at a different stage: a missing path, a name not found in PATH, a missing
// working folder, or an output file that cannot be created. Every case must leave a nonzero error,
// text containing "cannot start <program>", pid -1 and the NotStarted state.
TEST(ChildProcess, StartFailuresAreReportedWithTheProgram) {
  struct Case {
    const char* what;
    std::string program;
    std::string working_dir;
    std::string stdout_path;
  } cases[] = {
      {"missing program", "/nonexistent/program", "", ""},
      {"not in PATH", "no-such-program-anywhere", "", ""},
      {"missing working folder", ChildPath(), "/nonexistent-folder", ""},
      {"output file in a missing folder", ChildPath(), "", "/nonexistent-folder/out.txt"},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.working_dir = c.working_dir;
    options.stdout_path = c.stdout_path;
    ChildProcess child;
    // Clears the error first so a code left over from an earlier case cannot satisfy the nonzero
    // check.
    SetLastError(0);
    EXPECT_FALSE(child.Start(c.program, {"--exit", "0"}, options)) << c.what;
    EXPECT_NE(GetLastError(), 0u) << c.what;
    EXPECT_NE(GetLastErrorText().find("cannot start " + c.program), std::string::npos) << c.what;
    EXPECT_EQ(child.Pid(), -1) << c.what;
    EXPECT_EQ(child.Wait(0).state, ChildState::NotStarted) << c.what;
    EXPECT_FALSE(child.Running()) << c.what;
  }
}

TEST(ChildProcess, OneChildPerObject) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(ChildPath(), {"--exit", "3"}));
  // A second Start on an object that already holds a child fails and leaves the first child
  // running: the exit code is 3 from the first start, not 4.
  EXPECT_FALSE(child.Start(ChildPath(), {"--exit", "4"}));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(child.Wait(10000).exit_code, 3);
}

TEST(ChildProcess, OwnerGoingAwayKillsAndReapsTheChild) {
  int pid = -1;
  {
    ChildProcess first;
    ASSERT_TRUE(first.Start(ChildPath(), {"--sleep"}));
    pid = first.Pid();
    // The move hands the child over: the source drops back to pid -1 and NotStarted.
    ChildProcess second(std::move(first));
    EXPECT_EQ(first.Pid(), -1);
    EXPECT_EQ(first.Wait(0).state, ChildState::NotStarted);
    EXPECT_EQ(second.Pid(), pid);
    EXPECT_TRUE(second.Running());

    ChildProcess third;
    ASSERT_TRUE(third.Start(ChildPath(), {"--sleep"}));
    const int replaced = third.Pid();
    third = std::move(second);  // the child it held is killed and reaped
    EXPECT_FALSE(CanTerminateProcess(replaced));
    EXPECT_EQ(third.Pid(), pid);
    EXPECT_TRUE(third.Running());
  }
  // Leaving the scope destroys third, which kills and reaps the child it took over; first and
  // second no longer hold a child by then.
  EXPECT_FALSE(CanTerminateProcess(pid));
}

TEST(Paths, ProgramFolderAndOverrides) {
  // Expects the test binary to be platform_base_tests in SUITE_TEST_BIN_DIR, with a trailing slash
  // on the folder.
  EXPECT_EQ(ProgramFolder(), std::string(SUITE_TEST_BIN_DIR) + "/");
  EXPECT_EQ(ProgramFileName(), "platform_base_tests");
  // SUITE_APPDATA overrides both folders; its trailing slash is dropped. It is unset before the
  // XDG checks so it cannot win over them.
  setenv("SUITE_APPDATA", "/tmp/suite-appdata-test/", 1);
  EXPECT_EQ(AppDataFolder(), "/tmp/suite-appdata-test");
  EXPECT_EQ(AutostartFolder(), "/tmp/suite-appdata-test/autostart");
  unsetenv("SUITE_APPDATA");
  // Without the override: data under the XDG data home, autostart entries under the XDG
  // config home, where session managers look for them.
  setenv("XDG_DATA_HOME", "/tmp/xdg-data-test", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-config-test", 1);
  EXPECT_EQ(AppDataFolder(), "/tmp/xdg-data-test");
  EXPECT_EQ(AutostartFolder(), "/tmp/xdg-config-test/autostart");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  // With none of the variables set, the folders fall back under HOME; this part is skipped when
  // HOME is unset or empty.
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  if (!home.empty()) {
    EXPECT_EQ(AppDataFolder(), home + "/.local/share");
    EXPECT_EQ(AutostartFolder(), home + "/.config/autostart");
  }
  // FileNameOf splits at both '/' and '\\'. JoinPath leaves a single slash between parts that both
  // carry one.
  EXPECT_EQ(FileNameOf("a/b\\c.exe"), "c.exe");
  EXPECT_EQ(JoinPath("/x/", "/y"), "/x/y");
}

TEST(Paths, PrivateTempFoldersAreNewAndClosedToOthers) {
  // Two calls with the same prefix must give distinct folders whose names begin with the prefix.
  // Their mode must be exactly 0700, so only the owner has access.
  std::string a = CreatePrivateTempFolder("suite-test-");
  std::string b = CreatePrivateTempFolder("suite-test-");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(FileNameOf(a).rfind("suite-test-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove_all(a);
  std::filesystem::remove_all(b);
}

TEST(Paths, WriteFileAtomicReplacesWhole) {
  std::string path = testing::TempDir() + "atomic.bin";
  ASSERT_TRUE(WriteFileAtomic(path, "first"));
  // "2nd" is shorter than "first", so a write over the old bytes instead of a whole replacement
  // would read back "2ndst".
  ASSERT_TRUE(WriteFileAtomic(path, "2nd"));
  std::string got;
  ASSERT_TRUE(ReadFileBytes(path, got));
  EXPECT_EQ(got, "2nd");
  EXPECT_FALSE(WriteFileAtomic("/nonexistent-dir/x", "y"));
}

TEST(Module, NamesMapToSharedObjects) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Hubworks.dll", "Hubworks.so"}, {"QMZSource.ax", "QMZSource.so"},
               {"X.DLL", "X.so"},               {"dir\\Y.dll", "dir/Y.so"},
               {"libz.so.1", "libz.so.1"}};
  // The cases expect .dll and .ax, in any letter case, to become .so and backslashes to become
  // slashes, while a name already ending in a .so version is left unchanged.
  for (const auto& c : cases) EXPECT_EQ(MapModuleName(c.in), c.out);
}

TEST(Module, LoadsSystemLibraryAndReportsMissingOnes) {
  ModuleHandle h = LoadLibrary("libz.so.1");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(GetProcAddress(h, "zlibVersion"), nullptr);
  // A missing symbol gives null with kErrorProcNotFound, and a missing module gives null with
  // kErrorModNotFound.
  EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorProcNotFound);
  FreeLibrary(h);
  EXPECT_EQ(LoadLibrary("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
}

// Code of the program is named by the program's file name, a library's code by its file name
// without folder, whatever path loaded it.
TEST(Module, FileNameOfTheModuleHoldingAnAddress) {
  EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(&ChildPath)), ProgramFileName());
  EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(&LoadLibrary)), "libsuite-platform.so");
  ModuleHandle h = LoadLibrary("libz.so.1");
  ASSERT_NE(h, nullptr);
  // rfind with position 0 is a prefix test, so any version suffix after libz.so passes.
  EXPECT_EQ(ModuleFileNameOf(GetProcAddress(h, "zlibVersion")).rfind("libz.so", 0), 0u);
  FreeLibrary(h);
  // A null address belongs to no module and yields an empty name.
  EXPECT_EQ(ModuleFileNameOf(nullptr), "");
}

TEST(Module, PinnedLibraryStaysLoadedAfterFree) {
  const std::string path = std::string(SUITE_TEST_BIN_DIR) + "/platform_base_pin_module.so";
  // Unpinned, the last FreeLibrary unloads it.
  ModuleHandle h = LoadLibrary(path);
  ASSERT_NE(h, nullptr) << GetLastErrorText();
  FreeLibrary(h);
  ASSERT_EQ(GetModuleHandle(path.c_str()), nullptr);

  ASSERT_TRUE(PinLibrary(path)) << GetLastErrorText();
  // Pinning an already pinned library succeeds again.
  ASSERT_TRUE(PinLibrary(path));
  h = LoadLibrary(path);
  ASSERT_NE(h, nullptr);
  auto value = reinterpret_cast<int (*)()>(GetProcAddress(h, "PinModuleValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 42);
  FreeLibrary(h);
  EXPECT_NE(GetModuleHandle(path.c_str()), nullptr);

  EXPECT_FALSE(PinLibrary("NoSuchModule.dll"));
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
  // The error names NoSuchModule.so, so the name is mapped before the lookup.
  EXPECT_NE(GetLastErrorText().find("NoSuchModule.so"), std::string::npos);
}

TEST(Thread, IdIsKnownAtStartAndExitCodeAfter) {
  Thread t;
  ThreadId seen = 0;
  // seen is written on the new thread and read only after Join, so the two accesses never overlap.
  ASSERT_TRUE(t.Start([&] {
    seen = GetCurrentThreadId();
    return 7;
  }));
  // The id is known as soon as Start returns, before the thread's function has necessarily run.
  EXPECT_NE(t.Id(), 0u);
  EXPECT_EQ(t.Wait(5000), WaitResult::Signaled);
  t.Join();
  EXPECT_EQ(seen, t.Id());
  EXPECT_EQ(t.ExitCode(), 7);
  EXPECT_NE(t.Id(), GetCurrentThreadId());
}

TEST(Module, ModuleHandleOfProgramAndLoadedLibraries) {
  // A null name gives the program itself, and an unloaded name gives null. A loaded library's name
  // gives the same handle LoadLibrary returned.
  EXPECT_NE(GetModuleHandle(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandle("NotLoaded.dll"), nullptr);
  ModuleHandle z = LoadLibrary("libz.so.1");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(GetModuleHandle("libz.so.1"), z);
  FreeLibrary(z);
}
