// CCore: the engine object behind ICore, a façade over three parts: the component set (the
// engine libraries and their objects, loaded in a fixed order), the frame compositor (what the
// work tick draws) and the sound player binding. The core itself runs the work thread, writes
// frames into the VCam channel and posts the engine's messages to the registered notify windows.
//
// Threads: every ICore operation comes from the program's user-interface thread (the one that
// called Init; the notify receiver lives there too). DoWork runs on the work thread. The camera
// library calls the plug callbacks from its own thread; they only post messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/MyBmpData.h"
#include "Common/WorkThread.h"
#include "engine/interfaces/ISourceCamera.h"
#include "Common/ChimeboxDll.h"
#include "engine/core/ComponentSet.h"
#include "engine/core/CoreStatus.h"
#include "engine/interfaces/ICore.h"
#include "engine/core/FrameCompositor.h"
#include "engine/interfaces/IDoFilterNotify.h"
#include "engine/core/NotifyReceiver.h"
#include "engine/core/QMZFileDll.h"
#include "engine/core/VCamWriter.h"
#include "engine/interfaces/IPlayer.h"
#include "platform/base/sync.h"


class CCore final : public IDoWork, public IDoFilterNotify, public IUsbCameraPlugCB, public ICore {
 public:
  // Never fails; CreateInstance returns null only when allocation fails.
  CCore();

  // IDoWork: one tick of the work thread.
  void DoWork() override;

  // IDoFilterNotify.
  void OnFilterNotify(int param1, int param2) override;
  void OnSizeRequest(int width, int height) override;

  // IUsbCameraPlugCB.
  void OnCameraPlugged() override;
  void OnCameraUnplugged() override;

