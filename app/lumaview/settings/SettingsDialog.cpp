/*
 * Runs the settings dialog over the shared AppContext. On WM_CREATE the layout is loaded, the
 * window is registered for skin reloads, the start-up state is captured and the radio pairs and
 * buttons are bound. OK writes only the values that differ from that captured state. An output
 * size change also sets app.restart so the program starts again after exit. Run removes the skin
 * registration and destroys the window when the modal loop ends.
 */
#include "app/lumaview/settings/SettingsDialog.h"

#include <fstream>

#include "outside/vcamview/LoopbackFeed.h"
#include "app/toolkit/dxBind.h"
#include "engine/interfaces/ICore.h"
#include "platform/base/paths.h"
#include "platform/ui/ui.h"

using namespace platform;

namespace lumaview {
namespace {
constexpr int kStartWithSession = 1501;
constexpr int kCloseHides = 1502;
constexpr int kCloseEnds = 1503;
constexpr int kCameraName = 1504;
constexpr int kOk = 1505;
constexpr int kCancel = 1506;
constexpr int kOutputHd = 1507;
constexpr int kOutputSmall = 1508;
constexpr int kFeedLabel = 1510;

}  // namespace

bool AutostartEntryActive() {
  // A missing entry file counts as not starting with the session.
  std::ifstream in(AutostartFolder() + "/suite-run-" + kRunValueName + ".desktop");
  if (!in) return false;
  std::string line;
  // Lines are compared whole, so only these two exact texts switch the entry off; any other
  // content leaves it on.
  while (std::getline(in, line))
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return true;
}

std::string AutostartProgram(const AppContext& app) {
  // Installed: <prefix>/lib/orvane/Lumaview with the launcher in <prefix>/bin/lumaview.
  const std::string launcher = app.settings.programDir + "../../bin/lumaview";
  if (platform::FileExists(launcher)) {
    char resolved[4096];
    // realpath removes the "../.." and any symlinks, giving an absolute path; when it fails, the
    // program path is used instead.
    if (::realpath(launcher.c_str(), resolved)) return resolved;
  }
  return app.programPath;
}

std::string CSettingDlg::FeedText(const std::string& device) {
  if (device.empty()) return "未发现可供其他程序使用的摄像头设备";
  return "其他程序可通过 " + device + " 使用本摄像头";
}

int CSettingDlg::Run(HWND owner) {
  // Any result other than 1, such as closing the window, reads as Cancel.
  const int result = DoModal(owner, "设置", RECT{0, 0, 0, 0});
  // The skin registration goes first, so a later skin switch never reloads the window destroyed
  // below.
  m_app.RemoveSkinnedWindow(this);
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  return result == 1 ? 1 : 0;
}

bool CSettingDlg::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  const bool handled = dxDialogImpl::ProcessWindowMessage(message, wparam, lparam, result);
  // OnCreate runs after the base class has handled WM_CREATE, so the window exists when the layout
  // is loaded into it.
  if (message == WM_CREATE) OnCreate();
  return handled;
}

bool CSettingDlg::Checked(int id) {
  auto* button = Find<dxButton>(id);
  // A control missing from the layout reads as unchecked.
  return button && button->GetCheck();
}

// The paired buttons are set by hand, one on and one off, so each pair behaves as one radio group
// whatever the layout groups.
void CSettingDlg::CheckPair(int on, int off) {
  if (auto* b = Find<dxButton>(on)) b->SetCheck(true);
  if (auto* b = Find<dxButton>(off)) b->SetCheck(false);
}

void CSettingDlg::OnCreate() {
  LoadLayout("setting_dlg");
  m_app.AddSkinnedWindow(this, "setting_dlg");
  m_bStartInitially = AutostartEntryActive();
  // OnOk compares against this captured value, not against settings.hdOutput.
  m_nHdInitially = m_app.settings.hdOutput;
  if (auto* b = Find<dxCheckBox>(kStartWithSession)) b->SetCheck(m_bStartInitially);
  // Only the value 1 means hiding; any other value checks "close ends".
  if (m_app.settings.minimizeOnClose == 1) CheckPair(kCloseHides, kCloseEnds);
  else CheckPair(kCloseEnds, kCloseHides);
  if (m_nHdInitially == 1) CheckPair(kOutputHd, kOutputSmall);
  else CheckPair(kOutputSmall, kOutputHd);
  // The name field is filled only when an engine exists, matching OnOk, which also renames only
  // then.
  if (auto* name = Find<dxEdit>(kCameraName); name && m_app.core) name->SetText(m_app.settings.output.virtualCameraName);
  if (auto* feed = Find<dxLabel>(kFeedLabel)) feed->SetText(FeedText(vcamview::CLoopbackFeed::Instance().Device()));
  Bind<dxRadioButton>(kCloseHides, [this](dxRadioButton&) { CheckPair(kCloseHides, kCloseEnds); });
  Bind<dxRadioButton>(kCloseEnds, [this](dxRadioButton&) { CheckPair(kCloseEnds, kCloseHides); });
  Bind<dxRadioButton>(kOutputHd, [this](dxRadioButton&) { CheckPair(kOutputHd, kOutputSmall); });
  Bind<dxRadioButton>(kOutputSmall, [this](dxRadioButton&) { CheckPair(kOutputSmall, kOutputHd); });
  Bind<dxButton>(kOk, [this](dxButton&) { OnOk(); });
  Bind<dxButton>(kCancel, [this](dxButton&) { OnCancel(); });
}

void CSettingDlg::OnOk() {
  AppSettings& settings = m_app.settings;
  const bool start = Checked(kStartWithSession);
  // The session entry is written only when the box differs from what the entry said at opening.
  if (start != m_bStartInitially) SetStartWithSession(start, AutostartProgram(m_app));
  const bool hides = Checked(kCloseHides);
  if (hides != (settings.minimizeOnClose == 1)) SaveCloseHidesWindow(settings, hides);
  const bool hd = Checked(kOutputHd);
  if (hd != (m_nHdInitially == 1)) {
    SaveOutputSizeForNextStart(settings, hd);
    // The new size takes effect only at the next start, which this flag triggers after the message
    // loop ends.
    m_app.restart = true;
  }
  if (auto* name = Find<dxEdit>(kCameraName); name && m_app.core) {
    const std::string text = name->GetText();
    // The name changes only once the renamer could be started with it.
    if (text != settings.output.virtualCameraName && m_app.core->RenameVirtualCamera(text.c_str()))
      settings.output.virtualCameraName = text;
  }
  EndDialog(1);
}

void CSettingDlg::OnCancel() {
  // Cancel clears any restart already requested.
  m_app.restart = false;
  EndDialog(0);
}

}  // namespace lumaview
