// The operations of the core that hand work to its parts: the composition setters (the frame
// compositor), and the camera, picture, desktop, player, mixer, recorder and sound operations.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Common/LogWriter.h"
#include "engine/core/Hubworks.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/interfaces/IRecord.h"
#include "engine/interfaces/IMixer.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace {

// Items of a ";"-terminated list such as "zh-cn;en-us;": the text before each ";", and a last
// item without its ";" when the text does not end with one. The final ";" ends an item; it
// does not start an empty one.
std::vector<std::string_view> SplitItems(std::string_view text) {
  // Keeps empty items between two adjacent ";" and returns no items for empty text. For
  // "zh-cn;en-us;" the first pass finds ";" at 5 and takes "zh-cn", then takes "en-us" from 6 to
  // 11, and start reaches 12, the size, so the final ";" adds nothing.
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    // When no ";" was found, end is the text size and start moves one past it, which ends the
    // loop.
    start = end + 1;
  }
  return items;
}

// The player's language list, in a buffer sized from the length it reports; empty on failure.
std::string TrackList(IPlayer* player) {
  // The source's list holds a few tags; a length far beyond that is not a list.
  constexpr int kMaxTrackListBytes = 64 * 1024;
  int length = 0;
  // The length is checked before any buffer is made. A failed call, zero, a negative value or more
  // than 64 KiB all give an empty list, and ChooseVocal takes an empty list as failure.
  if (!player->GetTrackInfoLength(&length) || length <= 0 || length > kMaxTrackListBytes) return {};
  // One byte more than the reported length leaves room for the terminator. A length of 12 gives a
  // 13-byte buffer, and the player is told 13.
  std::string list(std::size_t(length) + 1, '\0');
  if (!player->GetTrackInfo(list.data(), length + 1)) return {};
  // Cuts the string at the first terminator, so a player that writes fewer bytes than it reported
  // leaves no trailing zeros in the result.
  list.resize(std::strlen(list.c_str()));
  return list;
}

}  // namespace

// ---- Composition (the frame compositor draws it on the work thread) ----

IOutputImageData* CCore::SourceOfKind(unsigned kind) {
  // CORE_SOURCE_NONE and any unlisted kind fall to the default and give null. The desktop source
  // stays null until SetDeskCapROI has created it.
  switch (kind) {
    case CORE_SOURCE_CAMERA:
      return m_Components.Camera();
    case CORE_SOURCE_PICTURE:
      return m_Components.SourceImage();
    case CORE_SOURCE_PLAYER:
      return m_Components.Player();
    case CORE_SOURCE_DESKTOP:
      return m_Components.Desktop().get();
    default:
      return nullptr;
  }
}

int CCore::SetMainSource(unsigned kind) {
  // Any kind above CORE_SOURCE_DESKTOP is refused before the lookup.
  if (!IsInitialised() || kind > CORE_SOURCE_DESKTOP) return 0;
  IOutputImageData* source = SourceOfKind(kind);
  // CORE_SOURCE_NONE hands null on to the compositor and succeeds. Any other kind whose component
  // is missing fails and leaves the compositor as it was.
  if (kind != CORE_SOURCE_NONE && !source) return 0;
  m_Compositor.SetMainSource(source);
  return 1;
}

int CCore::SetPIPSource(int kind, const float rect[4]) {
  if (!IsInitialised()) return 0;
  // The desktop, none and any unknown kind clear the picture-in-picture source and still report
  // success. Only these three kinds can be placed in the small rectangle.
  if (kind != CORE_SOURCE_CAMERA && kind != CORE_SOURCE_PICTURE && kind != CORE_SOURCE_PLAYER) {
    m_Compositor.ClearPIPSource();
    return 1;
  }
  // The source may be null when its component is missing. The result and the use of rect are then
  // the compositor's.
  return m_Compositor.SetPIPSource(SourceOfKind(static_cast<unsigned>(kind)), rect);
}

// Goes to the compositor whether or not Init succeeded, as ImageEffectClear, GetSubtitleEnabled
// and GetLyricEnabled also do.
void CCore::EnablePIP(int on) { m_Compositor.EnablePIP(on); }

int CCore::SwapMainAndPIP() {
  if (!IsInitialised()) return 0;
  m_Compositor.SwapMainAndPIP();
  return 1;
}

int CCore::SetTransition(const TransitionParam* transition) {
  if (!IsInitialised() || !transition) return 0;
  // The parameters are copied by reference into the call. The return value is the compositor's own
  // verdict on them.
  return m_Compositor.SetTransition(*transition);
}

