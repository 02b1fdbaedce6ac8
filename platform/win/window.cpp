/*
 * Keeps every window of the process in one slot table guarded by GetState().lock, and builds class
 * registration, window creation, destruction and queries on top of it. Each handle encodes a slot
 * index and a generation. Functions ending in Locked expect the caller to hold that lock. The
 * public calls take the lock, copy what they need and release it before calling a window procedure
 * or a visible_windows hook, so procedures can call back into these functions. Creation fills the
 * entry, attaches the native window, then sends WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE;
 * destruction marks and unpublishes the window, sends WM_DESTROY, destroys its children, sends
 * WM_NCDESTROY and frees the slot.
 */
#include "platform/win/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/win/message.h"
#include "platform/win/win_internal.h"
#include "platform/ui/ui.h"  // message numbers and styles of visible windows
#include "platform/win/visible_windows.h"

namespace platform {
namespace win_detail {

// A freed slot waits behind this many others before it is used again, so a stale handle keeps
// failing instead of quietly naming a new window.
constexpr size_t kMinFreeSlotsBeforeReuse = 1024;
// Upper bound on the table; once the table has grown past it, new windows only reuse freed slots,
// because an index must fit in the low 16 bits of a handle.
constexpr size_t kMaxSlots = 0xFFFF;

// The pointer's initialization runs once even when threads race on the first call, as for any C++
// function-local static.
State& GetState() {
  static State* state = new State;  // never destroyed, see win_internal.h
  return *state;
}

// Generation in the high 16 bits, index in the low 16: index 5 with generation 3 gives 0x30005.
// The allocator never hands out generation 0, so a live handle is never null.
HWND MakeHandle(uint16_t index, uint16_t generation) {
  return reinterpret_cast<HWND>((static_cast<uintptr_t>(generation) << 16) | index);
}

// Accepts a handle only if it names a used slot whose generation still matches, so the handle of a
// freed or reused slot yields nullptr. Zero, values above 32 bits and index 0 are rejected before
// the table is touched.
WindowEntry* LookupLocked(HWND hwnd) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  if (v == 0 || v > 0xFFFFFFFFu) return nullptr;
  uint16_t index = static_cast<uint16_t>(v & 0xFFFF);
  uint16_t generation = static_cast<uint16_t>(v >> 16);
  State& s = GetState();
  if (index == 0 || index >= s.windows.size()) return nullptr;
  WindowEntry& w = s.windows[index];
  if (!w.used || w.generation != generation) return nullptr;
  return &w;
}

// Appends a fresh slot while fewer than kMinFreeSlotsBeforeReuse slots are free and the table is
// within kMaxSlots. Otherwise it takes the oldest freed slot from the front of the queue, so reuse
// is first-in first-out. It returns nullptr only when the table is full and nothing is free.
HWND AllocateLocked(WindowEntry** entry) {
  State& s = GetState();
  uint16_t index = 0;
  if (s.free_slots.size() >= kMinFreeSlotsBeforeReuse || s.windows.size() > kMaxSlots) {
    if (s.free_slots.empty()) return nullptr;
    index = s.free_slots.front();
    s.free_slots.pop_front();
  } else {
    index = static_cast<uint16_t>(s.windows.size());
    s.windows.emplace_back();
  }
  WindowEntry& w = s.windows[index];
  // Wraps from 0xFFFF to 0, which is skipped: a slot at generation 0xFFFF moves to 1, so every
  // handle stays nonzero and the old handle stops matching.
  uint16_t generation = static_cast<uint16_t>(w.generation + 1);
  if (generation == 0) generation = 1;
  // The whole entry is reset, so nothing of the slot's previous window survives except the
  // generation carried over here.
  w = WindowEntry{};
  w.generation = generation;
  w.used = true;
  *entry = &w;
  return MakeHandle(index, generation);
}

// Resets the entry but keeps its generation, and queues the index at the back of free_slots. The
// windows_needing_paint count is lowered first when this window was counted, so the count does not
// keep a freed window.
void FreeLocked(HWND hwnd) {
  WindowEntry* w = LookupLocked(hwnd);
  if (!w) return;
  uint16_t generation = w->generation;
  if (w->needs_paint) GetState().windows_needing_paint--;
  *w = WindowEntry{};
  w->generation = generation;  // the next allocation of the slot moves it on
  GetState().free_slots.push_back(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hwnd) & 0xFFFF));
}

