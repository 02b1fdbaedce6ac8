/*
 * Switches the program between the blue pack (0) and the black pack (1) and re-lays out every
 * registered window. SwitchToSkin loads the pack first and changes the settings only when that
 * worked. It then walks AppContext's registered windows, reloading each layout and running its
 * after-reload step. CSkinMgrDlg builds its popup on the first Drop and registers MarkCurrent as
 * its own after-reload step. From then on, its marks follow a switch started anywhere.
 */
#include "app/lumaview/settings/SkinSwitch.h"

#include "app/lumaview/MainFrame.h"
#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxBind.h"
#include "platform/ui/ui.h"

using namespace platform;

namespace lumaview {
namespace {
constexpr int kBlue = 1011;
constexpr int kBlack = 1012;
constexpr int kBlueMark = 1013;
constexpr int kBlackMark = 1014;
}  // namespace

std::string SkinPackPath(const AppSettings& settings, int skin) {
  // Only skin 1 selects the black pack; every other value selects the blue one.
  return settings.programDir + (skin == 1 ? "Resource/Black.rdb" : "Resource/Blue.rdb");
}

bool SwitchToSkin(AppContext& app, int skin) {
  // Any stored value other than 1 counts as blue; for example a stored 3 with a request for 0
  // returns true and changes nothing.
  const int current = app.settings.skin == 1 ? 1 : 0;
  if (skin == current) return true;
  if (!SwitchSkin(SkinPackPath(app.settings, skin))) return false;
  SetSkin(app.settings, skin);
  app.settings.skin = skin;  // kept for this run even when the registry cannot be written
  dxSetFocusMarkColor(skin == 1 ? RGB(0x3D, 0x8B, 0xFF) : RGB(0x2D, 0x6F, 0xE0));
  // A window's after-reload step may open or close windows: walk a copy.
  const std::vector<SkinnedWindow> windows = app.windows;
  for (const SkinnedWindow& w : windows) {
    // Registered windows that were already destroyed are skipped rather than reloaded.
    if (!w.window->m_hWnd || !IsWindow(w.window->m_hWnd)) continue;
    w.window->ReloadLayout(w.layout.c_str());
    if (w.after_reload) w.after_reload();
    InvalidateRect(w.window->m_hWnd, nullptr, FALSE);
    UpdateWindow(w.window->m_hWnd);
  }
  TraceLine(std::string("skin ") + (skin == 1 ? "black" : "blue"));
  return true;
}

CSkinMgrDlg::~CSkinMgrDlg() {
  // Unregistered first, so a later switch does not reload this window.
  m_app.RemoveSkinnedWindow(this);
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

void CSkinMgrDlg::Drop(dxControl* button, bool* dropped_mark, POINT screen_point) {
  if (!m_hWnd || !IsWindow(m_hWnd)) {
    // Rounded like the panel it draws, so no corner of the window shows outside it.
    m_roundCorner[0] = m_roundCorner[1] = 16;
    // A 296 by 140 popup placed at the screen point. When creation fails, Drop returns without
    // showing anything and builds nothing else.
    if (!Create(m_main.m_hWnd, nullptr, "换肤", RECT{screen_point.x, screen_point.y, screen_point.x + 296,
                                                             screen_point.y + 140},
                WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST))
      return;
    m_dwWndFlags |= DXW_KEEPPOSITION;
    LoadLayout("skinmgr_dlg");
    m_app.AddSkinnedWindow(this, "skinmgr_dlg", [this] { MarkCurrent(); });
    Bind<dxButton>(kBlue, [this](dxButton&) {
      // The drop-down is hidden before the switch re-lays out the windows, this one included.
      ShowWindow(m_hWnd, SW_HIDE);
      SwitchToSkin(m_app, 0);
    });
    Bind<dxButton>(kBlack, [this](dxButton&) {
      ShowWindow(m_hWnd, SW_HIDE);
      SwitchToSkin(m_app, 1);
    });
  }
  // Run on every Drop, not only the first, so the marks show the current skin each time the
  // drop-down opens.
  MarkCurrent();
  SetOwnerControl(button, dropped_mark);
  ShowDropped(screen_point);
  SetFocus(m_hWnd);
}

void CSkinMgrDlg::MarkCurrent() {
  const bool black = m_app.settings.skin == 1;
  if (auto* mark = Find<dxImage>(kBlueMark)) mark->SetVisible(!black);
  if (auto* mark = Find<dxImage>(kBlackMark)) mark->SetVisible(black);
}

bool CSkinMgrDlg::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  return dxDroppedWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
}

}  // namespace lumaview
