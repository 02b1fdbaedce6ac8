/*
 * Puts an icon in the desktop's notification area for a window and turns its clicks and menu
 * choices into posted messages to that window. Add clears any previous icon, copies the spec, and
 * first tries a StatusNotifierItem. That path needs the run-time-loaded indicator library and an
 * owner of the StatusNotifierWatcher name on the session bus. Failing that, it falls back to a
 * GtkStatusIcon. Status-icon clicks arrive as the spec's callback message with a mouse-button
 * lParam, while indicator menu choices arrive as WM_COMMAND. Remove tears down whichever backing
 * is live and is also run by the destructor.
 */
#include "platform/ui/tray.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/ui/ui.h"
#include "platform/win/message.h"

namespace platform {
namespace {

// These are the lParam values of the callback message posted for a left or right click on the
// status icon.
constexpr LPARAM kLeftButtonUp = 0x0202;   // WM_LBUTTONUP
constexpr LPARAM kRightButtonUp = 0x0205;  // WM_RBUTTONUP

// The few entry points of libayatana-appindicator3 the tray uses; the library is optional, so
// it is looked up at run time instead of linked.
struct AppIndicatorApi {
  void* (*indicator_new)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(void* indicator, int status) = nullptr;
  void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
  void (*set_icon_theme_path)(void* indicator, const char* path) = nullptr;
  void (*set_title)(void* indicator, const char* title) = nullptr;
  void (*set_secondary_target)(void* indicator, GtkWidget* item) = nullptr;

  // The library is loaded once, on the first call, through the function-local static. The call
  // returns null whenever the required entry points are missing.
  static const AppIndicatorApi* Get() {
    static const AppIndicatorApi api = Load();
    return api.indicator_new ? &api : nullptr;
  }

 private:
  static AppIndicatorApi Load() {
    AppIndicatorApi api;
    void* lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return api;
    api.indicator_new = reinterpret_cast<decltype(api.indicator_new)>(dlsym(lib, "app_indicator_new"));
    api.set_status = reinterpret_cast<decltype(api.set_status)>(dlsym(lib, "app_indicator_set_status"));
    api.set_menu = reinterpret_cast<decltype(api.set_menu)>(dlsym(lib, "app_indicator_set_menu"));
    api.set_icon_theme_path =
        reinterpret_cast<decltype(api.set_icon_theme_path)>(dlsym(lib, "app_indicator_set_icon_theme_path"));
    api.set_title = reinterpret_cast<decltype(api.set_title)>(dlsym(lib, "app_indicator_set_title"));
    api.set_secondary_target = reinterpret_cast<decltype(api.set_secondary_target)>(
        dlsym(lib, "app_indicator_set_secondary_activate_target"));
    // Setting the title and the secondary target are optional. The other three entry points are
    // required, and missing any one of them disables the whole API.
    if (!api.set_status || !api.set_menu || !api.set_icon_theme_path) api.indicator_new = nullptr;
    return api;
  }
};

// A tray host registers this name on the session bus.
bool HasStatusNotifierHost() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  // The session bus is asked whether any client owns the watcher name, with a 500 ms timeout. On
  // an error or a timeout, owned stays FALSE and the function reports no host.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  g_object_unref(bus);
  return owned != FALSE;
}

}  // namespace

struct TrayIcon::Impl {
  TrayIconSpec spec;
  TrayBacking backing = TrayBacking::None;
  GtkStatusIcon* status_icon = nullptr;
  void* indicator = nullptr;
  GtkWidget* menu = nullptr;

  // The callback message is posted with wParam 0 and the mouse message as lParam.
  void Post(LPARAM mouse) { PostMessage(spec.owner, spec.callback_message, 0, mouse); }