// Formats into a fixed 1024-byte buffer, so longer messages are cut to 1023 characters, then
// writes one prefixed line to stderr.
void Log(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  fprintf(stderr, "[platform/win] %s\n", line);
}

// Uses the realtime clock, which can be set back; CreateWindowEx keeps creation times increasing
// by itself.
uint64_t WallClockNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

namespace {

void Fail(uint32_t code, const char* text) { SetLastError(code, text); }

// Linear search that returns the first match without case.
std::shared_ptr<WindowClass> FindClassLocked(std::string_view name) {
  for (auto& c : GetState().classes)
    if (EqualsNoCase(c->name, name)) return c;
  return nullptr;
}

// Copies at most size-1 bytes and always terminates; a cut that would end inside a UTF-8 sequence
// backs up to the start of that character. Example: "ab" followed by the two-byte é (C3 A9) with
// size 4 gives n = 3, where A9 is a continuation byte, so n becomes 2. "ab" is written and 2
// returned. A null buffer or a size of 0 or less writes nothing and returns 0.
int CopyOut(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string_view cut = text;
  if (cut.size() >= static_cast<size_t>(size)) {
    size_t n = static_cast<size_t>(size) - 1;
    while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;  // UTF-8 boundary
    cut = cut.substr(0, n);
  }
  memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

// Reads the procedure under the lock but calls it after releasing the lock. The procedure may call
// back into functions that take the same non-recursive mutex, or replace itself through
// SetWindowLongPtr. A stale handle makes the call return 0 without calling anything.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    if (WindowEntry* w = LookupLocked(hwnd)) proc = w->proc;
  }
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

// Frees the slot of a window whose creation failed before it was complete.
void DiscardNewWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  if (WindowEntry* w = LookupLocked(hwnd)) {
    ForgetWindowLocked(*w, hwnd);
    // Undoes the count CreateWindowEx added, so UnregisterClass is not refused because of a window
    // that was never completed.
    w->cls->window_count--;
    FreeLocked(hwnd);
  }
}

// A null name matches any window; a given name compares without case.
bool Matches(const WindowEntry& w, const char* class_name, const char* window_name) {
  if (class_name && !EqualsNoCase(w.class_name, class_name)) return false;
  if (window_name && !EqualsNoCase(w.window_name, window_name)) return false;
  return true;
}

}  // namespace
}  // namespace win_detail

using namespace win_detail;

// Copies the whole WNDCLASS, then points lpszClassName at the class's own string, so the caller's
// string need not outlive the call; the menu name is not kept. Atoms come from next_atom in
// increasing order and are not reused after UnregisterClass. Once next_atom is 0, no class can be
// registered, since 0 is the failure return.
ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(kErrorInvalidParameter, "RegisterClass: class name and window procedure are required");
    return 0;
  }
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  // The duplicate check ignores case: "Foo" and "FOO" are the same class.
  if (FindClassLocked(wc->lpszClassName)) {
    SetLastError(kErrorClassAlreadyExists, Format("class already exists: %s", wc->lpszClassName));
    return 0;
  }
  if (s.next_atom == 0) {
    SetLastError(kErrorNotEnoughQuota, "RegisterClass: no class atoms left");
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->atom = s.next_atom++;
  c->name = wc->lpszClassName;
  c->wc = *wc;
  c->wc.lpszClassName = c->name.c_str();
  c->wc.lpszMenuName = nullptr;
  s.classes.push_back(c);
  return c->atom;
}

BOOL GetClassInfo(HINSTANCE, const char* class_name, WNDCLASS* wc) {
  if (!class_name || !wc) {
    SetLastError(kErrorInvalidParameter, "GetClassInfo: no class name");
    return FALSE;
  }
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  auto c = FindClassLocked(class_name);
  if (!c) {
    SetLastError(kErrorClassDoesNotExist, Format("no such class: %s", class_name));
    return FALSE;
  }
  *wc = c->wc;
  // The copied pointer refers to the class's internal string, so it is cleared rather than handed
  // out.
  wc->lpszClassName = nullptr;  // the caller names its own copy
  return TRUE;
}

