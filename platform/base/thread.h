// Threads with numeric ids (the kernel thread id, as the engine's logs print it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/base/sync.h"

namespace platform {

using ThreadId = uint32_t;

ThreadId GetCurrentThreadId();
uint32_t GetCurrentProcessId();

// A joinable thread running a procedure that returns an exit code. The id is known as soon
// as Start returns. Destruction joins a thread that is still running.
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Start(std::function<int()> proc);
  // Signaled once the procedure has returned (the thread may still be unwinding).
  WaitResult Wait(uint32_t timeout_ms = kInfinite);
  void Join();
  bool Started() const { return m_thread.joinable(); }
  ThreadId Id() const { return m_id.load(); }
  int ExitCode() const { return m_exit_code.load(); }

 private:
  std::thread m_thread;
  std::atomic<ThreadId> m_id{0};
  std::atomic<int> m_exit_code{0};
  std::shared_ptr<Event> m_done;
};

// Raises the calling thread above normal priority (a nice value of -5), as time-critical
// threads such as sound capture ask for. False, with the thread unchanged, when the process may
// not raise priorities (no CAP_SYS_NICE and no room under RLIMIT_NICE).
bool RaiseCurrentThreadPriority();

}  // namespace platform
