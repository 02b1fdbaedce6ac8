// The operations of the core that hand work to its components: the composition setters that are
// plain flags, and the camera, picture, desktop, player, mixer, recorder and sound operations.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Common/ComponentFactory.h"
#include "Common/LogWriter.h"
#include "engine/core/Hubworks.h"
#include "engine/imagecore/IImageCore.h"
#include "engine/imagecore/ISourceDesktop.h"
#include "engine/imagecore/ISourceImage.h"
#include "engine/imagecore/ITextProcessor.h"
#include "engine/player/IPlayer.h"
#include "engine/record/IRecord.h"
#include "outside/blendery/IMixer.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace {

constexpr char kChimeboxModuleName[] = "Chimebox.dll";

// Items of a ";"-separated list: the text between separators, the last one ending at the end.
std::vector<std::string_view> SplitItems(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) {
      items.push_back(text.substr(start));
      return items;
    }
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// ---- Composition flags. The frame pipeline (FramePipeline.cpp) reads these on the work thread. ----

void CCore::SetSubtitleEnabled(int on) {
  if (!IsInitialised()) return;
  platform::LockGuard guard(m_csSource);
  m_bSubtitleOn = on;
}

int CCore::GetSubtitleEnabled() { return m_bSubtitleOn; }

void CCore::SetLyricEnabled(int on) {
  if (!IsInitialised()) return;
  platform::LockGuard guard(m_csSource);
  m_bLyricOn = on;
}

int CCore::GetLyricEnabled() { return m_bLyricOn; }

// ---- Image core and text processor ----

int CCore::SaveImageAsJpeg(CMyBmpData* image, const char* path) {
  if (!IsInitialised() || !m_pIImageCore || !image || !path) return 0;
  return m_pIImageCore->SaveAsJpeg(image, path);
}

int CCore::LoadImageFile(const char* path, CMyBmpData* image) {
  if (!IsInitialised() || !m_pIImageCore || !path || !image) return 0;
  return m_pIImageCore->DrawImageFileFill(path, image);
}

int CCore::TextSetSubtitleStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                                const TextColor* backColor) {
  if (!IsInitialised() || !m_pITextProcessor) return 0;
  return m_pITextProcessor->SetTextStyle(fontName, sizePx, bold, textColor, backColor);
}

void CCore::TextSetSubtitle(const char* text, float y, int scrollStep, int showBackground) {
  if (!IsInitialised() || !m_pITextProcessor) return;
  m_pITextProcessor->SetText(text, y, scrollStep, showBackground);
}

int CCore::TextSetLyricStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                             const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                             const TextColor* pastPenColor) {
  if (!IsInitialised() || !m_pITextProcessor) return 0;
  return m_pITextProcessor->SetLrcStyle(fontName, sizePx, bold, regularColor, pastColor, penWidth, regularPenColor,
                                        pastPenColor);
}

void CCore::TextSetLyricPosition(float xMargin, float yMargin) {
  if (!IsInitialised() || !m_pITextProcessor) return;
  m_pITextProcessor->SetLrcPos(xMargin, yMargin);
}

// ---- Camera ----

int CCore::CameraStart() { return IsInitialised() && m_pISourceCamera ? m_pISourceCamera->Start() : 0; }
int CCore::CameraStop() {
  if (!IsInitialised()) return 0;
  return m_pISourceCamera ? m_pISourceCamera->Stop() : 1;
}
int CCore::CameraPause() { return IsInitialised() && m_pISourceCamera ? m_pISourceCamera->Pause() : 0; }
int CCore::CameraEnumDevices(DeviceList* list, const char* excludeName, const char* excludeKeywords, char separator) {
  if (!IsInitialised() || !m_pISourceCamera) return 0;
  return m_pISourceCamera->EnumDevices(list, excludeName, excludeKeywords, separator);
}
int CCore::CameraSelectDevice(const char* path) {
  return IsInitialised() && m_pISourceCamera ? m_pISourceCamera->SelectDevice(path) : 0;
}
int CCore::CameraGetFormats(FormatList* list) {
  return IsInitialised() && m_pISourceCamera ? m_pISourceCamera->GetFormats(list) : 0;
}
int CCore::CameraSetFormat(int index) {
  return IsInitialised() && m_pISourceCamera ? m_pISourceCamera->SetFormat(index) : 0;
}
int CCore::CameraShowPropertyPage(int x, int y) {
  return IsInitialised() && m_pISourceCamera ? m_pISourceCamera->ShowPropertyPage(x, y) : 0;
}
void CCore::CameraGetPluggedDevice(CountedString* out) {
  if (IsInitialised() && m_pISourceCamera) m_pISourceCamera->GetPluggedDevice(out);
}
void CCore::CameraGetUnpluggedDevice(CountedString* out) {
  if (IsInitialised() && m_pISourceCamera) m_pISourceCamera->GetUnpluggedDevice(out);
}

