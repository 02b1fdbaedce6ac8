/*
 * Implements the toolkit's top-level windows: a shared window procedure routes each message to its
 * window's object, which paints its element tree through an off-screen buffer, turns mouse and key
 * messages into element input, and moves keyboard focus. dxWindowImplRoot binds an object to its
 * handle from WM_NCCREATE to WM_NCDESTROY; dxWindowImplBase adds the buffer, tooltip, focus and
 * tree dump; dxWindowImpl adds mapped handlers, resize hit testing and default and cancel buttons;
 * dxDialogImpl runs a modal loop and dxDroppedWindowImpl a pop-up that closes on focus loss or
 * Escape. With SUITE_UI_TREE set, layout, show, hide, move and focus changes queue a tree dump,
 * written at once or throttled to one per 100 ms.
 */
#include "app/toolkit/dxWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/Style.h"
#include "app/toolkit/dxBind.h"
#include "app/toolkit/dxUiTree.h"
#include "platform/base/debugger.h"

using namespace platform;

namespace {

constexpr const char* kObjectProperty = "dxwptr";
constexpr int kResizeBorder = 4;
constexpr WPARAM kMoveWithMouse = SC_MOVE | HTCAPTION;  // 0xF012
// The timer that writes a pending tree dump (SUITE_UI_TREE); programs use small ids.
constexpr UINT_PTR kTreeDumpTimer = 0x7DD0;

}  // namespace

// Registration runs once per process: the static keeps the first result, so a failure is returned
// again on every later call without a retry. A class already registered is skipped.
bool dxRegisterToolkitClasses() {
  static const bool registered = [] {
    for (const char* name : {kDxWindowClass, kDxDroppedClass}) {
      WNDCLASS wc;
      if (GetClassInfo(nullptr, name, &wc)) continue;
      wc = WNDCLASS{};
      wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
      wc.lpfnWndProc = &dxWindowImplRoot::SharedWindowProc;
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.lpszClassName = name;
      if (!RegisterClass(&wc)) return false;
    }
    return true;
  }();
  return registered;
}

const dxToolkitEntryPoints& dxToolkitInit() {
  dxRegisterToolkitClasses();
  // The platform always provides both; they are kept as entry points the way image drawing and
  // layered painting use them.
  static const dxToolkitEntryPoints points{&UpdateLayeredWindow, &AlphaBlend};
  return points;
}

// ---- dxWindowImplRoot --------------------------------------------------------------------------

dxWindowImplRoot::~dxWindowImplRoot() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    // The object is going away: the window must not call into it any more.
    HWND hwnd = m_hWnd;
    RemoveProp(hwnd, kObjectProperty);
    // With the property gone and the previous procedure back in place before DestroyWindow, the
    // destruction messages never reach SharedWindowProc's lookup of this object.
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
    m_hWnd = nullptr;
    DestroyWindow(hwnd);
  }
}

bool dxWindowImplRoot::Create(HWND parent, const char* class_name, const char* title, const RECT& rect, DWORD style,
                              DWORD ex_style) {
  if (!dxRegisterToolkitClasses()) return false;
  if (!class_name) class_name = kDxWindowClass;
  // this goes in as the creation parameter, which SharedWindowProc picks up at WM_NCCREATE to bind
  // the handle to the object.
  HWND hwnd = CreateWindowEx(ex_style, class_name, title ? title : "", style, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, this);
  return hwnd != nullptr;
}

void dxWindowImplRoot::OnFinalMessage(HWND) {}

void dxWindowImplRoot::ArrangeWindow(unsigned, const RECT&) {}

LRESULT dxWindowImplRoot::DefaultProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return CallWindowProc(m_pfnSuperWindowProc, m_hWnd, message, wparam, lparam);
}

LRESULT dxWindowImplRoot::SharedWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lparam);
    auto* object = static_cast<dxWindowImplRoot*>(cs->lpCreateParams);
    if (object) {
      SetProp(hwnd, kObjectProperty, object);
      object->m_hWnd = hwnd;
    }
  }
  auto* self = static_cast<dxWindowImplRoot*>(GetProp(hwnd, kObjectProperty));
  // Messages that come before WM_NCCREATE, or for a window without the property, go to
  // DefWindowProc.
  if (!self) return DefWindowProc(hwnd, message, wparam, lparam);
  // At WM_NCDESTROY the binding is undone before OnFinalMessage, because that call may delete the
  // object; nothing after it touches self.
  if (message == WM_NCDESTROY) {
    WNDPROC previous = self->m_pfnSuperWindowProc;
    LRESULT result = CallWindowProc(previous, hwnd, message, wparam, lparam);
    RemoveProp(hwnd, kObjectProperty);
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hwnd);  // may delete the object
    return result;
  }
  LRESULT result = 0;
  if (self->ProcessWindowMessage(message, wparam, lparam, result)) return result;
  // A message ProcessWindowMessage leaves unhandled goes on to the previous procedure.
  return CallWindowProc(self->m_pfnSuperWindowProc, hwnd, message, wparam, lparam);
}

