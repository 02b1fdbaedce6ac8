/*
 * Gives each thread manager its thread, queue and life cycle, and keeps this library's monitor
 * alive while any other manager exists. The first ordinary manager creates and starts the monitor
 * under the global lock; the destructor that brings the count back to one stops and deletes it.
 * Create starts the thread, registers it, opens the start gate and waits for OnInit. The thread
 * then drains its queue on each signal, dispatching timer, test and user commands, and calls
 * OnIdle after every wait. StopWork queues the quit command and joins.
 */
#include "Common/ThreadMgr.h"

#include "Common/Immortal.h"

#include <algorithm>

#include "Common/LogWriter.h"
#include "Common/TestAliveMgr.h"
#include "platform/win/message.h"

namespace {

// Process-wide (per library) bookkeeping of the thread managers. The lock is never destroyed so
// a manager that outlives static destruction can still be torn down.
platform::RecursiveLock& GlobalLock() { return Immortal<platform::RecursiveLock>(); }
int g_live_managers = 0;  // guarded by GlobalLock(); the monitor counts itself
std::atomic<CTestAliveMgr*> g_monitor{nullptr};

}  // namespace

CTestAliveMgr* CTestAliveMgr::Instance() { return g_monitor.load(); }

CThreadMgr::CThreadMgr() {
  platform::LockGuard guard(GlobalLock());
  // Under GlobalLock, two managers built at once cannot both create a monitor. The monitor's own
  // constructor counts itself under the same recursive lock, so after the first manager the count
  // is 2; MGR_FLAG_NOT_MONITORED keeps it from registering with itself.
  if (!g_monitor.load()) {
    auto* monitor = new CTestAliveMgr;
    g_monitor.store(monitor);
    monitor->Create(MGR_FLAG_NOT_MONITORED);
  }
  ++g_live_managers;
}

CThreadMgr::CThreadMgr(MonitorTag) {
  platform::LockGuard guard(GlobalLock());
  ++g_live_managers;
}

CThreadMgr::~CThreadMgr() {
  StopWork();
  {
    platform::LockGuard guard(GlobalLock());
    // Only the monitor would remain: it has nothing left to drive.
    if (--g_live_managers == 1) {
      CTestAliveMgr* monitor = g_monitor.exchange(nullptr);
      if (monitor && monitor != this) {
        monitor->StopWork();
        delete monitor;
      }
    }
  }
  m_state.store(MGR_STATE_DESTROYED);
}

bool CThreadMgr::Create(uint32_t flags) {
  // A second Create on a started thread fails and changes nothing.
  if (m_thread.Started()) return false;
  m_flags = flags;
  if (flags & MGR_FLAG_INFINITE_WAIT) m_wait_ms = platform::kInfinite;
  m_state.store(MGR_STATE_CREATING);
  if (!m_thread.Start([this] { return ThreadProc(); })) {
    m_state.store(MGR_STATE_NONE);
    return false;
  }
  LOG_WRITE(LOG_LEVEL_SAY, "CThreadMgr::Create thread ID(%d).\n", static_cast<int>(m_thread.Id()));
  if (!(m_flags & MGR_FLAG_NOT_MONITORED)) {
    if (CTestAliveMgr* monitor = g_monitor.load()) monitor->RegisterMgr(this);
  }
  m_start_gate.Set();
  // Returning before OnInit has finished would let the owner stop (and free) the manager while
  // its thread is still starting up.
  m_started.Wait();
  return true;
}

int CThreadMgr::ThreadProc() {
  m_start_gate.Wait();
  // Commands may be posted from here on, during OnInit included; m_started is set on the failure
  // path too.
  m_state.store(MGR_STATE_INITIALISING);
  if (!OnInit()) {
    LeaveMonitor();
    m_state.store(MGR_STATE_INIT_FAILED);
    LOG_WRITE(LOG_LEVEL_ERROR, "Mgr Init Failed.\n");
    m_started.Set();
    return -1;
  }
  m_state.store(MGR_STATE_RUNNING);
  m_started.Set();
  RunLoop();
  OnUninit();
  m_state.store(MGR_STATE_ENDED);
  LeaveMonitor();
  return 0;
}

void CThreadMgr::LeaveMonitor() {
  if (m_flags & MGR_FLAG_NOT_MONITORED) return;
  if (CTestAliveMgr* monitor = g_monitor.load()) monitor->UnregisterMgr(this);
}

// Takes one command per call under the lock, so handlers run without it and may post to this same
// manager.
bool CThreadMgr::TakeCommand(ThreadCommand& cmd) {
  platform::LockGuard guard(m_queue_lock);
  if (m_queue.empty()) return false;
  cmd = m_queue.front();
  m_queue.pop_front();
  // From here on the next event of this timer may be queued again.
  if (cmd.command == THREAD_CMD_TIMER) std::erase(m_pending_timers, static_cast<int>(cmd.param1));
  return true;
}

void CThreadMgr::RunLoop() {
  for (;;) {
    if (m_flags & MGR_FLAG_PUMP_MESSAGES) PumpMessages();
    // While idle, OnIdle runs about once per wait timeout (20 ms by default); after commands it
    // runs once the queue is drained.
    if (m_cmd_event.Wait(m_wait_ms) == platform::WaitResult::Signaled) {
      ThreadCommand cmd;
      while (TakeCommand(cmd)) {
        switch (cmd.command) {
          case THREAD_CMD_TIMER:
            OnTimer(static_cast<int>(cmd.param1));
            break;
          case THREAD_CMD_TEST_ALIVE:
            AnswerTestAlive();
            break;
          case THREAD_CMD_QUIT: {
            // The rest of the queue is swapped out under the lock and handed to OnDiscard without
            // it; pending timers are cleared to match the now empty queue. The quit command's done
            // flag is handled here because the return skips the check below.
            std::deque<ThreadCommand> rest;
            {
              platform::LockGuard guard(m_queue_lock);
              rest.swap(m_queue);
              m_pending_timers.clear();
            }
            for (const ThreadCommand& left : rest) OnDiscard(left);
            if (cmd.flags & CMD_FLAG_SIGNAL_DONE) m_done_event.Set();
            return;
          }
          default:
            OnCommand(cmd);
            break;
        }
        if (cmd.flags & CMD_FLAG_SIGNAL_DONE) m_done_event.Set();
      }
    }
    OnIdle();
  }
}