// ---- Picture slide show ----

int CCore::ImageStart() { return IsInitialised() && m_pISourceImage ? m_pISourceImage->Start() : 0; }
int CCore::ImageStop() {
  if (!IsInitialised()) return 0;
  return m_pISourceImage ? m_pISourceImage->Stop() : 1;
}
int CCore::ImagePause() { return IsInitialised() && m_pISourceImage ? m_pISourceImage->Pause() : 0; }
int CCore::ImageAddPicture(const char* path) {
  if (!IsInitialised() || !m_pISourceImage || !path) return -1;
  return m_pISourceImage->AddPicture(path, m_nWidth, m_nHeight, FIT_LETTERBOX);
}
int CCore::ImageRemovePictures(int first, int last) {
  if (!IsInitialised() || !m_pISourceImage) return -1;
  return m_pISourceImage->RemovePictures(first, last);
}
int CCore::ImageRemovePicture(int index) {
  if (!IsInitialised() || !m_pISourceImage) return -1;
  return m_pISourceImage->RemovePicture(index);
}
void CCore::ImageClearPictures() {
  if (IsInitialised() && m_pISourceImage) m_pISourceImage->ClearPictures();
}
int CCore::ImageGetPictureCount() { return IsInitialised() && m_pISourceImage ? m_pISourceImage->GetPictureCount() : 0; }
int CCore::ImageGetCurrentPicture() {
  return IsInitialised() && m_pISourceImage ? m_pISourceImage->GetCurrentPicture() : 0;
}
int CCore::ImageSelectPicture(int index) {
  return IsInitialised() && m_pISourceImage ? m_pISourceImage->SelectPicture(index) : 0;
}
int CCore::ImageGetInterval() { return IsInitialised() && m_pISourceImage ? m_pISourceImage->GetInterval() : 0; }
int CCore::ImageSetInterval(int ms) { return IsInitialised() && m_pISourceImage ? m_pISourceImage->SetInterval(ms) : 0; }

// ---- Desktop region ----

int CCore::DesktopStart() { return IsInitialised() && m_pISourceDesktop ? m_pISourceDesktop->Start() : 0; }
int CCore::DesktopPause() { return IsInitialised() && m_pISourceDesktop ? m_pISourceDesktop->Pause() : 0; }
int CCore::DesktopStop() {
  if (!IsInitialised()) return 0;
  return m_pISourceDesktop ? m_pISourceDesktop->Stop() : 1;
}

int CCore::SetDeskCapROI(const platform::RECT* rect) {
  if (!IsInitialised() || !rect || !m_pIImageCore) return 0;
  if (!m_pISourceDesktop) {
    // A source whose Init failed stays assigned and is not created again.
    m_pISourceDesktop = m_pIImageCore->CreateSourceDesktop();
    if (!m_pISourceDesktop || !m_pISourceDesktop->Init()) {
      LOG_WRITE(LOG_LEVEL_ERROR, "m_pIImageCore->CreateSourceDesktop Error\n");
      return 0;
    }
  }
  LOG_WRITE(LOG_LEVEL_SAY, "CCore::SetDeskCapROI(left=%d, top=%d, right=%d, bottom=%d)\n", rect->left, rect->top,
            rect->right, rect->bottom);
  return m_pISourceDesktop->SetCaptureRect(rect);
}

// ---- Main player ----