  static void OnActivate(GtkStatusIcon*, gpointer self) { static_cast<Impl*>(self)->Post(kLeftButtonUp); }
  static void OnPopup(GtkStatusIcon*, guint, guint, gpointer self) { static_cast<Impl*>(self)->Post(kRightButtonUp); }
  static void OnMenuItem(GtkMenuItem* item, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // The command was stored as pointer-sized object data when the menu was built.
    const auto command = static_cast<UINT>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "command")));
    PostMessage(impl->spec.owner, WM_COMMAND, command, 0);
  }

  bool AddIndicator() {
    const AppIndicatorApi* api = AppIndicatorApi::Get();
    if (!api || !HasStatusNotifierHost()) return false;
    // The icon file is split into a theme directory and an icon name without its extension. For
    // example, "/opt/app/icons/tray.png" gives the directory "/opt/app/icons" and the name "tray",
    // while a bare "tray.svg" gives "." and "tray".
    const std::string& path = spec.icon_path;
    const size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    indicator = api->indicator_new("lumaview", name.c_str(), 0 /* application status */);
    if (!indicator) return false;
    api->set_icon_theme_path(indicator, dir.c_str());
    if (api->set_title) api->set_title(indicator, spec.tip.c_str());
    menu = gtk_menu_new();
    // Sinks the floating reference so that this object owns the menu until Remove destroys and
    // unrefs it.
    g_object_ref_sink(menu);
    GtkWidget* first = nullptr;
    for (const TrayMenuEntry& entry : spec.menu) {
      // An entry with command 0 becomes a separator with no signal. The first command entry
      // becomes the target of the host's secondary activation.
      GtkWidget* item = entry.command ? gtk_menu_item_new_with_label(entry.text.c_str()) : gtk_separator_menu_item_new();
      if (entry.command) {
        g_object_set_data(G_OBJECT(item), "command", GUINT_TO_POINTER(entry.command));
        g_signal_connect(item, "activate", G_CALLBACK(OnMenuItem), this);
        if (!first) first = item;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    api->set_menu(indicator, GTK_MENU(menu));
    if (api->set_secondary_target && first) api->set_secondary_target(indicator, first);
    api->set_status(indicator, 1 /* active */);
    backing = TrayBacking::StatusNotifierItem;
    return true;
  }

  bool AddStatusIcon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    status_icon = gtk_status_icon_new_from_file(spec.icon_path.c_str());
    // Returning false here lets Add report that no backing could be created.
    if (!status_icon) return false;
    gtk_status_icon_set_tooltip_text(status_icon, spec.tip.c_str());
    gtk_status_icon_set_title(status_icon, spec.tip.c_str());
    gtk_status_icon_set_visible(status_icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(status_icon, "activate", G_CALLBACK(OnActivate), this);
    g_signal_connect(status_icon, "popup-menu", G_CALLBACK(OnPopup), this);
    backing = TrayBacking::StatusIcon;
    return true;
  }

  void Remove() {
    if (status_icon) {
      // Disconnecting first ensures that no signal reaches this Impl once it is gone.
      g_signal_handlers_disconnect_by_data(status_icon, this);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_visible(status_icon, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(status_icon);
      status_icon = nullptr;
    }
    if (indicator) {
      // The indicator is set to passive before it is released so the host drops the item.
      if (const AppIndicatorApi* api = AppIndicatorApi::Get()) api->set_status(indicator, 0 /* passive */);
      g_object_unref(indicator);
      indicator = nullptr;
    }
    if (menu) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
      menu = nullptr;
    }
    backing = TrayBacking::None;
  }
};

TrayIcon::TrayIcon() : m_impl(std::make_unique<Impl>()) {}
TrayIcon::~TrayIcon() { m_impl->Remove(); }

// The old icon is removed before the display check, so a failed Add still leaves no icon. The
// indicator is tried first, and the status icon only if that fails.
bool TrayIcon::Add(const TrayIconSpec& spec) {
  m_impl->Remove();
  if (!HasDisplay()) return false;
  m_impl->spec = spec;
  return m_impl->AddIndicator() || m_impl->AddStatusIcon();
}

void TrayIcon::Remove() { m_impl->Remove(); }
TrayBacking TrayIcon::Backing() const { return m_impl->backing; }

// A StatusNotifierItem counts as shown as soon as it is added. A status icon is shown only while
// an XEmbed tray holds it.
bool TrayIcon::IsEmbedded() const {
  if (m_impl->backing == TrayBacking::StatusNotifierItem) return true;
  if (!m_impl->status_icon) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_is_embedded(m_impl->status_icon) != FALSE;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace platform
