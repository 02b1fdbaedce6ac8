// Device notifications for video capture devices: a window registered for the capture device
// interface category gets WM_DEVICECHANGE when a camera is plugged in (DBT_DEVICEARRIVAL) or
// removed (DBT_DEVICEREMOVECOMPLETE), with a device-interface broadcast record as lParam.
//
// Sources: video device nodes appearing and disappearing (VideoDeviceWatcher on /dev), and
// devices added to or removed from the registered list (RegisterVideoDevice: test devices).
//
// The broadcast's name is "\\?\" followed by the device's stable path (StableDevicePath), the
// same text that follows the first backslash of the device's moniker display name
// ("@device:v4l2:\\?\<stable path>"), so a program can match the two.
//
// Delivery: the message is posted to the window's thread, so it arrives through that thread's
// message loop. The record stays valid for the life of the process (notifications are rare), so
// a message still queued when the registration ends can be read safely.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/win/window.h"

namespace platform {

inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;

// The filter handed to RegisterDeviceNotification and the record a notification carries.
struct DEV_BROADCAST_DEVICEINTERFACE {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;  // DBT_DEVTYP_DEVICEINTERFACE
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  char dbcc_name[4];  // zero-terminated UTF-8; a notification's record is longer as needed
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE) == 32);

using HDEVNOTIFY = void*;

// Starts notifications to `recipient` for the filter's class (AM_KSCATEGORY_CAPTURE or
// CLSID_VideoInputDeviceCategory; other classes have no source here). Null for a bad filter or
// window, or another class.
HDEVNOTIFY RegisterDeviceNotification(HWND recipient, const void* filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// The name a notification about the device at `path` carries ("\\?\" + stable path).
std::string DeviceInterfaceName(const std::string& path);

}  // namespace platform
