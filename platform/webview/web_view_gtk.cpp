// The web view on WebKitGTK: a WebKitWebView in a GtkPlug embedded (the X embedding protocol)
// in an X window of our own inside the owner window. The plug needs a parent GDK does not
// manage (a plug cannot sit inside one of GDK's own windows), on GDK's own connection (where
// the engine makes its cursors); the mapping and sizing an embedder does are done here.
#include "platform/ui/web_view.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include "platform/ui/ui.h"

namespace platform {
namespace {

// Pages keep their scrolling but show no scroll bars.
constexpr const char* kNoScrollBars = "::-webkit-scrollbar { display: none !important; }";

::Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

class GtkWebView final : public IWebView {
 public:
  GtkWebView(HWND parent, IWebView::Handlers handlers) : m_hParent(parent), m_handlers(std::move(handlers)) {}
  ~GtkWebView() override {
    if (m_pContext) g_signal_handlers_disconnect_by_data(m_pContext, this);
    // The owner window may be gone already, and our X window with it: errors for windows the
    // server no longer has are expected here.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    if (m_pPage) gtk_widget_destroy(m_pPage);  // destroys the view with it
    if (m_host) XDestroyWindow(XDisplay(), m_host);
    gdk_display_sync(display);
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  bool Build(const RECT& rect) {
    const unsigned long parent = XWindowOf(m_hParent);
    if (!parent) return false;
    const int w = std::max<int>(1, rect.right - rect.left), h = std::max<int>(1, rect.bottom - rect.top);
    m_host = XCreateSimpleWindow(XDisplay(), parent, rect.left, rect.top, w, h, 0, 0, 0);
    if (!m_host) return false;
    XMapWindow(XDisplay(), m_host);
    XSync(XDisplay(), False);
    m_pPage = gtk_plug_new(m_host);
    WebKitSettings* settings = webkit_settings_new();
    // Software drawing: the same pictures on every X server, the virtual ones of tests included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    m_pView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
    g_object_unref(settings);
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(m_pView), sheet);
    webkit_user_style_sheet_unref(sheet);
    g_signal_connect(m_pView, "decide-policy", G_CALLBACK(&GtkWebView::OnDecidePolicy), this);
    g_signal_connect(m_pView, "context-menu", G_CALLBACK(&GtkWebView::OnContextMenu), this);
    g_signal_connect(m_pView, "load-changed", G_CALLBACK(&GtkWebView::OnLoadChanged), this);
    m_pContext = webkit_web_view_get_context(m_pView);
    g_signal_connect(m_pContext, "download-started", G_CALLBACK(&GtkWebView::OnDownloadStarted), this);
    gtk_container_add(GTK_CONTAINER(m_pPage), GTK_WIDGET(m_pView));
    gtk_widget_show_all(m_pPage);
    SetRect(rect);
    return true;
  }

  bool Navigate(const std::string& url) override {
    if (!m_pView || url.empty()) return false;
    webkit_web_view_load_uri(m_pView, url.c_str());
    return true;
  }

  void SetRect(const RECT& rect) override {
    const int w = std::max<int>(1, rect.right - rect.left), h = std::max<int>(1, rect.bottom - rect.top);
    XMoveResizeWindow(XDisplay(), m_host, rect.left, rect.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (GdkWindow* page = m_pPage ? gtk_widget_get_window(m_pPage) : nullptr) {
      gdk_window_move_resize(page, 0, 0, w, h);
      gdk_window_show(page);  // the embedder maps the plug
    }
    XFlush(XDisplay());
  }

  RECT ScreenRect() const override {
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!m_host || !XGetGeometry(XDisplay(), m_host, &root, &x, &y, &w, &h, &border, &depth)) return RECT{0, 0, 0, 0};
    XTranslateCoordinates(XDisplay(), m_host, root, 0, 0, &x, &y, &child);
    return RECT{x, y, x + static_cast<int>(w), y + static_cast<int>(h)};
  }

  std::string Url() const override { return m_strShown; }

  void SetShown(bool shown) override {
    if (!m_host || shown == m_bShown) return;
    m_bShown = shown;
    if (shown) XMapWindow(XDisplay(), m_host);
    else XUnmapWindow(XDisplay(), m_host);
    XFlush(XDisplay());
  }
  bool IsShown() const override { return m_bShown; }

 private:
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        if (self->m_handlers.before_navigate && !self->m_handlers.before_navigate(url)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // The view has no windows to open.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response_decision)) return FALSE;
        // What the view cannot show would become a download: it is refused.
        const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
        webkit_policy_decision_ignore(decision);
        if (self->m_handlers.download_cancelled) self->m_handlers.download_cancelled(uri ? uri : "");
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no context menu
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The view's own URI already names a navigation that has only begun (and may be refused or
    // turn into a download); the page shown is the one last committed.
    const char* uri = webkit_web_view_get_uri(view);
    self->m_strShown = uri ? uri : "";
    if (self->m_handlers.navigate_complete) self->m_handlers.navigate_complete(self->m_strShown);
  }

  // Downloads started any other way (a page's download link) are cancelled at once. The context
  // is shared by every view of the process: only this view's downloads are this view's business.
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (webkit_download_get_web_view(download) != self->m_pView) return;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    webkit_download_cancel(download);
    if (self->m_handlers.download_cancelled) self->m_handlers.download_cancelled(uri ? uri : "");
  }

  HWND m_hParent;
  ::Window m_host = 0;  // our X window inside the parent, holding the plug
  bool m_bShown = true;  // the host window is mapped
  IWebView::Handlers m_handlers;
  GtkWidget* m_pPage = nullptr;
  WebKitWebView* m_pView = nullptr;
  WebKitWebContext* m_pContext = nullptr;
  std::string m_strShown;
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::IWebView* SuiteCreateWebView(
    platform::HWND parent, const platform::RECT& rect, platform::IWebView::Handlers* handlers) {
  using namespace platform;
  if (!handlers) return nullptr;
  auto* view = new GtkWebView(parent, std::move(*handlers));
  if (!view->Build(rect)) {
    delete view;
    return nullptr;
  }
  return view;
}
