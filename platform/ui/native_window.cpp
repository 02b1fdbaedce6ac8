// Visible windows on X11 through GDK: creation, placement, showing, focus, activation, capture,
// mouse tracking, and the translation of the server's events into window messages.
//
// GDK windows are used directly rather than GTK widgets: a window of the suite is exactly one X
// window whose size and place the program sets, and every event of it becomes a message. Events
// of windows that are not ours (GTK's own dialogs) go on to GTK.
#include "platform/ui/native_window.h"

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/ui/ui_internal.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <unistd.h>

namespace platform {
namespace ui_detail {

using namespace win_detail;

namespace {

// Untried until the first EnsureUi, Running once GTK is set up on an X display, Unavailable when
// that fails; the state never goes back to Untried, so a failed start is not retried.
enum class UiState { Untried, Running, Unavailable };
// Read by every thread's message loop; written once by the thread that starts the interface.
std::atomic<UiState> g_state{UiState::Untried};
// Id of the one thread whose EnsureUi succeeded; it stays 0 until then, and IsUiThread only
// compares against it once the state is Running.
std::atomic<ThreadId> g_ui_thread{0};
// Key under which every GDK window made by AttachNative keeps its HWND; AfterDestroy clears that
// data. It stays 0 until EnsureUi, and HwndOfGdk checks for 0 so that lookups made before set-up
// return null.
GQuark g_hwnd_quark = 0;

// Focus and activation of the user-interface thread's windows.
HWND g_active = nullptr;
// The window that gets key messages. It is set by SetFocus and cleared by SetFocus(nullptr), by
// Activate(nullptr), by disabling it or a parent in EnableWindow, and by AfterDestroy.
HWND g_focus = nullptr;
// The window that gets every mouse event (see MouseTarget) while a seat grab holds the pointer.
// SetCapture sets it; ReleaseCapture, a broken grab, an edge or caption drag and AfterDestroy
// clear it.
HWND g_capture = nullptr;
// The window we last asked the server to focus, and when: focus events that contradict a
// request still in flight are stale and ignored.
HWND g_requested_focus = nullptr;
// NowMs() of the last RequestServerFocus. OnFocusChange treats that request as still in flight for
// 1000 ms; the unsigned subtraction there stays correct when the 32-bit counter wraps.
uint32_t g_request_ms = 0;

// Double-click detection (the server reports presses only).
struct Click {
  // Target window of the last press that was posted as a button message.
  HWND hwnd = nullptr;
  // GDK button number: 1 left, 2 middle, 3 right.
  guint button = 0;
  // The event's server timestamp in milliseconds; OnButtonPress compares it with the next press
  // (500 ms window).
  uint32_t time = 0;
  // Root-window coordinates of that press; the next press must be within kDragDistance in each
  // axis.
  double x = 0, y = 0;
  // Set when this press was itself posted as a double-click, so a third quick press starts a new
  // pair instead of making a second double-click.
  bool was_double = false;
};
// Only the most recent press is remembered; a press on another window or button replaces it and
// breaks any pair.
Click g_last_click;

// A move requested with SC_MOVE|HTCAPTION starts once the pointer has moved by the drag
// distance with the button still down; a release before that is an ordinary click.
struct PendingMove {
  // Top-level window to move; null means no move is pending. DefaultProc sets it for SC_MOVE while
  // button 1 is down. OnMotion clears it when the drag starts, OnButtonRelease clears it on a
  // button-1 release, and AfterDestroy clears it when that window goes.
  HWND hwnd = nullptr;
  // Root position of the press that asked for the move (taken from g_last_press_root). OnMotion
  // measures the drag distance from here and starts the server's move drag at this point.
  double x_root = 0, y_root = 0;
  uint32_t time = 0;
};
PendingMove g_pending_move;
// Root point of the last button press that reached an enabled window, recorded by OnButtonPress
// before any hit test. A WM_SYSCOMMAND SC_MOVE sent while that press is being handled uses it as
// the move's starting point. The coordinates are truncated toward zero.
POINT g_last_press_root;

// Characters typed with recent WM_KEYDOWNs, for TranslateMessage.
struct TypedKey {
  // Window the WM_KEYDOWN was posted to (the focus window or the event's window).
  HWND hwnd;
  // Virtual key that went out as the message's wParam.
  WPARAM vk;
  // The exact lParam posted. CharacterFor needs hwnd, vk and lparam all equal, so an autorepeat
  // (bit 30 set) matches only its own entry.
  LPARAM lparam;
  // Character from the keyval, or the control character for Ctrl+letter (Ctrl+C gives 3).
  uint32_t unicode;
};
// Oldest first. OnKey caps it at 64 entries by dropping the oldest, and CharacterFor erases the
// matched entry together with every older one, so characters of keydowns that were never
// translated drop out.
std::deque<TypedKey> g_typed;
// Pressed state indexed by virtual key 1..255, written only by OnKey. GetKeyState reads it for
// keys other than mouse buttons, Shift, Control and Alt, and OnKey reads it to flag autorepeats.
bool g_keys_down[256] = {};

// Pixels in x or y. A pending move starts at this distance or more (>=), and a second press is a
// double-click only within it (<=). GetSystemMetrics also reports it for both the drag and the
// double-click sizes.
constexpr int kDragDistance = 4;
// The pointer may stray up to this many pixels from the hover anchor; more than that in either
// axis (strictly >) restarts the hover wait.
constexpr int kHoverDistance = 4;

// Monotonic milliseconds truncated to 32 bits. The value wraps after about 49.7 days, so callers
// compare times only by unsigned subtraction.
uint32_t NowMs() { return static_cast<uint32_t>(RealClock().MonotonicMs()); }

// The caller must hold GetState().lock. Entries of any kind other than Local count as no window
// here, so every helper built on this ignores them.
WindowEntry* EntryLocked(HWND hwnd) {
  WindowEntry* w = LookupLocked(hwnd);
  return w && w->kind == WindowKind::Local ? w : nullptr;
}

// For a child this is its parent and for a top-level window its owner; HWND_MESSAGE and unknown
// windows both give null.
HWND ParentOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  return w && w->parent != HWND_MESSAGE ? w->parent : nullptr;
}

// The top-level window a window belongs to (itself for top-level windows).
HWND RootOf(HWND hwnd) {
  // Walks up while the window has WS_CHILD and a parent, and returns the first window that is not
  // a child. Ownership is not followed: a button in a dialog owned by the main window gives the
  // dialog. Any step that is not a Local entry gives null. After 256 steps the walk stops and
  // returns the window it reached, which keeps a parent cycle from looping for ever.
  std::lock_guard<std::mutex> lock(GetState().lock);
  for (int depth = 0; depth < 256; ++depth) {
    WindowEntry* w = EntryLocked(hwnd);
    if (!w) return nullptr;
    if (!(w->style & WS_CHILD) || !w->parent) return hwnd;
    hwnd = w->parent;
  }
  return hwnd;
}

// For top-level windows the stored parent is the owner. Children, message-only windows and unknown
// handles have none.
HWND OwnerOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  if (!w || (w->style & WS_CHILD) || w->parent == HWND_MESSAGE) return nullptr;
  return w->parent;
}

// Changes only the stored style, under the lock. No message is sent and the X window is not
// touched, so callers send WM_SHOWWINDOW and the like themselves.
void SetStyleBits(HWND hwnd, DWORD bits, bool on) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  if (WindowEntry* w = EntryLocked(hwnd)) w->style = on ? (w->style | bits) : (w->style & ~bits);
}

// Mouse and keyboard reach a window only when it and its parents are enabled.
bool InputAllowed(HWND hwnd) {
  // Same walk as RootOf, but any disabled window on the way refuses input. An unknown window, or a
  // chain longer than 256, also refuses.
  std::lock_guard<std::mutex> lock(GetState().lock);
  for (int depth = 0; depth < 256; ++depth) {
    WindowEntry* w = EntryLocked(hwnd);
    if (!w) return false;
    if (w->style & WS_DISABLED) return false;
    if (!(w->style & WS_CHILD) || !w->parent) return true;
    hwnd = w->parent;
  }
  return false;
}

// GDK's button 3 is the right button and button 2 the middle one, hence the crossed masks. Alt has
// no MK_ flag, so it is not reported.
WPARAM KeyStateOf(guint state) {
  WPARAM k = 0;
  if (state & GDK_BUTTON1_MASK) k |= MK_LBUTTON;
  if (state & GDK_BUTTON3_MASK) k |= MK_RBUTTON;
  if (state & GDK_BUTTON2_MASK) k |= MK_MBUTTON;
  if (state & GDK_SHIFT_MASK) k |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) k |= MK_CONTROL;
  return k;
}

// Screen position of the client area's top-left corner. It is (0,0) for a window without a native
// window, because ClientToScreen then adds nothing.
POINT ScreenOrigin(HWND hwnd) {
  POINT p{0, 0};
  ClientToScreen(hwnd, &p);
  return p;
}

// The default seat's pointer device. Grabs, pointer positions and the window under the pointer all
// go through it.
GdkSeat* Seat() { return gdk_display_get_default_seat(Display()); }
GdkDevice* Pointer() { return gdk_seat_get_pointer(Seat()); }

