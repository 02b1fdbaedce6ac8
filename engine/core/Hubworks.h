// CCore: the engine object behind ICore. It loads the other engine libraries in a fixed order,
// owns every component and frame buffer, runs the work thread, writes frames into the VCam
// channel and posts the engine's messages to the registered notify windows.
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

#include "Common/DyncDllManager.h"
#include "Common/MyBmpData.h"
#include "Common/WorkThread.h"
#include "engine/camcap/ISourceCamera.h"
#include "engine/core/ICore.h"
#include "engine/core/IDoFilterNotify.h"
#include "engine/core/NotifyReceiver.h"
#include "engine/core/QMZFileDll.h"
#include "engine/core/VCamWriter.h"
#include "engine/imagecore/MyImageFile.h"
#include "engine/player/IPlayer.h"
#include "platform/base/module.h"
#include "platform/base/sync.h"

class IImageCore;
class ITextProcessor;
class ISourceImage;
class ISourceDesktop;
class IMixer;
class IRecord;
class CMyImageFile;

// Status codes of Init and Run; GetLastErrorText gives their texts.
enum CoreStatus : int {
  CORE_STATUS_OK = 0,
  CORE_STATUS_NO_QMZFILE = 1,
  CORE_STATUS_NO_MIXER = 2,
  CORE_STATUS_MIXER_INIT = 3,
  CORE_STATUS_NO_IMAGECORE = 4,
  CORE_STATUS_IMAGECORE_INIT = 5,
  CORE_STATUS_NO_TEXTPROCESSOR = 6,
  CORE_STATUS_TEXTPROCESSOR_INIT = 7,
  CORE_STATUS_NO_SOURCEIMAGE = 8,
  CORE_STATUS_SOURCEIMAGE_INIT = 9,
  CORE_STATUS_NO_CAMERA = 10,
  CORE_STATUS_CAMERA_INIT = 11,
  CORE_STATUS_NO_PLAYER = 12,
  CORE_STATUS_PLAYER_INIT = 13,
  CORE_STATUS_NO_RECEIVER = 14,
  CORE_STATUS_NO_VCAM = 15,
  CORE_STATUS_NO_WORKTHREAD = 16,
};

