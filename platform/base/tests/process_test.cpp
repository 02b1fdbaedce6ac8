#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/thread.h"

using namespace platform;

namespace {
std::string ChildPath() { return std::string(SUITE_TEST_BIN_DIR) + "/platform_base_child"; }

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
  int pid = StartProcess(ChildPath(), {out, "two words", "\"quoted\"", "it's", "", "中文 名"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ReadWhenWritten(out), "9:two words\n8:\"quoted\"\n4:it's\n0:\n10:中文 名\n");
}

TEST(Process, MissingProgramFails) {
  EXPECT_EQ(StartProcess("/nonexistent/program", {}), -1);
  EXPECT_NE(GetLastErrorText().find("/nonexistent/program"), std::string::npos);
}

TEST(Process, ListedWithPathAndEndedOnRequest) {
  int pid = StartProcess(ChildPath(), {"--sleep"});
  ASSERT_GT(pid, 0);
  bool found = false;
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
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !CanTerminateProcess(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(Paths, ProgramFolderAndOverrides) {
  EXPECT_EQ(ProgramFolder(), std::string(SUITE_TEST_BIN_DIR) + "/");
  EXPECT_EQ(ProgramFileName(), "platform_base_tests");
  setenv("SUITE_APPDATA", "/tmp/suite-appdata-test/", 1);
  EXPECT_EQ(AppDataFolder(), "/tmp/suite-appdata-test");
  unsetenv("SUITE_APPDATA");
  EXPECT_EQ(FileNameOf("a/b\\c.exe"), "c.exe");
  EXPECT_EQ(JoinPath("/x/", "/y"), "/x/y");
}

TEST(Paths, WriteFileAtomicReplacesWhole) {
  std::string path = testing::TempDir() + "atomic.bin";
  ASSERT_TRUE(WriteFileAtomic(path, "first"));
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
  for (const auto& c : cases) EXPECT_EQ(MapModuleName(c.in), c.out);
}

TEST(Module, LoadsSystemLibraryAndReportsMissingOnes) {
  ModuleHandle h = LoadLibrary("libz.so.1");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(GetProcAddress(h, "zlibVersion"), nullptr);
  EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorProcNotFound);
  FreeLibrary(h);
  EXPECT_EQ(LoadLibrary("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
}

TEST(Thread, IdIsKnownAtStartAndExitCodeAfter) {
  Thread t;
  ThreadId seen = 0;
  ASSERT_TRUE(t.Start([&] {
    seen = GetCurrentThreadId();
    return 7;
  }));
  EXPECT_NE(t.Id(), 0u);
  EXPECT_EQ(t.Wait(5000), WaitResult::Signaled);
  t.Join();
  EXPECT_EQ(seen, t.Id());
  EXPECT_EQ(t.ExitCode(), 7);
  EXPECT_NE(t.Id(), GetCurrentThreadId());
}

TEST(Module, ModuleHandleOfProgramAndLoadedLibraries) {
  EXPECT_NE(GetModuleHandle(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandle("NotLoaded.dll"), nullptr);
  ModuleHandle z = LoadLibrary("libz.so.1");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(GetModuleHandle("libz.so.1"), z);
  FreeLibrary(z);
}