// Minimised wins over maximised. The size comes from the stored rect, not from the server.
void SendSize(HWND hwnd, const NativeWindow& n) {
  WPARAM kind = n.iconic ? SIZE_MINIMIZED : n.zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
  SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(n.Width(), n.Height()));
}

// For children, rect is relative to the parent's client area; for top-level windows it is in
// screen coordinates. MAKELPARAM keeps 16 bits of each value.
void SendMove(HWND hwnd, const NativeWindow& n) {
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(n.rect.left, n.rect.top));
}

// Records a new place and size and tells the window what changed.
void ApplyGeometry(HWND hwnd, NativeWindow& n, const RECT& r, bool invalidate) {
  // Invalidation comes before WM_MOVE and WM_SIZE, so a handler that paints at once sees the whole
  // area dirty. For example, going from {0,0,100,50} to {10,0,110,50} only moves the window:
  // WM_MOVE is sent and nothing is invalidated. Going to {0,0,200,50} only sizes it: the area is
  // invalidated (when asked) and WM_SIZE is sent.
  const bool moved = r.left != n.rect.left || r.top != n.rect.top;
  const bool sized = r.right - r.left != n.Width() || r.bottom - r.top != n.Height();
  n.rect = r;
  if (sized && invalidate) InvalidateRect(hwnd, nullptr, TRUE);
  if (moved) SendMove(hwnd, n);
  if (sized) SendSize(hwnd, n);
}

// True only when the running window manager advertises the _NET_WM hint, so it is false when there
// is no window manager.
bool WmSupports(const char* hint) {
  return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(Display()),
                                             gdk_atom_intern_static_string(hint));
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------

NativeWindow::~NativeWindow() {
  // The hover timer is removed first so its callback cannot run for this object. Regions and the
  // layered surface are released next, and the X window is destroyed last; AfterDestroy relies on
  // this destructor for that.
  if (hover_timer) g_source_remove(hover_timer);
  if (update) cairo_region_destroy(update);
  if (shape) cairo_region_destroy(shape);
  if (layered_image) cairo_surface_destroy(layered_image);
  if (gdk) gdk_window_destroy(gdk);
}

// The default GDK display; it is only meaningful after gtk_init_check has succeeded in EnsureUi.
GdkDisplay* Display() { return gdk_display_get_default(); }

// False on every thread before set-up, and on every thread for good once set-up has failed.
bool IsUiThread() { return g_state == UiState::Running && GetCurrentThreadId() == g_ui_thread; }

namespace {
// Event handler that EnsureUi installs with gdk_event_handler_set.
void OnEvent(GdkEvent* event, gpointer);
}

bool EnsureUi() {
  // Fast paths without the lock. Once the interface runs, only its own thread gets true, so
  // windows made on other threads stay without a native window.
  if (g_state == UiState::Running) return GetCurrentThreadId() == g_ui_thread;
  if (g_state == UiState::Unavailable) return false;
  static std::mutex once;
  std::lock_guard<std::mutex> guard(once);
  // Checked again under the mutex: a thread that waited here while another set up the interface
  // returns that result instead of setting up a second time.
  if (g_state != UiState::Untried) return g_state == UiState::Running && GetCurrentThreadId() == g_ui_thread;
  // Pixels of the suite are device pixels, and only the X11 backend is supported.
  setenv("GDK_SCALE", "1", 1);
  gdk_set_allowed_backends("x11");
  // A missing DISPLAY is checked before GTK is tried. Either failure is final, because the state
  // becomes Unavailable.
  if (!getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
    g_state = UiState::Unavailable;
    Log("no X display: windows stay without a picture");
    return false;
  }
  // The quark exists before the handler is installed, so OnEvent can map GDK windows to handles
  // from its first event.
  g_hwnd_quark = g_quark_from_static_string("suite-hwnd");
  // From here on every GDK event comes to OnEvent, which passes the ones that are not ours to
  // gtk_main_do_event.
  gdk_event_handler_set(OnEvent, nullptr, nullptr);
  g_ui_thread = GetCurrentThreadId();
  g_state = UiState::Running;  // last: IsUiThread of other threads sees a complete set-up
  // The tooltip and edit classes are registered only on success, and only once because the state
  // is now Running.
  RegisterTooltipClass();
  RegisterEditClass();
  return true;
}

// Returns a copy of the shared pointer, so the NativeWindow stays alive while the caller uses it,
// even if AfterDestroy drops the entry's reference in the meantime.
std::shared_ptr<NativeWindow> NativeOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  return w ? w->native : nullptr;
}

std::vector<HWND> ChildrenOf(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  std::vector<std::pair<uint64_t, HWND>> found;
  // Slots are scanned from index 1; slot 0 is skipped.
  for (size_t i = 1; i < s.windows.size(); ++i) {
    const WindowEntry& w = s.windows[i];
    // Only direct children with WS_CHILD count; owned top-level windows and windows being
    // destroyed are left out.
    if (w.used && w.parent == hwnd && (w.style & WS_CHILD) && !w.destroying)
      found.emplace_back(w.created_ns, MakeHandle(static_cast<uint16_t>(i), w.generation));
  }
  // Sorted by creation time, oldest first (ties are broken by handle). WindowFromPoint walks the
  // result backwards so that newer children win.
  std::sort(found.begin(), found.end());
  std::vector<HWND> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// Null for GDK windows that GTK made itself, and for ours once AfterDestroy has cleared the data.
HWND HwndOfGdk(GdkWindow* window) {
  if (!window || !g_hwnd_quark) return nullptr;
  return static_cast<HWND>(g_object_get_qdata(G_OBJECT(window), g_hwnd_quark));
}

// 0 for unknown windows, so callers see neither WS_VISIBLE nor WS_CHILD.
DWORD StyleOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  return w ? w->style : 0;
}

DWORD ExStyleOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  return w ? w->ex_style : 0;
}

// Keeps s.windows_needing_paint equal to the number of entries that have needs_paint. The early
// return on an unchanged value stops a window from being counted twice.
void SetNeedsPaint(HWND hwnd, bool needs) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowEntry* w = EntryLocked(hwnd);
  if (!w || w->needs_paint == needs) return;
  w->needs_paint = needs;
  s.windows_needing_paint += needs ? 1 : -1;
  // Only a change to true wakes the owning thread's queue, so a thread blocked in GetMessage
  // notices the pending paint.
  if (needs && w->queue) w->queue->Wake();
}

void PostInput(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowEntry* w = EntryLocked(hwnd);
  // Input for a window that is being destroyed is dropped.
  if (!w || w->destroying) return;
  ThreadQueue& q = *w->queue;
  // Unread moves are merged: a slow window sees where the pointer is, not where it was.
  if (message == WM_MOUSEMOVE && !q.posted.empty() && q.posted.back().message == WM_MOUSEMOVE &&
      q.posted.back().hwnd == hwnd) {
    q.posted.back().wParam = wparam;
    q.posted.back().lParam = lparam;
    q.posted.back().time = GetTickCount();
    return;
  }
  PostLocked(q, hwnd, message, wparam, lparam);
}

// ---- creation and destruction ----------------------------------------------------------------