// ---- dxWindowImplBase --------------------------------------------------------------------------

dxWindowImplBase::~dxWindowImplBase() {
  FreeBuffer();
  if (m_hTooltip && IsWindow(m_hTooltip)) DestroyWindow(m_hTooltip);
}

bool dxWindowImplBase::Create(HWND parent, const char* class_name, const char* title, const RECT& rect, DWORD style,
                              DWORD ex_style) {
  m_pOwner = this;
  // Layered windows get WS_EX_LAYERED here; a thick frame marks the window resizable, which the
  // hit test in dxWindowImpl uses to offer resize edges.
  if (m_dwWndFlags & DXW_LAYERED) ex_style |= WS_EX_LAYERED;
  if (style & WS_THICKFRAME) m_dwWndFlags |= DXW_RESIZABLE;
  return dxWindowImplRoot::Create(parent, class_name, title, rect, style, ex_style);
}

void dxWindowImplBase::AddRootChild(dxElement* child) {
  m_pOwner = this;
  AddChild(child);
}

void dxWindowImplBase::OnFinalMessage(HWND) {
  // Only a window that owns itself is deleted when its handle goes.
  if (OwnsItself()) delete this;
}

void dxWindowImplBase::ArrangeWindow(unsigned flags, const RECT& rect) {
  m_rc = rect;
  // m_border holds left, top, right and bottom insets: a client of 0,0,400,300 with borders
  // 2,30,2,2 lays the children out in 2,30,398,298.
  RECT inner{rect.left + m_border[0], rect.top + m_border[1], rect.right - m_border[2], rect.bottom - m_border[3]};
  for (dxElement* child : m_vecChildren) child->Arrange(flags, inner);
  NoteTreeChanged("layout");
}

void dxWindowImplBase::Paint(HDC hdc, const RECT& clip) {
  HRGN region = CreateRectRgnIndirect(&clip);
  // SelectClipRgn copies the region, so the handle can be deleted right away.
  SelectClipRgn(hdc, region);
  DeleteObject(region);
  if (m_pWndStyle) m_pWndStyle->DrawElement(hdc, this);
  for (dxElement* child : m_vecChildren)
    if (child->IsVisible() && dxRectsMeet(child->m_rc, clip)) child->Paint(hdc, clip);
  PaintFocusMark(hdc);
  SelectClipRgn(hdc, nullptr);
}

void dxWindowImplBase::ShowTooltip(const std::string& text) {
  if (!m_hTooltip) return;
  // The tooltip holds a pointer into text only for the two sends; clearing it afterwards keeps no
  // pointer past the string's life.
  m_toolInfo.lpszText = text.c_str();
  SendMessage(m_hTooltip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&m_toolInfo));
  SendMessage(m_hTooltip, TTM_POPUP, 0, 0);
  m_toolInfo.lpszText = nullptr;
}

void dxWindowImplBase::HideTooltip() {
  if (m_hTooltip) SendMessage(m_hTooltip, TTM_POP, 0, 0);
}

void dxWindowImplBase::FreeBuffer() {
  if (m_hMemDC) {
    // The original bitmap goes back into the DC before the DC is deleted, so the DIB is no longer
    // selected when it is freed.
    SelectObject(m_hMemDC, m_hOldBitmap);
    DeleteDC(m_hMemDC);
  }
  if (m_hMemBitmap) DeleteObject(m_hMemBitmap);
  m_hMemDC = nullptr;
  m_hMemBitmap = nullptr;
  m_hOldBitmap = nullptr;
}

// Follows m_pPressed down through nested trackers to the deepest pressed element; null when
// nothing is pressed.
dxElement* dxWindowImplBase::PressedLeaf() const {
  const Tracker* tracker = this;
  dxElement* pressed = nullptr;
  while (tracker && tracker->m_pPressed) {
    pressed = tracker->m_pPressed;
    tracker = dynamic_cast<const Tracker*>(pressed);
  }
  return pressed;
}

bool dxWindowImplBase::PressKeepsPointer() const {
  dxElement* pressed = PressedLeaf();
  // True when the pressed element's layout sets DXL_KEEPSPOINTER, which stops the window drag a
  // left press would otherwise start.
  return pressed && (pressed->m_dwLayout & DXL_KEEPSPOINTER);
}

void dxWindowImplBase::RouteMouse(int code, LPARAM lparam, int extra) {
  dxInput input;
  input.code = code;
  input.x = GET_X_LPARAM(lparam);
  input.y = GET_Y_LPARAM(lparam);
  input.extra = extra;
  TrackInput(input, this);
}

