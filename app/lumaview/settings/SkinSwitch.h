// The skin drop-down under the main window's skin button: 1011 the blue pack, 1012 the black
// one. Switching reloads the pack and lays every open window of the program out again.
#pragma once

#include "app/lumaview/AppContext.h"
#include "app/toolkit/dxWindow.h"

namespace lumaview {

class CMainFrame;

// Makes skin 0 (blue) or 1 (black) current: the pack is switched, the value stored, and every
// open window's layout applied again. False (nothing changed) when the pack cannot be loaded;
// true without doing anything when that skin is current already.
bool SwitchToSkin(AppContext& app, int skin);

class CSkinMgrDlg : public dxDroppedWindowImpl {
 public:
  CSkinMgrDlg(AppContext& app, CMainFrame& main) : m_app(app), m_main(main) {}
  ~CSkinMgrDlg() override;
  // Shows the drop-down with its top-left corner at the screen point, owned by the button.
  void Drop(dxControl* button, bool* dropped_mark, platform::POINT screen_point);
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

 private:
  void MarkCurrent();
  AppContext& m_app;
  CMainFrame& m_main;
};

}  // namespace lumaview
