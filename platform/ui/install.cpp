// Hands this library's visible windows to the window area of the base library as soon as the
// library is loaded, whether a program links it or the property frame loads it on demand.
#include "platform/ui/propframe.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/visible_windows.h"

namespace platform {
// native_window.cpp
HWND ActiveWindowOfUiThread();
}  // namespace platform

namespace platform::ui_detail {

// propframe.cpp
HRESULT ShowPropertyFrame(HWND owner, UINT x, UINT y, const char* caption, ULONG object_count, IUnknown** objects,
                          ULONG page_count, const CLSID* pages, LCID lcid);
bool PageAddSlider(HWND page, int id, const char* label, int min, int max, int step, int value,
                   PropertyControlChanged on_change);
bool PageAddCheck(HWND page, int id, const char* label, bool value, PropertyControlChanged on_change);
bool PageGetValue(HWND page, int id, int* value);
bool PageSetValue(HWND page, int id, int value);

namespace {

const visible_windows::Hooks kHooks = {
    AttachNative,  AfterCreate,       BeforeDestroy, AfterDestroy, DefaultProc,  IsUiThread,   PumpEvents,
    WaitForEvents, CharacterFor,      ActiveWindowOfUiThread, ShowPropertyFrame, PageAddSlider, PageAddCheck, PageGetValue, PageSetValue,
};

[[maybe_unused]] const bool g_installed = [] {
  visible_windows::Install(&kHooks);
  return true;
}();

}  // namespace

}  // namespace platform::ui_detail