int CCore::SetVerticalStretch(unsigned n) {
  if (!IsInitialised()) return 0;
  m_Compositor.SetVerticalStretch(n);
  return 1;
}

int CCore::SetSkinWhiteningParam(const SkinWhiteningParam* param) {
  if (!IsInitialised() || !param) return 0;
  return m_Compositor.SetSkinWhiteningParam(*param);
}

void CCore::EnableSkinWhitening(int on) {
  if (IsInitialised()) m_Compositor.EnableSkinWhitening(on);
}

// The path is handed on as given; these three setters check only that Init succeeded.
int CCore::ImageEffectAdd(const char* path) { return IsInitialised() ? m_Compositor.AddEffect(path) : 0; }
int CCore::ImageEffectRemove(const char* path) { return IsInitialised() ? m_Compositor.RemoveEffect(path) : 0; }
void CCore::ImageEffectClear() { m_Compositor.ClearEffects(); }
int CCore::SetDefaultImageFile(const char* path) { return IsInitialised() ? m_Compositor.SetDefaultPicture(path) : 0; }

void CCore::SetSubtitleEnabled(int on) {
  if (IsInitialised()) m_Compositor.SetSubtitleEnabled(on);
}

int CCore::GetSubtitleEnabled() { return m_Compositor.SubtitleEnabled(); }

void CCore::SetLyricEnabled(int on) {
  if (IsInitialised()) m_Compositor.SetLyricEnabled(on);
}

int CCore::GetLyricEnabled() { return m_Compositor.LyricEnabled(); }

// ---- Image core and text processor ----

int CCore::SaveImageAsJpeg(CMyBmpData* image, const char* path) {
  // Both the image core and the caller's pointers must exist. The result is the image core's own.
  if (!IsInitialised() || !m_Components.ImageCore() || !image || !path) return 0;
  return m_Components.ImageCore()->SaveAsJpeg(image, path);
}

int CCore::LoadImageFile(const char* path, CMyBmpData* image) {
  if (!IsInitialised() || !m_Components.ImageCore() || !path || !image) return 0;
  return m_Components.ImageCore()->DrawImageFileFill(path, image);
}

int CCore::TextSetSubtitleStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                                const TextColor* backColor) {
  // The font name and both colours go to the text processor unchecked, null included.
  if (!IsInitialised() || !m_Components.TextProcessor()) return 0;
  return m_Components.TextProcessor()->SetTextStyle(fontName, sizePx, bold, textColor, backColor);
}

void CCore::TextSetSubtitle(const char* text, float y, int scrollStep, int showBackground) {
  if (!IsInitialised() || !m_Components.TextProcessor()) return;
  m_Components.TextProcessor()->SetText(text, y, scrollStep, showBackground);
}

int CCore::TextSetLyricStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                             const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                             const TextColor* pastPenColor) {
  if (!IsInitialised() || !m_Components.TextProcessor()) return 0;
  return m_Components.TextProcessor()->SetLrcStyle(fontName, sizePx, bold, regularColor, pastColor, penWidth,
                                                   regularPenColor, pastPenColor);
}

void CCore::TextSetLyricPosition(float xMargin, float yMargin) {
  if (!IsInitialised() || !m_Components.TextProcessor()) return;
  m_Components.TextProcessor()->SetLrcPos(xMargin, yMargin);
}

// ---- Camera ----

int CCore::CameraStart() { return IsInitialised() && m_Components.Camera() ? m_Components.Camera()->Start() : 0; }
// Stopping counts as done when there is no camera, since nothing can be running. Start and pause
// fail in that case. The picture, desktop and player stops follow the same rule.
int CCore::CameraStop() {
  if (!IsInitialised()) return 0;
  return m_Components.Camera() ? m_Components.Camera()->Stop() : 1;
}
int CCore::CameraPause() { return IsInitialised() && m_Components.Camera() ? m_Components.Camera()->Pause() : 0; }
// The two exclusion texts and the separator reach the camera library unchanged, and it fills the
// caller's list.
int CCore::CameraEnumDevices(DeviceList* list, const char* excludeName, const char* excludeKeywords, char separator) {
  if (!IsInitialised() || !m_Components.Camera()) return 0;
  return m_Components.Camera()->EnumDevices(list, excludeName, excludeKeywords, separator);
}
int CCore::CameraSelectDevice(const char* path) {
  return IsInitialised() && m_Components.Camera() ? m_Components.Camera()->SelectDevice(path) : 0;
}
int CCore::CameraGetFormats(FormatList* list) {
  return IsInitialised() && m_Components.Camera() ? m_Components.Camera()->GetFormats(list) : 0;
}
int CCore::CameraSetFormat(int index) {
  return IsInitialised() && m_Components.Camera() ? m_Components.Camera()->SetFormat(index) : 0;
}
int CCore::CameraShowPropertyPage(int x, int y) {
  return IsInitialised() && m_Components.Camera() ? m_Components.Camera()->ShowPropertyPage(x, y) : 0;
}
void CCore::CameraGetPluggedDevice(CountedString* out) {
  if (IsInitialised() && m_Components.Camera()) m_Components.Camera()->GetPluggedDevice(out);
}
void CCore::CameraGetUnpluggedDevice(CountedString* out) {
  if (IsInitialised() && m_Components.Camera()) m_Components.Camera()->GetUnpluggedDevice(out);
}

