/*
 * Tests the liveness monitor CTestAliveMgr, which exists while at least one CThreadMgr exists and
 * registers every created manager that is not flagged as unmonitored. Each time the manual clock
 * passes the test interval, the monitor queues a test at the front of each registered queue,
 * counts unanswered tests, warns from kMissWarningFrom misses onward and calls the expire action
 * after kMaxMissedAnswers. HangingMgr can block its thread inside a command so it cannot answer.
 * After moving the clock, tests wait for the monitor's CheckTurns to advance by two, so that at
 * least one whole turn saw the new time. SetUp replaces the default expire action, which ends the
 * process, with a recorder; the death test checks the default.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Common/TestAliveMgr.h"
#include "Common/tests/test_support.h"

using namespace common_test;

namespace {

constexpr int kCmdBlock = 100;

// A monitored thread that can be made to hang in a command.
class HangingMgr : public CThreadMgr {
 public:
  // Releases a thread hung in kCmdBlock so it can leave OnCommand before StopWork ends it.
  ~HangingMgr() override {
    release.Set();
    StopWork();
  }
  // Returns once the thread is inside the blocking command, so nothing queued afterwards can run.
  void Hang() {
    ASSERT_EQ(PostCommand(0, kCmdBlock, 0), 0);
    ASSERT_EQ(entered.Wait(5000), platform::WaitResult::Signaled);
  }
  platform::Event entered{platform::Event::Reset::Auto};
  // Manual reset: once set, it stays set, so later blocking commands pass straight through.
  platform::Event release{platform::Event::Reset::Manual};

 protected:
  int OnInit() override { return 1; }
  void OnUninit() override {}
  void OnIdle() override {}
  int OnCommand(const ThreadCommand& cmd) override {
    if (cmd.command == kCmdBlock) {
      entered.Set();
      release.Wait();
    }
    return 1;
  }
};

class TestAliveMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLogWriter& w = CLogWriter::Instance();
    w.SetOutputs(CLogWriter::kOutputDebugger);
    w.SetPrefixes(0);
    w.SetLevelMask(0x7F);
    // Records expired thread ids instead of ending the process; called on the monitor thread,
    // hence the lock.
    CTestAliveMgr::SetExpireAction([this](platform::ThreadId id) {
      std::lock_guard<std::mutex> g(m_lock);
      m_expired.push_back(id);
    });
  }
  void TearDown() override { CTestAliveMgr::SetExpireAction(nullptr); }

  std::vector<platform::ThreadId> Expired() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_expired;
  }
  // Moves the clock past the liveness interval and waits for the monitor to have acted on it.
  void NextLivenessTest() {
    CTestAliveMgr* monitor = CTestAliveMgr::Instance();
    ASSERT_NE(monitor, nullptr);
    // One millisecond past the interval, because the ReportAlive test shows that reaching an
    // interval exactly does not fire.
    clock->AdvanceMs(kTestAliveIntervalMs + 1);
    // Two more turns: a turn already running when the clock moved may have read the old time.
    uint64_t target = monitor->CheckTurns() + 2;
    ASSERT_TRUE(WaitUntil([&] { return monitor->CheckTurns() >= target; }));
  }

  ScopedManualClock clock;
  LogCapture capture;
  std::mutex m_lock;
  std::vector<platform::ThreadId> m_expired;  // guarded by m_lock
};

TEST_F(TestAliveMgrTest, MonitorLivesWhileAnyThreadManagerLives) {
  // No manager exists yet, so no monitor exists.
  ASSERT_EQ(CTestAliveMgr::Instance(), nullptr);
  {
    // Constructing a manager, even without Create, brings the monitor up; the monitor is itself
    // unmonitored.
    auto first = std::make_unique<HangingMgr>();
    CTestAliveMgr* monitor = CTestAliveMgr::Instance();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->State(), MGR_STATE_RUNNING);
    EXPECT_EQ(monitor->CreateFlags(), MGR_FLAG_NOT_MONITORED);
    {
      HangingMgr second;
      EXPECT_EQ(CTestAliveMgr::Instance(), monitor);
      // The monitor outlives the first manager because the second still exists, and it goes away
      // with the last.
      first.reset();
      EXPECT_EQ(CTestAliveMgr::Instance(), monitor) << "still needed by the second manager";
    }
    EXPECT_EQ(CTestAliveMgr::Instance(), nullptr);
  }
  const std::string text = capture.Text();
  // Exactly one Init and one Uninit show that the monitor was created and destroyed only once.
  EXPECT_EQ(CountOccurrences(text, "[Trace]|TestAliveMgr Init\n"), 1);
  EXPECT_EQ(CountOccurrences(text, "[Trace]|TestAliveMgr Uninit\n"), 1);
  HangingMgr again;
  EXPECT_NE(CTestAliveMgr::Instance(), nullptr) << "a new monitor for a new manager";
}

TEST_F(TestAliveMgrTest, AnsweringThreadIsNeverExpired) {
  HangingMgr mgr;
  ASSERT_TRUE(mgr.Create(0));
  CTestAliveMgr* monitor = CTestAliveMgr::Instance();
  EXPECT_EQ(monitor->MissCount(&mgr), 0);
  // Thread ids appear in the monitor's log as at least four hex digits.
  const std::string id = platform::Format("%04x", mgr.ThreadId());
  EXPECT_NE(capture.Text().find("[Trace]|TestAliveMgr ThreadId[" + id + "] RegisterMgr.\n"), std::string::npos);
  for (int i = 0; i < kMaxMissedAnswers + 3; ++i) {
    NextLivenessTest();
    // An answering thread's miss count returns to 0 after each test, so it never reaches a
    // warning.
    ASSERT_TRUE(WaitUntil([&] { return monitor->MissCount(&mgr) == 0; })) << i;
  }
  EXPECT_TRUE(Expired().empty());
  const std::string text = capture.Text();
  EXPECT_GE(CountOccurrences(text, "[Debug]|TestAliveMgr DoTestAlive\n"), kMaxMissedAnswers + 3);
  EXPECT_GE(CountOccurrences(text, "[Trace]|TestAliveMgr ThreadId[" + id + "] ProcessTestAliveRsp.\n"),
            kMaxMissedAnswers + 3);
  EXPECT_EQ(text.find("TimeoutCount"), std::string::npos);
  mgr.StopWork();
  // -1 means the manager is no longer registered.
  EXPECT_EQ(monitor->MissCount(&mgr), -1);
  EXPECT_NE(capture.Text().find("[Trace]|TestAliveMgr ThreadId[" + id + "] UnregisterMgr.\n"), std::string::npos);
}

// A hanging thread is warned about from its 6th missed answer and expired after its 11th; the
// liveness tests wait at the front of its queue.
TEST_F(TestAliveMgrTest, HangingThreadIsWarnedAboutThenExpired) {
  HangingMgr mgr;
  ASSERT_TRUE(mgr.Create(0));
  CTestAliveMgr* monitor = CTestAliveMgr::Instance();
  mgr.Hang();
  // Tests are queued ahead of this command, so the queue holds miss + 1 commands after each turn.
  mgr.PostCommand(0, 1, 0);  // an ordinary command stays behind the tests
  const std::string id = platform::Format("%04x", mgr.ThreadId());
  for (int miss = 1; miss <= kMaxMissedAnswers; ++miss) {
    NextLivenessTest();
    ASSERT_EQ(monitor->MissCount(&mgr), miss);
    EXPECT_EQ(mgr.CommandCount(), static_cast<std::size_t>(miss + 1));
  }
  EXPECT_TRUE(Expired().empty());
  const std::string text = capture.Text();
  // One warning per miss from kMissWarningFrom through kMaxMissedAnswers; with the 6th and 10th
  // miss, that is 5.
  EXPECT_EQ(CountOccurrences(text, "TimeoutCount"), kMaxMissedAnswers - kMissWarningFrom + 1);
  for (int miss = kMissWarningFrom; miss <= kMaxMissedAnswers; ++miss)
    EXPECT_NE(text.find(platform::Format("[Warning]|TestAliveMgr ThreadId[%s] DoTestAlive Found TimeoutCount=%d "
                                         "CmdCount=%d\n",
                                         id.c_str(), miss, miss + 1)),
              std::string::npos)
        << miss;

  // The next turn calls the expire action and posts no further test.
  NextLivenessTest();
  EXPECT_EQ(Expired(), (std::vector<platform::ThreadId>{mgr.ThreadId()}));
  EXPECT_NE(capture.Text().find("[Error]|TestAliveMgr ThreadId[" + id + "] ProcessExpireMgr.\n"), std::string::npos);
  EXPECT_EQ(mgr.CommandCount(), static_cast<std::size_t>(kMaxMissedAnswers + 1)) << "no test posted on expiry";

  // Once the thread moves again its answers clear the count.
  mgr.release.Set();
  EXPECT_TRUE(WaitUntil([&] { return monitor->MissCount(&mgr) == 0; }));
}

TEST_F(TestAliveMgrTest, UnmonitoredThreadIsNeverTested) {
  HangingMgr mgr;
  // Created with MGR_FLAG_NOT_MONITORED: never registered, so no test is ever queued.
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  mgr.Hang();
  for (int i = 0; i < kMaxMissedAnswers + 2; ++i) NextLivenessTest();
  EXPECT_EQ(CTestAliveMgr::Instance()->MissCount(&mgr), -1);
  EXPECT_EQ(mgr.CommandCount(), 0u);
  EXPECT_TRUE(Expired().empty());
}

TEST_F(TestAliveMgrTest, ReportsAliveEverySecond) {
  HangingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  CTestAliveMgr* monitor = CTestAliveMgr::Instance();
  // Not signalled before any time has passed.
  EXPECT_EQ(monitor->ReportAliveEvent().Wait(50), platform::WaitResult::TimedOut);
  clock->AdvanceMs(kReportAliveIntervalMs);
  uint64_t target = monitor->CheckTurns() + 2;
  ASSERT_TRUE(WaitUntil([&] { return monitor->CheckTurns() >= target; }));
  // Reaching the interval exactly does not signal; one more millisecond does.
  EXPECT_EQ(monitor->ReportAliveEvent().Wait(0), platform::WaitResult::TimedOut) << "exactly a second is not enough";
  clock->AdvanceMs(1);
  EXPECT_EQ(monitor->ReportAliveEvent().Wait(5000), platform::WaitResult::Signaled);
  EXPECT_NE(capture.Text().find("[Debug]|TestAliveMgr DoReportAlive\n"), std::string::npos);
}

// Without a replacement the expiry ends the process at once with exit code -1.
TEST(TestAliveMgrDeathTest, ExpiryEndsTheProcessByDefault) {
  // Threadsafe style re-runs the test binary for the child instead of forking a process that
  // already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedManualClock clock;
        HangingMgr mgr;
        mgr.Create(0);
        mgr.Hang();
        CTestAliveMgr* monitor = CTestAliveMgr::Instance();
        for (int i = 0; i <= kMaxMissedAnswers + 5; ++i) {
          // kMaxMissedAnswers + 6 turns, more than enough to expire. If the process survives, it
          // prints and exits with 0, which fails the expectation.
          clock->AdvanceMs(kTestAliveIntervalMs + 1);
          uint64_t target = monitor->CheckTurns() + 2;
          WaitUntil([&] { return monitor->CheckTurns() >= target; });
        }
        std::fprintf(stderr, "still alive\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "ProcessExpireMgr");
}

}  // namespace
