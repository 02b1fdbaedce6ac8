// The camera library's hidden window for hot-plug news: a capture device plugged in or removed
// arrives as WM_DEVICECHANGE on the thread that created the window; the observer remembers the
// device's name and tells the plug callback.
//
// Thread: the window, its notifications and the callback belong to the thread that called
// Create; SetCallback and the name getters may be called from any thread (m_lock).
#pragma once

#include <mutex>
#include <string>

#include "Common/MessageOnlyWnd.h"
#include "platform/graph/capture/devicenotify.h"

class IUsbCameraPlugCB;

class CDeviceObserver final : public CMessageOnlyWnd {
 public:
  CDeviceObserver() = default;
  ~CDeviceObserver() override;

  // Creates the message-only window and registers it for capture-device notifications.
  bool Create();
  // Ends the notifications and destroys the window (on the thread that called Create).
  void Destroy();

  void SetCallback(IUsbCameraPlugCB* callback);
  std::string LastPlugged();
  std::string LastRemoved();

  int OnMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) override;

 private:
  std::mutex m_lock;
  std::string m_strPlugged;                  // guarded by m_lock
  std::string m_strRemoved;                  // guarded by m_lock
  IUsbCameraPlugCB* m_pCallback = nullptr;   // guarded by m_lock; not owned
  platform::HDEVNOTIFY m_hDevNotify = nullptr;
};