BOOL UnregisterClass(const char* class_name, HINSTANCE) {
  if (!class_name) {
    SetLastError(kErrorInvalidParameter, "UnregisterClass: no class name");
    return FALSE;
  }
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  // Relies on window_count, which CreateWindowEx raises and DestroyWindow and DiscardNewWindow
  // lower.
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
    if (!EqualsNoCase((*it)->name, class_name)) continue;
    if ((*it)->window_count > 0) {
      SetLastError(kErrorClassHasWindows, Format("class still has windows: %s", class_name));
      return FALSE;
    }
    s.classes.erase(it);
    return TRUE;
  }
  SetLastError(kErrorClassDoesNotExist, Format("no such class: %s", class_name));
  return FALSE;
}

// The entry is complete before any message is sent, so the procedure sees a valid handle from
// WM_NCCREATE on. A failure after the slot is allocated releases it again: through
// DiscardNewWindow before WM_CREATE, and through DestroyWindow after it.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
  if (!class_name) {
    SetLastError(kErrorCannotFindWndClass, "CreateWindowEx: no class name");
    return nullptr;
  }
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  State& s = GetState();
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    std::shared_ptr<WindowClass> cls = FindClassLocked(class_name);
    if (!cls) {
      SetLastError(kErrorCannotFindWndClass, Format("CreateWindowEx: unknown class %s", class_name));
      return nullptr;
    }
    // HWND_MESSAGE is not a table handle, so it skips the lookup. Any other parent must be a local
    // window, which excludes handles found in other processes.
    if (parent && parent != HWND_MESSAGE) {
      WindowEntry* p = LookupLocked(parent);
      if (!p || p->kind != WindowKind::Local) {
        SetLastError(kErrorInvalidWindowHandle, "CreateWindowEx: parent is not a window of this process");
        return nullptr;
      }
    }
    WindowEntry* w = nullptr;
    hwnd = AllocateLocked(&w);
    if (!hwnd) {
      SetLastError(kErrorNotEnoughQuota, "CreateWindowEx: window table full");
      return nullptr;
    }
    w->kind = WindowKind::Local;
    w->class_name = cls->name;
    w->window_name = window_name ? window_name : "";
    w->pid = GetCurrentProcessId();
    w->tid = GetCurrentThreadId();
    // Strictly increasing within the process, so "created before" is never a tie here.
    w->created_ns = std::max(WallClockNs(), s.last_created_ns + 1);
    // Example: if the clock reads 500 for two creations in a row, the first window gets 500 and
    // the second 501.
    s.last_created_ns = w->created_ns;
    w->cls = cls;
    w->style = style;
    w->ex_style = ex_style;
    w->parent = parent;
    // The procedure is copied from the class at creation, so a later SetWindowLongPtr changes only
    // this window.
    w->proc = cls->wc.lpfnWndProc;
    // The menu argument is stored as the window's id, as read through GWLP_ID.
    w->id = reinterpret_cast<LONG_PTR>(menu);
    w->instance = instance;
    w->queue = queue;
    cls->window_count++;
  }

  // Message-only windows get no native window. When attaching fails, the entry and the class count
  // are rolled back before any message has been sent.
  if (parent != HWND_MESSAGE &&
      !visible_windows::Current().attach_native(hwnd, ex_style, style, x, y, width, height, parent)) {
    DiscardNewWindow(hwnd);
    SetLastError(kErrorInvalidWindowHandle, "CreateWindowEx: the X window could not be created");
    return nullptr;
  }

  // Lives on this stack frame and is passed by address in lParam, so it is valid only during the
  // WM_NCCREATE and WM_CREATE calls.
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  if (!CallProc(hwnd, WM_NCCREATE, 0, lp)) {
    // Refused before it existed: no WM_DESTROY, only the final clean-up.
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    DiscardNewWindow(hwnd);
    SetLastError(kErrorInvalidWindowHandle, "CreateWindowEx: WM_NCCREATE refused the window");
    return nullptr;
  }
  if (parent != HWND_MESSAGE) {
    RECT client{0, 0, width, height};
    // The rectangle starts as the full requested size, and the procedure may change it in place.
    CallProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  }
  // Only -1 refuses; any other return, 0 included, lets creation go on. DestroyWindow then sends
  // WM_DESTROY and WM_NCDESTROY and frees the slot.
  if (CallProc(hwnd, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(hwnd);
    SetLastError(kErrorInvalidWindowHandle, "CreateWindowEx: WM_CREATE refused the window");
    return nullptr;
  }
  if (!IsWindow(hwnd)) {  // the procedure destroyed it during creation
    SetLastError(kErrorInvalidWindowHandle, "CreateWindowEx: destroyed during creation");
    return nullptr;
  }
  // A window becomes findable only once fully created: message-only windows are published for
  // other processes, and others are handed to visible_windows.
  if (parent == HWND_MESSAGE)
    PublishWindow(hwnd);
  else
    visible_windows::Current().after_create(hwnd);
  return hwnd;
}

