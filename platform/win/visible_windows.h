// The seam between windows and messages (this library) and the visible windows on screen (the
// UI library, libsuite-platform-ui.so, with GTK). The UI library installs its functions when it
// is loaded; until then every window is one without a picture, exactly as when there is no
// display, so processes that show nothing never load GTK. Programs with windows link the UI
// library; the property frame loads it on first use, as it is all a library may show.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com/unknwn.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace platform {

using LCID = DWORD;

namespace visible_windows {

// What the UI library provides (see platform/ui/ui_internal.h for each call's contract).
struct Hooks {
  bool (*attach_native)(HWND hwnd, DWORD ex_style, DWORD style, int x, int y, int width, int height, HWND parent);
  void (*after_create)(HWND hwnd);
  void (*before_destroy)(HWND hwnd);
  void (*after_destroy)(HWND hwnd);
  bool (*default_proc)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  bool (*is_ui_thread)();
  void (*pump_events)();
  void (*wait_for_events)(uint32_t timeout_ms, int queue_fd);
  bool (*character_for)(const MSG& keydown, MSG* character);
  HWND (*active_window)();
  // The property frame and its page controls (platform/ui/propframe.h).
  HRESULT (*property_frame)(HWND owner, UINT x, UINT y, const char* caption, ULONG object_count, IUnknown** objects,
                            ULONG page_count, const CLSID* pages, LCID lcid);
  bool (*page_add_slider)(HWND page, int id, const char* label, int min, int max, int step, int value,
                          std::function<void(int)> on_change);
  bool (*page_add_check)(HWND page, int id, const char* label, bool value, std::function<void(int)> on_change);
  bool (*page_get_value)(HWND page, int id, int* value);
  bool (*page_set_value)(HWND page, int id, int value);
};

// Called once by the UI library as it loads; `hooks` lives as long as the process.
void Install(const Hooks* hooks);
// The installed hooks, or null.
const Hooks* Installed();
// The installed hooks, or those of a process without a display: windows get no picture, no
// thread runs an interface, nothing is active, and the property frame fails.
const Hooks& Current();
// The installed hooks, loading the UI library first when no one has; null when it cannot be
// loaded.
const Hooks* Load();

}  // namespace visible_windows
}  // namespace platform