bool dxWindowImplBase::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (message) {
    case WM_CREATE: {
      m_pOwner = this;
      // The tooltip has one tool covering the whole window with empty text; ShowTooltip supplies
      // the text each time.
      m_hTooltip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
      m_toolInfo = TOOLINFO{};
      m_toolInfo.cbSize = 44;
      m_toolInfo.uFlags = TTF_IDISHWND;
      m_toolInfo.hwnd = m_hWnd;
      m_toolInfo.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
      m_toolInfo.lpszText = "";
      if (m_hTooltip) {
        SendMessage(m_hTooltip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&m_toolInfo));
        SendMessage(m_hTooltip, TTM_SETMAXTIPWIDTH, 0, 200);
      }
      m_toolInfo.lpszText = nullptr;
      // Returning false lets WM_CREATE continue to the previous procedure.
      return false;
    }
    case WM_SIZE: {
      // The buffer is dropped at the next paint and rebuilt at the new size.
      m_bRebuildBuffer = true;
      const int cx = GET_X_LPARAM(lparam), cy = GET_Y_LPARAM(lparam);
      // With rounded corners set, the window region is cut again at every size.
      if (m_roundCorner[0] || m_roundCorner[1])
        SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, cx + 1, cy + 1, m_roundCorner[0], m_roundCorner[1]), TRUE);
      RECT client;
      GetClientRect(m_hWnd, &client);
      ArrangeWindow(0, client);
      Invalidate(false);
      RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
      return false;
    }
    case WM_PAINT:
      OnPaint();
      result = 0;
      return true;
    // Erasing is skipped: OnPaint covers the whole update area from the buffer.
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_NCCALCSIZE:
      // Returning 0 leaves the client area the whole window rectangle.
      result = 0;
      return true;
    case WM_COMMAND:
      // A command from a child control is sent back to that control as DXM_REFLECTED_COMMAND;
      // commands with lparam 0 (menus, accelerators) are left to the mapped handlers.
      if (lparam) {
        result = SendMessage(reinterpret_cast<HWND>(lparam), DXM_REFLECTED_COMMAND, wparam, lparam);
        return true;
      }
      return false;
    case WM_MOUSEMOVE:
      RouteMouse(DXI_MOVE, lparam, 0);
      return false;
    case WM_LBUTTONDOWN: {
      SetFocus(m_hWnd);
      RouteMouse(DXI_LBUTTONDOWN, lparam, 0);
      // The pointer moves the keys' focus too, without the mark (that is for the keys).
      dxElement* leaf = PressedLeaf();
      // Walks up from the pressed element to the nearest one that accepts focus; when none does,
      // the focus stays where it was.
      for (dxElement* e = leaf; e; e = e->m_pParent)
        if (e->AcceptsFocus()) {
          leaf = e;
          break;
        }
      SetFocusedElement(leaf && leaf->AcceptsFocus() ? leaf : m_pFocus, false);
      // A drag from any point moves the window, except where the pressed element drags a part
      // of its own.
      if (m_hWnd && MovesWithPointer() && !PressKeepsPointer()) PostMessage(m_hWnd, WM_SYSCOMMAND, kMoveWithMouse, 0);
      return false;
    }
    case WM_RBUTTONDOWN:
      RouteMouse(DXI_RBUTTONDOWN, lparam, 0);
      return false;
    case WM_RBUTTONUP:
      RouteMouse(DXI_RBUTTONUP, lparam, 0);
      return false;
    case WM_KEYUP:
      if (wparam == VK_SHIFT) m_bShiftDown = false;
      return false;
    case WM_KEYDOWN:
      // Shift as it was when this key came, not as the keyboard is by the time it is read.
      if (wparam == VK_SHIFT) m_bShiftDown = true;
      if (OnKeyDown(wparam)) {
        result = 0;
        return true;
      }
      return false;
    case WM_SHOWWINDOW:
      // Written once the show or hide took effect, so the dump says what the screen says.
      if (dxUiTreeEnabled() && m_hWnd) {
        m_pszTreeReason = wparam ? "shown" : "hidden";
        // A 1 ms timer defers the dump to WM_TIMER, where FlushTreeDump writes it without the
        // throttle.
        SetTimer(m_hWnd, kTreeDumpTimer, 1, nullptr);
      }
      return false;
    case WM_MOVE:
      NoteTreeChanged("moved");
      return false;
    case WM_TIMER:
      if (wparam == kTreeDumpTimer) {
        FlushTreeDump(true);
        result = 0;
        return true;
      }
      return false;
    case WM_LBUTTONUP: {
      // The default procedure runs first, then the elements see the release.
      result = DefaultProc(message, wparam, lparam);
      RouteMouse(DXI_LBUTTONUP, lparam, 0);
      // A press cancelled on the way (the window lost its activation) leaves nobody to let the
      // pointer go: the window does, or every later click would come back to it.
      if (m_hWnd && GetCapture() == m_hWnd) ReleaseCapture();
      return true;
    }
    case WM_LBUTTONDBLCLK:
      RouteMouse(DXI_LBUTTONDBLCLK, lparam, 0);
      return false;
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates; elements work in client coordinates.
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(m_hWnd, &p);
      RouteMouse(DXI_WHEEL, MAKELPARAM(p.x, p.y), GET_WHEEL_DELTA_WPARAM(wparam));
      return false;
    }
    case WM_MOUSEHOVER:
      RouteMouse(DXI_HOVER, lparam, 0);
      return false;
    case WM_MOUSELEAVE:
      RouteMouse(DXI_LEAVE, lparam, 0);
      return false;
    case WM_CAPTURECHANGED:
      // The capture went elsewhere (a move drag took the pointer): the pressed element will not
      // see its button-up, so it is released here.
      if (reinterpret_cast<HWND>(lparam) != m_hWnd) CancelPress();
      return false;
    case WM_ACTIVATE:
      // Alt+Tab or a pop-up took the window's place: a press in progress will see no release.
      if (LOWORD(wparam) == WA_INACTIVE) CancelPress();
      return false;
    default:
      return false;
  }
}