// Only the owner thread may destroy a local window. The destroying flag makes a nested call from
// WM_DESTROY return TRUE at once, and it hides the window from FindWindowEx during teardown.
BOOL DestroyWindow(HWND hwnd) {
  State& s = GetState();
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowEntry* w = LookupLocked(hwnd);
    if (!w) {
      SetLastError(kErrorInvalidWindowHandle, "DestroyWindow: not a window");
      return FALSE;
    }
    if (w->kind != WindowKind::Local || w->tid != GetCurrentThreadId()) {
      SetLastError(kErrorAccessDenied, "DestroyWindow: the window belongs to another thread");
      return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    // Other processes must stop finding it before it goes away.
    UnpublishLocked(*w);
    // Children are collected by handle under the lock and destroyed later without it, because each
    // DestroyWindow call takes the lock itself. A child that is already gone by then fails lookup,
    // and that call just returns FALSE.
    for (size_t i = 1; i < s.windows.size(); ++i) {
      const WindowEntry& c = s.windows[i];
      if (c.used && c.kind == WindowKind::Local && c.parent == hwnd)
        children.push_back(MakeHandle(static_cast<uint16_t>(i), c.generation));
    }
  }
  // The native teardown hook runs first, then WM_DESTROY, then the children, then WM_NCDESTROY, so
  // every child is gone before its parent receives WM_NCDESTROY.
  visible_windows::Current().before_destroy(hwnd);
  CallProc(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : children) DestroyWindow(child);
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  visible_windows::Current().after_destroy(hwnd);
  std::lock_guard<std::mutex> lock(s.lock);
  // The lock was released in between, so the entry is found again by handle instead of through the
  // earlier pointer.
  if (WindowEntry* w = LookupLocked(hwnd)) {
    ForgetWindowLocked(*w, hwnd);
    w->cls->window_count--;
    FreeLocked(hwnd);
  }
  return TRUE;
}

// WM_NCCREATE returns TRUE so that a procedure forwarding here lets creation proceed. WM_CLOSE
// destroys the window. Anything else goes to visible_windows, and the result is 0 when that layer
// does not handle the message.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default: {
      LRESULT result = 0;
      if (visible_windows::Current().default_proc(hwnd, message, wparam, lparam, &result)) return result;
      return 0;
    }
  }
}

// A local window is live while its slot matches. A window of another process is checked with
// RemoteAlive on a copy of the entry, so the lock is not held during that check.
BOOL IsWindow(HWND hwnd) {
  WindowEntry copy;
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    WindowEntry* w = LookupLocked(hwnd);
    if (!w) return FALSE;
    if (w->kind == WindowKind::Local) return TRUE;
    copy = *w;
  }
  return RemoteAlive(copy) ? TRUE : FALSE;
}

