// The X side of a visible window (platform/ui only). Every field is used on the user-interface
// thread only; the window table holds the object so that a handle finds it.
#pragma once

// Our headers first: GLib defines TRUE and FALSE as macros.
#include "platform/ui/ui.h"
#include "platform/win/win_internal.h"

#include <gdk/gdk.h>

#include <memory>
#include <vector>

namespace platform::ui_detail {

struct NativeWindow {
  ~NativeWindow();

  HWND hwnd = nullptr;
  GdkWindow* gdk = nullptr;
  bool child = false;      // WS_CHILD: placed in the parent's client area
  bool temp = false;       // override-redirect pop-up (tool windows, tooltips)
  bool layered = false;    // WS_EX_LAYERED
  bool no_input = false;   // tooltips: the pointer passes through
  bool dblclks = false;    // the class asked for double-clicks
  RECT rect{0, 0, 0, 0};   // top-level: screen; child: parent's client coordinates
  bool mapped = false;     // shown on the server (not hidden, not minimised away)
  bool show_after_create = false;
  bool iconic = false;
  bool zoomed = false;
  RECT restore_rect{0, 0, 0, 0};

  // Painting.
  cairo_region_t* update = nullptr;  // client coordinates; never null
  bool erase = false;
  GdkDrawingContext* frame = nullptr;  // BeginPaint/GetDC frame in progress
  int frame_users = 0;
  cairo_region_t* shape = nullptr;     // window region (SetWindowRgn), or null
  cairo_surface_t* layered_image = nullptr;
  double layered_alpha = 1.0;

  // Mouse tracking (TrackMouseEvent).
  bool pointer_inside = false;
  bool track_leave = false;
  bool track_hover = false;
  uint32_t hover_ms = 400;
  guint hover_timer = 0;
  POINT hover_anchor;  // screen
  GdkCursor* cursor = nullptr;  // the class cursor (not owned)

  int Width() const { return rect.right - rect.left; }
  int Height() const { return rect.bottom - rect.top; }
};

std::shared_ptr<NativeWindow> NativeOf(HWND hwnd);
HWND HwndOfGdk(GdkWindow* window);
// The child windows (WS_CHILD) of a window, oldest first.
std::vector<HWND> ChildrenOf(HWND hwnd);
DWORD StyleOf(HWND hwnd);
DWORD ExStyleOf(HWND hwnd);

// Adds damage (client coordinates) to the update region; layered windows repaint their image.
void AddDamage(NativeWindow& n, const cairo_region_t* region, bool erase);
// Whether the window and its parents are shown; WM_PAINT is only produced for those.
bool ShownOnScreen(HWND hwnd);
// Re-evaluates needs_paint after a visibility change.
void RefreshNeedsPaint(HWND hwnd);
void RepaintLayered(NativeWindow& n);
void ApplyShape(NativeWindow& n);

// Posts input for a window of this thread; consecutive mouse moves are merged.
void PostInput(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

bool EnsureUi();
GdkDisplay* Display();
void RegisterTooltipClass();
void RegisterEditClass();
// Keeps a server key event for the edit window it is posted to (its procedure hands it to GTK);
// false when the window is not an edit.
bool KeepKeyForEdit(HWND hwnd, const GdkEvent* event);

}  // namespace platform::ui_detail