void CThreadMgr::AnswerTestAlive() {
  CTestAliveMgr* monitor = g_monitor.load();
  if (!monitor) return;
  // When the monitor's thread is not initialising or running, PostCommand returns -1 and the
  // answer is lost.
  monitor->PostCommand(CMD_FLAG_SYSTEM, THREAD_CMD_ALIVE_RSP, reinterpret_cast<intptr_t>(this));
}

bool CThreadMgr::Enqueue(const ThreadCommand& cmd, bool front, bool check_state) {
  std::size_t length;
  {
    platform::LockGuard guard(m_queue_lock);
    int state = m_state.load();
    // check_state is false only for the quit command of StopWork, whose state is already STOPPING.
    if (check_state && state != MGR_STATE_INITIALISING && state != MGR_STATE_RUNNING) return false;
    if (front)
      m_queue.push_front(cmd);
    else
      m_queue.push_back(cmd);
    length = m_queue.size();
  }
  if (length > kMgrQueueWarnLength)
    LOG_WRITE(LOG_LEVEL_WARNING, "Mgr[%04x] PostCommand MoreCmdCount=%d.\n", m_thread.Id(), static_cast<int>(length));
  m_cmd_event.Set();
  return true;
}

int CThreadMgr::PostCommand(int flags, int command, intptr_t param1) {
  ThreadCommand cmd{command, flags | CMD_FLAG_POSTED, param1, 0};
  return Enqueue(cmd, (flags & CMD_FLAG_FRONT) != 0, true) ? 0 : -1;
}

bool CThreadMgr::PostTimer(int timer_id) {
  std::size_t length;
  {
    platform::LockGuard guard(m_queue_lock);
    int state = m_state.load();
    if (state != MGR_STATE_INITIALISING && state != MGR_STATE_RUNNING) return false;
    if (std::find(m_pending_timers.begin(), m_pending_timers.end(), timer_id) != m_pending_timers.end())
      return false;
    m_queue.push_back({THREAD_CMD_TIMER, CMD_FLAG_POSTED | CMD_FLAG_SYSTEM, timer_id, 0});
    m_pending_timers.push_back(timer_id);
    length = m_queue.size();
  }
  if (length > kMgrQueueWarnLength)
    LOG_WRITE(LOG_LEVEL_WARNING, "Mgr[%04x] PostCommand MoreCmdCount=%d.\n", m_thread.Id(), static_cast<int>(length));
  m_cmd_event.Set();
  return true;
}

void CThreadMgr::SetMgrTimer(uint32_t period_ms) {
  SetMgrTimer100ns(static_cast<int64_t>(period_ms) * CTimerDeadlines::kUnitsPerMs);
}

void CThreadMgr::SetMgrTimer100ns(int64_t period_100ns) {
  platform::LockGuard guard(m_timer_lock);
  if (std::find(m_timer_ids.begin(), m_timer_ids.end(), 0) != m_timer_ids.end()) return;
  // Without a monitor the id is still recorded, so no events come and later calls still return
  // early.
  m_timer_ids.push_back(0);
  if (CTestAliveMgr* monitor = g_monitor.load()) monitor->RegisterMgrTimer100ns(this, 0, period_100ns);
}

void CThreadMgr::StopWork() {
  // Leaving the monitor and dropping the timers comes first, so no new test or timer command is
  // aimed at this manager while it stops.
  LeaveMonitor();
  {
    platform::LockGuard guard(m_timer_lock);
    CTestAliveMgr* monitor = g_monitor.load();
    for (int id : m_timer_ids)
      if (monitor) monitor->UnregisterMgrTimer(this, id);
    m_timer_ids.clear();
  }
  if (!m_thread.Started()) return;
  int running = MGR_STATE_RUNNING;
  // Only a RUNNING thread gets the quit command; the compare-exchange makes a second StopWork, or
  // one after the thread ended, queue nothing.
  if (m_state.compare_exchange_strong(running, MGR_STATE_STOPPING)) {
    // Queued after the state change, so nothing can be posted behind the quit command.
    Enqueue({THREAD_CMD_QUIT, CMD_FLAG_POSTED | CMD_FLAG_SYSTEM, 0, 0}, false, false);
  }
  // A thread whose OnInit failed is ending by itself; joining it is brief and keeps it from
  // touching a freed manager. From the manager's own thread there is nothing to join.
  if (m_thread.Id() != platform::GetCurrentThreadId()) m_thread.Join();
}

std::size_t CThreadMgr::CommandCount() {
  platform::LockGuard guard(m_queue_lock);
  return m_queue.size();
}

platform::WaitResult CThreadMgr::WaitDone(uint32_t timeout_ms) { return m_done_event.Wait(timeout_ms); }

void CThreadMgr::PumpMessages() {
  platform::MSG msg;
  // Peeking first means GetMessage runs only when a message is waiting, so it never blocks the
  // loop.
  while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_NOREMOVE)) {
    if (!platform::GetMessage(&msg, nullptr, 0, 0)) break;  // WM_QUIT
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
}
