// The liveness monitor: one per library (each library links its own copy of Common/), created
// with the first thread manager and deleted when only the monitor itself would remain. Its
// thread turns about every 10 ms and
//   - posts timer events to the thread managers whose timer has reached its next deadline
//     (absolute deadlines on a fixed grid, see TimerDeadlines.h: late checks do not slow the
//     rate down),
//   - every 3 s sends each monitored manager a liveness test; a manager that has missed more
//     than 10 answers in a row ends the process (through the expire action),
//   - every second sets the report-alive event.
// All times come from the platform's clock, so tests drive them with a ManualClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Common/ThreadMgr.h"
#include "Common/TimerDeadlines.h"

inline constexpr uint32_t kMonitorWaitMs = 10;
inline constexpr uint32_t kTestAliveIntervalMs = 3000;
inline constexpr uint32_t kReportAliveIntervalMs = 1000;
inline constexpr int kMaxMissedAnswers = 10;
inline constexpr int kMissWarningFrom = 6;

class CTestAliveMgr : public CThreadMgr {
 public:
  // What happens to a process whose monitored thread stopped answering; by default it ends at
  // once with exit code -1. Runs on the monitor thread under the monitor lock, so it must not
  // call the monitor. Null restores the default.
  using ExpireAction = std::function<void(platform::ThreadId)>;
  static void SetExpireAction(ExpireAction action);

  // The monitor of this library; null while no thread manager exists.
  static CTestAliveMgr* Instance();

  void RegisterMgr(CThreadMgr* mgr);
  void UnregisterMgr(CThreadMgr* mgr);
  void RegisterMgrTimer(CThreadMgr* mgr, int timer_id, uint32_t period_ms);
  // The same with the period in 100 ns units (a frame period: 666667 for 15 per second).
  void RegisterMgrTimer100ns(CThreadMgr* mgr, int timer_id, int64_t period_100ns);
  void UnregisterMgrTimer(CThreadMgr* mgr, int timer_id);

  // Observations for tests and diagnostics.
  // Number of completed check turns (OnIdle runs) of the monitor thread.
  uint64_t CheckTurns() const { return m_check_turns.load(); }
  // Missed answers of `mgr`; -1 when it is not registered.
  int MissCount(const CThreadMgr* mgr);
  // Period of timer `timer_id` of `mgr` in whole ms; false when there is no such timer.
  bool TimerPeriod(const CThreadMgr* mgr, int timer_id, uint32_t* period_ms);
  // Set about every second; nothing in the engine waits on it.
  platform::Event& ReportAliveEvent() { return m_report_alive; }

 protected:
  int OnInit() override;
  void OnUninit() override;
  void OnIdle() override;
  int OnCommand(const ThreadCommand& cmd) override;

 private:
  friend class CThreadMgr;  // creates and deletes the singleton
  CTestAliveMgr();
  ~CTestAliveMgr() override;

  struct AliveRecord {
    CThreadMgr* mgr;
    CTestAliveMgr* monitor;
    int miss_count;
  };
  struct TimerRecord {
    int id;
    uint32_t period_ms;
    int reserved;  // always 0
    CTimerDeadlines deadlines;
  };

  void DoTestAlive();
  void CheckTimers(uint64_t now_ms);

  platform::RecursiveLock m_monitor_lock;
  std::map<CThreadMgr*, AliveRecord> m_alive;  // guarded by m_monitor_lock
  platform::RecursiveLock m_mon_timer_lock;
  std::map<CThreadMgr*, std::vector<TimerRecord>> m_timers;  // guarded by m_mon_timer_lock
  platform::Event m_report_alive{platform::Event::Reset::Auto};
  // Monitor thread only.
  uint32_t m_last_test_tick = 0;
  uint32_t m_last_report_tick = 0;
  std::atomic<uint64_t> m_check_turns{0};
};
