// The web view on WebKitGTK: a WebKitWebView in a GtkPlug embedded in a child window of the
// parent (the X embedding protocol; the plug is mapped here, as an embedder would).
#include "platform/ui/web_view.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include "platform/ui/ui.h"

namespace platform {
namespace {

constexpr const char* kHostClass = "SuiteWebHost";
// Pages keep their scrolling but show no scroll bars.
constexpr const char* kNoScrollBars = "::-webkit-scrollbar { display: none !important; }";

class GtkWebView final : public IWebView {
 public:
  GtkWebView(HWND host, IWebView::Handlers handlers) : m_hHost(host), m_handlers(std::move(handlers)) {}
  ~GtkWebView() override {
    if (m_pContext) g_signal_handlers_disconnect_by_data(m_pContext, this);
    if (m_pPlug) gtk_widget_destroy(m_pPlug);  // destroys the view with it
    if (IsWindow(m_hHost)) DestroyWindow(m_hHost);
  }

  bool Build(const RECT& rect) {
    const unsigned long xid = XWindowOf(m_hHost);
    if (!xid) return false;
    m_pPlug = gtk_plug_new(xid);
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
    gtk_container_add(GTK_CONTAINER(m_pPlug), GTK_WIDGET(m_pView));
    gtk_widget_show_all(m_pPlug);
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
    SetWindowPos(m_hHost, nullptr, rect.left, rect.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!m_pPlug) return;
    gtk_window_resize(GTK_WINDOW(m_pPlug), w, h);
    if (GdkWindow* plug = gtk_widget_get_window(m_pPlug)) {
      gdk_window_move_resize(plug, 0, 0, w, h);
      gdk_window_show(plug);  // the embedder maps the plug
    }
  }

  HWND Window() const override { return m_hHost; }

  std::string Url() const override {
    const char* uri = m_pView ? webkit_web_view_get_uri(m_pView) : nullptr;
    return uri ? uri : "";
  }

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
    if (event != WEBKIT_LOAD_COMMITTED || !self->m_handlers.navigate_complete) return;
    const char* uri = webkit_web_view_get_uri(view);
    self->m_handlers.navigate_complete(uri ? uri : "");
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

  HWND m_hHost;
  IWebView::Handlers m_handlers;
  GtkWidget* m_pPlug = nullptr;
  WebKitWebView* m_pView = nullptr;
  WebKitWebContext* m_pContext = nullptr;
};

bool RegisterHostClass() {
  static const bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = kHostClass;
    return RegisterClass(&wc) != 0;
  }();
  return registered;
}

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::IWebView* SuiteCreateWebView(
    platform::HWND parent, const platform::RECT& rect, platform::IWebView::Handlers* handlers) {
  using namespace platform;
  if (!handlers || !RegisterHostClass()) return nullptr;
  HWND host = CreateWindowEx(0, kHostClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left, rect.top,
                             std::max<int>(1, rect.right - rect.left), std::max<int>(1, rect.bottom - rect.top), parent,
                             nullptr, nullptr, nullptr);
  if (!host) return nullptr;
  auto* view = new GtkWebView(host, std::move(*handlers));
  if (!view->Build(rect)) {
    delete view;
    return nullptr;
  }
  return view;
}