// Only local windows have these values. A failed call and a stored 0 both return 0.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w || w->kind != WindowKind::Local) {
    Fail(kErrorInvalidWindowHandle, "GetWindowLongPtr: not a window of this process");
    return 0;
  }
  switch (index) {
    case GWLP_USERDATA: return w->user_data;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      Fail(kErrorInvalidIndex, "GetWindowLongPtr: unknown index");
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w || w->kind != WindowKind::Local) {
    Fail(kErrorInvalidWindowHandle, "SetWindowLongPtr: not a window of this process");
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_USERDATA: old = w->user_data; w->user_data = value; break;
    case GWLP_WNDPROC:
      // A null procedure is refused and the old one stays in place.
      if (!value) {
        Fail(kErrorInvalidParameter, "SetWindowLongPtr: null window procedure");
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID: old = w->id; w->id = value; break;
    // Style values are truncated to DWORD when stored.
    case GWL_STYLE: old = static_cast<LONG_PTR>(w->style); w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->ex_style); w->ex_style = static_cast<DWORD>(value); break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    default:
      Fail(kErrorInvalidIndex, "SetWindowLongPtr: unknown index");
      return 0;
  }
  // Clearing the last error on success lets a caller tell a previous value of 0 from a failure.
  SetLastError(0);
  return old;
}

// Works for any table entry, windows of other processes included, and reports the ids recorded in
// the entry. On failure *process_id is also set to 0.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w) {
    Fail(kErrorInvalidWindowHandle, "GetWindowThreadProcessId: not a window");
    if (process_id) *process_id = 0;
    return 0;
  }
  if (process_id) *process_id = w->pid;
  return w->tid;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w) {
    Fail(kErrorInvalidWindowHandle, "GetParent: not a window");
    return nullptr;
  }
  // Message-only windows report no parent, the same as top-level ones.
  return w->parent == HWND_MESSAGE ? nullptr : w->parent;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w) {
    Fail(kErrorInvalidWindowHandle, "GetClassName: not a window");
    return 0;
  }
  return CopyOut(w->class_name, buffer, size);
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w) {
    Fail(kErrorInvalidWindowHandle, "GetWindowText: not a window");
    return 0;
  }
  return CopyOut(w->window_name, buffer, size);
}

// Keeps the newest match created strictly before before_ns. Example: with matching windows created
// at 10, 20 and 30, no child_after gives 30; child_after at 30 gives 20, then 10, then nullptr.
// Creation times are unique within the process, so no local window is skipped or returned twice.
HWND FindWindowEx(HWND parent, HWND child_after, const char* class_name, const char* window_name) {
  const bool message_only = parent == HWND_MESSAGE;
  HWND best = nullptr;
  uint64_t best_ns = 0;
  // Windows are searched newest first; child_after continues with those created before it.
  uint64_t before_ns = UINT64_MAX;
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    State& s = GetState();
    // A parent of nullptr or HWND_MESSAGE is not looked up. nullptr matches entries whose parent
    // is nullptr, that is, top-level windows.
    if (parent && !message_only && !LookupLocked(parent)) {
      Fail(kErrorInvalidWindowHandle, "FindWindowEx: parent is not a window");
      return nullptr;
    }
    if (child_after) {
      WindowEntry* after = LookupLocked(child_after);
      if (!after) {
        Fail(kErrorInvalidWindowHandle, "FindWindowEx: child_after is not a window");
        return nullptr;
      }
      before_ns = after->created_ns;
    }
    for (size_t i = 1; i < s.windows.size(); ++i) {
      const WindowEntry& w = s.windows[i];
      // Windows of other processes and windows being destroyed are never returned from the local
      // table.
      if (!w.used || w.kind != WindowKind::Local || w.destroying || w.parent != parent) continue;
      if (w.created_ns >= before_ns || !Matches(w, class_name, window_name)) continue;
      if (!best || w.created_ns > best_ns) {
        best = MakeHandle(static_cast<uint16_t>(i), w.generation);
        best_ns = w.created_ns;
      }
    }
  }
  // For message-only searches, the local best and its creation time go to FindPublishedWindow
  // together with before_ns, and its result replaces best.
  if (message_only) best = FindPublishedWindow(class_name, window_name, before_ns, best, best_ns);
  if (!best) Fail(kErrorFileNotFound, "FindWindowEx: no window matches");
  return best;
}

}  // namespace platform