void dxWindowImplBase::OnPaint() {
  RECT update;
  // No update region means nothing to paint, and BeginPaint is not called.
  if (!GetUpdateRect(m_hWnd, &update, FALSE)) return;
  if (m_bRebuildBuffer) {
    FreeBuffer();
    m_bRebuildBuffer = false;
  }
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // The buffer is a top-down 32-bit DIB of the client size (hence the negative height), and the
  // tree is laid out again whenever it is made.
  if (!m_hMemDC && client.right > 0 && client.bottom > 0) {
    m_hMemDC = CreateCompatibleDC(hdc);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    m_hMemBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_hMemBitmap || !bits) {
      // No memory for a window this size: nothing is drawn now, and the next paint tries again
      // rather than writing through a buffer that does not exist.
      if (m_hMemBitmap) DeleteObject(m_hMemBitmap);
      m_hMemBitmap = nullptr;
      DeleteDC(m_hMemDC);
      m_hMemDC = nullptr;
      m_bRebuildBuffer = true;
      EndPaint(m_hWnd, &ps);
      return;
    }
    m_hOldBitmap = SelectObject(m_hMemDC, m_hMemBitmap);
    ArrangeWindow(0, client);
  }
  if (!m_hMemDC) {
    EndPaint(m_hWnd, &ps);
    return;
  }
  RECT paint = ps.rcPaint;
  // Only the part of the update rectangle inside the client is cleared and repainted.
  IntersectRect(&paint, &paint, &client);
  const bool layered = IsLayeredPainted();
  BITMAP bm;
  GetObject(m_hMemBitmap, sizeof bm, &bm);
  if (layered) {
    // Solid drawing here makes opaque pixels, so the buffer starts transparent rather than
    // black: what no element draws stays see-through, as the layered window needs.
    for (int y = paint.top; y < paint.bottom; ++y)
      std::memset(static_cast<uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes + paint.left * 4, 0,
                  static_cast<size_t>(paint.right - paint.left) * 4);
  } else {
    FillRect(m_hMemDC, &paint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  SetBkMode(m_hMemDC, TRANSPARENT);
  HFONT skin_font = GetDefaultFont();
  // The skin's default font, or the stock GUI font when there is none, is what elements draw with
  // unless they select another.
  SelectObject(m_hMemDC, skin_font ? skin_font : GetStockObject(DEFAULT_GUI_FONT));
  Paint(m_hMemDC, paint);
  if (layered) {
    // Example: margins of 8 on every side of a 200 by 100 client make columns 8 to 191 and rows 8
    // to 91 opaque; the margins keep the alpha the elements drew.
    if (m_shadow[0] || m_shadow[1] || m_shadow[2] || m_shadow[3]) {
      // Everything inside the shadow margins is the window itself: fully opaque.
      const int x0 = std::max<int>(0, m_shadow[0]), y0 = std::max<int>(0, m_shadow[1]);
      const int x1 = std::min<int>(bm.bmWidth, client.right - m_shadow[2]);
      const int y1 = std::min<int>(bm.bmHeight, client.bottom - m_shadow[3]);
      for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes);
        for (int x = x0; x < x1; ++x) row[x] |= 0xFF000000u;
      }
    }
    RECT window;
    GetWindowRect(m_hWnd, &window);
    POINT position{window.left, window.top};
    SIZE size{client.right, client.bottom};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // A layered window is updated whole from the buffer at its current screen position, blended by
    // per-pixel alpha.
    dxToolkitInit().update_layered_window(m_hWnd, hdc, &position, &size, m_hMemDC, &origin, 0, &blend, ULW_ALPHA);
  } else {
    // An ordinary window copies only the repainted rectangle to the screen.
    BitBlt(hdc, paint.left, paint.top, paint.right - paint.left, paint.bottom - paint.top, m_hMemDC, paint.left,
           paint.top, SRCCOPY);
  }
  EndPaint(m_hWnd, &ps);
  if (!m_pPaintWatchers->empty()) {
    const PaintWatchers watchers = *m_pPaintWatchers;  // a watcher may stop watching
    for (const auto& [element, after_paint] : watchers) after_paint();
  }
}