bool AttachNative(HWND hwnd, DWORD ex_style, DWORD style, int x, int y, int width, int height, HWND parent) {
  // Returns true (success) without a native window, so the window still exists for messages and
  // has no picture.
  if (!EnsureUi()) return true;  // another thread runs the interface, or there is no display
  // A window with WS_CHILD but no parent is made as a top-level X window.
  const bool child = (style & WS_CHILD) && parent;
  std::shared_ptr<NativeWindow> parent_native = child ? NativeOf(parent) : nullptr;
  if (child && !parent_native) return true;  // a child of a window without a picture

  // A default x sets both x and y to 64. A default width sets the size to 640x480 whatever height
  // was passed.
  if (x == CW_USEDEFAULT) x = y = 64;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  auto n = std::make_shared<NativeWindow>();
  n->hwnd = hwnd;
  n->child = child;
  n->layered = (ex_style & WS_EX_LAYERED) != 0;
  // Negative sizes become 0 in the stored rect, while the X window itself gets at least 1x1 (see
  // attr.width).
  n->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  n->update = cairo_region_create();
  char class_name[256] = {};
  GetClassName(hwnd, class_name, sizeof class_name);
  // The class name is compared case-insensitively. Tooltips never take input and are always
  // temporary windows.
  const bool tooltip = EqualsNoCase(class_name, TOOLTIPS_CLASS);
  n->no_input = tooltip || (ex_style & WS_EX_TRANSPARENT);
  // Tooltips and pop-up tool windows become GDK temp windows, which the window manager does not
  // manage.
  n->temp = !child && (tooltip || ((style & WS_POPUP) && (ex_style & WS_EX_TOOLWINDOW)));
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    if (WindowEntry* w = EntryLocked(hwnd)) {
      // The double-click style comes from the window class. The class cursor is taken as a
      // GdkCursor, the kind LoadCursor returns.
      n->dblclks = (w->cls->wc.style & CS_DBLCLKS) != 0;
      if (w->cls->wc.hCursor) n->cursor = static_cast<GdkCursor*>(w->cls->wc.hCursor);
      // Shown by AfterCreate, which sends what showing sends.
      n->show_after_create = (w->style & WS_VISIBLE) != 0;
      // The bit is cleared so the ShowWindow in AfterCreate finds the window hidden and sends
      // WM_SHOWWINDOW.
      w->style &= ~WS_VISIBLE;
    }
  }

  GdkWindowAttr attr{};
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.window_type = child ? GDK_WINDOW_CHILD : n->temp ? GDK_WINDOW_TEMP : GDK_WINDOW_TOPLEVEL;
  attr.x = x;
  attr.y = y;
  attr.width = std::max(width, 1);
  attr.height = std::max(height, 1);
  // The structure mask brings the configure, window-state and delete events; the focus mask brings
  // focus-in and focus-out.
  attr.event_mask = GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                    GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                    GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK;
  gint mask = GDK_WA_X | GDK_WA_Y;
  GdkScreen* screen = gdk_display_get_default_screen(Display());
  // An RGBA visual, for per-pixel alpha, only when a compositor runs; otherwise the default visual
  // is used.
  if (n->layered && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen)) {
    attr.visual = gdk_screen_get_rgba_visual(screen);
    mask |= GDK_WA_VISUAL;
  }
  if (!child) {
    // Order of choice: tooltip, then temp (shown as a drop-down menu), then an owned pop-up (a
    // dialog), and everything else is normal.
    attr.type_hint = tooltip ? GDK_WINDOW_TYPE_HINT_TOOLTIP
                     : n->temp ? GDK_WINDOW_TYPE_HINT_DROPDOWN_MENU
                     : (style & WS_POPUP) && parent ? GDK_WINDOW_TYPE_HINT_DIALOG
                                                    : GDK_WINDOW_TYPE_HINT_NORMAL;
    mask |= GDK_WA_TYPE_HINT;
  }
  // A child X window nests inside its parent's X window; top-level windows go on the root window.
  n->gdk = gdk_window_new(child ? parent_native->gdk : nullptr, &attr, mask);
  if (!n->gdk) {
    SetLastError(kErrorInvalidParameter, "the X window could not be created");
    return false;
  }
  // Links the GDK window to its handle for HwndOfGdk, so events find their window.
  g_object_set_qdata(G_OBJECT(n->gdk), g_hwnd_quark, hwnd);
  // The program paints everything itself; the server must not clear to a colour first.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(n->gdk, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_window_set_event_compression(n->gdk, TRUE);
  if (n->cursor) gdk_window_set_cursor(n->gdk, n->cursor);
  if (!child) {
    // Decorations only when both bits of WS_CAPTION are set; any other style gets a bare window.
    gdk_window_set_decorations(n->gdk, (style & WS_CAPTION) == WS_CAPTION ? GDK_DECOR_ALL : static_cast<GdkWMDecoration>(0));
    // Left empty here; AfterCreate sets the window text as the title once creation has finished.
    gdk_window_set_title(n->gdk, "");
    if (ex_style & WS_EX_TOPMOST) gdk_window_set_keep_above(n->gdk, TRUE);
    if (ex_style & WS_EX_TOOLWINDOW) {
      gdk_window_set_skip_taskbar_hint(n->gdk, TRUE);
      gdk_window_set_skip_pager_hint(n->gdk, TRUE);
    }
    if (parent) {
      // The X window is made transient for the owner's top-level window, so ownership by a child
      // goes to that child's top-level window. Temp windows are not made transient.
      std::shared_ptr<NativeWindow> owner = NativeOf(RootOf(parent));
      if (owner && !n->temp) gdk_window_set_transient_for(n->gdk, owner->gdk);
    }
  }
  if (n->no_input) {
    // An empty input shape lets every pointer event pass through to whatever lies beneath.
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(n->gdk, none, 0, 0);
    cairo_region_destroy(none);
  }
  std::lock_guard<std::mutex> lock(GetState().lock);
  // The native window is stored last. If the entry vanished during creation, n is dropped here and
  // its destructor destroys the X window.
  if (WindowEntry* w = EntryLocked(hwnd)) w->native = std::move(n);
  return true;
}

void AfterCreate(HWND hwnd) {
  // WM_SIZE goes before WM_MOVE, both from the initial rect. The title is read back from the
  // stored window text.
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return;
  char title[512] = {};
  GetWindowText(hwnd, title, sizeof title);
  if (!n->child) gdk_window_set_title(n->gdk, title);
  SendSize(hwnd, *n);
  SendMove(hwnd, *n);
  // WS_VISIBLE was held back at creation.
  if (n->show_after_create && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
}

void BeforeDestroy(HWND hwnd) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return;
  // A mapped window is hidden through ShowWindow, so WM_SHOWWINDOW and the hand-over of activation
  // happen while the window is still whole.
  if (n->mapped) ShowWindow(hwnd, SW_HIDE);
}

void AfterDestroy(HWND hwnd) {
  std::shared_ptr<NativeWindow> n;
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    WindowEntry* w = EntryLocked(hwnd);
    if (!w || !w->native) return;
    // The native window leaves the entry under the lock, so NativeOf returns null from now on and
    // events for the X window find no window.
    n = std::move(w->native);
    w->native.reset();
  }
  // The globals that name this window are cleared, so later events and calls do not aim at a dead
  // handle; a capture also ends the seat grab.
  if (g_capture == hwnd) {
    g_capture = nullptr;
    gdk_seat_ungrab(Seat());
  }
  if (g_focus == hwnd) g_focus = nullptr;
  if (g_active == hwnd) g_active = nullptr;
  if (g_pending_move.hwnd == hwnd) g_pending_move = {};
  if (g_last_click.hwnd == hwnd) g_last_click = {};
  if (g_requested_focus == hwnd) g_requested_focus = nullptr;
  // With the data gone, HwndOfGdk gives null and any late event for this X window goes on to GTK.
  g_object_set_qdata(G_OBJECT(n->gdk), g_hwnd_quark, nullptr);
  // n's destructor destroys the X window.
}

// ---- showing and placing ---------------------------------------------------------------------

namespace {

void Map(NativeWindow& n, bool activate) {
  // Children and non-activating shows use show_unraised, so they do not jump above other windows.
  if (n.mapped) return;
  n.mapped = true;
  if (n.child || !activate)
    gdk_window_show_unraised(n.gdk);
  else
    gdk_window_show(n.gdk);
  // A layered window that already has an image is painted right after mapping.
  if (n.layered && n.layered_image) RepaintLayered(n);
}

void Unmap(NativeWindow& n) {
  if (!n.mapped) return;
  n.mapped = false;
  gdk_window_hide(n.gdk);
}

// Activation passes to the owner (or nothing) when the active window goes away.
void HandOnActivation(HWND leaving) {
  // Acts only when the leaving window is active, or when it holds the focus window. In the second
  // case, if it is not active and has no usable owner, nothing changes.
  if (g_active != leaving && !(g_focus && RootOf(g_focus) == leaving)) return;
  HWND owner = OwnerOf(leaving);
  // An owner that is visible and enabled becomes active. Otherwise the globals are cleared before
  // the messages, so their handlers already see no active or focus window.
  if (owner && IsWindowVisible(owner) && IsWindowEnabled(owner)) {
    SetActiveWindow(owner);
  } else if (g_active == leaving) {
    HWND old_focus = g_focus;
    g_active = nullptr;
    g_focus = nullptr;
    SendMessage(leaving, WM_NCACTIVATE, FALSE, 0);
    SendMessage(leaving, WM_ACTIVATE, WA_INACTIVE, 0);
    if (old_focus && IsWindow(old_focus)) SendMessage(old_focus, WM_KILLFOCUS, 0, 0);
  }
}

}  // namespace

void RefreshNeedsPaint(HWND hwnd) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return;
  // A pending paint counts only for windows that are on the screen and have damage; a hidden
  // window keeps its update region without being counted.
  SetNeedsPaint(hwnd, ShownOnScreen(hwnd) && !cairo_region_is_empty(n->update));
}

}  // namespace ui_detail

using namespace ui_detail;
using namespace win_detail;