int CCore::PlayerStart() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->Start() : 0; }
int CCore::PlayerPause() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->Pause() : 0; }
int CCore::PlayerStop() {
  if (!IsInitialised()) return 0;
  return m_pIPlayer ? m_pIPlayer->Stop() : 1;
}
int CCore::PlayerGetAudioRenderDevices(DeviceList* list) {
  return IsInitialised() && m_pIPlayer ? m_pIPlayer->GetAudioRenderDevices(list) : 0;
}
int CCore::PlayerSetAudioRenderDevice(const char* path) {
  return IsInitialised() && m_pIPlayer ? m_pIPlayer->SetAudioRenderDevice(path) : 0;
}

int CCore::PlayerOpenFile(const char* path) {
  if (!IsInitialised() || !m_pIPlayer || !path) return 0;
  int r = m_pIPlayer->OpenFile(path);
  if (r) {
    ChooseVocal();
    m_bPlayerHasVideo = m_pIPlayer->HasVideo();
  }
  platform::LockGuard guard(m_csSource);  // the tick reads the lyric state
  m_bLyricLoaded = 0;
  return r;
}

int CCore::PlayerHasVideo() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->HasVideo() : 0; }
double CCore::PlayerGetDuration() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->GetDuration() : 0.0; }
int CCore::PlayerSetPosition(double seconds) {
  return IsInitialised() && m_pIPlayer ? m_pIPlayer->SetPosition(seconds) : 0;
}
double CCore::PlayerGetPosition() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->GetPosition() : 0.0; }
void CCore::PlayerSetVolume(float volume) {
  if (IsInitialised() && m_pIPlayer) m_pIPlayer->SetVolume(volume);
}
float CCore::PlayerGetVolume() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->GetVolume() : 0.0f; }
int CCore::PlayerGetAudioChannel() { return IsInitialised() && m_pIPlayer ? m_pIPlayer->GetAudioChannel() : 0; }
int CCore::PlayerSetAudioChannel(int mode) {
  return IsInitialised() && m_pIPlayer ? m_pIPlayer->SetAudioChannel(mode) : 0;
}

void CCore::SetLeadVocal(int on) {
  if (!IsInitialised()) return;
  m_bLeadVocal = on;
  ChooseVocal();
}

int CCore::GetLeadVocal() { return m_bLeadVocal; }

// Plays the sung voice or the accompaniment, as the lead-vocal flag says: songs with two audio
// streams (channel info 英 or 中) switch off one stream by its language; songs with the voice on
// one side (左 or 右) play one side on both.
int CCore::ChooseVocal() {
  const int lead = m_bLeadVocal;
  char info[kPlayerInfoTextBytes] = {};
  if (!m_pIPlayer || !m_pIPlayer->GetChannelInfo(info, sizeof info)) return 0;
  info[sizeof info - 1] = '\0';
  const std::string_view text(info);
  const bool english = text.find("英") != std::string_view::npos;
  const bool chinese = !english && text.find("中") != std::string_view::npos;
  if (english || chinese) {
    m_pIPlayer->SetAudioChannel(0);
    char tracks[kPlayerInfoTextBytes] = {};
    if (!m_pIPlayer->GetTrackInfo(tracks, sizeof tracks)) return 0;
    tracks[sizeof tracks - 1] = '\0';
    std::vector<std::string_view> items = SplitItems(tracks);
    if (items.size() != 2) return 0;
    const bool first_is_chinese = platform::EqualsNoCase(items[0], "zh-cn");
    const bool off_first = english ? (first_is_chinese == (lead != 0)) : (first_is_chinese != (lead != 0));
    return m_pIPlayer->DeselectAudioTrack(off_first ? 1 : 2);
  }
  if (text.find("左") != std::string_view::npos) return m_pIPlayer->SetAudioChannel(lead ? 2 : 1);
  if (text.find("右") != std::string_view::npos) return m_pIPlayer->SetAudioChannel(lead ? 1 : 2);
  return 0;
}

