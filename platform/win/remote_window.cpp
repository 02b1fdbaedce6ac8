#include "platform/base/error.h"
#include "platform/win/win_internal.h"

// Windows of other processes: not published yet in this first version.

namespace platform::win_detail {

bool PublishWindow(HWND) { return false; }
void UnpublishLocked(WindowEntry&) {}
BOOL RemotePost(const WindowEntry&, UINT, WPARAM, LPARAM) {
  SetLastError(kErrorInvalidWindowHandle, "windows of other processes are not reachable yet");
  return FALSE;
}
BOOL RemoteSend(const WindowEntry&, UINT, WPARAM, LPARAM, uint32_t, LRESULT*) {
  SetLastError(kErrorInvalidWindowHandle, "windows of other processes are not reachable yet");
  return FALSE;
}
bool RemoteAlive(const WindowEntry&) { return false; }
HWND FindPublishedWindow(const char*, const char*, HWND local_best, uint64_t) { return local_best; }

}  // namespace platform::win_detail