BOOL ShowWindow(HWND hwnd, int command) {
  // The style is read before the handle is checked; for an unknown handle StyleOf gives 0 anyway.
  const DWORD style = StyleOf(hwnd);
  const bool was_visible = (style & WS_VISIBLE) != 0;
  if (!IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "ShowWindow: not a window");
    return FALSE;
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) {
    // Without a native window only the stored bit changes; the previous visibility is returned.
    SetStyleBits(hwnd, WS_VISIBLE, command != SW_HIDE);
    return was_visible;
  }
  // SW_SHOWNA, SW_SHOWNOACTIVATE and the other commands show the window without activating it.
  const bool activate = command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED ||
                        command == SW_RESTORE;
  switch (command) {
    case SW_HIDE:
      // Hiding a hidden window returns FALSE and sends nothing.
      if (!was_visible) return FALSE;
      // WM_SHOWWINDOW goes out while the window is still visible and mapped. Activation is handed
      // on only after the unmap.
      SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
      SetStyleBits(hwnd, WS_VISIBLE, false);
      Unmap(*n);
      RefreshNeedsPaint(hwnd);
      HandOnActivation(hwnd);
      return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      // Minimising a hidden window first makes it visible.
      if (!was_visible) {
        SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
        SetStyleBits(hwnd, WS_VISIBLE, true);
      }
      // Children are never minimised, and minimising again changes nothing more.
      if (!n->iconic && !n->child) {
        n->iconic = true;
        SetStyleBits(hwnd, WS_MINIMIZE, true);
        // Without a window manager that hides minimised windows, the window leaves the screen
        // itself (the program restores it).
        if (WmSupports("_NET_WM_STATE_HIDDEN")) {
          // The window is mapped without activating it, so the window manager has a window to
          // iconify.
          Map(*n, false);
          gdk_window_iconify(n->gdk);
        } else {
          Unmap(*n);
        }
        HandOnActivation(hwnd);
        // WM_SIZE carries 0x0, not the stored size.
        SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      return was_visible;
    default:
      break;
  }
  // Every other command shows the window.
  if (!was_visible) {
    SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
    SetStyleBits(hwnd, WS_VISIBLE, true);
  }
  // The activating commands restore a minimised window before anything else.
  if (n->iconic && (command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOW ||
                    command == SW_SHOWMAXIMIZED)) {
    n->iconic = false;
    SetStyleBits(hwnd, WS_MINIMIZE, false);
    gdk_window_deiconify(n->gdk);
    SendSize(hwnd, *n);
  }
  // The restore rect is kept and the window is sized to the primary monitor's work area. With a
  // work area of {0,0,1920,1040} the window goes to (0,0) at 1920x1040. zoomed is set first, so
  // the WM_SIZE from SetWindowPos already says SIZE_MAXIMIZED.
  if (command == SW_SHOWMAXIMIZED && !n->zoomed && !n->child) {
    n->zoomed = true;
    n->restore_rect = n->rect;
    SetStyleBits(hwnd, WS_MAXIMIZE, true);
    RECT work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(hwnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendSize(hwnd, *n);
  } else if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && n->zoomed) {
    n->zoomed = false;
    SetStyleBits(hwnd, WS_MAXIMIZE, false);
    const RECT r = n->restore_rect;
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendSize(hwnd, *n);
  }
  // The window is mapped after the size changes, so it appears at its final size. The whole client
  // area is then invalidated with erase on every show.
  Map(*n, activate);
  InvalidateRect(hwnd, nullptr, TRUE);
  RefreshNeedsPaint(hwnd);
  // Children, windows without input and WS_EX_NOACTIVATE windows are shown without activation.
  if (activate && !n->child && !n->no_input && !(ExStyleOf(hwnd) & WS_EX_NOACTIVATE)) SetActiveWindow(hwnd);
  return was_visible;
}

BOOL IsWindowVisible(HWND hwnd) {
  // Uses LookupLocked, so windows of any kind count. A window is visible only when it and every
  // parent up to its top-level window have WS_VISIBLE.
  std::lock_guard<std::mutex> lock(GetState().lock);
  for (int depth = 0; depth < 256; ++depth) {
    WindowEntry* w = LookupLocked(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD) || !w->parent) return TRUE;
    hwnd = w->parent;
  }
  return FALSE;
}

namespace ui_detail {
// A window minimised by unmapping keeps WS_VISIBLE but is not shown on the screen, because its
// top-level X window is unmapped.
bool ShownOnScreen(HWND hwnd) {
  if (!IsWindowVisible(hwnd)) return false;
  std::shared_ptr<NativeWindow> root = NativeOf(RootOf(hwnd));
  return root && root->mapped;
}
}  // namespace ui_detail

BOOL IsIconic(HWND hwnd) { return (StyleOf(hwnd) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND hwnd) { return (StyleOf(hwnd) & WS_MAXIMIZE) ? TRUE : FALSE; }

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  // Windows without a native window skip all geometry and z-order work, but still honour the show
  // and hide flags and return TRUE.
  if (!IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "SetWindowPos: not a window");
    return FALSE;
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (n) {
    // The new rect is built from the current one. With {10,10,110,60}, SWP_NOSIZE and x=50, y=20
    // it becomes {50,20,150,70}. Negative sizes give 0, while the server gets at least 1x1.
    RECT r = n->rect;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(width, 0);
      r.bottom = r.top + std::max(height, 0);
    }
    // Nothing is sent when the rect does not change. Otherwise the stored rect changes at once, so
    // the later configure event finds it equal and does nothing.
    if (!EqualRect(&r, &n->rect)) {
      gdk_window_move_resize(n->gdk, r.left, r.top, std::max<int>(r.right - r.left, 1),
                             std::max<int>(r.bottom - r.top, 1));
      ApplyGeometry(hwnd, *n, r, !(flags & SWP_NOREDRAW));
    }
    // Any insert_after other than HWND_BOTTOM raises the window to the top; a given HWND is not
    // used as a place in the stack.
    if (!(flags & SWP_NOZORDER) && !n->child) {
      if (insert_after == HWND_TOPMOST) gdk_window_set_keep_above(n->gdk, TRUE);
      if (insert_after == HWND_NOTOPMOST) gdk_window_set_keep_above(n->gdk, FALSE);
      if (insert_after == HWND_BOTTOM)
        gdk_window_lower(n->gdk);
      else
        gdk_window_raise(n->gdk);
    }
  }
  // Showing runs after moving, so the window appears at its new place.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

// Never changes the z order and never activates.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// In screen coordinates. A window without a native window gets an empty rect and TRUE.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect || !IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "GetWindowRect: not a window");
    return FALSE;
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) {
    *rect = RECT{0, 0, 0, 0};
    return TRUE;
  }
  POINT origin = ScreenOrigin(hwnd);
  *rect = RECT{origin.x, origin.y, origin.x + n->Width(), origin.y + n->Height()};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect || !IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "GetClientRect: not a window");
    return FALSE;
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  *rect = n ? RECT{0, 0, n->Width(), n->Height()} : RECT{0, 0, 0, 0};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  if (!point || !IsWindow(hwnd)) return FALSE;
  // Adds each window's offset while walking up through child windows until a top-level window. A
  // child at (5,5) in a top-level window at (100,200) takes (0,0) to (105,205). The walk stops at
  // the first window without a native window.
  for (int depth = 0; hwnd && depth < 256; ++depth) {
    std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
    if (!n) break;
    point->x += n->rect.left;
    point->y += n->rect.top;
    if (!n->child) break;
    hwnd = ParentOf(hwnd);
  }
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  if (!point || !IsWindow(hwnd)) return FALSE;
  // The inverse of ClientToScreen: the same origin is subtracted.
  POINT origin = ScreenOrigin(hwnd);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    WindowEntry* w = EntryLocked(hwnd);
    if (!w) {
      SetLastError(kErrorInvalidWindowHandle, "SetWindowText: not a window");
      return FALSE;
    }
    // The text is stored before WM_SETTEXT is sent, so the handler already reads the new text.
    w->window_name = text ? text : "";
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (n && !n->child) gdk_window_set_title(n->gdk, text ? text : "");
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  return TRUE;
}

// A fixed pseudo-handle with no entry behind it, so lookups on it find no window.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<intptr_t>(-10)); }

HWND GetWindow(HWND hwnd, UINT command) {
  // Only GW_OWNER and GW_CHILD are answered; every other command gives null.
  if (command == GW_OWNER) return OwnerOf(hwnd);
  if (command != GW_CHILD) return nullptr;
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  HWND best = nullptr;
  uint64_t best_ns = 0;
  for (size_t i = 1; i < s.windows.size(); ++i) {
    const WindowEntry& w = s.windows[i];
    if (!w.used || w.parent != hwnd || !(w.style & WS_CHILD) || w.destroying) continue;
    // GW_CHILD gives the newest child, the largest created_ns, which is the last window in
    // ChildrenOf's order.
    if (!best || w.created_ns > best_ns) {
      best = MakeHandle(static_cast<uint16_t>(i), w.generation);
      best_ns = w.created_ns;
    }
  }
  return best;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  if (!IsWindow(hwnd)) return nullptr;
  // GA_PARENT gives the parent of a child and the desktop pseudo-handle for a top-level window;
  // flags other than GA_ROOT and GA_PARENT give null.
  if (flags == GA_ROOT) return RootOf(hwnd);
  if (flags == GA_PARENT) return (StyleOf(hwnd) & WS_CHILD) ? ParentOf(hwnd) : GetDesktopWindow();
  return nullptr;
}

HWND GetLastActivePopup(HWND hwnd) {
  // Walks the active window's owner chain. If main window M owns dialog D, D owns box B and B is
  // active: OwnerOf(B) is D, which is not M; OwnerOf(D) is M, so B is returned. If no window on
  // the chain is owned by hwnd, hwnd itself is returned.
  for (HWND w = g_active; w; w = OwnerOf(w))
    if (OwnerOf(w) == hwnd) return g_active;
  return hwnd;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  // Follows only the WS_CHILD chain; it gives FALSE as soon as a window on the way is not a child.
  for (int depth = 0; depth < 256 && hwnd; ++depth) {
    if (!(StyleOf(hwnd) & WS_CHILD)) return FALSE;
    hwnd = ParentOf(hwnd);
    if (hwnd == parent) return TRUE;
  }
  return FALSE;
}

