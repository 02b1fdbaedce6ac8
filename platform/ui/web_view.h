// A web page in a child window: the platform's web browser control, on WebKitGTK. The engine
// lives in a module of its own (libsuite-webview.so beside the platform library), loaded on
// the first web view, so programs without one never load it.
//
// Every navigation (the first load, links, scripts, form posts, frames) is put to
// `before_navigate` first with its target URL; when it answers false the navigation does not
// happen. Downloads are cancelled (`download_cancelled` hears of each), pages show no context
// menu and no scroll bars, and windows a page tries to open are not opened.
//
// User-interface thread only. No web view exists without a display: CreateWebView returns
// nullptr then (and when the module cannot be loaded), with the reason in the last error.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/win/window.h"

namespace platform {

class IWebView {
 public:
  struct Handlers {
    std::function<bool(const std::string& url)> before_navigate;  // false: the navigation is dropped
    std::function<void(const std::string& url)> navigate_complete;
    std::function<void(const std::string& url)> download_cancelled;
  };
  virtual ~IWebView() = default;
  // Starts loading the URL (put to before_navigate like every navigation).
  virtual bool Navigate(const std::string& url) = 0;
  // Moves the view inside its parent's client area.
  virtual void SetRect(const RECT& rect) = 0;
  // Where the page is on the screen.
  virtual RECT ScreenRect() const = 0;
  // The URL of the page shown: the last navigation that was committed (empty before).
  virtual std::string Url() const = 0;
  // Takes the view off the screen and puts it back (its page stays loaded).
  virtual void SetShown(bool shown) = 0;
  virtual bool IsShown() const = 0;
};

std::unique_ptr<IWebView> CreateWebView(HWND parent, const RECT& rect, IWebView::Handlers handlers);

// The X window id of a visible window, made a window of its own on the server so that another
// toolkit's widget can be embedded in it; 0 for windows without a picture.
unsigned long XWindowOf(HWND hwnd);

// The module's entry point (what CreateWebView calls).
using CreateWebViewProc = IWebView* (*)(HWND parent, const RECT& rect, IWebView::Handlers* handlers);
inline constexpr const char* kWebViewModule = "libsuite-webview.so";
inline constexpr const char* kWebViewEntry = "SuiteCreateWebView";

}  // namespace platform