int CCore::PlayerLoadLyric(const char* path) {
  if (!IsInitialised() || !m_pIPlayer || !path) return 0;
  // The caption texts are read aside and swapped in under the source lock, which the tick holds
  // while it draws them.
  char title[kPlayerInfoTextBytes] = {};
  char singer[kPlayerInfoTextBytes] = {};
  int r = m_pIPlayer->LoadLyric(path);
  if (r) {
    m_pIPlayer->GetLyricSongInfo(title, sizeof title, singer, sizeof singer);
    title[sizeof title - 1] = '\0';
    singer[sizeof singer - 1] = '\0';
  }
  platform::LockGuard guard(m_csSource);
  std::memcpy(m_szSongTitle, title, sizeof title);
  std::memcpy(m_szSongSinger, singer, sizeof singer);
  if (r) m_bLyricLoaded = 1;
  return r;
}

int CCore::GetMediaFileInfo(const char* path, double* duration, CMyBmpData* thumbnail, double atSeconds) {
  if (!path || !duration) return 0;
  LOG_WRITE(LOG_LEVEL_SAY, "CCore::GetMediaFileInfo(%s)\n", path);
  IPlayer* player = CreateComponent<IPlayer>(m_CDyncDllManager, "Reelcast.dll");
  if (!player) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::GetMediaFileInfo Error, 无法加载Reelcast.dll\n");
    *duration = 0.0;
    return 0;
  }
  if (!player->Init()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::GetMediaFileInfo pIPlayer->Init() Error\n");
    player->Release();
    *duration = 0.0;
    return 0;
  }
  if (!player->OpenFile(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::GetMediaFileInfo pIPlayer->OpenFile(%s) Error\n", path);
    player->Release();
    *duration = 0.0;
    return 0;
  }
  *duration = player->GetDuration();
  if (!thumbnail) {
    player->Release();
    return 1;
  }
  player->SetVolume(0.0f);
  if (atSeconds < *duration) player->SetPosition(atSeconds);
  if (!player->Start()) {
    player->Release();
    return 0;
  }
  platform::Sleep(100);
  player->Pause();
  int r = player->GetImageData(thumbnail, FIT_FILL);
  player->Release();
  return r == OUTPUT_IMAGE_WRITTEN ? 1 : 0;
}

// ---- Mixer ----

int CCore::MixerCall4() { return IsInitialised() && m_pIMixer ? m_pIMixer->GetSpeakerVolume() : 0; }
int CCore::MixerCall5() { return IsInitialised() && m_pIMixer ? m_pIMixer->GetSpeakerMuted() : 0; }
int CCore::MixerCall6() { return IsInitialised() && m_pIMixer ? m_pIMixer->GetMicMuted() : 0; }
int CCore::MixerCall7() { return IsInitialised() && m_pIMixer ? m_pIMixer->GetMode() : -1; }
int CCore::MixerCall8(int mode) { return IsInitialised() && m_pIMixer ? m_pIMixer->SetMode(mode) : 0; }
int CCore::MixerCall9(float* level) {
  return IsInitialised() && m_pIMixer && level ? m_pIMixer->GetLevel(level) : 0;
}
int CCore::MixerCall10(float level) { return IsInitialised() && m_pIMixer ? m_pIMixer->SetLevel(level) : 0; }
int CCore::MixerCall11(int value) {
  return IsInitialised() && m_pIMixer && value ? m_pIMixer->SetSpeaker(value) : 0;
}
int CCore::MixerCall12(int muted) { return IsInitialised() && m_pIMixer ? m_pIMixer->SetMicMuted(muted) : 0; }

// ---- Recorder ----

int CCore::RecordCreateFile(const char* fileName, int width, int height, uint16_t periodMs, uint32_t sampleRate,
                            uint16_t bitsPerSample, uint16_t channels) {
  if (!IsInitialised() || !fileName) return 0;
  if (m_pIRecord) {
    m_pIRecord->Release();
    m_pIRecord = nullptr;
  }
  m_pIRecord = CreateComponent<IRecord>(m_CDyncDllManager, "Tapewright.dll");
  if (!m_pIRecord) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::RecordCreateFile Error, 无法加载Tapewright.dll\n");
    return 0;
  }
  return m_pIRecord->Init(fileName, width, height, static_cast<ICore*>(this), periodMs, sampleRate, bitsPerSample,
                          channels);
}