// ---- Picture slide show ----

int CCore::ImageStart() {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->Start() : 0;
}
int CCore::ImageStop() {
  if (!IsInitialised()) return 0;
  return m_Components.SourceImage() ? m_Components.SourceImage()->Stop() : 1;
}
int CCore::ImagePause() {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->Pause() : 0;
}
int CCore::ImageAddPicture(const char* path) {
  // The picture is fitted, letterboxed, to the output size fixed by Init. Every early failure in
  // this group of picture calls returns -1 rather than 0.
  if (!IsInitialised() || !m_Components.SourceImage() || !path) return -1;
  return m_Components.SourceImage()->AddPicture(path, m_nWidth, m_nHeight, FIT_LETTERBOX);
}
int CCore::ImageRemovePictures(int first, int last) {
  if (!IsInitialised() || !m_Components.SourceImage()) return -1;
  return m_Components.SourceImage()->RemovePictures(first, last);
}
int CCore::ImageRemovePicture(int index) {
  if (!IsInitialised() || !m_Components.SourceImage()) return -1;
  return m_Components.SourceImage()->RemovePicture(index);
}
void CCore::ImageClearPictures() {
  if (IsInitialised() && m_Components.SourceImage()) m_Components.SourceImage()->ClearPictures();
}
int CCore::ImageGetPictureCount() {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->GetPictureCount() : 0;
}
int CCore::ImageGetCurrentPicture() {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->GetCurrentPicture() : 0;
}
int CCore::ImageSelectPicture(int index) {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->SelectPicture(index) : 0;
}
int CCore::ImageGetInterval() {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->GetInterval() : 0;
}
int CCore::ImageSetInterval(int ms) {
  return IsInitialised() && m_Components.SourceImage() ? m_Components.SourceImage()->SetInterval(ms) : 0;
}

// ---- Desktop region ----

int CCore::DesktopStart() { return IsInitialised() && m_Components.Desktop() ? m_Components.Desktop()->Start() : 0; }
int CCore::DesktopPause() { return IsInitialised() && m_Components.Desktop() ? m_Components.Desktop()->Pause() : 0; }
int CCore::DesktopStop() {
  if (!IsInitialised()) return 0;
  return m_Components.Desktop() ? m_Components.Desktop()->Stop() : 1;
}

int CCore::SetDeskCapROI(const platform::RECT* rect) {
  if (!IsInitialised() || !rect || !m_Components.ImageCore()) return 0;
  // The desktop source is made only here, on the first call with a rectangle. Until then
  // SourceOfKind, DesktopStart and DesktopPause find none.
  if (!m_Components.Desktop()) {
    // A source whose Init failed stays assigned and is not created again.
    m_Components.Desktop().reset(m_Components.ImageCore()->CreateSourceDesktop());
    if (!m_Components.Desktop() || !m_Components.Desktop()->Init()) {
      LOG_WRITE(LOG_LEVEL_ERROR, "m_pIImageCore->CreateSourceDesktop Error\n");
      return 0;
    }
  }
  // The rectangle is logged before it is set, so the log shows it even when SetCaptureRect fails.
  LOG_WRITE(LOG_LEVEL_SAY, "CCore::SetDeskCapROI(left=%d, top=%d, right=%d, bottom=%d)\n", rect->left, rect->top,
            rect->right, rect->bottom);
  return m_Components.Desktop()->SetCaptureRect(rect);
}

// ---- Main player ----

