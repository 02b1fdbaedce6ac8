// The VCam notify receiver: a hidden message-only window with fixed class and window names that
// outside programs find (FindWindowEx with HWND_MESSAGE) and post the registered size-request
// message to (wParam = width, lParam = height). It passes acceptable requests to its target and
// sets the named ready event once it exists, so a reader can wait for an engine to start.
//
// Thread: created and destroyed on one thread (the one that calls ICore::Init); its messages
// arrive through that thread's message loop.
#pragma once

#include <string>

#include "engine/interfaces/IDoFilterNotify.h"
#include "engine/core/VCamChannel.h"
#include "platform/ipc/named_event.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

class CNotifyReceiver {
 public:
  explicit CNotifyReceiver(VCamReceiverNames names = {});
  ~CNotifyReceiver();
  CNotifyReceiver(const CNotifyReceiver&) = delete;
  CNotifyReceiver& operator=(const CNotifyReceiver&) = delete;

  // Creates the window and the ready event (set once). Succeeds at once when a target is
  // already set; fails when the window class or window cannot be created (another receiver of
  // this process owns the class). A missing event is not a failure.
  bool Init(IDoFilterNotify* target);

  // Nonzero when the message was the size request (handled); a request whose width or height is
  // not within 1 .. kVCamMaxRequestedSide is dropped with a log line.
  int OnMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);

  // Destroys the window and closes the event (on the creating thread).
  void Close();

  platform::HWND Window() const { return m_hWnd; }
  platform::UINT SizeRequestMessage() const { return m_uSizeRequestMsg; }

 private:
  static platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                      platform::LPARAM lparam);

  VCamReceiverNames m_names;
  IDoFilterNotify* m_pTarget = nullptr;  // not owned
  platform::HWND m_hWnd = nullptr;
  bool m_bClassRegistered = false;
  platform::UINT m_uSizeRequestMsg = 0;
  platform::NamedEvent m_hReadyEvent;
};