  // ICore (see ICore.h for the contract of each slot).
  int GetImageData(CMyBmpData* dst, int mode) override;
  int Init(int width, int height) override;
  void Release() override;
  int Run() override;
  const char* GetLastErrorText() override;
  void AddNotifyWindow(platform::HWND hwnd) override;
  void RemoveNotifyWindow(platform::HWND hwnd) override;
  int SetDefaultImageFile(const char* path) override;
  void CopyOutputImage(CMyBmpData* dst) override;
  int SetMainSource(unsigned kind) override;
  int SetPIPSource(int kind, const float rect[4]) override;
  void EnablePIP(int on) override;
  int SwapMainAndPIP() override;
  int SaveImageAsJpeg(CMyBmpData* image, const char* path) override;
  int GetVirtualCameraName(char* buffer, uint32_t bufferBytes) override;
  int RenameVirtualCamera(const char* parameters) override;
  int SetTransition(const TransitionParam* transition) override;
  int LoadImageFile(const char* path, CMyBmpData* image) override;
  int SetVerticalStretch(unsigned n) override;
  int SetSkinWhiteningParam(const SkinWhiteningParam* param) override;
  void EnableSkinWhitening(int on) override;
  int ImageEffectAdd(const char* path) override;
  int ImageEffectRemove(const char* path) override;
  void ImageEffectClear() override;
  int TextSetSubtitleStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                           const TextColor* backColor) override;
  void TextSetSubtitle(const char* text, float y, int scrollStep, int showBackground) override;
  void SetSubtitleEnabled(int on) override;
  int GetSubtitleEnabled() override;
  int TextSetLyricStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                        const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                        const TextColor* pastPenColor) override;
  void TextSetLyricPosition(float xMargin, float yMargin) override;
  void SetLyricEnabled(int on) override;
  int GetLyricEnabled() override;
  int CameraStart() override;
  int CameraStop() override;
  int CameraPause() override;
  int CameraEnumDevices(DeviceList* list, const char* excludeName, const char* excludeKeywords,
                        char separator) override;
  int CameraSelectDevice(const char* path) override;
  int CameraGetFormats(FormatList* list) override;
  int CameraSetFormat(int index) override;
  int CameraShowPropertyPage(int x, int y) override;
  void CameraGetPluggedDevice(CountedString* out) override;
  void CameraGetUnpluggedDevice(CountedString* out) override;
  int ImageStart() override;
  int ImageStop() override;
  int ImagePause() override;
  int ImageAddPicture(const char* path) override;
  int ImageRemovePictures(int first, int last) override;
  int ImageRemovePicture(int index) override;
  void ImageClearPictures() override;
  int ImageGetPictureCount() override;
  int ImageGetCurrentPicture() override;
  int ImageSelectPicture(int index) override;
  int ImageGetInterval() override;
  int ImageSetInterval(int ms) override;
  int DesktopStart() override;
  int DesktopPause() override;
  int DesktopStop() override;
  int SetDeskCapROI(const platform::RECT* rect) override;
  int PlayerStart() override;
  int PlayerPause() override;
  int PlayerStop() override;
  int PlayerGetAudioRenderDevices(DeviceList* list) override;
  int PlayerSetAudioRenderDevice(const char* path) override;
  int PlayerOpenFile(const char* path) override;
  int PlayerHasVideo() override;
  double PlayerGetDuration() override;
  int PlayerSetPosition(double seconds) override;
  double PlayerGetPosition() override;
  void PlayerSetVolume(float volume) override;
  float PlayerGetVolume() override;
  int PlayerGetAudioChannel() override;
  int PlayerSetAudioChannel(int mode) override;
  void SetLeadVocal(int on) override;
  int GetLeadVocal() override;
  int PlayerLoadLyric(const char* path) override;
  int GetMediaFileInfo(const char* path, double* duration, CMyBmpData* thumbnail, double atSeconds) override;
  int MixerCall4() override;
  int MixerCall5() override;
  int MixerCall6() override;
  int MixerCall7() override;
  int MixerCall8(int mode) override;
  int MixerCall9(float* level) override;
  int MixerCall10(float level) override;
  int MixerCall11(int value) override;
  int MixerCall12(int muted) override;
  int RecordCreateFile(const char* fileName, int width, int height, uint16_t periodMs, uint32_t sampleRate,
                       uint16_t bitsPerSample, uint16_t channels) override;
  void RecordClose() override;
  int RecordStart() override;
  int RecordStop() override;
  int RecordViewInit(platform::HWND hwnd) override;
  void RecordViewRelease() override;
  int RecordViewGetImageData(CMyBmpData* dst) override;
  int RecordViewStart() override;
  int RecordViewPause() override;
  int RecordViewStop() override;
  int RecordViewOpenFile(const char* path) override;
  int RecordViewHasVideo() override;
  double RecordViewGetDuration() override;
  int RecordViewSetPosition(double seconds) override;
  double RecordViewGetPosition() override;
  void RecordViewSetVolume(float volume) override;
  float RecordViewGetVolume() override;
  void PlaySoundEffect(const char* path) override;

 private:
  ~CCore();

  int Fail(int status);  // records the status, returns 0
  // Lets go of everything the components made or drew, then of the components.
  void ReleaseComponents();
  void PostToNotifyWindows(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);
  bool IsInitialised() const { return m_bInitialised.load() != 0; }
  // The source of a CORE_SOURCE_* kind; null for CORE_SOURCE_NONE and kinds outside the table.
  IOutputImageData* SourceOfKind(unsigned kind);
  int ChooseVocal();

  std::atomic<int> m_bInitialised{0};
  bool m_bInitAttempted = false;
  int m_nStatus = CORE_STATUS_OK;

  platform::RecursiveLock m_csNotify;
  std::vector<platform::HWND> m_vecNotifyWnd;  // guarded by m_csNotify

  int m_nWidth = 640;
  int m_nHeight = 480;
  CWorkThread m_CWorkThread;
  int64_t m_llFramePeriod100ns = kDefaultFramePeriod100ns;
  CNotifyReceiver m_CNotifyReceiver;
  CVCamWriter m_CVCamWriter;
  CQMZFileDll m_CQMZFileDll;
  CChimeboxDll m_CChimeboxDll;
  CComponentSet m_Components;
  // Declared after the parts it draws with, so that it goes first.
  CFrameCompositor m_Compositor{m_CQMZFileDll};

  bool m_bChannelWritable = true;  // the last channel write worked; the tick's thread only

  // Media state.
  int m_bLeadVocal = 0;
  int m_bPlayerHasVideo = 0;
};
