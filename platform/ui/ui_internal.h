// What platform/win calls of the visible-window area (not for callers outside platform/).
// None of these is called with the window state lock held.
#pragma once

#include "platform/ui/ui.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

struct _GtkWidget;  // GTK's widget, named only by address here

namespace platform::ui_detail {

// Gives a new window of the calling thread its X window when it is a visible window (see
// ui.h); false only when the X window could not be made (creation then fails).
bool AttachNative(HWND hwnd, DWORD ex_style, DWORD style, int x, int y, int width, int height, HWND parent);
// After WM_CREATE: WM_SIZE and WM_MOVE, and showing a WS_VISIBLE window.
void AfterCreate(HWND hwnd);
// DestroyWindow: hides the window before WM_DESTROY, frees the X window after WM_NCDESTROY and
// hands focus, activation and capture on.
void BeforeDestroy(HWND hwnd);
void AfterDestroy(HWND hwnd);
// DefWindowProc of the messages of visible windows; false when the message is not one of them.
bool DefaultProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

// The message loop: true when the calling thread runs the user interface.
bool IsUiThread();
// Runs the server's events that are ready, without waiting.
void PumpEvents();
// Waits up to timeout_ms (kInfinite = no limit) for an event of the server or for queue_fd to
// become readable, and runs what arrived.
void WaitForEvents(uint32_t timeout_ms, int queue_fd);
// WM_CHAR for a WM_KEYDOWN of a visible window (TranslateMessage); false when none.
bool CharacterFor(const MSG& keydown, MSG* character);

// Marks the window's update region as (non-)empty for WM_PAINT; takes the state lock.
void SetNeedsPaint(HWND hwnd, bool needs);

// A dialog of the toolkit run modally inside the suite's own message loop: the top-level owner
// `top` (may be null) is disabled, the dialog shown, and messages dispatched until `done` turns
// true (a handler of the dialog sets it and posts WM_NULL to wake the loop) or WM_QUIT arrives;
// the owner is enabled again before it returns. The caller then destroys the dialog and calls
// EndModalDialog.
struct ModalDialogResult {
  bool quit = false;  // the loop ended on WM_QUIT
  int quit_code = 0;
};
ModalDialogResult RunModalDialog(::_GtkWidget* dialog, HWND top, const bool& done);
// The owner becomes active again, and a WM_QUIT that ended the loop is posted again so the
// program's own loop sees it.
void EndModalDialog(HWND top, const ModalDialogResult& result);

}  // namespace platform::ui_detail
