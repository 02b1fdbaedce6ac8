// A core that does nothing but remember what the desktop program handed it: the calls the data
// store makes at start, in order, with their arguments. Every other operation returns 0.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/interfaces/ICore.h"

namespace lumaview::testing_support {

// Arguments of one TextSetLyricStyle call, with the four colours copied out of the pointers the
// caller passed. The field order matches the brace list at the push_back, which is why pen comes
// last although it is passed before the outline colours.
struct LyricStyleCall {
  std::string font;
  uint32_t size = 0;
  int bold = 0;
  TextColor text{}, roll{}, outline{}, pastOutline{};
  uint32_t pen = 0;
};

// Arguments of one TextSetSubtitleStyle call, with both colours stored by value.
struct SubtitleStyleCall {
  std::string font;
  uint32_t size = 0;
  int bold = 0;
  TextColor text{}, back{};
};

// Arguments of one TextSetSubtitle call, in parameter order.
struct SubtitleCall {
  std::string text;
  float top = 0;
  int step = 0;
  int background = 0;
};

// Seven operations append their own name to calls: the camera name, the lead vocal, the lyric and
// subtitle switches and styles, and the subtitle text. A test can therefore compare the whole
// start-up sequence with one vector. The sound-panel setters append to their own vectors and leave
// calls alone. A few getters answer from public fields that a test sets beforehand.
class RecordingCore final : public ICore {
 public:
  // GetVirtualCameraName copies this out, so a test may change it before the program asks.
  std::string cameraName = "OrvaneCam";
  std::vector<std::string> calls;  // operation names in call order
  // -1 means SetLeadVocal was never called, and GetLeadVocal then reports 1; otherwise
  // GetLeadVocal reports the last value set.
  int leadVocal = -1;
  int lyricEnabled = 1;  // the engine's lyric flag is on at creation
  int subtitleEnabled = 0;
  std::vector<LyricStyleCall> lyricStyles;
  std::vector<SubtitleStyleCall> subtitleStyles;
  std::vector<SubtitleCall> subtitles;
  // The buffer size passed to the latest GetVirtualCameraName call. It is recorded even when the
  // buffer is null or the size is zero, so a test can check how much room the caller offered.
  uint32_t nameBufferBytes = 0;
  // The sound panel's side: what the mixer and player report, and what they were told.
  int mixerMode = -1;
  int audioChannel = 0;
  float mixerLevel = 0.5f;
  // Each vector gets one entry per call of its setter, in call order: MixerCall8,
  // PlayerSetAudioChannel and MixerCall12, then MixerCall10 and PlayerSetVolume.
  std::vector<int> mixerModes, audioChannels, micMutes;
  std::vector<float> mixerLevels, playerVolumes;

  // Copies at most bytes - 1 characters, always terminates and returns 1. A null buffer or a zero
  // size returns 0 without writing. Example: the nine-character default name into a 4-byte buffer
  // gives n = min(9, 3) = 3, so three characters are copied and the terminator goes to buffer[3].
  int GetVirtualCameraName(char* buffer, uint32_t bytes) override {
    calls.push_back("GetVirtualCameraName");
    nameBufferBytes = bytes;
    if (!buffer || bytes == 0) return 0;
    std::size_t n = std::min<std::size_t>(cameraName.size(), bytes - 1);
    cameraName.copy(buffer, n);
    buffer[n] = 0;
    return 1;
  }
  void SetLeadVocal(int on) override {
    calls.push_back("SetLeadVocal");
    leadVocal = on;
  }
  void SetLyricEnabled(int on) override {
    calls.push_back("SetLyricEnabled");
    lyricEnabled = on;
  }
  // Every pointer argument must be non-null, because the four colours are dereferenced and font
  // becomes a std::string. It always returns 1.
  int TextSetLyricStyle(const char* font, uint32_t size, int bold, const TextColor* text, const TextColor* roll,
                        uint32_t pen, const TextColor* outline, const TextColor* pastOutline) override {
    calls.push_back("TextSetLyricStyle");
    lyricStyles.push_back({font, size, bold, *text, *roll, *outline, *pastOutline, pen});
    return 1;
  }
  // text must be non-null because it becomes a std::string.
  void TextSetSubtitle(const char* text, float top, int step, int background) override {
    calls.push_back("TextSetSubtitle");
    subtitles.push_back({text, top, step, background});
  }
  // Both colour pointers and font must be non-null for the same reason. It always returns 1.
  int TextSetSubtitleStyle(const char* font, uint32_t size, int bold, const TextColor* text,
                           const TextColor* back) override {
    calls.push_back("TextSetSubtitleStyle");
    subtitleStyles.push_back({font, size, bold, *text, *back});
    return 1;
  }
  void SetSubtitleEnabled(int on) override {
    calls.push_back("SetSubtitleEnabled");
    subtitleEnabled = on;
  }

