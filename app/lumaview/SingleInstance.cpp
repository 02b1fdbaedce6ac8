/*
 * Keeps one running copy per session. Acquire tries the instance lock and, failing that, posts
 * kActivateMessage to the first copy's message-only window. Listen registers that window's class,
 * creates the window and records the callback. The static Proc reaches the callback through
 * g_listener, because a plain window procedure has no object. The destructor removes the window
 * and the class and clears g_listener.
 */
#include "app/lumaview/SingleInstance.h"

#include "platform/base/paths.h"

namespace lumaview {
namespace {

// The one listening object of this process (there is one program instance per process).
CSingleInstance* g_listener = nullptr;

}  // namespace

CSingleInstance::~CSingleInstance() {
  if (m_window) {
    platform::DestroyWindow(m_window);
    platform::UnregisterClass(kInstanceWindowClass, nullptr);
  }
  if (g_listener == this) g_listener = nullptr;
}

InstanceStart CSingleInstance::Acquire() {
  if (m_lock.TryAcquire(kInstanceLockName)) return InstanceStart::First;
  // The lookup among message-only windows needs both the class and the title, the same two that
  // Listen creates the window with.
  platform::HWND other = platform::FindWindowEx(platform::HWND_MESSAGE, nullptr, kInstanceWindowClass, kMainWindowTitle);
  if (other && platform::PostMessage(other, kActivateMessage, 0, 0)) return InstanceStart::OtherActivated;
  return InstanceStart::OtherStarting;
}

platform::LRESULT CSingleInstance::Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                        platform::LPARAM lparam) {
  if (message == kActivateMessage) {
    if (g_listener && g_listener->m_activate) g_listener->m_activate();
    return 0;
  }
  return platform::DefWindowProc(hwnd, message, wparam, lparam);
}

bool CSingleInstance::Listen(std::function<void()> activate) {
  // A second Listen, on this object or any other, fails while one is registered, since Proc has
  // only one g_listener to call.
  if (m_window || g_listener) return false;
  platform::WNDCLASS wc{};
  wc.lpfnWndProc = &CSingleInstance::Proc;
  wc.lpszClassName = kInstanceWindowClass;
  if (!platform::RegisterClass(&wc)) return false;
  m_window = platform::CreateWindowEx(0, kInstanceWindowClass, kMainWindowTitle, 0, 0, 0, 0, 0,
                                      platform::HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!m_window) {
    platform::UnregisterClass(kInstanceWindowClass, nullptr);
    return false;
  }
  m_activate = std::move(activate);
  g_listener = this;
  return true;
}

}  // namespace lumaview
