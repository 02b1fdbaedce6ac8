// A thread that owns a queue of commands and calls virtual handlers for commands, timer events
// and idle time. Timers are driven by the process-wide liveness monitor (CTestAliveMgr), which
// also checks that monitored threads still answer.
//
// Lifecycle: construct, Create, PostCommand/SetMgrTimer, StopWork, destroy. A subclass must call
// StopWork in its own destructor (its handlers must not run while it is being destroyed); the
// base destructor only catches what is left.
//
// Threads: Create, SetMgrTimer and StopWork belong to the owner's thread; PostCommand may be
// called from any thread and never blocks on the receiver; the handlers run on the manager's
// own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/base/sync.h"
#include "platform/base/thread.h"

// A queued command. The first parameter carries a thread manager's address for the liveness
// answer, hence pointer width.
struct ThreadCommand {
  int command;
  int flags;
  intptr_t param1;
  int param2;
};

// Commands below zero belong to the framework; any other value is handed to OnCommand.
enum : int {
  THREAD_CMD_QUIT = -1,
  THREAD_CMD_TEST_ALIVE = -2,
  THREAD_CMD_ALIVE_RSP = -3,  // param1 = the answering thread manager
  THREAD_CMD_TIMER = -4,      // param1 = timer id
};

// Command flags.
enum : int {
  CMD_FLAG_SIGNAL_DONE = 1,  // set the "done" event once the command was handled
  CMD_FLAG_POSTED = 2,       // set on every posted command
  CMD_FLAG_FRONT = 4,        // queue at the front
  CMD_FLAG_SYSTEM = 8,       // set on quit and timer commands; no further effect
};

// Creation flags.
enum : uint32_t {
  MGR_FLAG_PUMP_MESSAGES = 1,  // pump the thread's window messages at every loop turn
  MGR_FLAG_INFINITE_WAIT = 2,  // wait for commands without time-out (OnIdle runs after commands only)
  MGR_FLAG_NOT_MONITORED = 4,  // stay outside the liveness monitor
};

enum MgrState : int {
  MGR_STATE_NONE = 0,
  MGR_STATE_CREATING = 1,
  MGR_STATE_INITIALISING = 2,
  MGR_STATE_INIT_FAILED = 3,
  MGR_STATE_RUNNING = 4,
  MGR_STATE_STOPPING = 5,
  MGR_STATE_ENDED = 6,
  MGR_STATE_DESTROYED = 7,
};

// More queued commands than this make every further post log a warning.
inline constexpr std::size_t kMgrQueueWarnLength = 512;
inline constexpr uint32_t kMgrDefaultWaitMs = 20;

class CThreadMgr {
 public:
  CThreadMgr();
  virtual ~CThreadMgr();
  CThreadMgr(const CThreadMgr&) = delete;
  CThreadMgr& operator=(const CThreadMgr&) = delete;

  // Starts the thread and returns once it has finished its start-up (OnInit has returned, with
  // either outcome), so the manager can be stopped at once. True when the thread was created,
  // even if OnInit failed (the state then is MGR_STATE_INIT_FAILED).
  bool Create(uint32_t flags);

  // 0 when queued; -1 when the thread is not initialising or running (the command is lost).
  int PostCommand(int flags, int command, intptr_t param1);

  // Gives the thread timer 0 with this period in ms; a second call keeps the first period.
  // Events come on absolute deadlines (start + k * period), checked by the liveness monitor.
  void SetMgrTimer(uint32_t period_ms);
  // The same with the period in 100 ns units, for periods that are no whole number of ms (a
  // frame period of 15 per second is 666667).
  void SetMgrTimer100ns(int64_t period_100ns);

  // Leaves the monitor, removes the timers and ends the thread: a running thread gets the quit
  // command and is waited for; a thread that is ending by itself (its OnInit failed) is joined.
  void StopWork();

  int State() const { return m_state.load(); }
  platform::ThreadId ThreadId() const { return m_thread.Id(); }
  uint32_t CreateFlags() const { return m_flags; }
  // Number of queued commands, read under the queue lock.
  std::size_t CommandCount();
  // Waits for the "done" event that commands with CMD_FLAG_SIGNAL_DONE set (auto-reset).
  platform::WaitResult WaitDone(uint32_t timeout_ms);

 protected:
  struct MonitorTag {};
  // The monitor's own construction: counted like any manager but does not create a monitor.
  explicit CThreadMgr(MonitorTag);

  virtual int OnInit() = 0;
  virtual void OnUninit() = 0;
  virtual void OnIdle() = 0;
  virtual int OnCommand(const ThreadCommand& cmd) = 0;
  virtual void OnTimer(int /*timer_id*/) {}
  // Called on the thread for each command still queued when it quits.
  virtual void OnDiscard(const ThreadCommand& /*cmd*/) {}
  // Dispatches the thread's waiting window messages; stops at the quit message.
  virtual void PumpMessages();

  // Before Create; MGR_FLAG_INFINITE_WAIT overrides it.
  void SetWaitTimeout(uint32_t ms) { m_wait_ms = ms; }

 private:
  friend class CTestAliveMgr;

  // Timer command from the monitor. Not queued while the previous event of the same timer is
  // still waiting in the queue, so a slow thread never piles up ticks that later run in bursts.
  bool PostTimer(int timer_id);
  // Queues under the queue lock when the state allows it; logs the long-queue warning.
  bool Enqueue(const ThreadCommand& cmd, bool front, bool check_state);
  int ThreadProc();
  void RunLoop();
  bool TakeCommand(ThreadCommand& cmd);
  void AnswerTestAlive();
  void LeaveMonitor();

  std::atomic<int> m_state{MGR_STATE_NONE};
  uint32_t m_flags = 0;
  uint32_t m_wait_ms = kMgrDefaultWaitMs;
  platform::Thread m_thread;
  platform::Event m_done_event{platform::Event::Reset::Auto};
  platform::Event m_cmd_event{platform::Event::Reset::Auto};
  // Create holds the new thread here until it is registered, so an early failure of OnInit
  // cannot unregister before the registration and leave a dead thread being watched.
  platform::Event m_start_gate{platform::Event::Reset::Manual};
  platform::Event m_started{platform::Event::Reset::Manual};

  platform::RecursiveLock m_queue_lock;
  std::deque<ThreadCommand> m_queue;    // guarded by m_queue_lock
  std::vector<int> m_pending_timers;    // guarded by m_queue_lock: timer ids with an event queued

  platform::RecursiveLock m_timer_lock;  // taken before the monitor's timer lock
  std::vector<int> m_timer_ids;          // guarded by m_timer_lock
};
