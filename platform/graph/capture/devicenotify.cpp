#include "platform/graph/capture/devicenotify.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/graph/capture/v4l2device.h"
#include "platform/graph/interfaces.h"
#include "platform/win/message.h"

namespace platform {
namespace {

// Every record handed out, kept for the life of the process: a posted message may be read after
// its registration ended (see the header).
std::mutex g_records_lock;
std::deque<std::unique_ptr<std::byte[]>>& Records() {
  static std::deque<std::unique_ptr<std::byte[]>> records;
  return records;
}

const DEV_BROADCAST_DEVICEINTERFACE* MakeRecord(const std::string& name) {
  const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) + name.size() + 1;
  auto bytes = std::make_unique<std::byte[]>(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE)));
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(bytes.get());
  record->dbcc_size = static_cast<DWORD>(size);
  record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  record->dbcc_classguid = AM_KSCATEGORY_CAPTURE;
  std::memcpy(record->dbcc_name, name.c_str(), name.size() + 1);
  std::lock_guard<std::mutex> g(g_records_lock);
  Records().push_back(std::move(bytes));
  return record;
}

void Tell(HWND recipient, const std::string& path, bool arrived) {
  const DEV_BROADCAST_DEVICEINTERFACE* record = MakeRecord(DeviceInterfaceName(path));
  PostMessage(recipient, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
              reinterpret_cast<LPARAM>(record));
}

// The callbacks hold the window handle by value: a listener copy that is still running while the
// registration ends posts to a handle, never into freed memory.
struct Registration {
  VideoDeviceWatcher watcher;
  int listener = 0;
};

}  // namespace

std::string DeviceInterfaceName(const std::string& path) { return "\\\\?\\" + StableDevicePath(path); }

HDEVNOTIFY RegisterDeviceNotification(HWND recipient, const void* filter, DWORD flags) {
  if (!recipient || !filter || flags != DEVICE_NOTIFY_WINDOW_HANDLE || !IsWindow(recipient)) return nullptr;
  const auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(filter);
  if (f->dbcc_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) ||
      f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
    return nullptr;
  if (f->dbcc_classguid != AM_KSCATEGORY_CAPTURE && f->dbcc_classguid != CLSID_VideoInputDeviceCategory)
    return nullptr;
  auto reg = std::make_unique<Registration>();
  auto tell = [recipient](const std::string& path, bool arrived) { Tell(recipient, path, arrived); };
  // Without udev and inotify only registered devices are reported; that is not a failure.
  reg->watcher.Start(tell);
  reg->listener = AddVideoDeviceListener(tell);
  return reg.release();
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  if (!handle) return FALSE;
  std::unique_ptr<Registration> reg(static_cast<Registration*>(handle));
  RemoveVideoDeviceListener(reg->listener);
  reg->watcher.Stop();
  return TRUE;
}

}  // namespace platform
