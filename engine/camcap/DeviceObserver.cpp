/*
 * Implements the hot-plug window. Create makes a message-only window and registers it for
 * device-interface notices of the capture category. OnMessage turns each arrival or removal of
 * such a device into a stored name and a call to the plug callback. The names and the callback are
 * shared with other threads under m_lock.
 */
#include "engine/camcap/DeviceObserver.h"

#include "Common/LogWriter.h"
#include "engine/interfaces/ISourceCamera.h"
#include "platform/graph/interfaces.h"

using namespace platform;

CDeviceObserver::~CDeviceObserver() { Destroy(); }

bool CDeviceObserver::Create() {
  // A second Create finds the window already made and returns true without registering again.
  if (GetHwnd()) return true;
  if (!InitWindow(0, 0, 0, HWND_MESSAGE)) return false;
  DEV_BROADCAST_DEVICEINTERFACE filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = AM_KSCATEGORY_CAPTURE;
  m_hDevNotify = RegisterDeviceNotification(GetHwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return true;
}

void CDeviceObserver::Destroy() {
  // A second call finds the handle null and does nothing.
  if (m_hDevNotify) UnregisterDeviceNotification(m_hDevNotify);
  m_hDevNotify = nullptr;
}

void CDeviceObserver::SetCallback(IUsbCameraPlugCB* callback) {
  std::lock_guard<std::mutex> g(m_lock);
  m_pCallback = callback;
}

std::string CDeviceObserver::LastPlugged() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_strPlugged;
}

std::string CDeviceObserver::LastRemoved() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_strRemoved;
}

int CDeviceObserver::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Other messages and other device events go to the base window unchanged.
  if (message != WM_DEVICECHANGE || (wparam != DBT_DEVICEARRIVAL && wparam != DBT_DEVICEREMOVECOMPLETE) || !lparam)
    return CMessageOnlyWnd::OnMessage(message, wparam, lparam);
  const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(lparam);
  if (record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE || record->dbcc_classguid != AM_KSCATEGORY_CAPTURE)
    return CMessageOnlyWnd::OnMessage(message, wparam, lparam);
  const bool arrived = wparam == DBT_DEVICEARRIVAL;
  std::lock_guard<std::mutex> g(m_lock);
  (arrived ? m_strPlugged : m_strRemoved) = record->dbcc_name;
  // The callback runs with m_lock held, so calling SetCallback or a name getter from inside it
  // would deadlock on the non-recursive mutex.
  if (m_pCallback) {
    if (arrived)
      m_pCallback->OnCameraPlugged();
    else
      m_pCallback->OnCameraUnplugged();
  }
  if (arrived)
    LOG_WRITE(LOG_LEVEL_SAY, "设备插入：%s\n", record->dbcc_name);
  else
    LOG_WRITE(LOG_LEVEL_SAY, "设备拔出：%s\n", record->dbcc_name);
  // 1 marks the notice as handled.
  return 1;
}
