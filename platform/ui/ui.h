// Visible windows: top-level, pop-up and child windows on the X server, in the same handle
// table and message queues as every other window (platform/win), with the input, focus,
// activation and painting messages generated from the server's events.
//
// Which windows are visible windows. A window whose parent is not HWND_MESSAGE, created on the
// thread that runs the user interface, is backed by an X window. The user-interface thread is
// the first thread that creates such a window while an X display can be opened ($DISPLAY,
// GTK forced to its X11 backend); windows of other threads, and every window when no display
// can be opened, stay windows without a picture, as before (they still receive messages).
//
// Geometry. All coordinates are pixels. The whole window is client area: GetWindowRect of a
// top-level window is its place on the screen without any frame a window manager adds
// (windows with WS_CAPTION get the manager's frame; the others get none); GetClientRect is
// (0, 0, width, height). A child window's GetWindowRect is in screen coordinates as well.
//
// One loop. On the user-interface thread GetMessage and PeekMessage also run GTK's events, so
// a program has one message loop, modal loops nest, and GTK's own dialogs (MessageBox) work
// inside it. Input is posted into the queue (mouse moves are merged while unread); size, move,
// focus and activation messages are sent. WM_PAINT is returned by GetMessage/PeekMessage when
// nothing else is waiting and a window of the thread has a non-empty update region; BeginPaint
// validates it.
//
// Layered windows. A window with WS_EX_LAYERED shows what UpdateLayeredWindow gives it. When
// a compositing manager runs, the window has per-pixel alpha; without one the window is shaped
// by the alpha mask (pixels with alpha of at least half are shown, with their colour at full
// strength), so no black corners appear.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/gfx/gdi.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace platform {

// ---- styles --------------------------------------------------------------------------------

inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

// ---- messages ------------------------------------------------------------------------------

inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;

inline constexpr int WHEEL_DELTA = 120;

// wParam of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// wParam of WM_SIZE.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_ACTIVATE.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND (the low four bits carry the hit-test code for SC_MOVE and SC_SIZE).
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_NCHITTEST answers.
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;

// Virtual-key codes of WM_KEYDOWN/WM_KEYUP ('0'..'9' and 'A'..'Z' are their characters).
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
inline constexpr WPARAM VK_MENU = 0x12;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_INSERT = 0x2D;
inline constexpr WPARAM VK_DELETE = 0x2E;
inline constexpr WPARAM VK_F1 = 0x70;  // VK_F1 .. VK_F12 are consecutive

constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                                   ((static_cast<uint32_t>(high) & 0xFFFF) << 16)));
}
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(lp & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<int16_t>((wp >> 16) & 0xFFFF); }
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }

// ---- showing, placing, describing ----------------------------------------------------------

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
// Shows, hides, minimises, maximises (to the work area when no window manager does it) or
// restores. The commands that show without "NA"/"NOACTIVATE" activate the window. Returns
// whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);  // the window and all its parents have WS_VISIBLE
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
// Moves and sizes (top-level windows in screen, child windows in parent client coordinates);
// sends WM_MOVE and WM_SIZE when they change. Width and height are at least 1 on the server.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL SetWindowText(HWND hwnd, const char* text);

inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
// GW_OWNER: the owner of a top-level or pop-up window (the parent given at creation); GW_CHILD:
// the newest child window.
HWND GetWindow(HWND hwnd, UINT command);
HWND GetAncestor(HWND hwnd, UINT flags);
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
HWND GetDesktopWindow();  // a handle that names the screen; never a window of the table
HWND GetLastActivePopup(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND WindowFromPoint(POINT screen_point);

// ---- input state ---------------------------------------------------------------------------

// Disabled windows (and the children of disabled windows) get no mouse or keyboard input.
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);

// Keyboard focus and activation (of this process's windows on the user-interface thread).
HWND SetFocus(HWND hwnd);  // returns the previous focus window
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// The pointer stays with the capture window (all mouse messages go to it, in its client
// coordinates) until ReleaseCapture; the loser gets WM_CAPTURECHANGED.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);

inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_CANCEL = 0x80000000;
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;  // 400 ms
struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = HOVER_DEFAULT;
};
// Once armed, WM_MOUSELEAVE is posted when the pointer leaves the window (at once when it is
// already outside), WM_MOUSEHOVER when it rests (within 4 pixels) for the hover time; each
// disarms its kind.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

using HCURSOR = void*;
inline const char* const IDC_ARROW = "default";
inline const char* const IDC_HAND = "pointer";
inline const char* const IDC_IBEAM = "text";
inline const char* const IDC_WAIT = "wait";
inline const char* const IDC_SIZEWE = "ew-resize";
inline const char* const IDC_SIZENS = "ns-resize";
inline const char* const IDC_SIZEALL = "move";
// Cursors are named by their CSS names (the IDC_ constants); the instance is ignored.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
// Sets the pointer shape over the window under the pointer; returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);

