/*
 * A reference clock base that signals events at chosen times, using a worker thread started in the
 * constructor. Subclasses supply GetPrivateTime: the system clock reads steady_clock, and the
 * manual clock returns a value moved by Advance and Set. Advise calls add entries to m_advises
 * under m_lock, and the thread or TimeChanged fires the entries that are due. Each subclass
 * destructor calls StopAdviseThread so the thread is joined while the subclass's GetPrivateTime is
 * still usable.
 */
#include "platform/graph/refclock.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

void SetEventHandle(HEVENT h) {
  // Event and semaphore handles are both stored in the event field and signalled through this
  // cast.
  if (h) reinterpret_cast<Event*>(h)->Set();
}

}  // namespace

CBaseReferenceClock::CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {
  m_thread = std::thread([this] { ThreadProc(); });
}

CBaseReferenceClock::~CBaseReferenceClock() { StopAdviseThread(); }

void CBaseReferenceClock::StopAdviseThread() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_exit = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  // The time source is read outside m_lock. The returned value is then clamped to the last one
  // handed out, so GetTime never goes backwards, even after a manual Set to an earlier time.
  REFERENCE_TIME now = GetPrivateTime();
  std::lock_guard<std::mutex> g(m_lock);
  if (now < m_lastTime) now = m_lastTime;
  m_lastTime = now;
  *time = now;
  return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event,
                                        DWORD_PTR* cookie) {
  if (!cookie || !event) return E_POINTER;
  // The due time is base plus stream, and a negative sum is rejected. The notify wakes the thread
  // so it recomputes its wait.
  if (base + stream < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_lock);
  *cookie = m_nextCookie++;
  m_advises.push_back(Advise{*cookie, base + stream, 0, event});
  m_cv.notify_all();
  return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem,
                                            DWORD_PTR* cookie) {
  if (!cookie || !sem) return E_POINTER;
  if (start < 0 || period <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_lock);
  *cookie = m_nextCookie++;
  m_advises.push_back(Advise{*cookie, start, period, sem});
  m_cv.notify_all();
  return S_OK;
}

HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& a) { return a.cookie == cookie; });
  // S_FALSE covers cookies that were never issued and one-shot advises that have already fired and
  // been removed.
  if (it == m_advises.end()) return S_FALSE;
  m_advises.erase(it);
  return S_OK;
}

void CBaseReferenceClock::FireDue(REFERENCE_TIME now) {
  for (auto it = m_advises.begin(); it != m_advises.end();) {
    if (it->due > now) {
      ++it;
      continue;
    }
    SetEventHandle(it->event);
    if (it->period > 0) {
      while (it->due <= now) it->due += it->period;
      ++it;
    } else {
      it = m_advises.erase(it);
    }
  }
}

void CBaseReferenceClock::TimeChanged() {
  // Lets a manually moved clock fire due advises at once instead of waiting for the thread's next
  // look.
  REFERENCE_TIME now = GetPrivateTime();
  std::lock_guard<std::mutex> g(m_lock);
  FireDue(now);
  m_cv.notify_all();
}

void CBaseReferenceClock::ThreadProc() {
  std::unique_lock<std::mutex> g(m_lock);
  while (!m_exit) {
    if (m_advises.empty()) {
      m_cv.wait(g);
      continue;
    }
    // The lock is dropped while the subclass time is read, so GetPrivateTime never runs with
    // m_lock held.
    g.unlock();
    REFERENCE_TIME now = GetPrivateTime();
    g.lock();
    FireDue(now);
    REFERENCE_TIME next = INT64_MAX;
    for (const Advise& a : m_advises) next = std::min(next, a.due);
    // FireDue may have removed every entry, and then the loop goes back to waiting for a new
    // advise.
    if (next == INT64_MAX) continue;
    // Sleep towards the next due time, but look again at least every 10 ms: a clock driven by
    // a device or by hand need not keep pace with the system time.
    int64_t wait_us = std::clamp<int64_t>((next - now) / 10, 100, 10000);
    m_cv.wait_for(g, std::chrono::microseconds(wait_us));
  }
}

REFERENCE_TIME SystemTime100ns() {
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  // Steady-clock nanoseconds divided by 100 give 100-ns units.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
}

CSystemReferenceClock::CSystemReferenceClock(IUnknown* outer, HRESULT* hr)
    : CBaseReferenceClock("CSystemReferenceClock", outer, hr) {}
CSystemReferenceClock::~CSystemReferenceClock() { StopAdviseThread(); }
CUnknown* CSystemReferenceClock::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return new CSystemReferenceClock(outer, hr);
}
REFERENCE_TIME CSystemReferenceClock::GetPrivateTime() { return SystemTime100ns(); }

CManualReferenceClock::CManualReferenceClock(REFERENCE_TIME start)
    : CBaseReferenceClock("CManualReferenceClock", nullptr, nullptr), m_time(start) {}
CManualReferenceClock::~CManualReferenceClock() { StopAdviseThread(); }
REFERENCE_TIME CManualReferenceClock::GetPrivateTime() {
  std::lock_guard<std::mutex> g(m_timeLock);
  return m_time;
}
// The time is changed under m_timeLock, and TimeChanged is called after that lock is released.
void CManualReferenceClock::Advance(REFERENCE_TIME delta) {
  {
    std::lock_guard<std::mutex> g(m_timeLock);
    m_time += delta;
  }
  TimeChanged();
}
void CManualReferenceClock::Set(REFERENCE_TIME time) {
  {
    std::lock_guard<std::mutex> g(m_timeLock);
    m_time = time;
  }
  TimeChanged();
}

}  // namespace platform
