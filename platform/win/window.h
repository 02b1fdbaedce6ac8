// Windows of the suite: window classes, window handles and the calls that create, destroy and
// describe windows. Messages, queues and timers are in message.h.
//
// Handles. An HWND is a value from a process-wide table (slot index and a generation counter),
// never the address of anything. A handle of a destroyed window is refused by every call
// (IsWindow is false, the call fails with kErrorInvalidWindowHandle), never dereferenced. A
// freed slot is reused only after about a thousand other slots, each time with a new
// generation, so a stale handle does not name a new window for a very long time.
//
// Threads. A window belongs to the thread that created it: its procedure runs only on that
// thread (SendMessage from elsewhere waits for that thread, message.h). DestroyWindow must be
// called on the owner thread. When a thread ends, the windows it still owns are freed without
// calling their procedures (the thread that would run them is gone) and pending SendMessage
// calls to them fail.
//
// Message-only windows (parent HWND_MESSAGE) with a class name can be found from other
// processes of the same user (FindWindowEx with HWND_MESSAGE) and receive posted and sent
// messages from there; remote_window.cpp describes how.
//
// Text is UTF-8. Class names and window names compare without case, as the original platform's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

struct HWND__;  // never defined: an HWND is a table value, not a pointer to anything

namespace platform {

using HWND = HWND__*;
using HINSTANCE = void*;
using HMENU = void*;
using ATOM = uint16_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The parent of message-only windows; also the parent argument of FindWindowEx that searches them.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<intptr_t>(-3));

// Error codes of this area (the original platform's numbers), see platform/base/error.h.
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidWindowHandle = 1400;
inline constexpr uint32_t kErrorCannotFindWndClass = 1407;
inline constexpr uint32_t kErrorClassAlreadyExists = 1410;
inline constexpr uint32_t kErrorClassDoesNotExist = 1411;
inline constexpr uint32_t kErrorClassHasWindows = 1412;
inline constexpr uint32_t kErrorInvalidIndex = 1413;
inline constexpr uint32_t kErrorInvalidThreadId = 1444;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kErrorNotEnoughQuota = 1816;

// Window styles (stored and reported; this area draws nothing).
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// Indexes of Get/SetWindowLongPtr.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;  // accepted, no extra bytes are kept
  int cbWndExtra = 0;  // accepted, no extra bytes are kept
  HINSTANCE hInstance = nullptr;
  void* hIcon = nullptr;
  void* hCursor = nullptr;
  void* hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Registers a class of this process. Returns its atom, or 0 when the class name is missing or
// empty (kErrorInvalidParameter), the procedure is missing (kErrorInvalidParameter) or a class
// of that name (without case) exists (kErrorClassAlreadyExists). hInstance is not part of a
// class's identity on this platform.
ATOM RegisterClass(const WNDCLASS* wc);
// Copies the registration of a class (system classes such as "Edit" included) into *wc, so a
// program can register a class of its own on top of it (the copy's procedure is the class's).
// FALSE with kErrorClassDoesNotExist for an unknown name.
BOOL GetClassInfo(HINSTANCE instance, const char* class_name, WNDCLASS* wc);
// Fails with kErrorClassDoesNotExist for an unknown name and with kErrorClassHasWindows while
// windows of the class exist.
BOOL UnregisterClass(const char* class_name, HINSTANCE instance);

// Creates a window on the calling thread. The procedure receives WM_NCCREATE (creation fails
// when it returns 0) and WM_CREATE (fails when it returns -1; the window is then destroyed with
// WM_DESTROY and WM_NCDESTROY) with a CREATESTRUCT. Returns nullptr with kErrorCannotFindWndClass
// for an unknown class and kErrorInvalidWindowHandle for a parent that is not a window.
// A window whose parent is HWND_MESSAGE is message-only; message-only windows are published so
// that other processes can find them (remote_window.cpp).
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
inline HWND CreateWindow(const char* class_name, const char* window_name, DWORD style, int x, int y,
                         int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                         void* param) {
  return CreateWindowEx(0, class_name, window_name, style, x, y, width, height, parent, menu,
                        instance, param);
}

// On the owner thread only (else kErrorAccessDenied). Sends WM_DESTROY to the window, destroys
// its child windows the same way, then sends WM_NCDESTROY; afterwards the handle is stale, the
// window's timers are gone and messages still queued for it are dropped. A call made while the
// window is already being destroyed (from its own WM_DESTROY) does nothing and returns TRUE.
BOOL DestroyWindow(HWND hwnd);

// WM_NCCREATE → TRUE, WM_CLOSE → DestroyWindow, everything else → 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// True for a live window of this process, and for a window of another process found with
// FindWindowEx while that window still exists.
BOOL IsWindow(HWND hwnd);

// Per-window values: GWLP_USERDATA (any value), GWLP_WNDPROC (the procedure; setting it
// subclasses the window), GWLP_ID, GWL_STYLE, GWL_EXSTYLE, GWLP_HINSTANCE. Set returns the
// previous value. A stale handle gives 0 with kErrorInvalidWindowHandle, another index 0 with
// kErrorInvalidIndex. Any thread may call these.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Returns the owner thread id and stores the owner process id; 0 for a stale handle.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);

HWND GetParent(HWND hwnd);  // nullptr for top-level and message-only windows

// Class name / window text into a buffer of `size` bytes (UTF-8, cut on a character boundary,
// always terminated). Return the number of bytes written without the terminator; 0 on failure.
int GetClassName(HWND hwnd, char* buffer, int size);
int GetWindowText(HWND hwnd, char* buffer, int size);

// Finds a window by class name and/or window name (nullptr = any; compared without case).
// parent HWND_MESSAGE searches message-only windows of this process and of the user's other
// processes, parent nullptr the top-level windows of this process, another parent its child
// windows. Windows are searched newest first: the most recently created match is returned,
// and with child_after the most recently created match created before child_after, so
// repeated calls walk through all matches. Returns nullptr with kErrorFileNotFound when
// nothing matches.
HWND FindWindowEx(HWND parent, HWND child_after, const char* class_name, const char* window_name);
inline HWND FindWindow(const char* class_name, const char* window_name) {
  return FindWindowEx(nullptr, nullptr, class_name, window_name);
}

}  // namespace platform
