#include "platform/win/visible_windows.h"

#include <atomic>

#include "platform/base/module.h"
#include "platform/ui/propframe.h"

namespace platform {
namespace visible_windows {

namespace {

// Found next to this library through its RUNPATH ($ORIGIN).
constexpr const char* kUiLibrary = "libsuite-platform-ui.so";

std::atomic<const Hooks*> g_hooks{nullptr};

}  // namespace

void Install(const Hooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

const Hooks* Installed() { return g_hooks.load(std::memory_order_acquire); }

const Hooks* Load() {
  if (const Hooks* hooks = Installed()) return hooks;
  // Loading runs the library's installer; GTK cannot be unloaded again, so it stays.
  if (!PinLibrary(kUiLibrary)) return nullptr;
  return Installed();
}

bool AttachNative(HWND hwnd, DWORD ex_style, DWORD style, int x, int y, int width, int height, HWND parent) {
  const Hooks* h = Installed();
  return h ? h->attach_native(hwnd, ex_style, style, x, y, width, height, parent) : true;
}

void AfterCreate(HWND hwnd) {
  if (const Hooks* h = Installed()) h->after_create(hwnd);
}

void BeforeDestroy(HWND hwnd) {
  if (const Hooks* h = Installed()) h->before_destroy(hwnd);
}

void AfterDestroy(HWND hwnd) {
  if (const Hooks* h = Installed()) h->after_destroy(hwnd);
}

bool DefaultProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  const Hooks* h = Installed();
  return h && h->default_proc(hwnd, message, wparam, lparam, result);
}

bool IsUiThread() {
  const Hooks* h = Installed();
  return h && h->is_ui_thread();
}

void PumpEvents() {
  if (const Hooks* h = Installed()) h->pump_events();
}

void WaitForEvents(uint32_t timeout_ms, int queue_fd) {
  if (const Hooks* h = Installed()) h->wait_for_events(timeout_ms, queue_fd);
}

bool CharacterFor(const MSG& keydown, MSG* character) {
  const Hooks* h = Installed();
  return h && h->character_for(keydown, character);
}

}  // namespace visible_windows

// No window is active while none is shown.
HWND GetActiveWindow() {
  const visible_windows::Hooks* h = visible_windows::Installed();
  return h ? h->active_window() : nullptr;
}

// The property frame is what an engine library may show (a device's settings): it loads the
// UI library on demand rather than having every engine process link it.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, const char* caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, const CLSID* pages, LCID lcid, DWORD, void*) {
  if (object_count == 0 || !objects || page_count == 0 || !pages) return E_INVALIDARG;
  const visible_windows::Hooks* h = visible_windows::Load();
  if (!h) return E_FAIL;
  return h->property_frame(owner, x, y, caption, object_count, objects, page_count, pages, lcid);
}

// Pages are only ever activated by a frame, so the hooks are there when these are called.
bool PropertyPageAddSlider(HWND page, int id, const char* label, int min, int max, int step, int value,
                           PropertyControlChanged on_change) {
  const visible_windows::Hooks* h = visible_windows::Installed();
  return h && h->page_add_slider(page, id, label, min, max, step, value, std::move(on_change));
}

bool PropertyPageAddCheck(HWND page, int id, const char* label, bool value, PropertyControlChanged on_change) {
  const visible_windows::Hooks* h = visible_windows::Installed();
  return h && h->page_add_check(page, id, label, value, std::move(on_change));
}

bool PropertyPageGetValue(HWND page, int id, int* value) {
  const visible_windows::Hooks* h = visible_windows::Installed();
  return h && h->page_get_value(page, id, value);
}

bool PropertyPageSetValue(HWND page, int id, int value) {
  const visible_windows::Hooks* h = visible_windows::Installed();
  return h && h->page_set_value(page, id, value);
}

}  // namespace platform
