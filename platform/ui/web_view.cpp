#include "platform/ui/native_window.h"
#include "platform/ui/web_view.h"

#include <gdk/gdkx.h>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/ui/ui.h"

namespace platform {

unsigned long XWindowOf(HWND hwnd) {
  std::shared_ptr<ui_detail::NativeWindow> n = ui_detail::NativeOf(hwnd);
  if (!n || !n->gdk) return 0;
  // Child windows are drawn into their parent's X window until they are asked to be native.
  if (!gdk_window_ensure_native(n->gdk)) return 0;
  const unsigned long xid = static_cast<unsigned long>(gdk_x11_window_get_xid(n->gdk));
  // Other connections to the server must find the window: it exists once the server has it.
  gdk_display_sync(gdk_window_get_display(n->gdk));
  return xid;
}

std::unique_ptr<IWebView> CreateWebView(HWND parent, const RECT& rect, IWebView::Handlers handlers) {
  if (!HasDisplay()) {
    SetLastError(kErrorInvalidParameter, "no display: web views need one");
    return nullptr;
  }
  // The engine registers GLib types and cannot be unloaded again: loaded once, kept.
  static CreateWebViewProc create = []() -> CreateWebViewProc {
    if (!PinLibrary(kWebViewModule)) return nullptr;
    ModuleHandle module = GetModuleHandle(kWebViewModule);
    return module ? reinterpret_cast<CreateWebViewProc>(GetProcAddress(module, kWebViewEntry)) : nullptr;
  }();
  if (!create) {
    SetLastError(kErrorModNotFound, "the web view module could not be loaded");
    return nullptr;
  }
  return std::unique_ptr<IWebView>(create(parent, rect, &handlers));
}

}  // namespace platform
