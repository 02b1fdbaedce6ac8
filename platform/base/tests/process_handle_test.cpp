/*
 * Tests ProcessHandle against real children of the platform_base_child helper, started through
 * ChildProcess. Each test opens a handle by pid and checks what the handle reports and when
 * Terminate succeeds or fails: for a running child, after the child has been reaped, for ids that
 * name no single process, and for a default-constructed handle. Each failure is read back through
 * GetLastError.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/process.h"
#include "platform/base/process_handle.h"

using namespace platform;

namespace {
std::string ChildPath() { return std::string(SUITE_TEST_BIN_DIR) + "/platform_base_child"; }
}  // namespace

TEST(ProcessHandle, KnowsItsProcessAndEndsIt) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(ChildPath(), {"--sleep"}));
  ProcessHandle h = ProcessHandle::Open(child.Pid());
  ASSERT_TRUE(h) << GetLastErrorText();
  EXPECT_EQ(h.Pid(), child.Pid());
  EXPECT_EQ(h.ExePath(), ChildPath());
  EXPECT_EQ(h.OwnerUid(), CurrentUserId());
  EXPECT_TRUE(h.Terminate());
  ChildStatus s = child.Wait(5000);
  // Terminate is expected to end the child with SIGKILL, so Wait sees Signaled with that signal
  // rather than an exit code.
  EXPECT_EQ(s.state, ChildState::Signaled);
  EXPECT_EQ(s.signal, SIGKILL);
}

TEST(ProcessHandle, AnEndedProcessIsNeverSignalledThroughItsOldHandle) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(ChildPath(), {"--sleep"}));
  ProcessHandle h = ProcessHandle::Open(child.Pid());
  ASSERT_TRUE(h);
  child.Kill();  // reaped: the id is free to be given to someone else
  // Once Kill has reaped the child, Terminate through the old handle must fail with ESRCH instead
  // of signalling whatever process may now hold the id.
  EXPECT_FALSE(h.Terminate());
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ESRCH));
}

TEST(ProcessHandle, RefusesWhatIsNotARunningProcess) {
  // Neither 0 nor -1 names one process (to kill(2) they mean the caller's process group and every
  // permitted process), so Open must reject both with kErrorInvalidParameter.
  for (int pid : {0, -1}) {
    EXPECT_FALSE(ProcessHandle::Open(pid)) << pid;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  }
  ChildProcess child;
  ASSERT_TRUE(child.Start(ChildPath(), {"--exit", "0"}));
  const int pid = child.Pid();
  child.Wait(5000);
  EXPECT_FALSE(ProcessHandle::Open(pid));  // reaped and (almost surely) not reused yet
  // A default-constructed handle holds no process, so it fails with kErrorInvalidHandle, unlike
  // the ESRCH of a handle whose process has ended.
  ProcessHandle none;
  EXPECT_FALSE(none.Terminate());
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}
