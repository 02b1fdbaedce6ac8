/*
 * Creates a message-only window per object and records in m_messages the messages from WM_USER up
 * that its procedure receives; lower ones go to the default procedure. The procedure finds the
 * object through the window's user data, which is set just after creation and cleared before
 * destruction, so messages outside that span are not recorded.
 */
#include "testing/RecordingWindow.h"

#include <atomic>

#include "platform/base/thread.h"

namespace testing_support {

RecordingWindow::RecordingWindow() {
  static std::atomic<int> counter{0};
  // The process id and a counter make each class name new, so several objects can exist at once,
  // in one test process or several.
  m_class = "suite-test-recorder-" + std::to_string(platform::GetCurrentProcessId()) + "-" + std::to_string(++counter);
  platform::WNDCLASS wc;
  wc.lpfnWndProc = &RecordingWindow::Proc;
  wc.lpszClassName = m_class.c_str();
  platform::RegisterClass(&wc);
  m_hwnd = platform::CreateWindowEx(0, m_class.c_str(), m_class.c_str(), 0, 0, 0, 0, 0, platform::HWND_MESSAGE,
                                    nullptr, nullptr, nullptr);
  platform::SetWindowLongPtr(m_hwnd, platform::GWLP_USERDATA, reinterpret_cast<platform::LONG_PTR>(this));
}

RecordingWindow::~RecordingWindow() {
  if (m_hwnd) {
    // Clearing the pointer first sends messages that arrive during DestroyWindow to DefWindowProc
    // instead of to an object being torn down.
    platform::SetWindowLongPtr(m_hwnd, platform::GWLP_USERDATA, 0);
    platform::DestroyWindow(m_hwnd);
  }
  platform::UnregisterClass(m_class.c_str(), nullptr);
}

std::vector<RecordedMessage> RecordingWindow::MessagesWithId(platform::UINT message) const {
  std::vector<RecordedMessage> out;
  for (const RecordedMessage& m : m_messages)
    if (m.message == message) out.push_back(m);
  return out;
}

platform::LRESULT RecordingWindow::Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                        platform::LPARAM lparam) {
  auto* self = reinterpret_cast<RecordingWindow*>(platform::GetWindowLongPtr(hwnd, platform::GWLP_USERDATA));
  if (self && message >= platform::WM_USER) {
    self->m_messages.push_back({message, wparam, lparam});
    return 0;
  }
  return platform::DefWindowProc(hwnd, message, wparam, lparam);
}

void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The extra second keeps PumpUntil's own timeout from ending the pump before the predicate does;
  // its result is not needed.
  PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
}

}  // namespace testing_support
