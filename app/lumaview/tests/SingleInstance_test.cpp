/*
 * Runs the instance helper as a separate process so that two copies really contend.
 * XDG_RUNTIME_DIR points at a per-test temporary folder that holds the lock and the window
 * sockets. The helper appends lines to a report file, which WaitForReport polls. The three cases
 * cover the outcomes of Acquire: First, OtherActivated when the first copy listens, and
 * OtherStarting when it holds the instance without listening.
 */
#include "app/lumaview/SingleInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/process.h"

namespace lumaview {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "lumaview-instance-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    // A runtime folder of our own: lock file and window sockets of this test only.
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string Report() const { return m_dir + "/report.txt"; }
  std::string Child() const { return std::string(SUITE_TEST_BIN_DIR) + "/lumaview_instance_child"; }
  // Polls up to 500 times, 10 ms apart (about five seconds), for text as a whole line ending in a
  // newline, so a prefix of another line does not match.
  bool WaitForReport(const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      std::string got;
      platform::ReadFileBytes(Report(), got);
      if (got.find(text + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::string m_dir;
};

TEST_F(SingleInstanceTest, SecondStartRaisesTheFirstAndEnds) {
  platform::ChildProcess first;
  ASSERT_TRUE(first.Start(Child(), {"listen", Report()}));
  ASSERT_TRUE(WaitForReport("listening"));
  CSingleInstance second;
  // The first copy is listening, so Acquire asks it to activate, and the helper then reports and
  // exits 0.
  EXPECT_EQ(second.Acquire(), InstanceStart::OtherActivated);
  ASSERT_TRUE(WaitForReport("activated"));
  platform::ChildStatus status = first.Wait(5000);
  EXPECT_EQ(status.state, platform::ChildState::Exited);
  EXPECT_EQ(status.exit_code, 0);
}

TEST_F(SingleInstanceTest, FirstCopyWithoutAWindowYetLetsTheSecondStart) {
  platform::ChildProcess first;
  ASSERT_TRUE(first.Start(Child(), {"hold", Report()}));
  ASSERT_TRUE(WaitForReport("holding"));
  CSingleInstance second;
  EXPECT_EQ(second.Acquire(), InstanceStart::OtherStarting);
  // A holder that dies leaves no stale lock behind.
  first.Kill();
  CSingleInstance third;
  EXPECT_EQ(third.Acquire(), InstanceStart::First);
}

TEST_F(SingleInstanceTest, OnlyOneCopyIsFirstAndTheLockIsFreedAtTheEnd) {
  {
    CSingleInstance one;
    ASSERT_EQ(one.Acquire(), InstanceStart::First);
    platform::ChildProcess probe;
    ASSERT_TRUE(probe.Start(Child(), {"probe", Report()}));
    probe.Wait(5000);
    EXPECT_TRUE(WaitForReport("starting"));
  }
  // Leaving the block above destroyed one, so this probe must find the instance free and report
  // first.
  platform::ChildProcess probe;
  ASSERT_TRUE(probe.Start(Child(), {"probe", Report()}));
  probe.Wait(5000);
  EXPECT_TRUE(WaitForReport("first"));
}

}  // namespace
}  // namespace lumaview