int CCore::PlayerStart() { return IsInitialised() && m_Components.Player() ? m_Components.Player()->Start() : 0; }
int CCore::PlayerPause() { return IsInitialised() && m_Components.Player() ? m_Components.Player()->Pause() : 0; }
int CCore::PlayerStop() {
  if (!IsInitialised()) return 0;
  return m_Components.Player() ? m_Components.Player()->Stop() : 1;
}
int CCore::PlayerGetAudioRenderDevices(DeviceList* list) {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->GetAudioRenderDevices(list) : 0;
}
int CCore::PlayerSetAudioRenderDevice(const char* path) {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->SetAudioRenderDevice(path) : 0;
}

int CCore::PlayerOpenFile(const char* path) {
  if (!IsInitialised() || !m_Components.Player() || !path) return 0;
  // On success the new file's audio is set up at once. ChooseVocal applies the lead-vocal flag to
  // the new streams, and the video flag is read from the player.
  int r = m_Components.Player()->OpenFile(path);
  if (r) {
    ChooseVocal();
    m_bPlayerHasVideo = m_Components.Player()->HasVideo();
  }
  // The lyric is dropped whatever the open returned, so a failed open still clears the old song's
  // caption.
  m_Compositor.ForgetLyric();
  return r;
}

int CCore::PlayerHasVideo() { return IsInitialised() && m_Components.Player() ? m_Components.Player()->HasVideo() : 0; }
double CCore::PlayerGetDuration() {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->GetDuration() : 0.0;
}
int CCore::PlayerSetPosition(double seconds) {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->SetPosition(seconds) : 0;
}
double CCore::PlayerGetPosition() {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->GetPosition() : 0.0;
}
void CCore::PlayerSetVolume(float volume) {
  if (IsInitialised() && m_Components.Player()) m_Components.Player()->SetVolume(volume);
}
float CCore::PlayerGetVolume() {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->GetVolume() : 0.0f;
}
int CCore::PlayerGetAudioChannel() {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->GetAudioChannel() : 0;
}
int CCore::PlayerSetAudioChannel(int mode) {
  return IsInitialised() && m_Components.Player() ? m_Components.Player()->SetAudioChannel(mode) : 0;
}

void CCore::SetLeadVocal(int on) {
  if (!IsInitialised()) return;
  // The flag is stored before ChooseVocal, because ChooseVocal reads it to pick the stream or side
  // for the open file.
  m_bLeadVocal = on;
  ChooseVocal();
}

// This is the stored flag, not a query of the player. It is 0 until SetLeadVocal has run after a
// successful Init.
int CCore::GetLeadVocal() { return m_bLeadVocal; }

// Plays the sung voice or the accompaniment, as the lead-vocal flag says: songs with two audio
// streams (channel info 英 or 中) switch off one stream by its language; songs with the voice on
// one side (左 or 右) play one side on both.
int CCore::ChooseVocal() {
  const int lead = m_bLeadVocal;
  char info[kPlayerInfoTextBytes] = {};
  // Returns 0 without changing any audio when there is no player or it gives no channel info.
  if (!m_Components.Player() || !m_Components.Player()->GetChannelInfo(info, sizeof info)) return 0;
  // Forces a terminator in case the player filled the whole buffer.
  info[sizeof info - 1] = '\0';
  const std::string_view text(info);
  const bool english = text.find("英") != std::string_view::npos;
  // A text holding both markers counts as English.
  const bool chinese = !english && text.find("中") != std::string_view::npos;
  if (english || chinese) {
    // Both sides are played before one track is switched off, so a side chosen for an earlier file
    // does not stay in force.
    m_Components.Player()->SetAudioChannel(0);
    const std::string tracks = TrackList(m_Components.Player());
    if (tracks.empty()) return 0;
    std::vector<std::string_view> items = SplitItems(tracks);
    // Only a list of exactly two tracks can be resolved; one, three or none leaves both tracks
    // playing.
    if (items.size() != 2) return 0;
    const bool first_is_chinese = platform::EqualsNoCase(items[0], "zh-cn");
    // For an 英 file whose first item is zh-cn, with lead on: first_is_chinese == true gives
    // off_first true, and track 1 is switched off. For a 中 file with the same list and lead on,
    // the != gives false, and track 2 is switched off.
    const bool off_first = english ? (first_is_chinese == (lead != 0)) : (first_is_chinese != (lead != 0));
    return m_Components.Player()->DeselectAudioTrack(off_first ? 1 : 2);
  }
  // A 左 file plays channel 2 with the lead vocal on and channel 1 with it off. 右 below is the
  // mirror.
  if (text.find("左") != std::string_view::npos) return m_Components.Player()->SetAudioChannel(lead ? 2 : 1);
  if (text.find("右") != std::string_view::npos) return m_Components.Player()->SetAudioChannel(lead ? 1 : 2);
  // Channel info without any marker leaves the audio as it is and reports 0.
  return 0;
}

