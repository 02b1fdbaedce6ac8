/*
 * Tests CThreadMgr, a worker thread with a command queue. Create starts the thread and returns
 * only after OnInit. PostCommand queues at the back, or at the front with CMD_FLAG_FRONT, and
 * returns -1 unless the thread is running. The thread hands commands to OnCommand, runs OnIdle
 * when its wait times out, and on THREAD_CMD_QUIT passes the remaining commands to OnDiscard.
 * Timers set with SetMgrTimer are registered with CTestAliveMgr, which queues timer events when
 * its checks on the manual clock reach each deadline. RecordingMgr records every callback and
 * provides gates that hold its thread in OnInit, in a command or in OnTimer. CWorkThread, a
 * manager that calls an IDoWork on its timer, is tested last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/TestAliveMgr.h"
#include "Common/ThreadMgr.h"
#include "Common/WorkThread.h"
#include "Common/tests/test_support.h"

using namespace common_test;

namespace {

constexpr int kCmdBlock = 100;  // blocks the thread until Release()
// Used only by Sync; OnCommand does not record it, so Commands() lists only the test's commands.
constexpr int kCmdSync = 99;

// A thread manager that records what its handlers see.
class RecordingMgr : public CThreadMgr {
 public:
  // OnInit returns init_result; 0 makes initialisation fail.
  explicit RecordingMgr(int init_result = 1) : m_init_result(init_result) {}
  // Unblocks any blocking command first, so StopWork does not meet a thread stuck in OnCommand.
  ~RecordingMgr() override {
    ReleaseBlock();
    StopWork();
  }

  std::vector<ThreadCommand> Commands() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_commands;
  }
  std::vector<int> Discarded() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_discarded;
  }
  // Atomics, because the counters are written on the manager thread and read by the test.
  int Timers() const { return m_timers.load(); }
  int Idles() const { return m_idles.load(); }
  int Uninits() const { return m_uninits.load(); }
  bool InitDone() const { return m_init_done.load(); }

  // Posts a command that blocks the thread, and waits until the thread is inside it.
  void Block() {
    // Returns once the thread is inside the command, so commands posted afterwards stay queued.
    ASSERT_EQ(PostCommand(0, kCmdBlock, 0), 0);
    ASSERT_EQ(m_blocked.Wait(5000), platform::WaitResult::Signaled);
  }
  void ReleaseBlock() { m_release.Set(); }
  // Returns once every command queued before it has been handled.
  bool Sync() {
    // False if the post is refused or the done event does not come within 5 s.
    return PostCommand(CMD_FLAG_SIGNAL_DONE, kCmdSync, 0) == 0 && WaitDone(5000) == platform::WaitResult::Signaled;
  }
  // Makes OnInit wait until ReleaseInit (and OnTimer wait until ReleaseTimer).
  platform::Event init_gate{platform::Event::Reset::Manual, true};
  // Both gates start set, so the handlers pass through unless a test resets a gate.
  platform::Event timer_gate{platform::Event::Reset::Manual, true};
  // Set on entry to OnTimer, so a test knows the thread is held at timer_gate.
  platform::Event timer_entered{platform::Event::Reset::Auto};

 protected:
  // Runs on the new thread while Create waits for it.
  int OnInit() override {
    init_gate.Wait();
    m_init_done.store(true);
    return m_init_result;
  }
  void OnUninit() override { ++m_uninits; }
  void OnIdle() override { ++m_idles; }
  int OnCommand(const ThreadCommand& cmd) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      // Recorded before a blocking command waits, so a blocked command already appears in
      // Commands().
      if (cmd.command != kCmdSync) m_commands.push_back(cmd);
    }
    if (cmd.command == kCmdBlock) {
      m_blocked.Set();
      m_release.Wait();
    }
    return 1;
  }
  void OnTimer(int) override {
    ++m_timers;
    timer_entered.Set();
    timer_gate.Wait();
  }
  // Receives each command still queued when THREAD_CMD_QUIT is handled, in queue order.
  void OnDiscard(const ThreadCommand& cmd) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_discarded.push_back(cmd.command);
  }

 private:
  int m_init_result;
  std::mutex m_lock;
  std::vector<ThreadCommand> m_commands;  // guarded by m_lock
  std::vector<int> m_discarded;           // guarded by m_lock
  std::atomic<int> m_timers{0}, m_idles{0}, m_uninits{0};
  std::atomic<bool> m_init_done{false};
  platform::Event m_blocked{platform::Event::Reset::Auto};
  platform::Event m_release{platform::Event::Reset::Manual};
};

class ThreadMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLogWriter& w = CLogWriter::Instance();
    w.SetOutputs(CLogWriter::kOutputDebugger);
    w.SetPrefixes(0);
    w.SetLevelMask(0x7F);
    // Expiry would end the process, so the test records it instead; no test in this file expects
    // any expiry.
    CTestAliveMgr::SetExpireAction([this](platform::ThreadId id) { expired.push_back(id); });
  }
  void TearDown() override { CTestAliveMgr::SetExpireAction(nullptr); }

  // Waits until the monitor has completed `turns` more check turns.
  static void WaitMonitorTurns(int turns = 2) {
    CTestAliveMgr* monitor = CTestAliveMgr::Instance();
    ASSERT_NE(monitor, nullptr);
    // Two more turns ensure that at least one whole turn started after the caller's clock change.
    uint64_t target = monitor->CheckTurns() + turns;
    ASSERT_TRUE(WaitUntil([&] { return monitor->CheckTurns() >= target; }));
  }

  ScopedManualClock clock;
  LogCapture capture;
  std::vector<platform::ThreadId> expired;  // written on the monitor thread, read after it is gone
};

TEST_F(ThreadMgrTest, CommandsRunInQueueOrderWithFrontCommandsFirst) {
  RecordingMgr mgr;
  // -1 before Create, because no thread runs yet.
  EXPECT_EQ(mgr.PostCommand(0, 1, 0), -1) << "not created yet";
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  EXPECT_EQ(mgr.State(), MGR_STATE_RUNNING);
  mgr.Block();
  EXPECT_EQ(mgr.PostCommand(0, 1, 11), 0);
  EXPECT_EQ(mgr.PostCommand(0, 2, 22), 0);
  // The front command jumps ahead of 1 and 2 but not ahead of the blocking command, which is
  // already running.
  EXPECT_EQ(mgr.PostCommand(CMD_FLAG_FRONT, 3, 33), 0);
  // CommandCount counts only queued commands, not the one currently running.
  EXPECT_EQ(mgr.CommandCount(), 3u);
  mgr.ReleaseBlock();
  ASSERT_TRUE(mgr.Sync());
  std::vector<ThreadCommand> cmds = mgr.Commands();
  ASSERT_EQ(cmds.size(), 4u);
  const int expected[][3] = {{kCmdBlock, 0, 0}, {3, CMD_FLAG_FRONT, 33}, {1, 0, 11}, {2, 0, 22}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cmds[i].command, expected[i][0]);
    // Every delivered command carries CMD_FLAG_POSTED in addition to its own flags.
    EXPECT_EQ(cmds[i].flags, expected[i][1] | CMD_FLAG_POSTED);
    EXPECT_EQ(cmds[i].param1, expected[i][2]);
    EXPECT_EQ(cmds[i].param2, 0);
  }
  // This log line prints the thread id in decimal, unlike the hex used elsewhere.
  EXPECT_NE(capture.Text().find(platform::Format("[Say]|CThreadMgr::Create thread ID(%d).\n", mgr.ThreadId())),
            std::string::npos);

  mgr.StopWork();
  EXPECT_EQ(mgr.State(), MGR_STATE_ENDED);
  EXPECT_EQ(mgr.Uninits(), 1);
  // A stopped manager refuses commands, just as one that was never created does.
  EXPECT_EQ(mgr.PostCommand(0, 4, 0), -1) << "stopped";
  mgr.StopWork();  // a second stop is harmless
}

TEST_F(ThreadMgrTest, DoneEventOnlyForCommandsThatAskForIt) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  ASSERT_EQ(mgr.PostCommand(0, 5, 0), 0);
  // Command 5 asked for no signal, so the done event stays unset for 100 ms.
  EXPECT_EQ(mgr.WaitDone(100), platform::WaitResult::TimedOut);
  ASSERT_EQ(mgr.PostCommand(CMD_FLAG_SIGNAL_DONE, 6, 0), 0);
  EXPECT_EQ(mgr.WaitDone(5000), platform::WaitResult::Signaled);
  EXPECT_EQ(mgr.Commands().size(), 2u);
}

TEST_F(ThreadMgrTest, QuitDiscardsWhatIsStillQueued) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  mgr.Block();
  mgr.PostCommand(0, 10, 0);
  mgr.PostCommand(0, 11, 0);
  // Queued at the front, quit is handled right after the blocking command, ahead of 10 and 11.
  mgr.PostCommand(CMD_FLAG_FRONT, THREAD_CMD_QUIT, 0);
  mgr.ReleaseBlock();
  ASSERT_TRUE(WaitUntil([&] { return mgr.State() == MGR_STATE_ENDED; }));
  // 10 and 11 are discarded in order and never reach OnCommand.
  EXPECT_EQ(mgr.Discarded(), (std::vector<int>{10, 11}));
  EXPECT_EQ(mgr.Commands().size(), 1u) << "only the blocking command ran";
  EXPECT_EQ(mgr.Uninits(), 1);
  EXPECT_EQ(mgr.CommandCount(), 0u);
}

TEST_F(ThreadMgrTest, FailedInitEndsTheThreadButCreateSucceeds) {
  RecordingMgr mgr(0);
  // Create reports only that the thread started; the result of OnInit shows in State.
  ASSERT_TRUE(mgr.Create(0));
  EXPECT_EQ(mgr.State(), MGR_STATE_INIT_FAILED);
  EXPECT_EQ(mgr.PostCommand(0, 1, 0), -1);
  // -1: a manager whose initialisation failed is never registered with the monitor.
  EXPECT_EQ(CTestAliveMgr::Instance()->MissCount(&mgr), -1) << "a failed thread is not watched";
  mgr.StopWork();
  // OnUninit runs only after a successful OnInit, and there is nothing queued to discard.
  EXPECT_EQ(mgr.Uninits(), 0);
  EXPECT_EQ(mgr.Discarded().size(), 0u);
  EXPECT_NE(capture.Text().find("[Error]|Mgr Init Failed.\n"), std::string::npos);
}

// Create returns only after OnInit, so the owner may stop and free the manager at once.
TEST_F(ThreadMgrTest, CreateWaitsForStartUpSoAnImmediateStopIsSafe) {
  {
    RecordingMgr mgr;
    // Closes the gate, so OnInit waits until the opener sets it 50 ms later.
    mgr.init_gate.ResetEvent();
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      mgr.init_gate.Set();
    });
    ASSERT_TRUE(mgr.Create(0));
    // InitDone being already true proves that Create waited for OnInit.
    EXPECT_TRUE(mgr.InitDone());
    EXPECT_EQ(mgr.State(), MGR_STATE_RUNNING);
    opener.join();
  }
  for (int i = 0; i < 50; ++i) {
    // i % 2 alternates failing and succeeding OnInit, and i % 3 mixes monitored with unmonitored;
    // for example, i = 3 is monitored and succeeds, so one OnUninit is expected.
    auto mgr = std::make_unique<RecordingMgr>(i % 2);
    ASSERT_TRUE(mgr->Create(i % 3 == 0 ? uint32_t{MGR_FLAG_NOT_MONITORED} : 0u));
    mgr->StopWork();
    EXPECT_EQ(mgr->Uninits(), i % 2) << i;
  }
}

TEST_F(ThreadMgrTest, IdleRunsOnTimeOutsUnlessWaitingForever) {
  RecordingMgr polling;
  ASSERT_TRUE(polling.Create(MGR_FLAG_NOT_MONITORED));
  // With default flags the wait times out in real time and OnIdle runs repeatedly.
  EXPECT_TRUE(WaitUntil([&] { return polling.Idles() >= 3; }));

  RecordingMgr waiting;
  // With MGR_FLAG_INFINITE_WAIT the thread never times out, so no idle runs while nothing is
  // posted.
  ASSERT_TRUE(waiting.Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waiting.Idles(), 0);
  ASSERT_TRUE(waiting.Sync());
  // After the sync command, one OnIdle runs, and no more follow in the next 60 ms.
  EXPECT_TRUE(WaitUntil([&] { return waiting.Idles() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(waiting.Idles(), 1);
}

TEST_F(ThreadMgrTest, LongQueueWarnsFromThe513thCommand) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  mgr.Block();
  // Block leaves the queue empty, so these 512 commands fill it to 512 without a warning.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(mgr.PostCommand(0, 1, i), 0);
  EXPECT_EQ(capture.Text().find("MoreCmdCount"), std::string::npos);
  mgr.PostCommand(0, 1, 512);
  mgr.PostCommand(0, 1, 513);
  const std::string id = platform::Format("%04x", mgr.ThreadId());
  const std::string text = capture.Text();
  // The 513th and 514th queued commands each log a warning with the new count.
  EXPECT_EQ(CountOccurrences(text, "MoreCmdCount"), 2);
  EXPECT_NE(text.find("[Warning]|Mgr[" + id + "] PostCommand MoreCmdCount=513.\n"), std::string::npos);
  EXPECT_NE(text.find("[Warning]|Mgr[" + id + "] PostCommand MoreCmdCount=514.\n"), std::string::npos);
  mgr.ReleaseBlock();
  ASSERT_TRUE(mgr.Sync());
  // 515 = the blocking command + 514; the sync command is not recorded.
  EXPECT_EQ(mgr.Commands().size(), 515u);
}

TEST_F(ThreadMgrTest, SecondSetMgrTimerKeepsTheFirstPeriod) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_NOT_MONITORED));
  mgr.SetMgrTimer(66);
  // A second call for timer id 0 is ignored: the period stays 66 and only one RegisterMgrTimer
  // line is logged.
  mgr.SetMgrTimer(200);
  uint32_t period = 0;
  ASSERT_TRUE(CTestAliveMgr::Instance()->TimerPeriod(&mgr, 0, &period));
  EXPECT_EQ(period, 66u);
  const std::string id = platform::Format("%04x", mgr.ThreadId());
  EXPECT_EQ(CountOccurrences(capture.Text(), "RegisterMgrTimer"), 1);
  EXPECT_NE(capture.Text().find("[Trace]|TestAliveMgr ThreadId[" + id + "] RegisterMgrTimer TimerId=0 Elaspe=66(ms).\n"),
            std::string::npos);
  mgr.StopWork();
  // StopWork unregisters the timer.
  EXPECT_FALSE(CTestAliveMgr::Instance()->TimerPeriod(&mgr, 0, nullptr));
  EXPECT_NE(capture.Text().find("[Trace]|TestAliveMgr ThreadId[" + id + "] UnregisterMgrTimer TimerId=0.\n"),
            std::string::npos);
}

// Timer events come at the first monitor check once the next deadline is reached.
TEST_F(ThreadMgrTest, TimerFiresWhenItsDeadlineIsReached) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED));
  mgr.SetMgrTimer(66);
  // Deadlines count from registration: at 65 ms nothing fires, even after two monitor turns and a
  // Sync that would run any queued event.
  clock->AdvanceMs(65);
  WaitMonitorTurns();
  ASSERT_TRUE(mgr.Sync());
  EXPECT_EQ(mgr.Timers(), 0);
  clock->AdvanceMs(1);
  EXPECT_TRUE(WaitUntil([&] { return mgr.Timers() == 1; }));
  // The next deadline is 132 ms, which is 66 ms after the first one.
  clock->AdvanceMs(65);
  WaitMonitorTurns();
  ASSERT_TRUE(mgr.Sync());
  EXPECT_EQ(mgr.Timers(), 1);
  clock->AdvanceMs(1);
  EXPECT_TRUE(WaitUntil([&] { return mgr.Timers() == 2; }));
}

// A late check posts one event, not one per missed deadline, and the deadlines after it stay
// where they were: 1056 ms is the first multiple of 66 after the late check at 1000 ms.
TEST_F(ThreadMgrTest, LateCheckPostsASingleEventAndKeepsTheDeadlines) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED));
  mgr.SetMgrTimer(66);
  // One late check posts a single event for the 15 deadlines passed.
  clock->AdvanceMs(1000);
  EXPECT_TRUE(WaitUntil([&] { return mgr.Timers() == 1; }));
  WaitMonitorTurns();
  ASSERT_TRUE(mgr.Sync());
  EXPECT_EQ(mgr.Timers(), 1);
  // At 1055 ms the deadline at 1056 is not reached yet.
  clock->AdvanceMs(55);
  WaitMonitorTurns();
  ASSERT_TRUE(mgr.Sync());
  EXPECT_EQ(mgr.Timers(), 1);
  clock->AdvanceMs(1);
  EXPECT_TRUE(WaitUntil([&] { return mgr.Timers() == 2; }));
}

// The 32-bit tick wrapping below the last event changes nothing: the deadlines count on.
TEST_F(ThreadMgrTest, TheTickWrapKeepsTheDeadlines) {
  // 20 ms before the 32-bit tick wraps: 2^32 - 1 - 20.
  clock->SetMonotonicMs(0xFFFFFFFFull - 20);
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED));
  mgr.SetMgrTimer(66);
  clock->AdvanceMs(30);  // the tick is now 9
  WaitMonitorTurns();
  ASSERT_TRUE(mgr.Sync());
  EXPECT_EQ(mgr.Timers(), 0);
  // 66 ms after registration, across the wrap, the timer fires once.
  clock->AdvanceMs(36);
  EXPECT_TRUE(WaitUntil([&] { return mgr.Timers() == 1; }));
}

// The frame clock through the real monitor: checked every 10 ms, a second holds 15 ticks of a
// 66.667 ms period. Counting from the last event ("more than 66 ms since") gave 14.
TEST_F(ThreadMgrTest, FrameTimerKeeps15TicksASecondWhenCheckedEvery10Ms) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED));
  // The period is 666667 × 100 ns, 66.6667 ms, kept in 100 ns units instead of whole milliseconds.
  mgr.SetMgrTimer100ns(666667);
  for (int step = 0; step < 100; ++step) {
    clock->AdvanceMs(10);
    WaitMonitorTurns();
    // Each step waits for the monitor and drains the queue, so every due event is counted before
    // the clock moves again.
    ASSERT_TRUE(mgr.Sync());
  }
  EXPECT_EQ(mgr.Timers(), 15);
}

// A thread busy in OnTimer has at most one further timer event waiting, however many periods
// pass, so it never works off a burst of stale ticks afterwards.
TEST_F(ThreadMgrTest, SlowConsumerGetsNoBacklogOfTimerEvents) {
  RecordingMgr mgr;
  ASSERT_TRUE(mgr.Create(MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED));
  // Holds the first timer event in OnTimer.
  mgr.timer_gate.ResetEvent();
  mgr.SetMgrTimer(66);
  clock->AdvanceMs(67);
  ASSERT_EQ(mgr.timer_entered.Wait(5000), platform::WaitResult::Signaled);
  for (int i = 0; i < 20; ++i) {
    clock->AdvanceMs(67);
    WaitMonitorTurns();
    // At most one timer event is queued while the thread is held, however many periods pass.
    EXPECT_LE(mgr.CommandCount(), 1u) << i;
  }
  EXPECT_EQ(mgr.CommandCount(), 1u);
  mgr.timer_gate.Set();
  ASSERT_TRUE(mgr.Sync());
  // The held event plus the single queued one make 2.
  EXPECT_EQ(mgr.Timers(), 2);
  // Once taken off the queue, the next period queues a new event.
  clock->AdvanceMs(67);
  EXPECT_TRUE(WaitUntil([&] { return mgr.Timers() == 3; }));
}

// Counts DoWork calls from the work thread.
class CountingWork : public IDoWork {
 public:
  void DoWork() override { ++ticks; }
  std::atomic<int> ticks{0};
};

TEST_F(ThreadMgrTest, WorkThreadTicksOnItsTimer) {
  {
    CWorkThread without_work;
    // With no IDoWork set, the thread is created but its initialisation fails.
    EXPECT_TRUE(without_work.StartWork()) << "the thread was created";
    EXPECT_EQ(without_work.State(), MGR_STATE_INIT_FAILED);
  }
  CountingWork work;
  CWorkThread thread;
  thread.SetDoWork(&work);
  ASSERT_TRUE(thread.StartWork());
  EXPECT_EQ(thread.State(), MGR_STATE_RUNNING);
  // CWorkThread creates its thread with infinite wait and without monitoring.
  EXPECT_EQ(thread.CreateFlags(), MGR_FLAG_INFINITE_WAIT | MGR_FLAG_NOT_MONITORED);
  EXPECT_EQ(CTestAliveMgr::Instance()->MissCount(&thread), -1);
  // 666667 / 10000 = 66 ms in integer division.
  thread.SetMgrTimer(666667 / 10000);
  for (int i = 1; i <= 3; ++i) {
    // Each 67 ms step passes one deadline, so it gives exactly one DoWork.
    clock->AdvanceMs(67);
    EXPECT_TRUE(WaitUntil([&] { return work.ticks.load() == i; })) << i;
  }
  // A command is accepted but calls no DoWork; the count stays at 3 through StopWork.
  EXPECT_EQ(thread.PostCommand(0, 1, 0), 0);
  thread.StopWork();
  EXPECT_EQ(thread.State(), MGR_STATE_ENDED);
  EXPECT_EQ(work.ticks.load(), 3);
}

}  // namespace
