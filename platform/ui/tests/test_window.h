// A visible window for tests: records every message its procedure sees, paints itself in one
// colour, and lets a test hook any message.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "testing/RecordingWindow.h"
#include "testing/XDesktop.h"

namespace ui_test {

using namespace platform;

// One message as delivered: the target window and the parameters, copied when they arrived.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Each instance registers its own class and stores its own address in the window's user data.
// Copying is deleted because that address must stay tied to one object.
class TestWindow {
 public:
  using Hook = std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)>;

  TestWindow(DWORD ex_style, DWORD style, RECT r, COLORREF color, HWND parent = nullptr, UINT class_style = CS_DBLCLKS)
      : m_color(color) {
    // The counter is shared by all instances, so class names run ui-test-1, ui-test-2, ... and
    // never collide while windows live.
    static int counter = 0;
    m_class = "ui-test-" + std::to_string(++counter);
    WNDCLASS wc;
    wc.style = class_style;
    wc.lpfnWndProc = &TestWindow::Proc;
    wc.lpszClassName = m_class.c_str();
    RegisterClass(&wc);
    // Passing this as the create parameter lets Proc find the object at WM_NCCREATE.
    m_hwnd = CreateWindowEx(ex_style, m_class.c_str(), "test window", style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, nullptr, nullptr, this);
  }
  ~TestWindow() {
    // The window may already be gone, for example destroyed with its parent, so DestroyWindow is
    // called only if it still exists.
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    UnregisterClass(m_class.c_str(), nullptr);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return m_hwnd; }
  void SetHook(Hook hook) { m_hook = std::move(hook); }
  void SetColor(COLORREF c) { m_color = c; }
  // Returns copies in arrival order; Count performs the same scan.
  std::vector<Seen> With(UINT message) const {
    std::vector<Seen> out;
    for (const Seen& s : m_seen)
      if (s.message == message) out.push_back(s);
    return out;
  }
  size_t Count(UINT message) const { return With(message).size(); }
  void Clear() { m_seen.clear(); }
  const std::vector<Seen>& All() const { return m_seen; }
  // Clear() does not touch this; tests empty it themselves.
  std::vector<RECT> paints;  // rcPaint of each WM_PAINT

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages that come before WM_NCCREATE find no pointer and go to DefWindowProc unrecorded.
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
      self = static_cast<TestWindow*>(reinterpret_cast<CREATESTRUCT*>(lparam)->lpCreateParams);
      SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return DefWindowProc(hwnd, message, wparam, lparam);
    // Every message is recorded before the hook runs, including those the hook answers.
    self->m_seen.push_back(Seen{hwnd, message, wparam, lparam});
    LRESULT result = 0;
    if (self->m_hook && self->m_hook(message, wparam, lparam, &result)) return result;
    // The whole client area is filled, while BeginPaint clips drawing to the update region;
    // rcPaint records what was invalid.
    if (message == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      self->paints.push_back(ps.rcPaint);
      HBRUSH b = CreateSolidBrush(self->m_color);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, b);
      DeleteObject(b);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // WM_NCDESTROY is the last message, so clearing the pointer there stops any later call from
    // reaching the object.
    if (message == WM_NCDESTROY) SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    return DefWindowProc(hwnd, message, wparam, lparam);
  }

  std::string m_class;
  HWND m_hwnd = nullptr;
  COLORREF m_color;
  Hook m_hook;
  std::vector<Seen> m_seen;
};

inline std::string Num(int v) { return std::to_string(v); }

}  // namespace ui_test
