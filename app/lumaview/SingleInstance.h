// One copy of the desktop program per user session.
//
// The first copy holds an exclusive lock on "<runtime folder>/Lumaview.instance" for its whole life
// (the kernel drops it when the process ends, however it ends). Once its main window exists it
// listens: a message-only window of class kInstanceWindowClass named kMainWindowTitle, which
// other processes of the user can find. A second start that cannot take the lock looks for that
// window; when it finds it, it posts kActivateMessage (the first copy restores and raises its
// main window on its UI thread) and the second start ends with 0. When the first copy has no
// main window yet, the second one starts normally.
#pragma once

#include <functional>

#include "platform/ipc/instance_lock.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace lumaview {

inline constexpr const char* kMainWindowTitle = "Orvane虚拟视频";
inline constexpr const char* kInstanceWindowClass = "LumaviewInstance";
inline constexpr const char* kInstanceLockName = "Lumaview";
// Fixed rather than registered: the number must mean the same in every process.
inline constexpr platform::UINT kActivateMessage = platform::WM_APP + 0x4C56;

enum class InstanceStart {
  First,          // this is the only copy: go on
  OtherActivated, // another copy runs and was told to come to the front: end with 0
  OtherStarting,  // another copy runs but has no main window yet: go on as a normal start
};

class CSingleInstance {
 public:
  CSingleInstance() = default;
  ~CSingleInstance();
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  InstanceStart Acquire();
  // First copy, on the UI thread once the main window exists: `activate` runs on this thread
  // whenever a later start asks. False when the window cannot be created.
  bool Listen(std::function<void()> activate);

 private:
  static platform::LRESULT Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                platform::LPARAM lparam);
  platform::InstanceLock m_lock;
  platform::HWND m_window = nullptr;
  std::function<void()> m_activate;
};

}  // namespace lumaview
