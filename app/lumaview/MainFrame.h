// The program's main window: the layout "main_dlg", the engine's start (Init) and notifications,
// the data store, the sound panel, the sound-effect buttons, the seven pages behind tab control
// 1090 (each made on its first selection), close-to-tray and the tray icon.
#pragma once

#include <memory>
#include <string>

#include "app/lumaview/AppContext.h"
#include "app/lumaview/SoundPanel.h"
#include "app/toolkit/dxMessages.h"
#include "app/toolkit/dxPages.h"
#include "app/toolkit/dxWindow.h"
#include "platform/ui/tray.h"

namespace lumaview {

class CSkinMgrDlg;

// Message numbers of the main window.
inline constexpr platform::UINT kTrayMessage = 1125;
inline constexpr platform::UINT kSongProgressMessage = 1129;
inline constexpr platform::UINT kSongFinishedMessage = 1130;
inline constexpr platform::UINT kAddSongMessage = 1135;
inline constexpr platform::UINT kAddVideoMessage = 1136;
inline constexpr platform::UINT kAddPictureMessage = 1137;
inline constexpr platform::UINT kConfigReadyMessage = 1140;
// Tray menu commands.
inline constexpr int kCommandExit = 32777;
inline constexpr int kCommandSettings = 32780;
inline constexpr int kCommandShow = 32781;

enum class PageTab { Camera = 0, Song, Picture, Video, Desktop, Works, Effect, Count };

class CMainFrame : public dxWindowImpl {
 public:
  explicit CMainFrame(AppContext& app);
  ~CMainFrame() override;

  // Creates the window and runs its start-up; false when it could not be created.
  bool Open();
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

  // Shows the window at its normal size and brings it to the front.
  void ShowFront();
  void OpenSettings();
  void OpenSkinMenu();
  // After the skin's layout was applied again: what the program set comes back.
  void AfterSkinReload();

  dxPageHost& Pages() { return m_pages; }
  platform::SIZE PreviewSize() const { return m_szPreview; }
  const SoundPanel& Sound() const { return m_sound; }
  platform::TrayBacking TrayBacking() const { return m_tray.Backing(); }

 private:
  void OnCreate();
  // The engine, the data store, the controls' handlers, the pages and the tray icon, once the
  // window shows its layout.
  void Start();
  void OnDestroy();
  void BindTitleBand();
  void BindSoundEffects();
  void SetUpPages();
  void AddTrayIcon();
  void ShowTrayMenu();
  void OnTray(const dxTrayNotify& notify);
  void OnFrameReady();
  void OnCameraPlugged();
  void OnCameraUnplugged();
  void OnSizeRequest(const dxSizeRequest& request);
  void OnLevelChanged();
  void OnPlaybackEnded(const dxPlaybackEnded& ended);
  void OnAddSong(const dxPathMessage& message);
  void OnAddVideo(const dxPathMessage& message);
  void OnAddPicture(const dxPathMessage& message);
  void ApplyTitle();

  AppContext& m_app;
  SoundPanel m_sound;
  dxPageHost m_pages;
  platform::TrayIcon m_tray;
  platform::SIZE m_szPreview{400, 300};
  std::string m_strLayoutTitle;  // label 1001's text as the layout gives it
  std::unique_ptr<CSkinMgrDlg> m_pSkinMenu;
  bool m_bSkinMenuDropped = false;
};

}  // namespace lumaview
