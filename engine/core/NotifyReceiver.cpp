/*
 * Runs the receiver's window life: Init builds the class, the message-only window and the
 * size-request message id, and stores this object in the window's user data. The static WindowProc
 * reads that pointer back and routes messages to OnMessage, which filters them and forwards them.
 * Close undoes each step whose field is set, so Init also uses it to clean up partial work.
 */
#include "engine/core/NotifyReceiver.h"

#include "Common/LogWriter.h"
#include "platform/base/error.h"

CNotifyReceiver::CNotifyReceiver(VCamReceiverNames names) : m_names(std::move(names)) {}

CNotifyReceiver::~CNotifyReceiver() { Close(); }

bool CNotifyReceiver::Init(IDoFilterNotify* target) {
  // m_pTarget is set only after every step that can fail, so a non-null target marks a finished
  // Init.
  if (m_pTarget) return true;

  platform::WNDCLASS wc;
  wc.lpfnWndProc = &CNotifyReceiver::WindowProc;
  wc.lpszClassName = m_names.window_class.c_str();
  if (!platform::RegisterClass(&wc)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CMessageOnlyWnd::InitWindow RegisterClass(%s) Error code(%d)\n",
              m_names.window_class.c_str(), static_cast<int>(platform::GetLastError()));
    return false;
  }
  // Recorded before the window is created, so Close can unregister the class even when
  // CreateWindowEx fails below.
  m_bClassRegistered = true;
  m_hWnd = platform::CreateWindowEx(0, m_names.window_class.c_str(), m_names.window_name.c_str(), 0, 0, 0, 0, 0,
                                    platform::HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!m_hWnd) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CMessageOnlyWnd::InitWindow CreateWindowEx(%s) Error code(%d)\n",
              m_names.window_name.c_str(), static_cast<int>(platform::GetLastError()));
    Close();
    return false;
  }
  // Messages sent before this point, during window creation, find zero here and go to
  // DefWindowProc.
  platform::SetWindowLongPtr(m_hWnd, platform::GWLP_USERDATA, reinterpret_cast<platform::LONG_PTR>(this));
  m_uSizeRequestMsg = platform::RegisterWindowMessage(m_names.size_request_message.c_str());

  m_pTarget = target;
  m_hReadyEvent = platform::NamedEvent::Create(m_names.ready_event, platform::InitialState::NotSignaled);
  if (m_hReadyEvent) m_hReadyEvent.Set();
  return true;
}

int CNotifyReceiver::OnMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) {
  if (m_uSizeRequestMsg == 0 || message != m_uSizeRequestMsg) return 0;
  // The numbers come from another process: anything but a plausible picture size would make
  // the program resize its preview to nonsense, so it never reaches the target.
  if (wparam < 1 || wparam > static_cast<platform::WPARAM>(kVCamMaxRequestedSide) || lparam < 1 ||
      lparam > kVCamMaxRequestedSide) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CNotifyReceiver::OnMessage 忽略无效的VCam输出图片大小请求：%lld x %lld\n",
              static_cast<long long>(static_cast<platform::LPARAM>(wparam)), static_cast<long long>(lparam));
    // A rejected request still counts as handled, so WindowProc returns 0 instead of passing it
    // on. For example, wparam 0 or lparam 9000 is logged and dropped.
    return 1;
  }
  if (m_pTarget) m_pTarget->OnSizeRequest(static_cast<int>(wparam), static_cast<int>(lparam));
  return 1;
}

platform::LRESULT CNotifyReceiver::WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                              platform::LPARAM lparam) {
  auto* self = reinterpret_cast<CNotifyReceiver*>(platform::GetWindowLongPtr(hwnd, platform::GWLP_USERDATA));
  if (self && self->OnMessage(message, wparam, lparam)) return 0;
  return platform::DefWindowProc(hwnd, message, wparam, lparam);
}

void CNotifyReceiver::Close() {
  m_hReadyEvent.Close();
  if (m_hWnd) {
    // Cleared before DestroyWindow, so messages sent during destruction no longer reach this
    // object.
    platform::SetWindowLongPtr(m_hWnd, platform::GWLP_USERDATA, 0);
    platform::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
  if (m_bClassRegistered) {
    platform::UnregisterClass(m_names.window_class.c_str(), nullptr);
    m_bClassRegistered = false;
  }
  // Clearing the target lets a later Init run again instead of returning early.
  m_pTarget = nullptr;
}