// The text of a status code; "" for a code outside the table.
const char* CoreStatusText(int status);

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

  // One effect picture of the effect list.
  struct EffectEntry {
    int bAdditive = 0;       // "1" in the file's attribute: added to the frame, else overlaid
    std::string strPath;     // compared exactly
    std::unique_ptr<CMyImageFile> pImage;
  };

  int Fail(int status);  // records the status, returns 0
  void ReleaseComponents();
  void SizeBuffers();
  void PostToNotifyWindows(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);
  bool IsInitialised() const { return m_bInitialised.load() != 0; }

  std::atomic<int> m_bInitialised{0};
  bool m_bInitAttempted = false;
  int m_nStatus = CORE_STATUS_OK;

  platform::RecursiveLock m_csNotify;
  std::vector<platform::HWND> m_vecNotifyWnd;  // guarded by m_csNotify

  int m_nWidth = 640;
  int m_nHeight = 480;
  CWorkThread m_CWorkThread;
  int64_t m_llFramePeriod = kDefaultFramePeriod;
  CNotifyReceiver m_CNotifyReceiver;
  CVCamWriter m_CVCamWriter;
  CDyncDllManager m_CDyncDllManager;
  CQMZFileDll m_CQMZFileDll;

  IImageCore* m_pIImageCore = nullptr;
  ITextProcessor* m_pITextProcessor = nullptr;
  ISourceImage* m_pISourceImage = nullptr;
  ISourceDesktop* m_pISourceDesktop = nullptr;
  ISourceCamera* m_pISourceCamera = nullptr;
  IPlayer* m_pIPlayer = nullptr;
  IPlayer* m_pIRecordViewPlayer = nullptr;
  IMixer* m_pIMixer = nullptr;
  IRecord* m_pIRecord = nullptr;

  // Composition state. The tick holds the source lock for its whole run; the output lock
  // guards the output copy, the default picture lock the default picture.
  platform::RecursiveLock m_csSource;
  platform::RecursiveLock m_csOutput;
  platform::RecursiveLock m_csDefaultPicture;
  CMyBmpData m_BufferA;        // guarded by m_csSource
  CMyBmpData m_BufferB;        // guarded by m_csSource
  CMyBmpData m_PrevPicture;    // guarded by m_csSource
  CMyBmpData m_OutputCopy;     // guarded by m_csOutput
  CMyImageFile* m_pDefaultPicture = nullptr;  // guarded by m_csDefaultPicture
  // Everything below up to the effect list is guarded by m_csSource.
  IOutputImageData* m_pMainSource = nullptr;
  IOutputImageData* m_pPIPSource = nullptr;
  platform::RECT m_rcPIP{};      // output pixels; left and top may lie outside the frame
  CMyBmpData m_PIPBuffer;        // sized to the box
  int m_nTransitionCounter = kTransitionSteps;
  TransitionParam m_PendingTransition{};
  TransitionParam m_ActiveTransition{};
  // The mask of a pending mask transition is decoded when the transition is set, so that a
  // picture change only copies it; the active mask is what the running transition draws with.
  std::unique_ptr<CMyBmpData> m_pPendingTransitionMask;
  CMyBmpData m_TransitionMask;
  unsigned m_uVerticalStretch = 0;
  int m_bPIPOn = 0;
  int m_bWhiteningOn = 0;
  SkinWhiteningParam m_WhiteningParam{};
  uint8_t m_GammaTable[256] = {};
  std::unique_ptr<CMyBmpData> m_pWhiteningMask;
  int m_bSubtitleOn = 0;
  int m_bLyricOn = 1;
  LyricDisplayRecord m_LyricRecord{};  // touched by the tick only

  platform::RecursiveLock m_csEffect;
  std::vector<EffectEntry> m_vecEffects;  // guarded by m_csEffect, in insertion order

  // The tick's steps; all run on the work thread under m_csSource.
  int PullMainSource(CMyBmpData*& p, CMyBmpData*& q);
  void StartTransition();
  void DrawTransition(CMyBmpData*& p, CMyBmpData*& q);
  void ApplyCameraSteps(CMyBmpData*& p, CMyBmpData*& q);
  void ApplyEffects(CMyBmpData* p);
  void ShowDefaultPicture();
  void DrawPictureInPicture(CMyBmpData* p);
  void DrawTexts(CMyBmpData* p);
  // Decodes the first picture of an ".efc" file into `buffer` (which keeps its size), stretched.
  // Logged on failure. Takes no lock.
  bool LoadSingleFrameEfc(const char* path, CMyBmpData* buffer);
  // Decodes an ".efc" picture at output size; also its attribute when `attribute` is given.
  // Null on failure; `what` names the operation in the log lines, which cover a file that cannot
  // be opened as a container (*opened false); a payload that cannot be decoded is left to the caller.
  std::unique_ptr<CMyImageFile> LoadEfcPicture(const char* what, const char* path, int fitMode,
                                               std::string* attribute, bool* opened);

  // Media state.
  int m_bLeadVocal = 0;
  int m_bPlayerHasVideo = 0;
  int m_bLyricLoaded = 0;
  char m_szSongTitle[kPlayerInfoTextBytes] = {};
  char m_szSongSinger[kPlayerInfoTextBytes] = {};
  // The sound player, loaded on the first sound effect.
  platform::ModuleHandle m_hChimebox = nullptr;
  int (*m_pfnWAV_PlayQMZFile)(const char*) = nullptr;
  int (*m_pfnWAV_Close)() = nullptr;

  int ChooseVocal();
  bool LoadChimebox();
};
