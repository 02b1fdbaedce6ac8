/*
 * Builds and runs the main window. The constructor only registers message and command handlers.
 * Open creates the window, and its WM_CREATE loads the layouts and records the title label. Start
 * then brings up the engine, data store, sound panel, effect buttons, pages and tray icon in that
 * order. Engine notices and the add-song, add-video and add-picture messages go to small handlers
 * that log or write to the shared AppContext's store. WM_DESTROY tears down and releases the
 * engine, clearing m_app.core so later handlers skip it.
 */
#include "app/lumaview/MainFrame.h"

#include <cstdio>

#include "app/lumaview/MessageBox.h"
#include "app/lumaview/SingleInstance.h"
#include "app/lumaview/settings/SettingsDialog.h"
#include "app/lumaview/settings/SkinSwitch.h"
#include "app/toolkit/dxBind.h"
#include "app/toolkit/dxMenu.h"
#include "engine/interfaces/DeviceList.h"
#include "engine/interfaces/ICore.h"
#include "platform/base/paths.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/ui.h"

using namespace platform;

namespace lumaview {
namespace {

constexpr int kTitleLabel = 1001;
constexpr int kSettingsButton = 1003;
constexpr int kSkinButton = 1004;
constexpr int kTabs = 1090;
constexpr int kFirstSoundEffect = 1071;
// Indexed by a button's offset from kFirstSoundEffect, so the four entries match the four buttons
// BindSoundEffects binds.
constexpr const char* kSoundEffects[] = {"笑声.efc", "掌声.efc", "尖叫.efc", "起哄.efc"};
constexpr const char* kTrayTip = "Orvane虚拟视频";

// A page whose own issue has not landed yet: the tab shows the layout's empty page.
class CEmptyPage : public CBasePage {
 public:
  // Only logs its creation; what the tab shows comes from the layout.
  explicit CEmptyPage(int tab) { TraceLine("page " + std::to_string(tab) + " created"); }
};

// A line between groups of menu items. The menu gives every row its item height and style,
// so the separator draws itself and ignores the style.
class CMenuSeparator : public dxElement {
 public:
  explicit CMenuSeparator(COLORREF color) : m_color(color) {}
  // Draws a 1-pixel line across the vertical middle of its row, inset 10 pixels on each side. A
  // row from y 60 to 90 gets its line at y 75. The brush is made and deleted on each paint.
  void Paint(HDC hdc, const RECT&) override {
    const int y = (m_rc.top + m_rc.bottom) / 2;
    RECT line{m_rc.left + 10, y, m_rc.right - 10, y + 1};
    HBRUSH brush = CreateSolidBrush(m_color);
    FillRect(hdc, &line, brush);
    DeleteObject(brush);
  }

