/*
 * Runs the liveness monitor thread. On each idle turn OnIdle checks whether the test and report
 * intervals have passed, then posts timer events whose deadlines are due. DoTestAlive raises every
 * registered manager's miss count and sends it a test. The answer comes back as
 * THREAD_CMD_ALIVE_RSP through OnCommand and resets that count to zero. The alive map and the
 * timer map have separate locks, and the expire action is process-wide state behind its own mutex.
 */
#include "Common/TestAliveMgr.h"

#include "Common/Immortal.h"

#include <mutex>

#include "Common/LogWriter.h"
#include "platform/base/process.h"
#include "platform/base/time.h"

namespace {

std::mutex& ExpireLock() { return Immortal<std::mutex>(); }
CTestAliveMgr::ExpireAction& ExpireActionSlot() {  // guarded by ExpireLock()
  return Immortal<CTestAliveMgr::ExpireAction>();
}

// The action is copied under the lock and called outside it, so a concurrent SetExpireAction
// cannot replace the function while it runs; with none set the process ends with exit code -1.
void RunExpireAction(platform::ThreadId thread_id) {
  CTestAliveMgr::ExpireAction action;
  {
    std::lock_guard<std::mutex> guard(ExpireLock());
    action = ExpireActionSlot();
  }
  if (action)
    action(thread_id);
  else
    platform::TerminateCurrentProcess(-1);
}

}  // namespace

void CTestAliveMgr::SetExpireAction(ExpireAction action) {
  std::lock_guard<std::mutex> guard(ExpireLock());
  ExpireActionSlot() = std::move(action);
}

// Both stamps start at now, so the first test and the first report come one full interval after
// construction.
CTestAliveMgr::CTestAliveMgr() : CThreadMgr(MonitorTag{}) {
  SetWaitTimeout(kMonitorWaitMs);
  m_last_test_tick = platform::GetTickCount();
  m_last_report_tick = m_last_test_tick;
}

CTestAliveMgr::~CTestAliveMgr() { StopWork(); }

int CTestAliveMgr::OnInit() {
  LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr Init\n");
  // The report-alive event is a member and cannot fail to exist, so the creation failure
  // ("TestAliveMgr CreateEvent Failed LastErr=%d.\n") has no path here.
  return 1;
}

