/*
 * Runs a procedure on a std::thread and makes its kernel thread id and exit code available. Start
 * returns only after the new thread has stored its id and installed its crash stack. The thread
 * then runs the procedure, stores the exit code and sets a shared Event, which Wait watches.
 */
#include "platform/base/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/crash.h"

namespace platform {

ThreadId GetCurrentThreadId() {
  // thread_local makes the gettid syscall run once per thread.
  thread_local ThreadId id = static_cast<ThreadId>(syscall(SYS_gettid));
  return id;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<int()> proc) {
  if (m_thread.joinable()) return false;
  // Each start gets a fresh Event, and the thread holds its own reference, so the Event outlives
  // any later replacement of m_done.
  m_done = std::make_shared<Event>(Event::Reset::Manual, false);
  Event started(Event::Reset::Manual, false);
  auto done = m_done;
  try {
    // started is captured by reference; this is sound because Start waits on it below before
    // returning.
    m_thread = std::thread([this, proc = std::move(proc), done, &started] {
      m_id.store(GetCurrentThreadId());
      // A crash on this thread is still reported when its own stack has run out.
      InstallThreadCrashStack();
      started.Set();
      int code = proc();
      RemoveThreadCrashStack();
      m_exit_code.store(code);
      done->Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  started.Wait();
  return true;
}

WaitResult Thread::Wait(uint32_t timeout_ms) {
  if (!m_done) return WaitResult::Failed;
  return m_done->Wait(timeout_ms);
}

void Thread::Join() {
  if (m_thread.joinable()) {
    // A thread cannot join itself (std::thread would throw), so it is detached instead.
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
}

bool RaiseCurrentThreadPriority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, tid, -5) == 0;
}

}  // namespace platform
