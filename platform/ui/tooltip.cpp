// The tooltip window class: one tool per tooltip, its text shown near the pointer on request
// (TTM_POPUP) and hidden on TTM_POP, wrapped at the maximum tip width.
#include "platform/ui/native_window.h"

#include "platform/ui/ui_internal.h"

#include <algorithm>
#include <string>

namespace platform::ui_detail {

namespace {

// Per-window tooltip state, created on WM_NCCREATE and freed on WM_NCDESTROY. The single tool's
// window is kept in tool, and has_tool gates TTM_POPUP, so nothing pops before TTM_ADDTOOL or
// after TTM_DELTOOL.
struct Tooltip {
  std::string text;
  HWND tool = nullptr;
  bool has_tool = false;
  bool active = true;
  // A value of zero or less means no wrapping: the text is measured and drawn on one line. A
  // positive value is the full window width, padding included.
  int max_width = -1;
};

constexpr COLORREF kBackground = RGB(0x2A, 0x2C, 0x31);
constexpr COLORREF kBorder = RGB(0x3D, 0x40, 0x47);
constexpr COLORREF kText = RGB(0xE8, 0xE9, 0xEB);
constexpr int kPadX = 8;
constexpr int kPadY = 5;
constexpr int kCornerDiameter = 8;
constexpr int kPointerGap = 20;  // below the pointer's hot spot, clear of the arrow

// Returns null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so
// every message handler checks for null.
Tooltip* StateOf(HWND hwnd) { return reinterpret_cast<Tooltip*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

// Measures the text with the same flags Paint uses and adds the padding. For example, with
// max_width 300 the text wraps at 284; if the wrapped text is 284 by 32, the window is 300 by 42.
SIZE MeasureTip(const Tooltip& tip) {
  HDC dc = CreateCompatibleDC(nullptr);
  RECT r{0, 0, tip.max_width > 0 ? tip.max_width - 2 * kPadX : 10000, 0};
  DrawText(dc, tip.text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | (tip.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  DeleteDC(dc);
  return SIZE{r.right - r.left + 2 * kPadX, r.bottom - r.top + 2 * kPadY};
}

// Sizes the window to the text and places it 20 pixels below the pointer, pulled inside the work
// area of the pointer's monitor. The call is a no-op while inactive or while the text is empty.
void PopUp(HWND hwnd, Tooltip& tip) {
  if (!tip.active || tip.text.empty()) return;
  SIZE size = MeasureTip(tip);
  POINT p;
  GetCursorPos(&p);
  RECT work{0, 0, 0, 0};
  MONITORINFO info;
  // If the monitor lookup fails, work stays all zero, and the clamps below then pin the tip to the
  // origin.
  if (GetMonitorInfo(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
  int x = p.x, y = p.y + kPointerGap;
  if (x + size.cx > work.right) x = work.right - size.cx;
  // If the tip would run past the bottom, it is flipped above the pointer with a 4-pixel gap. The
  // left and top clamps after this step win over the right and bottom ones.
  if (y + size.cy > work.bottom) y = p.y - size.cy - 4;  // above the pointer instead
  x = std::max<int>(x, work.left);
  y = std::max<int>(y, work.top);
  SetWindowPos(hwnd, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_NOACTIVATE);
  // The region's right and bottom edges are exclusive, hence the +1. The window owns the region
  // after this call.
  SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, size.cx + 1, size.cy + 1, kCornerDiameter, kCornerDiameter), FALSE);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Fills the whole client area with the border colour, then draws the inset rounded fill over it.
// The 1-pixel ring left around the fill is the border.
void Paint(HWND hwnd, const Tooltip& tip) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH border = CreateSolidBrush(kBorder);
  HBRUSH fill = CreateSolidBrush(kBackground);
  FillRect(dc, &client, border);
  RECT inner = client;
  InflateRect(&inner, -1, -1);
  SelectObject(dc, fill);
  SelectObject(dc, GetStockObject(NULL_PEN));
  RoundRect(dc, inner.left, inner.top, inner.right, inner.bottom, kCornerDiameter - 2, kCornerDiameter - 2);
  // Selects a stock brush so the fill brush is no longer selected when it is deleted below.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kText);
  RECT text = client;
  InflateRect(&text, -kPadX, -kPadY);
  DrawText(dc, tip.text.c_str(), -1, &text, DT_NOPREFIX | (tip.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  EndPaint(hwnd, &ps);
  DeleteObject(border);
  DeleteObject(fill);
}

LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Tooltip* tip = StateOf(hwnd);
  // The lparam is only read as a TOOLINFO for TTM_ADDTOOL and TTM_UPDATETIPTEXT.
  auto info = reinterpret_cast<const TOOLINFO*>(lparam);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Tooltip));
      return TRUE;
    case WM_NCDESTROY:
      delete tip;
      SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
      return 0;
    case WM_PAINT:
      if (tip) Paint(hwnd, *tip);
      return 0;
    // Claims the erase is done, because Paint covers every pixel itself.
    case WM_ERASEBKGND:
      return 1;
    case TTM_ADDTOOL:
      if (!tip || !info) return FALSE;
      tip->tool = info->hwnd;
      tip->has_tool = true;
      // The text is copied, so the caller's buffer need not outlive the message. A null text
      // becomes empty, which keeps PopUp from showing.
      tip->text = info->lpszText ? info->lpszText : "";
      return TRUE;
    case TTM_DELTOOL:
      if (tip) tip->has_tool = false;
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case TTM_UPDATETIPTEXT:
      if (!tip || !info) return 0;
      tip->text = info->lpszText ? info->lpszText : "";
      // Re-running PopUp resizes and moves a visible tip to fit the new text.
      if (IsWindowVisible(hwnd)) PopUp(hwnd, *tip);
      return 0;
    case TTM_SETMAXTIPWIDTH: {
      // The previous width is returned; -1 is also returned when the window has no state.
      if (!tip) return -1;
      int old = tip->max_width;
      tip->max_width = static_cast<int>(lparam);
      return old;
    }
    case TTM_ACTIVATE:
      if (tip) tip->active = wparam != 0;
      if (!wparam) ShowWindow(hwnd, SW_HIDE);
      return 0;
    case TTM_POPUP:
      if (tip && tip->has_tool) PopUp(hwnd, *tip);
      return 0;
    case TTM_POP:
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

}  // namespace

void RegisterTooltipClass() {
  WNDCLASS wc;
  wc.lpfnWndProc = TooltipProc;
  wc.lpszClassName = TOOLTIPS_CLASS;
  RegisterClass(&wc);
}

}  // namespace platform::ui_detail
