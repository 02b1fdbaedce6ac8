// The notification-area icon of a window (what Shell_NotifyIcon gives a Windows program).
//
// Two backings, chosen when the icon is added:
// - a StatusNotifierItem through libayatana-appindicator3 (loaded at run time) when the session
//   bus has a StatusNotifierWatcher, i.e. the desktop has a tray host (KDE, Xfce, GNOME with its
//   extension, ...). Such hosts show the item's menu themselves: the menu entries are built as a
//   native menu, choosing one posts WM_COMMAND (wParam = command, lParam 0) to the owner, and
//   the host's secondary activation posts the callback message with WM_LBUTTONUP.
// - otherwise a GtkStatusIcon (XEmbed system tray): a left click posts the callback message
//   with lParam WM_LBUTTONUP, a right click with lParam WM_RBUTTONUP; the owner shows its menu.
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/win/window.h"

namespace platform {

struct TrayMenuEntry {
  UINT command = 0;  // 0: a separator
  std::string text;
};

struct TrayIconSpec {
  HWND owner = nullptr;
  UINT callback_message = 0;
  std::string icon_path;  // a PNG or SVG file
  std::string tip;
  std::vector<TrayMenuEntry> menu;
};

enum class TrayBacking { None, StatusNotifierItem, StatusIcon };

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows the icon; false when there is no display. Adding again replaces the icon.
  bool Add(const TrayIconSpec& spec);
  void Remove();
  TrayBacking Backing() const;
  // Whether a tray host shows the icon now (an XEmbed tray took it, or the item is registered).
  bool IsEmbedded() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