void CCore::RecordClose() {
  if (!IsInitialised() || !m_pIRecord) return;
  m_pIRecord->Release();
  m_pIRecord = nullptr;
}

int CCore::RecordStart() { return IsInitialised() && m_pIRecord ? m_pIRecord->Start() : 0; }
int CCore::RecordStop() { return IsInitialised() && m_pIRecord ? m_pIRecord->Stop() : 0; }

// ---- Record-view player ----

int CCore::RecordViewInit(platform::HWND hwnd) {
  if (!IsInitialised()) return 0;
  RecordViewRelease();
  m_pIRecordViewPlayer = CreateComponent<IPlayer>(m_CDyncDllManager, "Reelcast.dll");
  if (!m_pIRecordViewPlayer) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::RecordViewInit() Error, 无法加载Reelcast.dll\n");
    return 0;
  }
  if (m_pIRecordViewPlayer->Init()) {
    m_pIRecordViewPlayer->SetPlayerID(PLAYERID_RECORDVIEW);
    if (hwnd) m_pIRecordViewPlayer->AddNotifyWindow(hwnd);
    return 1;
  }
  LOG_WRITE(LOG_LEVEL_ERROR, "CCore::RecordViewInit() m_pIPlayer->Init(PLAYERID_RECORDVIEW) Error\n");
  m_pIRecordViewPlayer->Release();
  m_pIRecordViewPlayer = nullptr;
  return 0;
}

void CCore::RecordViewRelease() {
  if (!IsInitialised() || !m_pIRecordViewPlayer) return;
  m_pIRecordViewPlayer->Release();
  m_pIRecordViewPlayer = nullptr;
}

int CCore::RecordViewGetImageData(CMyBmpData* dst) {
  if (!IsInitialised() || !m_pIRecordViewPlayer || !dst) return 0;
  return m_pIRecordViewPlayer->GetImageData(dst, FIT_LETTERBOX) == OUTPUT_IMAGE_WRITTEN ? 1 : 0;
}
int CCore::RecordViewStart() {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->Start() : 0;
}
int CCore::RecordViewPause() {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->Pause() : 0;
}
int CCore::RecordViewStop() { return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->Stop() : 0; }
int CCore::RecordViewOpenFile(const char* path) {
  return IsInitialised() && m_pIRecordViewPlayer && path ? m_pIRecordViewPlayer->OpenFile(path) : 0;
}
int CCore::RecordViewHasVideo() {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->HasVideo() : 0;
}
double CCore::RecordViewGetDuration() {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->GetDuration() : 0.0;
}
int CCore::RecordViewSetPosition(double seconds) {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->SetPosition(seconds) : 0;
}
double CCore::RecordViewGetPosition() {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->GetPosition() : 0.0;
}
void CCore::RecordViewSetVolume(float volume) {
  if (IsInitialised() && m_pIRecordViewPlayer) m_pIRecordViewPlayer->SetVolume(volume);
}
float CCore::RecordViewGetVolume() {
  return IsInitialised() && m_pIRecordViewPlayer ? m_pIRecordViewPlayer->GetVolume() : 0.0f;
}

// ---- Sound effects ----

bool CCore::LoadChimebox() {
  if (m_hChimebox) return true;
  const std::string path = platform::ProgramFolder() + kChimeboxModuleName;
  m_hChimebox = platform::LoadLibrary(path);
  if (!m_hChimebox) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CChimeboxDll::Init(%s), can't load dll %s\n", kChimeboxModuleName, path.c_str());
    return false;
  }
  m_pfnWAV_PlayQMZFile = reinterpret_cast<int (*)(const char*)>(platform::GetProcAddress(m_hChimebox, "WAV_PlayQMZFile"));
  m_pfnWAV_Close = reinterpret_cast<int (*)()>(platform::GetProcAddress(m_hChimebox, "WAV_Close"));
  return true;
}

void CCore::PlaySoundEffect(const char* path) {
  if (!IsInitialised() || !path) return;
  if (!LoadChimebox()) return;
  if (m_pfnWAV_PlayQMZFile) m_pfnWAV_PlayQMZFile(path);
}
