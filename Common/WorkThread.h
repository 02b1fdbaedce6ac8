// The core's frame clock: a thread manager whose timer event runs one work tick of its IDoWork.
#pragma once

#include "Common/ThreadMgr.h"

// The work tick, implemented by the core engine object.
class IDoWork {
 public:
  // Slot 0: one composition tick, on the work thread.
  virtual void DoWork() = 0;

 protected:
  ~IDoWork() = default;
};

class CWorkThread : public CThreadMgr {
 public:
  CWorkThread() = default;
  ~CWorkThread() override;

  void SetDoWork(IDoWork* work) { m_pIDoWork = work; }
  // Starts the thread with an infinite command wait, outside the liveness monitor; the ticks
  // then come from the timer set with SetMgrTimer.
  bool StartWork();

 protected:
  int OnInit() override { return m_pIDoWork != nullptr; }
  void OnUninit() override {}
  void OnIdle() override {}
  int OnCommand(const ThreadCommand&) override { return 1; }
  void OnTimer(int timer_id) override;

 private:
  IDoWork* m_pIDoWork = nullptr;  // set before StartWork; not owned
};