  int GetImageData(CMyBmpData*, int) override { return 0; }
  int Init(int, int) override { return 0; }
  void Release() override { }
  int Run() override { return 0; }
  const char* GetLastErrorText() override { return ""; }
  void AddNotifyWindow(platform::HWND) override { }
  void RemoveNotifyWindow(platform::HWND) override { }
  int SetDefaultImageFile(const char*) override { return 0; }
  void CopyOutputImage(CMyBmpData*) override { }
  int SetMainSource(unsigned) override { return 0; }
  int SetPIPSource(int, const float[4]) override { return 0; }
  void EnablePIP(int) override { }
  int SwapMainAndPIP() override { return 0; }
  int SaveImageAsJpeg(CMyBmpData*, const char*) override { return 0; }
  int RenameVirtualCamera(const char*) override { return 0; }
  int SetTransition(const TransitionParam*) override { return 0; }
  int LoadImageFile(const char*, CMyBmpData*) override { return 0; }
  int SetVerticalStretch(unsigned) override { return 0; }
  int SetSkinWhiteningParam(const SkinWhiteningParam*) override { return 0; }
  void EnableSkinWhitening(int) override { }
  int ImageEffectAdd(const char*) override { return 0; }
  int ImageEffectRemove(const char*) override { return 0; }
  void ImageEffectClear() override { }
  int GetSubtitleEnabled() override { return 0; }
  void TextSetLyricPosition(float, float) override { }
  int GetLyricEnabled() override { return 0; }
  int CameraStart() override { return 0; }
  int CameraStop() override { return 0; }
  int CameraPause() override { return 0; }
  int CameraEnumDevices(DeviceList*, const char*, const char*, char) override { return 0; }
  int CameraSelectDevice(const char*) override { return 0; }
  int CameraGetFormats(FormatList*) override { return 0; }
  int CameraSetFormat(int) override { return 0; }
  int CameraShowPropertyPage(int, int) override { return 0; }
  void CameraGetPluggedDevice(CountedString*) override { }
  void CameraGetUnpluggedDevice(CountedString*) override { }
  int ImageStart() override { return 0; }
  int ImageStop() override { return 0; }
  int ImagePause() override { return 0; }
  int ImageAddPicture(const char*) override { return 0; }
  int ImageRemovePictures(int, int) override { return 0; }
  int ImageRemovePicture(int) override { return 0; }
  void ImageClearPictures() override { }
  int ImageGetPictureCount() override { return 0; }
  int ImageGetCurrentPicture() override { return 0; }
  int ImageSelectPicture(int) override { return 0; }
  int ImageGetInterval() override { return 0; }
  int ImageSetInterval(int) override { return 0; }
  int DesktopStart() override { return 0; }
  int DesktopPause() override { return 0; }
  int DesktopStop() override { return 0; }
  int SetDeskCapROI(const platform::RECT*) override { return 0; }
  int PlayerStart() override { return 0; }
  int PlayerPause() override { return 0; }
  int PlayerStop() override { return 0; }
  int PlayerGetAudioRenderDevices(DeviceList*) override { return 0; }
  int PlayerSetAudioRenderDevice(const char*) override { return 0; }
  int PlayerOpenFile(const char*) override { return 0; }
  int PlayerHasVideo() override { return 0; }
  double PlayerGetDuration() override { return 0; }
  int PlayerSetPosition(double) override { return 0; }
  double PlayerGetPosition() override { return 0; }
  // Only records the volume; nothing is added to calls.
  void PlayerSetVolume(float volume) override { playerVolumes.push_back(volume); }
  float PlayerGetVolume() override { return 0; }
  int PlayerGetAudioChannel() override { return audioChannel; }
  // Records the channel and reports success. The stored audioChannel does not change, so
  // PlayerGetAudioChannel keeps returning what the test set.
  int PlayerSetAudioChannel(int channel) override {
    audioChannels.push_back(channel);
    return 1;
  }
  int GetLeadVocal() override { return leadVocal < 0 ? 1 : leadVocal; }
  int PlayerLoadLyric(const char*) override { return 0; }
  int GetMediaFileInfo(const char*, double*, CMyBmpData*, double) override { return 0; }
  int MixerCall4() override { return 0; }
  int MixerCall5() override { return 0; }
  int MixerCall6() override { return 0; }
  int MixerCall7() override { return mixerMode; }
  int MixerCall8(int mode) override {
    mixerModes.push_back(mode);
    return 1;
  }
  // Writes mixerLevel only through a non-null pointer and reports success either way.
  int MixerCall9(float* level) override {
    if (level) *level = mixerLevel;
    return 1;
  }
  // Records the level. mixerLevel, which MixerCall9 reports, stays as the test set it.
  int MixerCall10(float level) override {
    mixerLevels.push_back(level);
    return 1;
  }
  int MixerCall11(int) override { return 0; }
  // Records each muted value in micMutes and reports success.
  int MixerCall12(int muted) override {
    micMutes.push_back(muted);
    return 1;
  }
  int RecordCreateFile(const char*, int, int, uint16_t, uint32_t, uint16_t, uint16_t) override { return 0; }
  void RecordClose() override { }
  int RecordStart() override { return 0; }
  int RecordStop() override { return 0; }
  int RecordViewInit(platform::HWND) override { return 0; }
  void RecordViewRelease() override { }
  int RecordViewGetImageData(CMyBmpData*) override { return 0; }
  int RecordViewStart() override { return 0; }
  int RecordViewPause() override { return 0; }
  int RecordViewStop() override { return 0; }
  int RecordViewOpenFile(const char*) override { return 0; }
  int RecordViewHasVideo() override { return 0; }
  double RecordViewGetDuration() override { return 0; }
  int RecordViewSetPosition(double) override { return 0; }
  double RecordViewGetPosition() override { return 0; }
  void RecordViewSetVolume(float) override { }
  float RecordViewGetVolume() override { return 0; }
  void PlaySoundEffect(const char*) override { }
};

}  // namespace lumaview::testing_support