HWND WindowFromPoint(POINT p) {
  if (!IsUiThread()) return nullptr;
  // Under the pointer the server knows the stacking; elsewhere the newest shown window wins.
  POINT now{0, 0};
  GetCursorPos(&now);
  // The server is asked only when the point is where the pointer is now, and only its answer for
  // one of our windows counts.
  if (now.x == p.x && now.y == p.y) {
    GdkWindow* under = gdk_device_get_window_at_position(Pointer(), nullptr, nullptr);
    if (HWND hwnd = HwndOfGdk(under)) return hwnd;
  }
  std::vector<std::pair<uint64_t, HWND>> tops;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.lock);
    for (size_t i = 1; i < s.windows.size(); ++i) {
      const WindowEntry& w = s.windows[i];
      if (w.used && w.native && w.native->mapped && !w.native->child && !w.native->no_input)
        tops.emplace_back(w.created_ns, MakeHandle(static_cast<uint16_t>(i), w.generation));
    }
  }
  // Newest first among mapped top-level windows that take input; the first whose rect holds the
  // point wins.
  std::sort(tops.rbegin(), tops.rend());
  for (auto& [created, hwnd] : tops) {
    RECT r;
    GetWindowRect(hwnd, &r);
    if (!PtInRect(&r, p)) continue;
    // The deepest shown child under the point.
    for (bool descended = true; descended;) {
      descended = false;
      std::vector<HWND> children = ChildrenOf(hwnd);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsWindowVisible(*it)) continue;
        GetWindowRect(*it, &r);
        if (PtInRect(&r, p)) {
          hwnd = *it;
          descended = true;
          break;
        }
      }
    }
    return hwnd;
  }
  return nullptr;
}

// ---- enabling, focus, activation, capture ----------------------------------------------------

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  // The style is read before the handle is checked. The previous disabled state is returned, and
  // an unchanged state returns early without WM_ENABLE.
  const DWORD style = StyleOf(hwnd);
  if (!IsWindow(hwnd)) return FALSE;
  const bool was_disabled = (style & WS_DISABLED) != 0;
  if (was_disabled == !enable) return was_disabled;
  SetStyleBits(hwnd, WS_DISABLED, !enable);
  if (!enable) {
    // Disabling drops a capture or focus held by the window or any of its children before
    // WM_ENABLE is sent.
    if (g_capture && (g_capture == hwnd || IsChild(hwnd, g_capture))) ReleaseCapture();
    if (g_focus && (g_focus == hwnd || IsChild(hwnd, g_focus))) SetFocus(nullptr);
  }
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

// Checks only the window's own bit; InputAllowed also checks the parents.
BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(StyleOf(hwnd) & WS_DISABLED); }

namespace ui_detail {
namespace {

void RequestServerFocus(HWND top) {
  std::shared_ptr<NativeWindow> n = NativeOf(top);
  // Only mapped windows are asked for; the request is recorded so OnFocusChange can ignore stale
  // focus events.
  if (!n || !n->mapped) return;
  g_requested_focus = top;
  g_request_ms = NowMs();
  gdk_window_focus(n->gdk, GDK_CURRENT_TIME);
}

// Makes `top` the active window; `ask_server` moves the server's focus too (not when the
// server told us).
void Activate(HWND top, bool ask_server) {
  if (g_active == top) return;
  HWND old = g_active;
  // g_active changes before any message is sent. The old window hears of the new one in lParam,
  // and the new one of the old. DefaultProc's WM_ACTIVATE calls SetFocus, so the focus usually
  // moves during the second WM_ACTIVATE.
  g_active = top;
  if (old && IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
  }
  if (ask_server && top) RequestServerFocus(top);
  if (top) {
    SendMessage(top, WM_NCACTIVATE, TRUE, 0);
    SendMessage(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  } else if (g_focus) {
    HWND f = g_focus;
    g_focus = nullptr;
    if (IsWindow(f)) SendMessage(f, WM_KILLFOCUS, 0, 0);
  }
}

}  // namespace
}  // namespace ui_detail

HWND SetFocus(HWND hwnd) {
  HWND old = g_focus;
  // SetFocus(nullptr) clears the focus with WM_KILLFOCUS and leaves activation alone.
  if (!hwnd) {
    g_focus = nullptr;
    if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, 0, 0);
    return old;
  }
  if (!IsWindow(hwnd) || !NativeOf(hwnd) || !IsUiThread()) {
    SetLastError(kErrorInvalidWindowHandle, "SetFocus: not a visible window of this thread");
    return nullptr;
  }
  // A disabled window or parent makes the call fail quietly, without an error.
  if (!InputAllowed(hwnd)) return nullptr;
  if (old == hwnd) return old;
  HWND top = RootOf(hwnd);
  // The window's top-level window is activated first. Its WM_ACTIVATE may move the focus, so old
  // is read again.
  if (g_active != top) {
    Activate(top, true);  // its WM_ACTIVATE may already set the focus
    old = g_focus;
    if (g_focus == hwnd) return old;
  }
  g_focus = hwnd;
  // WM_KILLFOCUS carries the new window. WM_SETFOCUS is sent only if the WM_KILLFOCUS handler left
  // the focus on hwnd.
  if (old && old != hwnd && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (g_focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return IsUiThread() ? g_focus : nullptr; }

HWND SetActiveWindow(HWND hwnd) {
  HWND old = g_active;
  if (!hwnd) {
    // SetActiveWindow(nullptr) deactivates without asking the server.
    Activate(nullptr, false);
    return old;
  }
  if (!IsWindow(hwnd) || !NativeOf(hwnd)) return nullptr;
  // A child's top-level window is activated; the previously active window is returned.
  HWND top = RootOf(hwnd);
  if (g_active != top) Activate(top, true);
  return old;
}

// GetActiveWindow itself is in the base library, which asks this through its hooks.
HWND ActiveWindowOfUiThread() { return IsUiThread() ? g_active : nullptr; }
// TRUE when some window was active before, or when hwnd's top-level window is active now.
BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) || g_active == RootOf(hwnd); }
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
  HWND old = g_capture;
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  // Only windows with a native window, and only on the interface thread.
  if (!n || !IsUiThread()) return nullptr;
  if (old == hwnd) return old;
  g_capture = hwnd;
  // The old capture hears of the new one in lParam before the grab begins.
  if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  // The grab makes the server report the pointer to us wherever it goes.
  gdk_seat_grab(Seat(), n->gdk, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr, nullptr);
  return old;
}

