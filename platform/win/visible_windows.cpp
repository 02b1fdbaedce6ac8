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

const Hooks kNoDisplay = {
    [](HWND, DWORD, DWORD, int, int, int, int, HWND) { return true; },
    [](HWND) {},
    [](HWND) {},
    [](HWND) {},
    [](HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; },
    [] { return false; },
    [] {},
    [](uint32_t, int) {},
    [](const MSG&, MSG*) { return false; },
    []() -> HWND { return nullptr; },
    [](HWND, UINT, UINT, const char*, ULONG, IUnknown**, ULONG, const CLSID*, LCID) -> HRESULT { return E_FAIL; },
    [](HWND, int, const char*, int, int, int, int, std::function<void(int)>) { return false; },
    [](HWND, int, const char*, bool, std::function<void(int)>) { return false; },
    [](HWND, int, int*) { return false; },
    [](HWND, int, int) { return false; },
};

}  // namespace

void Install(const Hooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

const Hooks* Installed() { return g_hooks.load(std::memory_order_acquire); }

const Hooks& Current() {
  const Hooks* hooks = Installed();
  return hooks ? *hooks : kNoDisplay;
}

const Hooks* Load() {
  if (const Hooks* hooks = Installed()) return hooks;
  // Loading runs the library's installer; GTK cannot be unloaded again, so it stays.
  if (!PinLibrary(kUiLibrary)) return nullptr;
  return Installed();
}

}  // namespace visible_windows

// No window is active while none is shown.
HWND GetActiveWindow() { return visible_windows::Current().active_window(); }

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
  return visible_windows::Current().page_add_slider(page, id, label, min, max, step, value, std::move(on_change));
}

bool PropertyPageAddCheck(HWND page, int id, const char* label, bool value, PropertyControlChanged on_change) {
  return visible_windows::Current().page_add_check(page, id, label, value, std::move(on_change));
}

bool PropertyPageGetValue(HWND page, int id, int* value) {
  return visible_windows::Current().page_get_value(page, id, value);
}

bool PropertyPageSetValue(HWND page, int id, int value) {
  return visible_windows::Current().page_set_value(page, id, value);
}

}  // namespace platform
