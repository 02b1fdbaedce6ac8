#include "platform/base/sync.h"

#include <chrono>

namespace platform {

Event::Event(Reset mode, bool initially_signaled)
    : m_manual(mode == Reset::Manual), m_signaled(initially_signaled) {}

void Event::Set() {
  // Notify under the lock: a waiter may destroy the event as soon as its wait returns, which
  // cannot happen before this thread has released the lock.
  std::lock_guard<std::mutex> g(m_lock);
  m_signaled = true;
  if (m_manual)
    m_cv.notify_all();
  else
    m_cv.notify_one();
}

void Event::ResetEvent() {
  std::lock_guard<std::mutex> g(m_lock);
  m_signaled = false;
}

bool Event::IsSignaled() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_signaled;
}

WaitResult Event::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> g(m_lock);
  auto ready = [this] { return m_signaled; };
  if (timeout_ms == kInfinite) {
    m_cv.wait(g, ready);
  } else if (!m_cv.wait_for(g, std::chrono::milliseconds(timeout_ms), ready)) {
    return WaitResult::TimedOut;
  }
  if (!m_manual) m_signaled = false;
  return WaitResult::Signaled;
}

}  // namespace platform