BOOL ReleaseCapture() {
  // Always TRUE, even when nothing holds the capture. The seat is ungrabbed only on the interface
  // thread, and WM_CAPTURECHANGED carries 0.
  HWND old = g_capture;
  if (!old) return TRUE;
  g_capture = nullptr;
  if (IsUiThread()) gdk_seat_ungrab(Seat());
  if (IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return IsUiThread() ? g_capture : nullptr; }

BOOL GetCursorPos(POINT* point) {
  // Screen coordinates of the pointer. The call may start the interface on first use.
  if (!point || !EnsureUi()) return FALSE;
  gint x = 0, y = 0;
  gdk_device_get_position(Pointer(), nullptr, &x, &y);
  *point = POINT{x, y};
  return TRUE;
}

SHORT GetKeyState(int vk) {
  // Buttons, Shift, Control and Alt are read live from the server; other keys come from
  // g_keys_down. Only the down bit 0x8000 is ever set, and off the interface thread the result is
  // always 0.
  if (!IsUiThread()) return 0;
  GdkModifierType mods{};
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_get_device_position(root, Pointer(), nullptr, nullptr, &mods);
  bool down = false;
  switch (vk) {
    case 0x01: down = mods & GDK_BUTTON1_MASK; break;  // VK_LBUTTON
    case 0x02: down = mods & GDK_BUTTON3_MASK; break;  // VK_RBUTTON
    case 0x04: down = mods & GDK_BUTTON2_MASK; break;  // VK_MBUTTON
    case static_cast<int>(VK_SHIFT): down = mods & GDK_SHIFT_MASK; break;
    case static_cast<int>(VK_CONTROL): down = mods & GDK_CONTROL_MASK; break;
    case static_cast<int>(VK_MENU): down = mods & GDK_MOD1_MASK; break;
    default: down = vk >= 0 && vk < 256 && g_keys_down[vk]; break;
  }
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track) return FALSE;
  std::shared_ptr<NativeWindow> n = NativeOf(track->hwndTrack);
  if (!n) {
    SetLastError(kErrorInvalidWindowHandle, "TrackMouseEvent: not a visible window");
    return FALSE;
  }
  // Cancel clears only the kinds named in dwFlags, and also stops a pending hover timer.
  if (track->dwFlags & TME_CANCEL) {
    if (track->dwFlags & TME_LEAVE) n->track_leave = false;
    if (track->dwFlags & TME_HOVER) {
      n->track_hover = false;
      if (n->hover_timer) g_source_remove(n->hover_timer);
      n->hover_timer = 0;
    }
    return TRUE;
  }
  if (track->dwFlags & TME_LEAVE) {
    n->track_leave = true;
    // If the pointer is already outside, WM_MOUSELEAVE is posted at once and leave tracking ends.
    if (!n->pointer_inside) {
      n->track_leave = false;
      PostInput(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    }
  }
  if (track->dwFlags & TME_HOVER) {
    n->track_hover = true;
    // HOVER_DEFAULT means 400 ms and 0 becomes 1 ms. The anchor is the pointer's position now, and
    // any earlier timer is replaced.
    n->hover_ms = track->dwHoverTime == HOVER_DEFAULT ? 400 : std::max<DWORD>(track->dwHoverTime, 1);
    GetCursorPos(&n->hover_anchor);
    if (n->hover_timer) g_source_remove(n->hover_timer);
    HWND hwnd = track->hwndTrack;
    // The handle, not the NativeWindow, is passed to the timer, so a window destroyed before it
    // fires just ends the timer. The timer is one-shot and posts WM_MOUSEHOVER in client
    // coordinates only while hover is tracked and the pointer is inside.
    n->hover_timer = g_timeout_add(n->hover_ms, [](gpointer data) -> gboolean {
      HWND h = static_cast<HWND>(data);
      std::shared_ptr<NativeWindow> w = NativeOf(h);
      if (!w) return G_SOURCE_REMOVE;
      w->hover_timer = 0;
      if (!w->track_hover || !w->pointer_inside) return G_SOURCE_REMOVE;
      w->track_hover = false;
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(h, &p);
      PostInput(h, WM_MOUSEHOVER, 0, MAKELPARAM(p.x, p.y));
      return G_SOURCE_REMOVE;
    }, hwnd);
  }
  return TRUE;
}

HCURSOR LoadCursor(HINSTANCE, const char* name) {
  if (!name || !EnsureUi()) return nullptr;
  // One cursor per name for the whole process, including the "default" fallback for names the
  // theme lacks.
  static std::map<std::string, GdkCursor*> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  GdkCursor* c = gdk_cursor_new_from_name(Display(), name);
  if (!c) c = gdk_cursor_new_from_name(Display(), "default");
  cache[name] = c;
  return c;
}

HCURSOR SetCursor(HCURSOR cursor) {
  // Remembers the last cursor handle passed in, to return it on the next call. The cursor is
  // applied only to one of our windows under the pointer; for a null cursor GDK uses the parent's
  // cursor.
  static HCURSOR current = nullptr;
  HCURSOR old = current;
  current = cursor;
  if (!IsUiThread()) return old;
  GdkWindow* under = gdk_device_get_window_at_position(Pointer(), nullptr, nullptr);
  if (under && HwndOfGdk(under)) gdk_window_set_cursor(under, static_cast<GdkCursor*>(cursor));
  return old;
}

// ---- screen ----------------------------------------------------------------------------------

namespace {
GdkMonitor* PrimaryMonitor() {
  // The primary monitor, or else the first one; null when the display reports none.
  GdkMonitor* m = gdk_display_get_primary_monitor(Display());
  if (!m && gdk_display_get_n_monitors(Display()) > 0) m = gdk_display_get_monitor(Display(), 0);
  return m;
}
// GDK gives a width and a height; RECT wants right and bottom edges.
RECT ToRect(const GdkRectangle& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; }
}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  if (!EnsureUi()) return nullptr;
  // Uses the monitor of the window's top-level X window. Any flag other than MONITOR_DEFAULTTONULL
  // falls back to the primary monitor, not the nearest one.
  std::shared_ptr<NativeWindow> n = NativeOf(RootOf(hwnd));
  GdkMonitor* m = n ? gdk_display_get_monitor_at_window(Display(), n->gdk) : nullptr;
  if (!m && flags != MONITOR_DEFAULTTONULL) m = PrimaryMonitor();
  return m;
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  if (!EnsureUi()) return nullptr;
  // Same fallback rule as MonitorFromWindow.
  GdkMonitor* m = gdk_display_get_monitor_at_point(Display(), p.x, p.y);
  if (!m && flags != MONITOR_DEFAULTTONULL) m = PrimaryMonitor();
  return m;
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  if (!monitor || !info || !EnsureUi()) return FALSE;
  // An HMONITOR here is a GdkMonitor pointer, as MonitorFromWindow and MonitorFromPoint return;
  // cbSize is not read.
  GdkMonitor* m = static_cast<GdkMonitor*>(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  info->rcMonitor = ToRect(geometry);
  info->rcWork = ToRect(work);
  // Flag 1 marks the primary monitor.
  info->dwFlags = m == PrimaryMonitor() ? 1 : 0;
  return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT, void* param, UINT) {
  if (action != SPI_GETWORKAREA || !param) {
    SetLastError(kErrorInvalidParameter, "SystemParametersInfo: only SPI_GETWORKAREA is supported");
    return FALSE;
  }
  MONITORINFO info;
  // The work area is always the primary monitor's.
  if (!EnsureUi() || !GetMonitorInfo(PrimaryMonitor(), &info)) return FALSE;
  *static_cast<RECT*>(param) = info.rcWork;
  return TRUE;
}

int GetSystemMetrics(int index) {
  // Screen sizes come from the primary monitor's full geometry. Both the double-click and the drag
  // sizes are kDragDistance, and unknown indexes give 0.
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      MONITORINFO info;
      if (!EnsureUi() || !GetMonitorInfo(PrimaryMonitor(), &info)) return 0;
      return index == SM_CXSCREEN ? info.rcMonitor.right - info.rcMonitor.left
                                  : info.rcMonitor.bottom - info.rcMonitor.top;
    }
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return kDragDistance;
    case SM_CXDRAG:
    case SM_CYDRAG: return kDragDistance;
    default: return 0;
  }
}

// ---- procedures and properties ---------------------------------------------------------------

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A null procedure gives 0 without any call.
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

BOOL SetProp(HWND hwnd, const char* name, void* value) {
  if (!name) return FALSE;
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  if (!w) return FALSE;
  // Names compare case-insensitively; setting an existing name replaces only its value.
  for (auto& p : w->props)
    if (EqualsNoCase(p.first, name)) {
      p.second = value;
      return TRUE;
    }
  w->props.emplace_back(name, value);
  return TRUE;
}

void* GetProp(HWND hwnd, const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  if (!w) return nullptr;
  for (auto& p : w->props)
    if (EqualsNoCase(p.first, name)) return p.second;
  return nullptr;
}

void* RemoveProp(HWND hwnd, const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = EntryLocked(hwnd);
  if (!w) return nullptr;
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (EqualsNoCase(it->first, name)) {
      void* v = it->second;
      // Returns the removed value; the name no longer matches afterwards.
      w->props.erase(it);
      return v;
    }
  return nullptr;
}

// ---- default handling ------------------------------------------------------------------------

namespace ui_detail {

// Returns true with *result filled for the messages it handles; false tells the caller the message
// is not handled here.
bool DefaultProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint with nothing drawn empty the update region, so WM_PAINT stops
      // coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return true;
    }
    case WM_ERASEBKGND: {
      void* brush = nullptr;
      {
        std::lock_guard<std::mutex> lock(GetState().lock);
        if (WindowEntry* w = EntryLocked(hwnd)) brush = w->cls->wc.hbrBackground;
      }
      // Without a class brush the message counts as handled but the result stays 0 (not erased).
      if (!brush) return true;
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, static_cast<HBRUSH>(brush));
      *result = 1;
      return true;
    }
    // Everything is client area by default, so edge resizing and caption moves in OnButtonPress
    // happen only when the program answers WM_NCHITTEST itself.
    case WM_NCHITTEST:
      *result = HTCLIENT;
      return true;
    case WM_NCACTIVATE:
      *result = TRUE;
      return true;
    case WM_ACTIVATE:
      // An activated window that is not minimised takes the focus itself.
      if (LOWORD(wparam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
      return true;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off. Commands not listed here count as handled
      // and do nothing.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_MOVE: {
          // Starts when the pointer moves with the button held; a release first is a click.
          if (!(GetKeyState(0x01) & 0x8000)) break;
          HWND top = RootOf(hwnd);
          g_pending_move = PendingMove{top, static_cast<double>(g_last_press_root.x),
                                       static_cast<double>(g_last_press_root.y), 0};
          break;
        }
        default: break;
      }
      return true;
    default:
      (void)lparam;
      return false;
  }
}

// ---- events ----------------------------------------------------------------------------------

namespace {

// Both cases of a letter give the capital's code, so GDK_KEY_q gives 'Q'. Keypad digits and other
// keys not listed give 0, which is still posted as the wParam.
uint32_t VirtualKeyOf(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return VK_MENU;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_Insert: return VK_INSERT;
    case GDK_KEY_Delete: return VK_DELETE;
    default: return 0;
  }
}

// The window that gets a mouse event and the event's point in that window's client area.
HWND MouseTarget(HWND hwnd, double x_root, double y_root, POINT* client) {
  // The capture window wins. The root point is floored, then made relative to the target. With a
  // captured client origin at (100,200) and the pointer at (90.7,250.2) the point becomes
  // (-10,50), outside the window.
  HWND target = g_capture ? g_capture : hwnd;
  POINT p{static_cast<LONG>(std::floor(x_root)), static_cast<LONG>(std::floor(y_root))};
  ScreenToClient(target, &p);
  *client = p;
  return target;
}

