// Locks and events with the semantics the engine expects of critical sections and Win32 events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Wait time-outs are in milliseconds; kInfinite waits for ever.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult {
  Signaled,   // the object was signalled (for a mutex: acquired)
  Abandoned,  // a mutex whose owner died holding it; the caller now owns it
  TimedOut,
  Failed,
};

// A recursive lock (critical section): the owning thread may enter again.
class RecursiveLock {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  bool TryLock() { return m_mutex.try_lock(); }
  // For std::lock_guard / std::unique_lock.
  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

using LockGuard = std::lock_guard<RecursiveLock>;

// An event. Auto-reset: a successful wait consumes the signal and releases one waiter.
// Manual-reset: stays signalled until Reset and releases every waiter.
class Event {
 public:
  enum class Reset { Auto, Manual };
  explicit Event(Reset mode = Reset::Auto, bool initially_signaled = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  // Signaled or TimedOut; a zero time-out only tests the state.
  WaitResult Wait(uint32_t timeout_ms = kInfinite);
  bool IsSignaled();

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_manual;
  bool m_signaled;  // guarded by m_lock
};

}  // namespace platform