// ---- painting ------------------------------------------------------------------------------

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint{0, 0, 0, 0};
};
// The update region's box in rcPaint; the device context draws clipped to the update region
// (for layered windows it draws nowhere: they show what UpdateLayeredWindow gives). The update
// region is empty afterwards. WM_ERASEBKGND is sent when the region asked for erasing.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A device context on the whole client area; ReleaseDC ends the drawing. GetDC(nullptr) is a
// context of the screen that measures but draws nothing.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);  // rect nullptr: the client area
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL UpdateWindow(HWND hwnd);  // sends WM_PAINT now when the update region is not empty
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

// The window shows only inside the region (client coordinates), through the X shape
// extension; the window owns the region afterwards (the caller must not delete it). nullptr
// removes the shape.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);

inline constexpr DWORD ULW_COLORKEY = 0x01;
inline constexpr DWORD ULW_ALPHA = 0x02;
inline constexpr DWORD ULW_OPAQUE = 0x04;
// Places the layered window at *position with *size (when given) and shows the source DC's
// pixels from *source_point (premultiplied ARGB) with the blend's constant alpha.
BOOL UpdateLayeredWindow(HWND hwnd, HDC screen_dc, const POINT* position, const SIZE* size, HDC source_dc,
                         const POINT* source_point, COLORREF color_key, const BLENDFUNCTION* blend,
                         DWORD flags);
// Waits until the X server has carried out all drawing requested so far.
BOOL GdiFlush();
// Whether layered windows are blended by a compositing manager (else they are shaped).
bool LayeredWindowsComposited();

// ---- screen --------------------------------------------------------------------------------

using HMONITOR = void*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor{0, 0, 0, 0};
  RECT rcWork{0, 0, 0, 0};
  DWORD dwFlags = 0;
};
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
// SPI_GETWORKAREA: the primary monitor's work area into the RECT at `param`.
BOOL SystemParametersInfo(UINT action, UINT ui_param, void* param, UINT win_ini);
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
int GetSystemMetrics(int index);
// Whether windows of this thread can be seen and used (an X display could be opened); without
// one, windows are created but nobody sees them, so a program that must ask the user cannot.
bool HasDisplay();

// ---- window procedures, properties ---------------------------------------------------------

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Named values of a window (names compare without case); removed when the window is destroyed.
BOOL SetProp(HWND hwnd, const char* name, void* value);
void* GetProp(HWND hwnd, const char* name);
void* RemoveProp(HWND hwnd, const char* name);

// ---- tooltips ------------------------------------------------------------------------------

// The tooltip window class, registered by the platform: a pop-up that never takes input and
// shows the text of its tool near the pointer.
inline const char* const TOOLTIPS_CLASS = "tooltips_class32";
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTF_TRACK = 0x0020;
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_POP = WM_USER + 28;
inline constexpr UINT TTM_POPUP = WM_USER + 34;
inline constexpr UINT TTM_ADDTOOL = WM_USER + 50;
inline constexpr UINT TTM_DELTOOL = WM_USER + 51;
inline constexpr UINT TTM_UPDATETIPTEXT = WM_USER + 57;
struct TOOLINFO {
  UINT cbSize = sizeof(TOOLINFO);
  UINT uFlags = 0;
  HWND hwnd = nullptr;
  UINT_PTR uId = 0;
  RECT rect{0, 0, 0, 0};
  HINSTANCE hinst = nullptr;
  const char* lpszText = nullptr;  // UTF-8; copied by the tooltip
  LPARAM lParam = 0;
};

// ---- edit windows --------------------------------------------------------------------------

// The system class "Edit", registered by the platform once a display is open: a GTK entry
// (single line) or text view (ES_MULTILINE) inside a child window, with the input methods of
// GTK (the X input method when GTK_IM_MODULE says so). Its text is the window text. It sends
// its parent WM_COMMAND with EN_CHANGE (high word) when the user changes the text (not for
// WM_SETTEXT) and WM_CONTEXTMENU to itself on a right click or the menu key; it shows no menu of
// its own. Key messages posted for it carry the server's key event, which it gives to GTK when
// its procedure runs, so a subclass sees WM_KEYDOWN before the entry acts on it.
inline const char* const WC_EDIT = "Edit";
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT EM_SETSEL = 0x00B1;
// Colours of an edit window (this platform's own message): wParam the text COLORREF, lParam the
// background COLORREF, so the entry matches the field it is laid over.
inline constexpr UINT EM_SETCOLORS = WM_USER + 0x1F0;
constexpr WPARAM MAKEWPARAM(int low, int high) {
  return static_cast<WPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

// ---- message boxes -------------------------------------------------------------------------

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// A modal dialog owned by `owner` (disabled meanwhile) while the message loop keeps running;
// returns the button chosen (closing it counts as IDCANCEL, or IDNO for MB_YESNO), 0 when no
// display is available. A WM_QUIT received meanwhile ends it and is posted again.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace platform