// Edge answers of WM_NCHITTEST start the matching resize drag on the server.
bool EdgeOf(LRESULT hit, GdkWindowEdge* edge) {
  // Only the eight edge and corner answers map to an edge; any other answer gives false.
  switch (hit) {
    case HTLEFT: *edge = GDK_WINDOW_EDGE_WEST; return true;
    case HTRIGHT: *edge = GDK_WINDOW_EDGE_EAST; return true;
    case HTTOP: *edge = GDK_WINDOW_EDGE_NORTH; return true;
    case HTBOTTOM: *edge = GDK_WINDOW_EDGE_SOUTH; return true;
    case HTTOPLEFT: *edge = GDK_WINDOW_EDGE_NORTH_WEST; return true;
    case HTTOPRIGHT: *edge = GDK_WINDOW_EDGE_NORTH_EAST; return true;
    case HTBOTTOMLEFT: *edge = GDK_WINDOW_EDGE_SOUTH_WEST; return true;
    case HTBOTTOMRIGHT: *edge = GDK_WINDOW_EDGE_SOUTH_EAST; return true;
    default: return false;
  }
}

// CSS cursor names, loaded through LoadCursor; non-edge answers give null, so the class cursor is
// used again.
const char* CursorNameFor(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return "ew-resize";
    case HTTOP:
    case HTBOTTOM: return "ns-resize";
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return "nwse-resize";
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return "nesw-resize";
    default: return nullptr;
  }
}

void OnMotion(HWND hwnd, NativeWindow& n, GdkEventMotion& e) {
  // The pending move is checked first, even over a disabled window. Once the pointer is 4 or more
  // pixels from the press in x or y, the capture and its seat grab end and the server drags the
  // window from the original press point.
  if (g_pending_move.hwnd && (e.state & GDK_BUTTON1_MASK)) {
    const double dx = e.x_root - g_pending_move.x_root, dy = e.y_root - g_pending_move.y_root;
    if (std::abs(dx) >= kDragDistance || std::abs(dy) >= kDragDistance) {
      std::shared_ptr<NativeWindow> top = NativeOf(g_pending_move.hwnd);
      PendingMove move = g_pending_move;
      g_pending_move = {};
      ReleaseCapture();
      if (top) gdk_window_begin_move_drag(top->gdk, 1, static_cast<gint>(move.x_root), static_cast<gint>(move.y_root), e.time);
      return;
    }
  }
  // A window with the capture gets moves even when disabled.
  if (!g_capture && !InputAllowed(hwnd)) return;
  n.pointer_inside = true;
  if (n.track_hover && (std::abs(e.x_root - n.hover_anchor.x) > kHoverDistance ||
                        std::abs(e.y_root - n.hover_anchor.y) > kHoverDistance)) {
    // Moving on restarts the wait for a rest.
    TRACKMOUSEEVENT t;
    t.dwFlags = TME_HOVER;
    t.hwndTrack = hwnd;
    t.dwHoverTime = n.hover_ms;
    TrackMouseEvent(&t);
  }
  // Resizable edges show their cursor.
  if (!n.child && !g_capture && !(e.state & GDK_BUTTON1_MASK)) {
    LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0,
                              MAKELPARAM(static_cast<int>(e.x_root), static_cast<int>(e.y_root)));
    const char* name = CursorNameFor(hit);
    gdk_window_set_cursor(n.gdk, name ? static_cast<GdkCursor*>(LoadCursor(nullptr, name)) : n.cursor);
  }
  POINT p;
  HWND target = MouseTarget(hwnd, e.x_root, e.y_root, &p);
  PostInput(target, WM_MOUSEMOVE, KeyStateOf(e.state), MAKELPARAM(p.x, p.y));
}

void OnButtonPress(HWND hwnd, NativeWindow& n, GdkEventButton& e) {
  // The existing comment covers this branch; only the active window is asked to come forward, and
  // only when it is a different top-level window.
  if (!g_capture && !InputAllowed(hwnd)) {
    // A click on a window blocked by a modal pop-up brings that pop-up forward.
    HWND top = RootOf(hwnd);
    if (g_active && g_active != top) RequestServerFocus(g_active);
    return;
  }
  // The press point is recorded before the hit test, so an SC_MOVE sent from this press's handler
  // finds it.
  g_last_press_root = POINT{static_cast<LONG>(e.x_root), static_cast<LONG>(e.y_root)};
  HWND top = RootOf(hwnd);
  // A click activates unless the window takes no input, has WS_EX_NOACTIVATE, or a capture is
  // active.
  if (!n.no_input && top != g_active && !(ExStyleOf(top) & WS_EX_NOACTIVATE) && !g_capture) Activate(top, true);
  // For button 1 on a top-level window, an edge answer starts a resize and a caption answer starts
  // a move on the server; neither posts a button message.
  if (e.button == 1 && !n.child && !g_capture) {
    LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(static_cast<int>(e.x_root), static_cast<int>(e.y_root)));
    GdkWindowEdge edge;
    if (EdgeOf(hit, &edge)) {
      gdk_window_begin_resize_drag(n.gdk, edge, 1, static_cast<gint>(e.x_root), static_cast<gint>(e.y_root), e.time);
      return;
    }
    if (hit == HTCAPTION) {
      gdk_window_begin_move_drag(n.gdk, 1, static_cast<gint>(e.x_root), static_cast<gint>(e.y_root), e.time);
      return;
    }
  }
  POINT p;
  HWND target = MouseTarget(hwnd, e.x_root, e.y_root, &p);
  WPARAM keys = KeyStateOf(e.state);
  UINT message = 0;
  switch (e.button) {
    case 1: message = WM_LBUTTONDOWN; keys |= MK_LBUTTON; break;
    case 2: message = WM_MBUTTONDOWN; keys |= MK_MBUTTON; break;
    case 3: message = WM_RBUTTONDOWN; keys |= MK_RBUTTON; break;
    // Buttons other than 1 to 3 are ignored; the wheel arrives as scroll events instead.
    default: return;
  }
  // A second press soon after and near the first is a double-click (when the class wants one).
  const Click& last = g_last_click;
  std::shared_ptr<NativeWindow> tn = NativeOf(target);
  // A double-click needs the same target and button, a previous press that was not itself a
  // double, at most 500 ms and at most 4 pixels each way. Presses at t=1000 on (10,10) and t=1300
  // on (12,13) make a double-click; a third at t=1450 is a plain press because was_double is set.
  const bool is_double = tn && tn->dblclks && last.hwnd == target && last.button == e.button && !last.was_double &&
                         e.time - last.time <= 500 && std::abs(e.x_root - last.x) <= kDragDistance &&
                         std::abs(e.y_root - last.y) <= kDragDistance;
  // Recorded for every class, but only classes with CS_DBLCLKS ever get the double message.
  g_last_click = Click{target, e.button, e.time, e.x_root, e.y_root, is_double};
  if (is_double) message += 2;  // WM_xBUTTONDBLCLK follows WM_xBUTTONDOWN by two
  PostInput(target, message, keys, MAKELPARAM(p.x, p.y));
}

void OnButtonRelease(HWND hwnd, GdkEventButton& e) {
  // Cleared before the input check, so a release over a disabled window still cancels the pending
  // move.
  if (e.button == 1) g_pending_move = {};
  if (!g_capture && !InputAllowed(hwnd)) return;
  POINT p;
  HWND target = MouseTarget(hwnd, e.x_root, e.y_root, &p);
  WPARAM keys = KeyStateOf(e.state);
  UINT message = 0;
  switch (e.button) {
    // The state still holds the released button, so its flag is removed.
    case 1: message = WM_LBUTTONUP; keys &= ~MK_LBUTTON; break;
    case 2: message = WM_MBUTTONUP; keys &= ~MK_MBUTTON; break;
    case 3: message = WM_RBUTTONUP; keys &= ~MK_RBUTTON; break;
    default: return;
  }
  PostInput(target, message, keys, MAKELPARAM(p.x, p.y));
}

void OnScroll(HWND hwnd, GdkEventScroll& e) {
  if (!g_capture && !InputAllowed(hwnd)) return;
  int delta = 0;
  // A wheel step is WHEEL_DELTA (120) up or down. Smooth scrolling scales instead: delta_y 0.5
  // gives -60. Sideways scrolling gives 0 and is dropped.
  if (e.direction == GDK_SCROLL_UP) delta = WHEEL_DELTA;
  if (e.direction == GDK_SCROLL_DOWN) delta = -WHEEL_DELTA;
  if (e.direction == GDK_SCROLL_SMOOTH) delta = static_cast<int>(std::lround(-e.delta_y * WHEEL_DELTA));
  if (delta == 0) return;
  POINT p;
  HWND target = MouseTarget(hwnd, e.x_root, e.y_root, &p);
  // Wheel messages carry screen coordinates.
  WPARAM wp = (KeyStateOf(e.state) & 0xFFFF) | (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16);
  PostInput(target, WM_MOUSEWHEEL, wp, MAKELPARAM(static_cast<int>(e.x_root), static_cast<int>(e.y_root)));
}

