// The messages a program's windows receive, decoded: the engine's notifications and the
// program's own messages, each as a small record, and the typed forms of the window's message
// map (`OnMessage(4026, &CMainFrame::OnCameraPlugged)`).
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "app/toolkit/dxWindow.h"

// ---- the engine's notifications ----
struct dxFrameReady {  // 4025: a frame was composed (coalesce it: one per frame)
  static dxFrameReady Decode(platform::WPARAM, platform::LPARAM) { return {}; }
};
struct dxCameraPlugged {  // 4026: ask the engine which camera arrived
  static dxCameraPlugged Decode(platform::WPARAM, platform::LPARAM) { return {}; }
};
struct dxCameraUnplugged {  // 4027: ask the engine which camera went away
  static dxCameraUnplugged Decode(platform::WPARAM, platform::LPARAM) { return {}; }
};
struct dxNewPicture {  // 4028: the picture source moved to its next picture
  static dxNewPicture Decode(platform::WPARAM, platform::LPARAM) { return {}; }
};
// 4029: the output size another program asks for. The numbers come from any process that can
// reach the camera, so they are taken as a request within reason: 0 x 0 is the default size,
// and neither side goes past what a frame buffer is made for.
struct dxSizeRequest {
  static constexpr int kDefaultWidth = 400;
  static constexpr int kDefaultHeight = 300;
  static constexpr int kMaxSide = 4096;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  static dxSizeRequest Decode(platform::WPARAM wparam, platform::LPARAM lparam) {
    const auto w = static_cast<int64_t>(static_cast<int32_t>(wparam & 0xFFFFFFFF));
    const auto h = static_cast<int64_t>(static_cast<int32_t>(lparam & 0xFFFFFFFF));
    if (w <= 0 || h <= 0) return {};
    return {static_cast<int>(std::min<int64_t>(w, kMaxSide)), static_cast<int>(std::min<int64_t>(h, kMaxSide))};
  }
};
struct dxLevelChanged {  // 4130: the mixer's level moved; read it back from the engine
  static dxLevelChanged Decode(platform::WPARAM, platform::LPARAM) { return {}; }
};
struct dxPlaybackEnded {  // 4232: a player reached the end of its media
  int player_id = 0;
  bool failed = false;  // it ended because the file could not be decoded (lParam 1)
  static dxPlaybackEnded Decode(platform::WPARAM wparam, platform::LPARAM lparam) {
    return {static_cast<int>(wparam & 0xFFFFFFFF), lparam == 1};
  }
};

// ---- the program's own messages ----
struct dxCommand {  // WM_COMMAND
  int id = 0;
  int code = 0;
  platform::HWND from = nullptr;
  static dxCommand Decode(platform::WPARAM wparam, platform::LPARAM lparam) {
    return {platform::LOWORD(wparam), platform::HIWORD(wparam), reinterpret_cast<platform::HWND>(lparam)};
  }
};
struct dxTimerTick {  // WM_TIMER
  platform::UINT_PTR id = 0;
  static dxTimerTick Decode(platform::WPARAM wparam, platform::LPARAM) { return {static_cast<platform::UINT_PTR>(wparam)}; }
};
struct dxTrayNotify {  // the tray icon's callback: lParam is the mouse message
  platform::UINT mouse_message = 0;
  static dxTrayNotify Decode(platform::WPARAM, platform::LPARAM lparam) {
    return {static_cast<platform::UINT>(lparam & 0xFFFF)};
  }
};
struct dxNumberMessage {  // a message whose news is one number (a task, a progress, an index)
  int64_t value = 0;
  static dxNumberMessage Decode(platform::WPARAM wparam, platform::LPARAM lparam) {
    return {wparam ? static_cast<int64_t>(wparam) : static_cast<int64_t>(lparam)};
  }
};
// A path handed to a window across threads: the sender posts it with dxPostPath, which moves
// it into the message; the handler owns it from then on.
struct dxPathMessage {
  std::string path;
  static dxPathMessage Decode(platform::WPARAM, platform::LPARAM lparam) {
    std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(lparam));
    return {owned ? std::move(*owned) : std::string()};
  }
};
// Posts `path` as a dxPathMessage; false (and nothing leaked) when the window is gone.
inline bool dxPostPath(platform::HWND hwnd, platform::UINT message, std::string path) {
  auto owned = std::make_unique<std::string>(std::move(path));
  if (!platform::PostMessage(hwnd, message, 0, reinterpret_cast<platform::LPARAM>(owned.get()))) return false;
  owned.release();
  return true;
}

// ---- the typed forms of the message map ----

template <class C, class M>
void dxWindowImpl::OnMessage(platform::UINT message, void (C::*handler)(const M&), Delivery delivery) {
  C* self = static_cast<C*>(this);
  OnMessage(message,
            [self, handler](platform::WPARAM w, platform::LPARAM l, platform::LRESULT& result) {
              result = 0;
              (self->*handler)(M::Decode(w, l));
              return true;
            },
            delivery);
}

template <class C>
void dxWindowImpl::OnMessage(platform::UINT message, void (C::*handler)(), Delivery delivery) {
  C* self = static_cast<C*>(this);
  OnMessage(message,
            [self, handler](platform::WPARAM, platform::LPARAM, platform::LRESULT& result) {
              result = 0;
              (self->*handler)();
              return true;
            },
            delivery);
}