 private:
  COLORREF m_color;
};

// The separator's colour in each skin: the skin's border colour.
COLORREF SeparatorColor(int skin) { return skin == 1 ? RGB(0x3D, 0x40, 0x47) : RGB(0xD5, 0xDC, 0xE6); }

// Keeps the text after the last '/' and drops the last extension, unless the dot leads the name.
// "/m/a.b.mp3" gives "a.b", "/m/.hidden" stays ".hidden" and "song" stays "song". Only '/' splits
// folders.
std::string FileStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

CMainFrame::CMainFrame(AppContext& app) : m_app(app) {
  // Each number is routed to a member handler; only frame-ready asks for coalesced delivery.
  OnMessage(4025, &CMainFrame::OnFrameReady, Delivery::kCoalesced);
  OnMessage(4026, &CMainFrame::OnCameraPlugged);
  OnMessage(4027, &CMainFrame::OnCameraUnplugged);
  OnMessage(4029, &CMainFrame::OnSizeRequest);
  OnMessage(4130, &CMainFrame::OnLevelChanged);
  OnMessage(4232, &CMainFrame::OnPlaybackEnded);
  OnMessage(kTrayMessage, &CMainFrame::OnTray);
  OnMessage(kAddSongMessage, &CMainFrame::OnAddSong);
  OnMessage(kAddVideoMessage, &CMainFrame::OnAddVideo);
  OnMessage(kAddPictureMessage, &CMainFrame::OnAddPicture);
  // Exit posts WM_CLOSE directly, which bypasses the SC_CLOSE check in ProcessWindowMessage, so
  // exiting from the tray closes even when close-to-tray is on.
  OnCommand(kCommandExit, [this] { PostMessage(m_hWnd, WM_CLOSE, 0, 0); });
  OnCommand(kCommandSettings, [this] { OpenSettings(); });
  OnCommand(kCommandShow, [this] { ShowFront(); });
}

// Covers a frame whose window never went through WM_DESTROY. When it did, the skinned-window
// removal simply repeats and the IsWindow check skips DestroyWindow.
CMainFrame::~CMainFrame() {
  m_app.RemoveSkinnedWindow(this);
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

bool CMainFrame::Open() {
  // When creation fails, Start never runs, so the engine and the store are not touched.
  if (!Create(nullptr, nullptr, kMainWindowTitle, RECT{0, 0, 0, 0}, WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, 0))
    return false;
  // The window is on screen, laid out, before the engine takes its half second to start: the
  // person sees the program at once instead of a blank moment.
  UpdateWindow(m_hWnd);
  Start();
  return true;
}

bool CMainFrame::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (message) {
    case WM_CREATE: {
      // The base class handles WM_CREATE first so the window is set up before OnCreate loads
      // layouts into it; its result is returned unchanged.
      const bool handled = dxWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
      OnCreate();
      return handled;
    }
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_SYSCOMMAND:
      // Only the system close command is intercepted, with wparam masked by 0xFFF0 as Windows
      // requires for SC_ values. With minimizeOnClose at 1 the window hides instead of closing and
      // stays alive for the tray.
      if ((wparam & 0xFFF0) == SC_CLOSE && m_app.settings.minimizeOnClose == 1) {
        ShowWindow(m_hWnd, SW_HIDE);
        result = 0;
        return true;
      }
      break;
    default:
      break;
  }
  return dxWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
}

void CMainFrame::OnCreate() {
  LoadLayout("font");
  LoadLayout("main_dlg");
  m_app.AddSkinnedWindow(this, "main_dlg", [this] { AfterSkinReload(); });
  // The layout's own title is kept so ApplyTitle can append the version again after each skin
  // reload without stacking suffixes.
  if (auto* title = Find<dxLabel>(kTitleLabel)) m_strLayoutTitle = title->GetText();
  ApplyTitle();
}

void CMainFrame::Start() {
  if (ICore* core = m_app.core) {
    // Init gets the configured output size. A zero result leaves engineReady untouched and skips
    // the store, the handlers, the pages and the tray icon entirely.
    const int ready = core->Init(m_app.settings.output.outputWidth, m_app.settings.output.outputHeight);
    if (!ready) return;  // the entry routine shows the engine's status text and ends
    m_app.settings.engineReady = ready;
    core->AddNotifyWindow(m_hWnd);
  }
  if (m_app.splash) m_app.splash("正在初始化用户数据...");
  // A store that fails to open is only logged; the add handlers check IsOpen and do nothing then.
  if (m_app.store.Open(m_app.settings.dataDir)) {
    m_app.store.LoadExcluded(m_app.settings.excluded);
    m_app.store.LoadOutputSettings(m_app.settings, m_app.core);
  } else {
    TraceLine("the data store could not be opened: " + m_app.store.LastError());
  }
  ApplyTitle();
  BindTitleBand();
  // The panel's more-effects button switches the tab control to the Effect page.
  m_sound.Init(*this, m_app.core, [this] {
    if (auto* tabs = Find<dxTabControl>(kTabs)) tabs->SetCurSel(static_cast<int>(PageTab::Effect));
  }, [] {});
  BindSoundEffects();
  SetUpPages();
  AddTrayIcon();
}

void CMainFrame::OnDestroy() {
  m_pSkinMenu.reset();
  m_pages.Clear();
  if (m_app.core) {
    m_app.core->RemoveNotifyWindow(m_hWnd);
    m_app.core->Release();
    // Nulling the pointer makes the camera handlers and the effect buttons skip the engine from
    // here on.
    m_app.core = nullptr;
  }
  m_tray.Remove();
  m_app.RemoveSkinnedWindow(this);
  // Ends the message loop, so destroying this window ends the program.
  PostQuitMessage(0);
}

void CMainFrame::ApplyTitle() {
  auto* title = Find<dxLabel>(kTitleLabel);
  if (!title) return;
  char text[512];
  // snprintf truncates to 511 characters. A layout title "T" with version "V" shows "T(V)".
  std::snprintf(text, sizeof text, "%s(%s)", m_strLayoutTitle.c_str(), m_app.settings.version.c_str());
  title->SetText(text);
}

void CMainFrame::BindTitleBand() {
  Bind<dxButton>(kSkinButton, [this](dxButton&) { OpenSkinMenu(); });
  Bind<dxButton>(kSettingsButton, [this](dxButton&) { OpenSettings(); });
}

void CMainFrame::BindSoundEffects() {
  // Binds buttons 1071 to 1074, each playing the matching file from Effect/sound under the program
  // folder; without an engine nothing plays.
  for (int i = 0; i < 4; ++i)
    Bind<dxButton>(kFirstSoundEffect + i, [this, i](dxButton&) {
      if (m_app.core) m_app.core->PlaySoundEffect((m_app.settings.programDir + "Effect/sound/" + kSoundEffects[i]).c_str());
    });
}

void CMainFrame::SetUpPages() {
  // Every tab from 0 to Count-1 gets a factory, so any tab selected later can build its page.
  // Attach then hooks the host to tab control 1090.
  for (int tab = 0; tab < static_cast<int>(PageTab::Count); ++tab)
    m_pages.SetFactory(tab, [tab] { return std::make_unique<CEmptyPage>(tab); });
  m_pages.Attach(*this, Find<dxTabControl>(kTabs));
  // The camera, song and works pages exist from the start.
  for (PageTab tab : {PageTab::Camera, PageTab::Song, PageTab::Works}) m_pages.Ensure(static_cast<int>(tab));
}

void CMainFrame::AddTrayIcon() {
  TrayIconSpec spec;
  spec.owner = m_hWnd;
  spec.callback_message = kTrayMessage;
  spec.icon_path = m_app.settings.programDir + "Resource/lumaview.png";
  spec.tip = kTrayTip;
  spec.menu = {{kCommandShow, "打开虚拟视频主窗口"}, {kCommandSettings, "设置"}, {0, ""}, {kCommandExit, "退出"}};
  // A failure is logged, not fatal; on success the log names which backing the tray uses.
  if (!m_tray.Add(spec)) TraceLine("no tray icon");
  else TraceLine(std::string("tray ") + (m_tray.Backing() == platform::TrayBacking::StatusNotifierItem ? "sni" : "statusicon"));
}

void CMainFrame::OnTray(const dxTrayNotify& notify) {
  // Only two mouse messages act: one shows the window, the other raises it and opens the tray
  // menu. All others are ignored.
  if (notify.mouse_message == 0x0202) {
    ShowFront();
  } else if (notify.mouse_message == 0x0205) {
    SetForegroundWindow(m_hWnd);
    ShowTrayMenu();
  }
}

void CMainFrame::ShowTrayMenu() {
  // Built fresh on each request with the same entries as the tray spec.
  auto* menu = new dxMenu;
  menu->AddItem(kCommandShow, "打开虚拟视频主窗口");
  menu->AddItem(kCommandSettings, "设置");
  menu->Items()->AddChild(new CMenuSeparator(SeparatorColor(m_app.settings.skin)));
  menu->AddItem(kCommandExit, "退出");
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  // The menu's bottom edge sits at the pointer, like the notification area's own menus; a panel
  // at the top of the screen gets it below the pointer instead.
  constexpr int kRows = 4, kRowHeight = 30, kBorders = 24;
  RECT work{0, 0, 0, 0};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // With the cursor at y 800: top = 800 - 4*30 - 24 = 656. If that lies above the work area's top,
  // the menu opens at the cursor instead.
  int top = cursor.y - kRows * kRowHeight - kBorders;
  if (top < work.top) top = cursor.y;
  menu->Popup(cursor.x, top, m_hWnd);
}

void CMainFrame::ShowFront() {
  ShowWindow(m_hWnd, SW_SHOWNORMAL);
  SetForegroundWindow(m_hWnd);
}

void CMainFrame::OpenSettings() {
  CSettingDlg dialog(m_app);
  // Only a dialog result of 1 goes on to the restart question.
  if (dialog.Run(m_hWnd) != 1) return;
  // A folder of the user's choice for works and downloads is not offered, so nothing moves.
  if (m_app.restart) {
    // Yes closes the window, which ends the program; declining clears m_app.restart.
    if (CMessageBox::Show("摄像头输出大小已更新，是否立即重启程序?", "更改设置", m_hWnd) == 1)
      PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    else
      m_app.restart = false;
  }
}

void CMainFrame::OpenSkinMenu() {
  auto* button = Find<dxButton>(kSkinButton);
  if (!button) return;
  // A fresh drop-down each time: the last one closed itself when it lost the focus.
  m_pSkinMenu = std::make_unique<CSkinMgrDlg>(m_app, *this);
  // The drop-down opens 267 pixels left of the skin button's left edge, level with its bottom
  // edge, converted to screen coordinates.
  POINT at{button->m_rc.left - 267, button->m_rc.bottom};
  ClientToScreen(m_hWnd, &at);
  m_pSkinMenu->Drop(button, &m_bSkinMenuDropped, at);
}

void CMainFrame::AfterSkinReload() {
  // A reload rebuilds the controls from the layout, so the title suffix, the sound panel's state
  // and the selected tab are put back. No tab is reselected while CurrentTab is negative.
  ApplyTitle();
  m_sound.Restore();
  if (auto* tabs = Find<dxTabControl>(kTabs); tabs && m_pages.CurrentTab() >= 0) tabs->SetCurSel(m_pages.CurrentTab());
}

void CMainFrame::OnFrameReady() {
  // The preview repaints here once the player control joins.
}

void CMainFrame::OnCameraPlugged() {
  if (!m_app.core) return;
  // The text is freed with delete[] after logging, so it must come from new[]; a null text logs an
  // empty name.
  CountedString device{0, nullptr};
  m_app.core->CameraGetPluggedDevice(&device);
  TraceLine(std::string("camera plugged: ") + (device.text ? device.text : ""));
  delete[] device.text;
}

void CMainFrame::OnCameraUnplugged() {
  if (!m_app.core) return;
  // Same rule as the plugged case: delete[] after logging, and a null text logs an empty name.
  CountedString device{0, nullptr};
  m_app.core->CameraGetUnpluggedDevice(&device);
  TraceLine(std::string("camera unplugged: ") + (device.text ? device.text : ""));
  delete[] device.text;
}

void CMainFrame::OnSizeRequest(const dxSizeRequest& request) {
  // Kept for PreviewSize; before any request it is 400x300.
  m_szPreview = SIZE{request.width, request.height};
  TraceLine("preview size " + std::to_string(request.width) + "x" + std::to_string(request.height));
}

void CMainFrame::OnLevelChanged() { m_sound.RefreshLevel(); }

void CMainFrame::OnPlaybackEnded(const dxPlaybackEnded& ended) {
  TraceLine("playback ended: player " + std::to_string(ended.player_id));
}

void CMainFrame::OnAddSong(const dxPathMessage& message) {
  // Adds only when a path came and the store is open; the song's name is the file's stem, so
  // "/music/x.mp3" becomes "x".
  if (!message.path.empty() && m_app.store.IsOpen()) m_app.store.InsertLocalSong(FileStem(message.path), message.path, nullptr);
}

void CMainFrame::OnAddVideo(const dxPathMessage& message) {
  if (!message.path.empty() && m_app.store.IsOpen())
    m_app.store.InsertVideo(FileStem(message.path), 0.0, message.path, {}, nullptr);
}

void CMainFrame::OnAddPicture(const dxPathMessage& message) {
  // A picture keeps its full path and gets the current date.
  if (!message.path.empty() && m_app.store.IsOpen()) m_app.store.InsertPicture(message.path, PictureDateNow(), nullptr);
}

}  // namespace lumaview
