// The settings dialog: start with the session (1501), what closing the main window does
// (1502/1503), the virtual camera's name (1504), the output size (1507/1508), OK (1505) and
// Cancel (1506); label 1510 names the device other programs see the camera through.
#pragma once

#include <string>

#include "app/lumaview/AppContext.h"
#include "app/toolkit/dxWindow.h"

namespace lumaview {

// Whether the session starts the program: the autostart entry itself decides, since the desktop's
// own settings may have removed or hidden it behind the registry's back.
bool AutostartEntryActive();
// The program a session start runs: the installed launcher when the program runs from an
// installation, else the program itself.
std::string AutostartProgram(const AppContext& app);

class CSettingDlg : public dxDialogImpl {
 public:
  explicit CSettingDlg(AppContext& app) : m_app(app) {}
  // Runs the dialog modally over `owner`: 1 after OK, 0 after Cancel or closing it.
  int Run(platform::HWND owner);
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;
  // What the device label says; empty when no loopback device is fed.
  static std::string FeedText(const std::string& device);

 private:
  void OnCreate();
  void OnOk();
  void OnCancel();
  bool Checked(int id);
  void CheckPair(int on, int off);

  AppContext& m_app;
  bool m_bStartInitially = false;
  int m_nHdInitially = 1;
};

}  // namespace lumaview