int CCore::PlayerLoadLyric(const char* path) {
  if (!IsInitialised() || !m_Components.Player() || !path) return 0;
  // The caption texts are read aside and handed to the compositor, which draws them.
  char title[kPlayerInfoTextBytes] = {};
  char singer[kPlayerInfoTextBytes] = {};
  int r = m_Components.Player()->LoadLyric(path);
  if (r) {
    m_Components.Player()->GetLyricSongInfo(title, sizeof title, singer, sizeof singer);
    // Forces terminators in case the player filled the buffers.
    title[sizeof title - 1] = '\0';
    singer[sizeof singer - 1] = '\0';
  }
  // Called whether or not the load worked, so the compositor always drops the previous song's
  // captions.
  m_Compositor.SetSongInfo(title, singer, r != 0);
  return r;
}

// Needs no successful Init. A separate player is loaded for this file and released when the
// function returns, so the main player's file and position are untouched.
int CCore::GetMediaFileInfo(const char* path, double* duration, CMyBmpData* thumbnail, double atSeconds) {
  if (!path || !duration) return 0;
  LOG_WRITE(LOG_LEVEL_SAY, "CCore::GetMediaFileInfo(%s)\n", path);
  *duration = 0.0;
  ComponentPtr<IPlayer> player = m_Components.Create<IPlayer>("Reelcast.dll");
  if (!player) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::GetMediaFileInfo Error, 无法加载Reelcast.dll\n");
    return 0;
  }
  if (!player->Init()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::GetMediaFileInfo pIPlayer->Init() Error\n");
    return 0;
  }
  if (!player->OpenFile(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::GetMediaFileInfo pIPlayer->OpenFile(%s) Error\n", path);
    return 0;
  }
  *duration = player->GetDuration();
  // Without a thumbnail buffer the work ends here, with the duration alone.
  if (!thumbnail) return 1;
  // Playback is muted, since the player has to run briefly to yield a frame.
  player->SetVolume(0.0f);
  // A time at or past the duration is ignored, and the frame is taken from the start of the file.
  if (atSeconds < *duration) player->SetPosition(atSeconds);
  // The thumbnail is whatever frame the player holds after about 100 ms of playback, paused and
  // then copied in fill mode. Only OUTPUT_IMAGE_WRITTEN counts as success.
  if (!player->Start()) return 0;
  platform::Sleep(100);
  player->Pause();
  return player->GetImageData(thumbnail, FIT_FILL) == OUTPUT_IMAGE_WRITTEN ? 1 : 0;
}

// ---- Mixer ----

int CCore::MixerCall4() {
  return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->GetSpeakerVolume() : 0;
}
int CCore::MixerCall5() {
  return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->GetSpeakerMuted() : 0;
}
int CCore::MixerCall6() { return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->GetMicMuted() : 0; }
// The mode query reports -1 when there is no mixer, where the other getters report 0.
int CCore::MixerCall7() { return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->GetMode() : -1; }
int CCore::MixerCall8(int mode) {
  return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->SetMode(mode) : 0;
}
int CCore::MixerCall9(float* level) {
  // A null level pointer fails before the mixer is called.
  return IsInitialised() && m_Components.Mixer() && level ? m_Components.Mixer()->GetLevel(level) : 0;
}
int CCore::MixerCall10(float level) {
  return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->SetLevel(level) : 0;
}
int CCore::MixerCall11(int value) {
  // A value of 0 returns 0 without reaching the mixer.
  return IsInitialised() && m_Components.Mixer() && value ? m_Components.Mixer()->SetSpeaker(value) : 0;
}
int CCore::MixerCall12(int muted) {
  return IsInitialised() && m_Components.Mixer() ? m_Components.Mixer()->SetMicMuted(muted) : 0;
}

// ---- Recorder ----