void dxWindowImplBase::CenterWindow() {
  if (!m_hWnd) return;
  RECT r;
  GetWindowRect(m_hWnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A child window centres in its parent's client area.
  if (GetWindowLongPtr(m_hWnd, GWL_STYLE) & WS_CHILD) {
    RECT parent;
    GetClientRect(GetParent(m_hWnd), &parent);
    SetWindowPos(m_hWnd, nullptr, (parent.right - w) / 2, (parent.bottom - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  RECT work;
  MONITORINFO info;
  // A top-level window centres over its owner when that owner is visible and not minimised,
  // otherwise over the work area of its nearest monitor, and is then pushed back inside that work
  // area.
  if (GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info))
    work = info.rcWork;
  else
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  RECT area = work;
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  // Example: a work area 1920 wide, an owner spanning 1500 to 1900 and a window 800 wide give x =
  // 1500 + (400 - 800) / 2 = 1300, which this check moves to 1920 - 800 = 1120.
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- dxWindowImpl ------------------------------------------------------------------------------

bool dxWindowImpl::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // Mapped handlers see each message first; what they handle goes no further.
  if (DispatchMapped(message, wparam, lparam, result)) return true;
  if (message == WM_NCHITTEST) {
    result = HTCLIENT;
    // Resize edges are offered only on a resizable window that is not maximised; everything else
    // is client area, so moving is left to the left-button drag.
    if ((m_dwWndFlags & DXW_RESIZABLE) && !IsZoomed(m_hWnd)) {
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(m_hWnd, &p);
      RECT c;
      GetClientRect(m_hWnd, &c);
      // kResizeBorder is 4: a point at client 2,2 is both top and left and gives HTTOPLEFT, since
      // corners are tested before edges.
      const bool left = p.x < c.left + kResizeBorder, right = p.x >= c.right - kResizeBorder;
      const bool top = p.y < c.top + kResizeBorder, bottom = p.y >= c.bottom - kResizeBorder;
      if (top && left) result = HTTOPLEFT;
      else if (top && right) result = HTTOPRIGHT;
      else if (bottom && left) result = HTBOTTOMLEFT;
      else if (bottom && right) result = HTBOTTOMRIGHT;
      else if (top) result = HTTOP;
      else if (bottom) result = HTBOTTOM;
      else if (left) result = HTLEFT;
      else if (right) result = HTRIGHT;
    }
    return true;
  }
  if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
    // The focused control uses Enter first (a button clicks); then the layout's buttons.
    if (dxWindowImplBase::ProcessWindowMessage(message, wparam, lparam, result)) return true;
    // Enter presses the default button and Escape the cancel one, only when that button exists and
    // is shown and enabled.
    if (PressButton(wparam == VK_RETURN ? m_nDefaultButton : m_nCancelButton)) {
      result = 0;
      return true;
    }
  }
  // For a window that is not minimised, WM_NCACTIVATE is answered here and never reaches the
  // previous procedure.
  if (message == WM_NCACTIVATE && !IsIconic(m_hWnd)) {
    result = wparam ? FALSE : TRUE;
    return true;
  }
  return dxWindowImplBase::ProcessWindowMessage(message, wparam, lparam, result);
}

void dxWindowImpl::OnAttribute(uint32_t h, const char* v) {
  switch (h) {
    // atoi gives 0 for a value that is not a number.
    case dxHash("defaultButton"): m_nDefaultButton = std::atoi(v); return;
    case dxHash("cancelButton"): m_nCancelButton = std::atoi(v); return;
    default: dxWindowImplBase::OnAttribute(h, v);
  }
}

bool dxWindowImpl::PressButton(int id) {
  auto* button = dynamic_cast<dxButton*>(FindControl(id));
  if (!button || !button->IsShownAndEnabled()) return false;
  button->PerformClick();
  return true;
}

dxElement* dxWindowImpl::FindControl(int id) const {
  auto it = m_mapIds.find(id);
  return it == m_mapIds.end() ? nullptr : it->second;
}

void dxWindowImpl::RegisterElement(dxElement* element) {
  if (!element) return;
  m_vecAllElements.push_back(element);
  // Elements with id 0 go into the list but not the id map; emplace keeps the first element
  // registered under an id.
  if (element->m_nId != 0) m_mapIds.emplace(element->m_nId, element);
}

// ---- binding and the message map ---------------------------------------------------------------

namespace {
dxLogSink g_log_sink = nullptr;
}  // namespace

// The sink replaces dxLog's stderr output; a null sink brings it back.
void dxSetLogSink(dxLogSink sink) { g_log_sink = sink; }

void dxLog(const std::string& line) {
  if (g_log_sink) {
    g_log_sink(line);
    return;
  }
  // Without a sink, lines reach stderr only while debugger output is enabled and are dropped
  // otherwise.
  if (DebuggerOutputEnabled()) std::fprintf(stderr, "toolkit: %s\n", line.c_str());
}

void dxWindowImpl::ReportMissing(int id, bool other_class) {
  // Each id is reported at most once per window.
  if (!m_setReported.insert(id).second) return;
  char title[128] = "";
  if (m_hWnd) GetWindowText(m_hWnd, title, sizeof title);
  dxLog(std::string("window \"") + title + "\": control " + std::to_string(id) +
        (other_class ? " is not of the class the program expects" : " is not in the layout") + "; skipped");
}

void dxWindowImpl::OnMessage(UINT message, MessageHandler handler, Delivery delivery) {
  if (!handler) return;
  MappedMessage& m = m_mapMessages[message];
  m.handlers.push_back(std::move(handler));
  // Once any handler asks for coalesced delivery, the message stays coalesced for every handler it
  // has.
  if (delivery == Delivery::kCoalesced) m.delivery = delivery;
}

void dxWindowImpl::OnCommand(int command_id, std::function<void()> handler) {
  if (handler) m_mapCommands[command_id].push_back(std::move(handler));
}

void dxWindowImpl::OnOtherCommand(std::function<void(int)> handler) {
  if (handler) m_vecOtherCommands.push_back(std::move(handler));
}

bool dxWindowImpl::DispatchMapped(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // For commands with lparam 0, every handler mapped to the id runs; only when none is mapped do
  // the catch-all handlers get the id.
  if (message == WM_COMMAND && lparam == 0 && (!m_mapCommands.empty() || !m_vecOtherCommands.empty())) {
    const int id = LOWORD(wparam);
    if (auto it = m_mapCommands.find(id); it != m_mapCommands.end()) {
      auto calls = it->second;  // a handler may add commands
      for (auto& call : calls) call();
      result = 0;
      return true;
    }
    if (!m_vecOtherCommands.empty()) {
      auto calls = m_vecOtherCommands;
      for (auto& call : calls) call(id);
      result = 0;
      return true;
    }
  }
  bool deferred = false;
  if (message == DXM_DEFERRED) {
    // Our own wake-up for a coalesced message: deliver it now with its latest parameters.
    auto it = m_mapMessages.find(static_cast<UINT>(wparam));
    // A wake-up whose message was already delivered, or is not mapped, is swallowed.
    if (it == m_mapMessages.end() || !it->second.pending) return true;
    it->second.pending = false;
    message = it->first;
    wparam = it->second.wparam;
    lparam = it->second.lparam;
    deferred = true;
  }
  auto it = m_mapMessages.find(message);
  if (it == m_mapMessages.end()) return false;
  // Coalesced: the latest parameters are stored and one DXM_DEFERRED is posted while none is
  // pending, so a burst of ten messages reaches the handlers once, with the tenth one's
  // parameters.
  if (it->second.delivery == Delivery::kCoalesced && !deferred) {
    MappedMessage& m = it->second;
    m.wparam = wparam;
    m.lparam = lparam;
    if (!m.pending && m_hWnd) {
      m.pending = true;
      PostMessage(m_hWnd, DXM_DEFERRED, message, 0);
    }
    result = 0;
    return true;
  }
  auto handlers = it->second.handlers;  // a handler may map more messages
  bool handled = false;
  // Every handler runs, even after one has handled the message; the result is whether any did.
  for (auto& handler : handlers) handled = handler(wparam, lparam, result) || handled;
  return handled;
}

// ---- dxDialogImpl ------------------------------------------------------------------------------

int dxDialogImpl::DoModal(HWND parent, const char* title, const RECT& rect) {
  // The owner is the nearest window up the parent chain that is not a child; with no parent it is
  // the active window's last active pop-up.
  HWND owner = parent;
  while (owner && (GetWindowLongPtr(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  if (!parent) {
    owner = GetActiveWindow();
    if (owner) owner = GetLastActivePopup(owner);
  }
  HWND top = owner;
  while (top && GetWindow(top, GW_OWNER)) top = GetWindow(top, GW_OWNER);
  bool disabled_top = false, disabled_owner = false;
  // The top of the owner chain is disabled too when it differs from the owner; only windows that
  // were enabled get disabled, and only those are enabled again.
  if (top && top != owner && IsWindowEnabled(top)) {
    EnableWindow(top, FALSE);
    disabled_top = true;
  }
  if (owner && owner != GetDesktopWindow() && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabled_owner = true;
  }
  auto restore = [&] {
    // Everything disabled above is enabled again, the top of the chain included.
    if (disabled_owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (disabled_top && IsWindow(top)) EnableWindow(top, TRUE);
  };
  if (!Create(owner, nullptr, title, rect, WS_POPUP | WS_VISIBLE | WS_SYSMENU, 0)) {
    restore();
    return -1;
  }
  m_dwWndFlags |= DXW_MODALLOOP;
  bool quit = false;
  WPARAM quit_code = 0;
  MSG msg;
  // The loop ends when EndDialog or WM_CLOSE clears DXW_MODALLOOP, when GetMessage fails or
  // returns WM_QUIT, or after a WM_CLOSE posted to the dialog is dispatched.
  while (m_dwWndFlags & DXW_MODALLOOP) {
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      quit_code = msg.wParam;
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    if (msg.message == WM_CLOSE && msg.hwnd == m_hWnd) break;
  }
  m_dwWndFlags &= ~DXW_MODALLOOP;
  const bool was_active = m_hWnd && GetActiveWindow() == m_hWnd;
  // The dialog is hidden and its owners enabled before the owner is activated, since a disabled
  // window cannot be activated; the owner gets activation back only if the dialog held it.
  if (m_hWnd) SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  restore();
  if (was_active && owner && IsWindow(owner)) SetActiveWindow(owner);
  if (m_hWnd) DestroyWindow(m_hWnd);
  // The loop that ended ours must end too: the quit goes on to it.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  return m_nDialogResult;
}

void dxDialogImpl::EndDialog(int result) {
  m_nDialogResult = result;
  m_dwWndFlags &= ~DXW_MODALLOOP;
  // The posted WM_NULL wakes GetMessage so the loop sees the cleared flag.
  if (m_hWnd) PostMessage(m_hWnd, WM_NULL, 0, 0);
}

bool dxDialogImpl::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (message == WM_CLOSE && (m_dwWndFlags & DXW_MODALLOOP)) {
    // The modal loop ends and destroys the window itself.
    m_dwWndFlags &= ~DXW_MODALLOOP;
    result = 0;
    return true;
  }
  if (dxWindowImpl::ProcessWindowMessage(message, wparam, lparam, result)) return true;
  // Reached only when neither the focused element nor a cancel button used Escape.
  if (message == WM_KEYDOWN && wparam == VK_ESCAPE && m_hWnd) {
    // Without a cancel button Escape closes the dialog as its close box does.
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    result = 0;
    return true;
  }
  return false;
}

// ---- dxDroppedWindowImpl -----------------------------------------------------------------------

void dxDroppedWindowImpl::SetOwnerControl(dxControl* control, bool* dropped_mark) {
  m_pOwnerControl = control;
  m_pbDropped = dropped_mark;
}

void dxDroppedWindowImpl::ShowDropped(POINT p) {
  if (!m_hWnd) return;
  // The owner's flag is set as the pop-up shows and cleared when it closes on focus loss or
  // Escape.
  if (m_pbDropped) *m_pbDropped = true;
  SetWindowPos(m_hWnd, HWND_TOPMOST, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  InvalidateRect(m_hWnd, nullptr, FALSE);
  UpdateWindow(m_hWnd);
}

bool dxDroppedWindowImpl::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // Focus moving to another window closes the pop-up while the message still goes on to the base
  // classes; Escape closes it and is consumed.
  const bool lost_focus = message == WM_KILLFOCUS && reinterpret_cast<HWND>(wparam) != m_hWnd;
  const bool escape = message == WM_KEYDOWN && wparam == VK_ESCAPE;
  if (lost_focus || escape) {
    if (m_pbDropped) *m_pbDropped = false;
    if (m_pOwnerControl) m_pOwnerControl->Invalidate(false);
    PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    if (escape) {
      result = 0;
      return true;
    }
  }
  return dxWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
}

// ---- keyboard focus and the tree dump -----------------------------------------------------------

namespace {

constexpr uint64_t kTreeDumpIntervalMs = 100;

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The elements Tab stops at, in tree order, that are on screen and enabled.
void CollectFocusable(dxElement* e, bool shown, std::vector<dxElement*>& out) {
  // A hidden or disabled element removes its whole subtree from the Tab order, and a child its
  // parent does not show (such as an unselected tab page) is removed too.
  shown = shown && e->IsVisible() && !e->HasState(DXS_DISABLED);
  if (!shown) return;
  if (e->AcceptsFocus()) out.push_back(e);
  e->ForEachChild([&](dxElement* child) { CollectFocusable(child, e->ShowsChild(child), out); });
}

// How a reason to dump outranks another: a show or hide is news a driver waits for.
int Rank(const char* reason) {
  if (!reason) return 0;
  const std::string r = reason;
  // Ranks: shown and hidden 3, layout 2, any other reason 1, none 0; a pending dump keeps the
  // highest-ranked reason seen.
  return r == "shown" || r == "hidden" ? 3 : r == "layout" ? 2 : 1;
}

}  // namespace

void dxWindowImplBase::SetFocusedElement(dxElement* element, bool show_mark) {
  // Nothing happens when both the element and whether the mark shows stay the same; the mark never
  // shows without an element.
  const bool mark_changed = m_bFocusMark != (show_mark && element);
  if (element == m_pFocus && !mark_changed) return;
  dxElement* old = m_pFocus;
  m_pFocus = element;
  m_bFocusMark = show_mark && element;
  // The mark is drawn a few pixels outside the element: repaint around both.
  for (dxElement* e : {old, element}) {
    if (!e || !m_hWnd) continue;
    RECT r = e->m_rc;
    InflateRect(&r, 4, 4);
    InvalidateRect(m_hWnd, &r, FALSE);
  }
  NoteTreeChanged("changed");
}

std::weak_ptr<dxWindowImplBase::PaintWatchers> dxWindowImplBase::WatchPaints(const dxElement* element,
                                                                            std::function<void()> after_paint) {
  (*m_pPaintWatchers)[element] = std::move(after_paint);
  // The returned weak pointer lets a watcher check that the window's table still exists before
  // removing its entry; watching again with the same element replaces its callback.
  return m_pPaintWatchers;
}

void dxWindowImplBase::ForgetElementEverywhere(dxElement* element) {
  // The focus is cleared first, so no key or focus mark reaches the element once it is forgotten.
  if (m_pFocus == element) m_pFocus = nullptr;
  ForgetElement(element);
}

void dxWindowImplBase::NoteTreeChanged(const char* reason) {
  if (!dxUiTreeEnabled() || !m_hWnd) return;
  if (Rank(reason) > Rank(m_pszTreeReason)) m_pszTreeReason = reason;
  if (Rank(reason) >= 2) {
    // Shown, hidden and laid out are written at once: the driver waits for them.
    FlushTreeDump(true);
    return;
  }
  // Other reasons go through the 100 ms throttle.
  FlushTreeDump(false);
}

void dxWindowImplBase::FlushTreeDump(bool force) {
  if (!m_pszTreeReason || !m_hWnd) return;
  const uint64_t now = NowMs();
  // Example: last dump at 1000 ms and a change at 1030 ms set the timer for 70 ms; the dump then
  // carries the highest-ranked reason gathered meanwhile.
  if (!force && now - m_uLastTreeDumpMs < kTreeDumpIntervalMs) {
    SetTimer(m_hWnd, kTreeDumpTimer, static_cast<UINT>(kTreeDumpIntervalMs - (now - m_uLastTreeDumpMs)), nullptr);
    return;
  }
  KillTimer(m_hWnd, kTreeDumpTimer);
  const char* reason = m_pszTreeReason;
  // Clearing the reason before the write means a timer tick with nothing new writes nothing.
  m_pszTreeReason = nullptr;
  m_uLastTreeDumpMs = now;
  dxWriteUiTree(*this, reason);
}

bool dxWindowImplBase::OnKeyDown(WPARAM key) {
  if (key == VK_TAB) {
    std::vector<dxElement*> order;
    ForEachChild([&](dxElement* child) { CollectFocusable(child, true, order); });
    if (order.empty()) return false;
    const bool back = m_bShiftDown;
    auto at = std::find(order.begin(), order.end(), m_pFocus);
    size_t next;
    // With the focus not among the stops, Tab starts at the first and Shift+Tab at the last;
    // otherwise the step wraps: with three stops, Shift+Tab from the first gives (0 + 2) % 3 = 2
    // and Tab from the last (2 + 1) % 3 = 0.
    if (at == order.end()) next = back ? order.size() - 1 : 0;
    else next = (static_cast<size_t>(at - order.begin()) + (back ? order.size() - 1 : 1)) % order.size();
    SetFocusedElement(order[next], true);
    return true;
  }
  // A focus that became hidden or disabled is dropped before keys go to it.
  if (m_pFocus && !m_pFocus->IsShownAndEnabled()) m_pFocus = nullptr;
  if (m_pFocus && m_pFocus->OnKey(static_cast<unsigned>(key))) {
    // A key the focused element uses turns the mark on, as Tab does.
    if (!m_bFocusMark) SetFocusedElement(m_pFocus, true);
    return true;
  }
  return false;
}

void dxWindowImplBase::PaintFocusMark(HDC hdc) {
  if (!m_bFocusMark || !m_pFocus || !m_pFocus->IsShownAndEnabled()) return;
  RECT r = m_pFocus->m_rc;
  // The mark lies 2 pixels outside the element with a 2-pixel pen, inside the 4 pixels
  // SetFocusedElement repaints.
  InflateRect(&r, 2, 2);
  HPEN pen = CreatePen(PS_SOLID, 2, dxFocusMarkColor());
  HGDIOBJ old_pen = SelectObject(hdc, pen);
  HGDIOBJ old_brush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
  RoundRect(hdc, r.left, r.top, r.right, r.bottom, 8, 8);
  SelectObject(hdc, old_brush);
  SelectObject(hdc, old_pen);
  DeleteObject(pen);
}

namespace {
COLORREF g_focus_mark = RGB(0x3D, 0x8B, 0xFF);
}  // namespace

void dxSetFocusMarkColor(COLORREF color) { g_focus_mark = color; }
COLORREF dxFocusMarkColor() { return g_focus_mark; }
