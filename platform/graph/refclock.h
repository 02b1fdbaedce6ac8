// Reference clocks. CBaseReferenceClock keeps the advise list and a thread that sets the
// advise events when the clock reaches their times; a derived clock only says what time it is
// (GetPrivateTime). The time reported by GetTime never runs backwards.
//
//   CSystemReferenceClock   the monotonic system time (CLSID_SystemClock)
//   CManualReferenceClock   a clock moved by hand, for tests: Advance/Set move it and fire the
//                           advises that are due before returning
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/graph/basefilter.h"

namespace platform {

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
 public:
  CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* hr);
  ~CBaseReferenceClock() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT GetTime(REFERENCE_TIME* time) override;
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, DWORD_PTR* cookie) override;
  HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem, DWORD_PTR* cookie) override;
  HRESULT Unadvise(DWORD_PTR cookie) override;

  virtual REFERENCE_TIME GetPrivateTime() = 0;

 protected:
  // Derived clocks whose time jumps (by hand, or by a device) call this to re-check the advises
  // at once. Fires every advise that is due, on the calling thread.
  void TimeChanged();
  // Must be called by the most-derived destructor before its members go: stops the thread.
  void StopAdviseThread();

 private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for one-shot
    HEVENT event;
  };
  void ThreadProc();
  void FireDue(REFERENCE_TIME now);  // under m_lock

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Advise> m_advises;  // guarded by m_lock
  DWORD_PTR m_nextCookie = 1;
  REFERENCE_TIME m_lastTime = 0;
  bool m_exit = false;
  std::thread m_thread;
};

class CSystemReferenceClock final : public CBaseReferenceClock {
 public:
  CSystemReferenceClock(IUnknown* outer, HRESULT* hr);
  ~CSystemReferenceClock() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  REFERENCE_TIME GetPrivateTime() override;
};

// The monotonic system time in 100-ns units.
REFERENCE_TIME SystemTime100ns();

class CManualReferenceClock final : public CBaseReferenceClock {
 public:
  explicit CManualReferenceClock(REFERENCE_TIME start = 0);
  ~CManualReferenceClock() override;
  REFERENCE_TIME GetPrivateTime() override;
  void Advance(REFERENCE_TIME delta);
  void Set(REFERENCE_TIME time);

 private:
  std::mutex m_timeLock;
  REFERENCE_TIME m_time;
};

}  // namespace platform
