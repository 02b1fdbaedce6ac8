// CPlayerGraph: the media player behind IPlayer. It owns the filter graph, the rule-driven graph
// builder, the frame sink (video renderer) through which frames arrive, an image core object to
// copy them, the audio channel filter, the audio renderer, the loaded lyric and a hidden window
// that receives the graph's events.
//
// Locks: the state lock guards the initialised, has-video and stopped flags and the whole of
// GetImageData; the list lock guards the notify windows; the lyric lock guards the lyric, so the
// work thread never reads a lyric that LoadLyric is replacing. Graph calls (run, stop, pause,
// seeking) run outside the state lock.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "Common/DyncDllManager.h"
#include "Common/Lyric.h"
#include "Common/MessageOnlyWnd.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/player/ManualGraphBuilder2.h"
#include "engine/player/MusicEffectTrans.h"
#include "filters/sinkwell/ISinkwell.h"
#include "platform/graph/interfaces.h"

// Graph events arrive at the event window as this message (lParam = the graph's IMediaEventEx).
inline constexpr platform::UINT kPlayerGraphEventMsg = 0x2340;

class IMyMediaEventNotify {
 public:
  // Posts `message` (wParam = player id) to every notify window.
  virtual void Notify(int message, platform::LPARAM lparam) = 0;

 protected:
  ~IMyMediaEventNotify() = default;
};

// The hidden window on the Init thread that drains the graph's event queue.
// A run that a filter aborted (EC_ERRORABORT: the file could not be decoded) ends with one end
// message saying it failed; the renderers' EC_COMPLETE that follows the abort is not reported
// again as a normal end.
class CMediaEventWnd final : public CMessageOnlyWnd {
 public:
  explicit CMediaEventWnd(IMyMediaEventNotify* notify) : m_notify(notify) {}
  int OnMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) override;
  // Called before the graph runs from stopped: the next run has not failed yet.
  void NewRun() { m_runFailed = false; }

 private:
  IMyMediaEventNotify* m_notify;
  std::atomic<bool> m_runFailed{false};
};

namespace reelcast {

// The graph volume (1/100 dB, -10000 .. 0) for a player volume: 0 (or less, or not a number)
// is silence without taking the logarithm of 0, and anything from 1 up is full volume.
long VolumeToGraph(float volume);

}  // namespace reelcast

class CPlayerGraph final : public IPlayer, public IMyMediaEventNotify, public IMusicTransOutput {
 public:
  CPlayerGraph();

  // ISourceCommon
  int GetImageData(CMyBmpData* dst, int mode) override;
  int Init() override;
  void Release() override;
  int Start() override;
  int Stop() override;
  int Pause() override;
  void SetFramePeriod(int64_t period100ns) override;

  // IPlayer
  void SetPlayerID(int id) override;
  void AddNotifyWindow(platform::HWND hwnd) override;
  void RemoveNotifyWindow(platform::HWND hwnd) override;
  int GetAudioRenderDevices(DeviceList* list) override;
  int SetAudioRenderDevice(const char* path) override;
  int OpenFile(const char* path) override;
  int HasVideo() override;
  int GetVideoSize(int* width, int* height) override;
  double GetDuration() override;
  int SetPosition(double seconds) override;
  double GetPosition() override;
  void SetVolume(float volume) override;
  float GetVolume() override;
  int GetAudioChannel() override;
  int SetAudioChannel(int mode) override;
  int HasMultipleAudioStreams(int* out) override;
  int GetTrackInfoLength(int* out) override;
  int GetTrackInfo(char* buffer, int bufferBytes) override;
  int DeselectAudioTrack(int track) override;
  int GetChannelInfo(char* buffer, int bufferBytes) override;
  int LoadLyric(const char* path) override;
  int GetLyricState(LyricDisplayRecord* out, int timeMs) override;
  int GetLyricSongInfo(char* name, int nameBytes, char* singer, int singerBytes) override;

  // IMyMediaEventNotify
  void Notify(int message, platform::LPARAM lparam) override;
  // IMusicTransOutput: nothing is done with the processed sound.
  void OnAudioSamples(const platform::BYTE*, long) override {}

 private:
  ~CPlayerGraph();
  // Releases what Init created (also after a failed Init, so it can be called again).
  void ReleaseParts();
  void RemoveAllFilters();
  // Replaces the audio renderer with the named device's (the default one for null).
  int ChooseAudioRenderer(const char* path);
  bool Initialised();
  qmzsource::IQMZSource* SourceControl();

  int m_nPlayerID = PLAYERID_MAIN;
  std::mutex m_listLock;
  std::vector<platform::HWND> m_notifyWindows;

  CManualGraphBuilder2 m_builder;
  std::recursive_mutex m_stateLock;
  bool m_bInitialised = false;
  bool m_bHasVideo = false;
  bool m_bStopped = true;

  CDyncDllManager m_filterManager;
  platform::IGraphBuilder* m_pIGB = nullptr;
  platform::IMediaControl* m_pIMediaControl = nullptr;
  platform::IBasicAudio* m_pIBasicAudio = nullptr;
  platform::IMediaSeeking* m_pIMediaSeeking = nullptr;
  platform::IMediaEventEx* m_pIMediaEventEx = nullptr;
  CMediaEventWnd* m_pCMediaEventWnd = nullptr;
  IImageCore* m_pIImageCore = nullptr;
  sinkwell::ISinkwell* m_pISinkwell = nullptr;
  platform::IBaseFilter* m_pSinkFilter = nullptr;
  CMusicEffectTrans* m_pCMusicEffectTrans = nullptr;
  platform::IBaseFilter* m_pMusicTransFilter = nullptr;
  platform::IBaseFilter* m_pAudioRender = nullptr;

  std::mutex m_lyricLock;
  ILyricOperate* m_pLyric = nullptr;

  float m_fVolume = 1.0f;
};
