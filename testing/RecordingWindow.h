// A message-only window for tests that records every message posted to it, and a message pump
// for the calling thread. The window belongs to the thread that creates it; messages reach it
// only while that thread pumps.
#pragma once

#include <string>
#include <vector>

#include "platform/win/message.h"
#include "platform/win/window.h"

namespace testing_support {

struct RecordedMessage {
  platform::UINT message;
  platform::WPARAM wparam;
  platform::LPARAM lparam;
};

class RecordingWindow {
 public:
  RecordingWindow();
  ~RecordingWindow();
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  platform::HWND Hwnd() const { return m_hwnd; }
  const std::vector<RecordedMessage>& Messages() const { return m_messages; }
  std::vector<RecordedMessage> MessagesWithId(platform::UINT message) const;
  void Clear() { m_messages.clear(); }

 private:
  static platform::LRESULT Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                platform::LPARAM lparam);
  std::string m_class;
  platform::HWND m_hwnd = nullptr;
  std::vector<RecordedMessage> m_messages;
};

// Dispatches the calling thread's messages until `done` holds or `timeout_ms` have passed.
template <class Pred>
bool PumpUntil(Pred done, int timeout_ms);
// Dispatches the calling thread's messages for `ms` milliseconds.
void PumpFor(int ms);

}  // namespace testing_support

#include <chrono>
#include <thread>

template <class Pred>
bool testing_support::PumpUntil(Pred done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