void CTestAliveMgr::OnUninit() { LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr Uninit\n"); }

void CTestAliveMgr::OnIdle() {
  const uint32_t now = platform::GetTickCount();
  // Unsigned subtraction survives the wrap of the 32-bit tick: last 0xFFFFFFF0 and now 5 give 21.
  // The stamp is read again after the sweep, so the next interval starts when the sweep ends.
  if (now - m_last_test_tick > kTestAliveIntervalMs) {
    DoTestAlive();
    m_last_test_tick = platform::GetTickCount();
  }
  if (now - m_last_report_tick > kReportAliveIntervalMs) {
    LOG_WRITE(LOG_LEVEL_DEBUG, "TestAliveMgr DoReportAlive\n");
    m_report_alive.Set();
    m_last_report_tick = platform::GetTickCount();
  }
  CheckTimers(platform::CurrentClock().MonotonicMs());
  // Counted last, so a rising count means a whole turn, timers included, has finished.
  m_check_turns.fetch_add(1);
}

void CTestAliveMgr::CheckTimers(uint64_t now_ms) {
  platform::LockGuard guard(m_mon_timer_lock);
  for (auto& [mgr, timers] : m_timers) {
    for (TimerRecord& timer : timers) {
      // A deadline whose event is still queued (a slow thread) is passed over: PostTimer keeps
      // one event waiting at most, so no backlog is worked off in a burst later.
      if (timer.deadlines.Due(now_ms)) mgr->PostTimer(timer.id);
    }
  }
}

void CTestAliveMgr::DoTestAlive() {
  LOG_WRITE(LOG_LEVEL_DEBUG, "TestAliveMgr DoTestAlive\n");
  platform::LockGuard guard(m_monitor_lock);
  for (auto& [mgr, record] : m_alive) {
    ++record.miss_count;
    // The count rises before the test goes out, so the eleventh sweep without an answer, about 33
    // s after the last one, expires the manager instead of testing it. An action that returns
    // leaves the record in place, so it runs again at each later sweep until an answer comes or
    // the manager unregisters.
    if (record.miss_count > kMaxMissedAnswers) {
      LOG_WRITE(LOG_LEVEL_ERROR, "TestAliveMgr ThreadId[%04x] ProcessExpireMgr.\n", mgr->ThreadId());
      RunExpireAction(mgr->ThreadId());
      continue;
    }
    // Queued at the front so a long backlog does not delay the answer; warnings start with the
    // sixth unanswered test.
    mgr->PostCommand(CMD_FLAG_FRONT, THREAD_CMD_TEST_ALIVE, 0);
    if (record.miss_count >= kMissWarningFrom)
      LOG_WRITE(LOG_LEVEL_WARNING, "TestAliveMgr ThreadId[%04x] DoTestAlive Found TimeoutCount=%d CmdCount=%d\n",
                mgr->ThreadId(), record.miss_count, static_cast<int>(mgr->CommandCount()));
  }
}

int CTestAliveMgr::OnCommand(const ThreadCommand& cmd) {
  if (cmd.command == THREAD_CMD_ALIVE_RSP) {
    platform::LockGuard guard(m_monitor_lock);
    // The address in param1 serves only as a lookup key; an answer from a manager that
    // unregistered meanwhile finds nothing and is dropped.
    auto it = m_alive.find(reinterpret_cast<CThreadMgr*>(cmd.param1));
    if (it != m_alive.end()) {
      LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr ThreadId[%04x] ProcessTestAliveRsp.\n", it->first->ThreadId());
      it->second.miss_count = 0;
    }
  }
  return 1;
}

void CTestAliveMgr::RegisterMgr(CThreadMgr* mgr) {
  // emplace keeps an existing record, so a second registration leaves the miss count as it was.
  if (!mgr || mgr == this) return;
  LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr ThreadId[%04x] RegisterMgr.\n", mgr->ThreadId());
  platform::LockGuard guard(m_monitor_lock);
  m_alive.emplace(mgr, AliveRecord{mgr, this, 0});
}

void CTestAliveMgr::UnregisterMgr(CThreadMgr* mgr) {
  if (!mgr) return;
  LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr ThreadId[%04x] UnregisterMgr.\n", mgr->ThreadId());
  platform::LockGuard guard(m_monitor_lock);
  m_alive.erase(mgr);
}

void CTestAliveMgr::RegisterMgrTimer(CThreadMgr* mgr, int timer_id, uint32_t period_ms) {
  RegisterMgrTimer100ns(mgr, timer_id, static_cast<int64_t>(period_ms) * CTimerDeadlines::kUnitsPerMs);
}

void CTestAliveMgr::RegisterMgrTimer100ns(CThreadMgr* mgr, int timer_id, int64_t period_100ns) {
  // Whole ms are used only for the log and TimerPeriod: 666667 gives 66, while the deadlines keep
  // the exact period.
  const auto period_ms = static_cast<uint32_t>(period_100ns / CTimerDeadlines::kUnitsPerMs);
  LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr ThreadId[%04x] RegisterMgrTimer TimerId=%d Elaspe=%d(ms).\n",
            mgr->ThreadId(), timer_id, static_cast<int>(period_ms));
  const uint64_t now_ms = platform::CurrentClock().MonotonicMs();
  platform::LockGuard guard(m_mon_timer_lock);
  std::vector<TimerRecord>& timers = m_timers[mgr];
  // A known id is re-armed on a new grid starting now instead of being added twice.
  for (TimerRecord& timer : timers) {
    if (timer.id == timer_id) {
      timer.period_ms = period_ms;
      timer.deadlines.Restart(now_ms, period_100ns);
      return;
    }
  }
  timers.push_back({timer_id, period_ms, 0, CTimerDeadlines(now_ms, period_100ns)});
}

void CTestAliveMgr::UnregisterMgrTimer(CThreadMgr* mgr, int timer_id) {
  LOG_WRITE(LOG_LEVEL_TRACE, "TestAliveMgr ThreadId[%04x] UnregisterMgrTimer TimerId=%d.\n", mgr->ThreadId(),
            timer_id);
  platform::LockGuard guard(m_mon_timer_lock);
  auto it = m_timers.find(mgr);
  if (it == m_timers.end()) return;
  std::erase_if(it->second, [timer_id](const TimerRecord& t) { return t.id == timer_id; });
  if (it->second.empty()) m_timers.erase(it);
}

int CTestAliveMgr::MissCount(const CThreadMgr* mgr) {
  platform::LockGuard guard(m_monitor_lock);
  auto it = m_alive.find(const_cast<CThreadMgr*>(mgr));
  return it == m_alive.end() ? -1 : it->second.miss_count;
}

bool CTestAliveMgr::TimerPeriod(const CThreadMgr* mgr, int timer_id, uint32_t* period_ms) {
  platform::LockGuard guard(m_mon_timer_lock);
  auto it = m_timers.find(const_cast<CThreadMgr*>(mgr));
  if (it == m_timers.end()) return false;
  for (const TimerRecord& t : it->second) {
    if (t.id == timer_id) {
      if (period_ms) *period_ms = t.period_ms;
      return true;
    }
  }
  return false;
}