void OnCrossing(HWND hwnd, NativeWindow& n, GdkEventCrossing& e) {
  // Crossings caused by grabs are ignored, so SetCapture and menus do not produce false leaves.
  if (e.mode == GDK_CROSSING_GRAB || e.mode == GDK_CROSSING_GTK_GRAB || e.mode == GDK_CROSSING_GTK_UNGRAB) return;
  if (e.type == GDK_ENTER_NOTIFY) {
    n.pointer_inside = true;
    return;
  }
  n.pointer_inside = false;
  // A tracked leave also ends hover tracking and posts WM_MOUSELEAVE once.
  if (n.track_leave) {
    n.track_leave = false;
    n.track_hover = false;
    if (n.hover_timer) g_source_remove(n.hover_timer);
    n.hover_timer = 0;
    PostInput(hwnd, WM_MOUSELEAVE, 0, 0);
  }
}

void OnKey(HWND hwnd, GdkEventKey& e) {
  // Keys go to the focus window when it is in the same top-level window as the event, and
  // otherwise to the event's window.
  HWND target = g_focus && RootOf(g_focus) == RootOf(hwnd) ? g_focus : hwnd;
  if (!InputAllowed(target)) return;
  const bool down = e.type == GDK_KEY_PRESS;
  const uint32_t vk = VirtualKeyOf(e.keyval);
  // Bit 30: the key was already down (an autorepeat), as programs read it.
  const bool repeat = down && vk > 0 && vk < 256 && g_keys_down[vk];
  // Keys with no virtual key are not tracked.
  if (vk > 0 && vk < 256) g_keys_down[vk] = down;
  const bool alt = (e.state & GDK_MOD1_MASK) != 0;
  // Alt held turns every key message into its WM_SYS form.
  UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  // A repeat count of 1, the low byte of the hardware keycode as the scan code in bits 16 to 23,
  // and bits 30 and 31 set on release.
  LPARAM lp = 1 | (static_cast<LPARAM>(e.hardware_keycode & 0xFF) << 16);
  if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
  if (repeat) lp |= static_cast<LPARAM>(0x40000000u);
  if (down) {
    uint32_t ch = gdk_keyval_to_unicode(e.keyval);
    // Ctrl with a letter types the control character: Ctrl+A is 1 and Ctrl+C is 3.
    if ((e.state & GDK_CONTROL_MASK) && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
    if (ch) {
      g_typed.push_back(TypedKey{target, vk, lp, ch});
      if (g_typed.size() > 64) g_typed.pop_front();
    }
  }
  // The edit code gets the raw event before the message is posted.
  KeepKeyForEdit(target, reinterpret_cast<const GdkEvent*>(&e));
  PostInput(target, message, vk, lp);
}

void OnFocusChange(HWND hwnd, GdkEventFocus& e) {
  // A request counts for 1000 ms. If window A was requested at t=5000, a focus-in for B at 5300 is
  // ignored and one at 6100 is taken.
  const bool recent_request = g_requested_focus && NowMs() - g_request_ms < 1000;
  if (e.in) {
    if (recent_request && g_requested_focus != hwnd) return;  // older news than our request
    // A focus-in activates an enabled window without asking the server again.
    if (g_active != hwnd && IsWindowEnabled(hwnd)) Activate(hwnd, false);
  } else if (g_active == hwnd && !recent_request) {
    Activate(nullptr, false);
  }
}

void OnConfigure(HWND hwnd, NativeWindow& n, GdkEventConfigure& e) {
  // Only top-level windows follow the server's configure events; a child's geometry comes only
  // from the program.
  if (n.child) return;
  RECT r{e.x, e.y, e.x + e.width, e.y + e.height};
  // The server reports at least 1x1 for windows the program made empty.
  if (n.Width() == 0 && e.width == 1) r.right = r.left;
  if (n.Height() == 0 && e.height == 1) r.bottom = r.top;
  // The change is applied like a program's own, with invalidation, WM_MOVE and WM_SIZE.
  if (!EqualRect(&r, &n.rect)) ApplyGeometry(hwnd, n, r, true);
}

void OnWindowState(HWND hwnd, NativeWindow& n, GdkEventWindowState& e) {
  if (n.child) return;
  // Only the iconified state is followed; a maximise done by the window manager is not reflected
  // here.
  if (e.changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    n.iconic = (e.new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    SetStyleBits(hwnd, WS_MINIMIZE, n.iconic);
    SendSize(hwnd, n);
  }
}

void OnEvent(GdkEvent* event, gpointer) {
  HWND hwnd = HwndOfGdk(event->any.window);
  std::shared_ptr<NativeWindow> n = hwnd ? NativeOf(hwnd) : nullptr;
  // Keys from GTK widgets inside our windows are found by walking up the GDK parents to the
  // nearest window with a handle.
  if (!n && (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE)) {
    // Keys over a GTK widget inside one of our windows (an edit) go the suite's way: to the
    // focus window, which hands them to the widget.
    for (GdkWindow* w = event->any.window; w && !hwnd; w = gdk_window_get_parent(w)) hwnd = HwndOfGdk(w);
    n = hwnd ? NativeOf(hwnd) : nullptr;
    if (n) {
      OnKey(hwnd, event->key);
      return;
    }
  }
  if (!n) {
    // Events of windows that are not ours, such as GTK's dialogs, go to GTK.
    gtk_main_do_event(event);
    return;
  }
  switch (event->type) {
    case GDK_EXPOSE:
      // An expose only adds damage; painting happens later through WM_PAINT.
      AddDamage(*n, event->expose.region, true);
      break;
    case GDK_MOTION_NOTIFY:
      OnMotion(hwnd, *n, event->motion);
      break;
    case GDK_BUTTON_PRESS:
      OnButtonPress(hwnd, *n, event->button);
      break;
    case GDK_BUTTON_RELEASE:
      OnButtonRelease(hwnd, event->button);
      break;
    case GDK_SCROLL:
      OnScroll(hwnd, event->scroll);
      break;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      OnCrossing(hwnd, *n, event->crossing);
      break;
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      OnKey(hwnd, event->key);
      break;
    case GDK_FOCUS_CHANGE:
      OnFocusChange(hwnd, event->focus_change);
      break;
    case GDK_CONFIGURE:
      OnConfigure(hwnd, *n, event->configure);
      break;
    case GDK_WINDOW_STATE:
      OnWindowState(hwnd, *n, event->window_state);
      break;
    case GDK_DELETE:
      // The close button is posted as SC_CLOSE, so DefaultProc turns it into WM_CLOSE unless the
      // program handles it.
      PostInput(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case GDK_GRAB_BROKEN:
      // A grab broken by the server (not implicit) ends the capture without ungrabbing, because
      // the grab is already gone.
      if (g_capture && !event->grab_broken.implicit) {
        HWND old = g_capture;
        g_capture = nullptr;
        if (IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool CharacterFor(const MSG& keydown, MSG* character) {
  // Only WM_KEYDOWN and WM_SYSKEYDOWN make characters; a keydown without a matching entry gives
  // false.
  if (keydown.message != WM_KEYDOWN && keydown.message != WM_SYSKEYDOWN) return false;
  for (auto it = g_typed.begin(); it != g_typed.end(); ++it) {
    if (it->hwnd != keydown.hwnd || it->vk != keydown.wParam || it->lparam != keydown.lParam) continue;
    *character = keydown;
    character->message = keydown.message == WM_KEYDOWN ? WM_CHAR : WM_CHAR + 4;  // WM_SYSCHAR
    character->wParam = it->unicode;
    // The match and every older entry are erased.
    g_typed.erase(g_typed.begin(), it + 1);
    return true;
  }
  return false;
}

// ---- the loop --------------------------------------------------------------------------------

void PumpEvents() {
  GMainContext* context = g_main_context_default();
  // At most 1000 non-blocking iterations, so a steady flow of events cannot hold the loop here for
  // ever.
  for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
  }
}

// One blocking iteration, which ends on a readable queue descriptor, on the timeout, or on X
// events and other GLib sources; then everything ready is pumped.
void WaitForEvents(uint32_t timeout_ms, int queue_fd) {
  GMainContext* context = g_main_context_default();
  // Our queue's descriptor wakes the GLib wait like the server's socket does.
  GSource* queue_source = g_unix_fd_source_new(queue_fd, G_IO_IN);
  // The callbacks only end their sources; the wake-up is what matters.
  g_source_set_callback(queue_source, reinterpret_cast<GSourceFunc>(+[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }),
                        nullptr, nullptr);
  g_source_attach(queue_source, context);
  GSource* timeout_source = nullptr;
  // kInfinite adds no timeout source, so only events or the queue end the wait.
  if (timeout_ms != kInfinite) {
    timeout_source = g_timeout_source_new(timeout_ms);
    g_source_set_callback(timeout_source, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timeout_source, context);
  }
  g_main_context_iteration(context, TRUE);
  // Both sources are destroyed after the wait whichever of them fired, so none is left attached to
  // the context.
  g_source_destroy(queue_source);
  g_source_unref(queue_source);
  if (timeout_source) {
    g_source_destroy(timeout_source);
    g_source_unref(timeout_source);
  }
  PumpEvents();
}

}  // namespace ui_detail

// True only on the thread that runs the interface with a display; the first call may start the
// interface.
bool HasDisplay() { return ui_detail::EnsureUi(); }

}  // namespace platform