int CCore::RecordCreateFile(const char* fileName, int width, int height, uint16_t periodMs, uint32_t sampleRate,
                            uint16_t bitsPerSample, uint16_t channels) {
  if (!IsInitialised() || !fileName) return 0;
  ComponentPtr<IRecord>& recorder = m_Components.Recorder();
  // Any earlier recorder is released before the new library is loaded, so a failed load leaves no
  // recorder at all.
  recorder.reset();
  recorder = m_Components.Create<IRecord>("Tapewright.dll");
  if (!recorder) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::RecordCreateFile Error, 无法加载Tapewright.dll\n");
    return 0;
  }
  // The core passes itself as ICore along with the file name, size, period and audio format. The
  // result is the recorder's Init.
  return m_Components.Recorder()->Init(fileName, width, height, static_cast<ICore*>(this), periodMs, sampleRate,
                                       bitsPerSample, channels);
}

void CCore::RecordClose() {
  if (!IsInitialised() || !m_Components.Recorder()) return;
  // Releasing the pointer releases the recorder. RecordStart and RecordStop then fail until a new
  // RecordCreateFile.
  m_Components.Recorder().reset();
}

int CCore::RecordStart() { return IsInitialised() && m_Components.Recorder() ? m_Components.Recorder()->Start() : 0; }
int CCore::RecordStop() { return IsInitialised() && m_Components.Recorder() ? m_Components.Recorder()->Stop() : 0; }

// ---- Record-view player ----

int CCore::RecordViewInit(platform::HWND hwnd) {
  if (!IsInitialised()) return 0;
  // Any earlier view player goes first, so each call leaves at most one.
  RecordViewRelease();
  m_Components.RecordViewPlayer() = m_Components.Create<IPlayer>("Reelcast.dll");
  if (!m_Components.RecordViewPlayer()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::RecordViewInit() Error, 无法加载Reelcast.dll\n");
    return 0;
  }
  if (m_Components.RecordViewPlayer()->Init()) {
    // Tagging the player with PLAYERID_RECORDVIEW sets it apart from the main player. The notify
    // window is optional.
    m_Components.RecordViewPlayer()->SetPlayerID(PLAYERID_RECORDVIEW);
    if (hwnd) m_Components.RecordViewPlayer()->AddNotifyWindow(hwnd);
    return 1;
  }
  LOG_WRITE(LOG_LEVEL_ERROR, "CCore::RecordViewInit() m_pIPlayer->Init(PLAYERID_RECORDVIEW) Error\n");
  // A player whose Init failed is released, so the other record-view calls find none and return
  // their defaults.
  m_Components.RecordViewPlayer().reset();
  return 0;
}

void CCore::RecordViewRelease() {
  if (!IsInitialised() || !m_Components.RecordViewPlayer()) return;
  m_Components.RecordViewPlayer().reset();
}

int CCore::RecordViewGetImageData(CMyBmpData* dst) {
  if (!IsInitialised() || !m_Components.RecordViewPlayer() || !dst) return 0;
  // The recorded video is letterboxed, where the main output copy is filled. Only
  // OUTPUT_IMAGE_WRITTEN becomes 1.
  return m_Components.RecordViewPlayer()->GetImageData(dst, FIT_LETTERBOX) == OUTPUT_IMAGE_WRITTEN ? 1 : 0;
}
int CCore::RecordViewStart() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->Start() : 0;
}
int CCore::RecordViewPause() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->Pause() : 0;
}
int CCore::RecordViewStop() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->Stop() : 0;
}
int CCore::RecordViewOpenFile(const char* path) {
  return IsInitialised() && m_Components.RecordViewPlayer() && path ? m_Components.RecordViewPlayer()->OpenFile(path)
                                                                    : 0;
}
int CCore::RecordViewHasVideo() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->HasVideo() : 0;
}
double CCore::RecordViewGetDuration() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->GetDuration() : 0.0;
}
int CCore::RecordViewSetPosition(double seconds) {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->SetPosition(seconds) : 0;
}
double CCore::RecordViewGetPosition() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->GetPosition() : 0.0;
}
void CCore::RecordViewSetVolume(float volume) {
  if (IsInitialised() && m_Components.RecordViewPlayer()) m_Components.RecordViewPlayer()->SetVolume(volume);
}
float CCore::RecordViewGetVolume() {
  return IsInitialised() && m_Components.RecordViewPlayer() ? m_Components.RecordViewPlayer()->GetVolume() : 0.0f;
}

// ---- Sound effects ----

void CCore::PlaySoundEffect(const char* path) {
  if (!IsInitialised() || !path) return;
  // The program folder goes along with the caller's path, and the sound library plays the file.
  m_CChimeboxDll.PlayQMZFile(platform::ProgramFolder(), path);
}
