// The core engine's interface, driven by the desktop program for its whole life.
//
// The core engine library exports CreateInstance, which returns a new core behind this interface.
// The program calls Init (output size), registers its window with AddNotifyWindow, calls Run and
// finally Release. The core owns every component (image core, text processor, picture and desktop
// sources, camera, main and record-view players, mixer, recorder) and every frame buffer; it
// composes one output frame per tick on its work thread and writes it into the VCam channel.
//
// Results: int operations return 1 for success and 0 for failure unless noted. Except for slots
// 1-4, 11, 14, 15, 27, 31, 73 and 75, an operation does nothing and returns 0 (0.0, or the value
// noted) while the engine is not initialised. "-> component slot" means the call is passed with
// the same arguments and its result returned; when the component is missing the result is 0
// unless noted.
//
// Thread: every operation is called from the program's user-interface thread. The setters of the
// composition take the core's source lock, which the work thread holds for a whole tick, so a
// setter waits at most one tick. Init, Run and Release must not overlap other calls.
//
// Text: paths, names and texts are zero-terminated UTF-8; buffer sizes are in bytes.
//
// Messages posted (never sent) to every notify window, in the order of registration:
// kCoreMsgFrameReady .. kCoreMsgSizeRequest below; the main player posts 4232 (IPlayer.h) and the
// mixer 4130 (IMixer.h) to the same windows.
//
// Objects cross library boundaries by address, so the virtual slot order is binding; there is no
// virtual destructor (it would add slots): Release deletes the core.
#pragma once

#include <cstdint>

#include "Common/IOutputImageData.h"
#include "engine/interfaces/DeviceList.h"
#include "engine/interfaces/ImageParams.h"
#include "engine/interfaces/TextRecords.h"
#include "platform/base/types.h"
#include "platform/win/window.h"

class CMyBmpData;

// Messages the core posts to its notify windows.
inline constexpr uint32_t kCoreMsgFrameReady = 4025;       // after every composed frame; 0, 0
inline constexpr uint32_t kCoreMsgCameraPlugged = 4026;    // a camera was plugged in; 0, 0
inline constexpr uint32_t kCoreMsgCameraUnplugged = 4027;  // a camera was removed; 0, 0
inline constexpr uint32_t kCoreMsgNewPicture = 4028;       // the main source moved to a new picture; 0, 0
inline constexpr uint32_t kCoreMsgSizeRequest = 4029;      // an outside program asks for wParam x lParam

// Kinds of SetMainSource and SetPIPSource.
enum : int {
  CORE_SOURCE_NONE = 0,
  CORE_SOURCE_CAMERA = 1,
  CORE_SOURCE_PICTURE = 2,
  CORE_SOURCE_PLAYER = 3,
  CORE_SOURCE_DESKTOP = 4,  // main source only
};

class ICore : public IOutputImageData {
 public:
  // Slot 0 (IOutputImageData::GetImageData): copies the last composed frame into dst, scaled by
  // fit mode `mode`, under the output lock; 0, or -1 when not initialised or dst is null. The
  // recorder pulls frames through it from its own thread.

  // Slot 1. Stores the output size and loads and initialises the components in their fixed order;
  // the outcome is the status code whose text GetLastErrorText returns. 1 on success. On failure
  // the engine stays uninitialised (a new core is needed to try again).
  virtual int Init(int width, int height) = 0;
  // Slot 2. Stops the work thread, releases every component and library and deletes the core.
  virtual void Release() = 0;
  // Slot 3. Starts the work thread and its frame timer (66 ms). 0 before a successful Init (status
  // unchanged) or when the thread cannot start (status 16).
  virtual int Run() = 0;
  // Slot 4. Text of the current status code (UTF-8, owned by the core, valid for its life).
  virtual const char* GetLastErrorText() = 0;
  // Slot 5. Registers a window for the messages above (a listed window is not added twice), then
  // passes it to the main player and the mixer (also when it was listed already).
  virtual void AddNotifyWindow(platform::HWND hwnd) = 0;
  // Slot 6. Removes the window if listed, then tells the main player and the mixer.
  virtual void RemoveNotifyWindow(platform::HWND hwnd) = 0;
  // Slot 7. The ".efc" picture shown whenever the main source gives no frame (and in an empty
  // picture-in-picture box). 0 when the file is missing, not ".efc" or cannot be decoded.
  virtual int SetDefaultImageFile(const char* path) = 0;
  // Slot 8. As slot 0 with fit mode 2.
  virtual void CopyOutputImage(CMyBmpData* dst) = 0;
  // Slot 9. Main source: CORE_SOURCE_NONE .. CORE_SOURCE_DESKTOP. 0 for an unknown kind or a
  // source that does not exist (yet); NONE clears it and returns 1.
  virtual int SetMainSource(unsigned kind) = 0;
  // Slot 10. Picture-in-picture source (camera, picture or player; any other kind clears it and
  // returns 1) and box: rect = left, top, right, bottom as fractions of the output size (right and
  // bottom limited to 1). 0 (nothing changed) for a missing source or a null rect.
  virtual int SetPIPSource(int kind, const float rect[4]) = 0;
  // Slot 11. Picture-in-picture drawing on (nonzero) or off. Works before Init.
  virtual void EnablePIP(int on) = 0;
  // Slot 12. Exchanges the main and picture-in-picture sources (the box stays).
  virtual int SwapMainAndPIP() = 0;
  // Slot 13. -> image core SaveAsJpeg (image, path); both must be non-null.
  virtual int SaveImageAsJpeg(CMyBmpData* image, const char* path) = 0;
  // Slot 14. Copies the virtual camera's display name into `buffer` of `bufferBytes` bytes
  // (zero-terminated). 1 when it was read. Works before Init.
  virtual int GetVirtualCameraName(char* buffer, uint32_t bufferBytes) = 0;
  // Slot 15. Starts the device renamer elevated with these parameters and returns whether it
  // could be started (it is not waited for). Works before Init.
  virtual int RenameVirtualCamera(const char* parameters) = 0;
  // Slot 16. Copies the transition played at the next picture change (not kept); 0 for null.
  virtual int SetTransition(const TransitionParam* transition) = 0;
  // Slot 17. -> image core DrawImageFileFill (path, image): decodes the picture file into the
  // image with centre-crop fill; both must be non-null.
  virtual int LoadImageFile(const char* path, CMyBmpData* image) = 0;
  // Slot 18. Vertical stretch of camera frames: n / 2 percent of the height is cut at the top and
  // at the bottom; n is limited to 20.
  virtual int SetVerticalStretch(unsigned n) = 0;
  // Slot 19. Copies the skin-whitening parameters (not kept) and prepares their mask and gamma
  // table. 0 for null or when the mask picture cannot be loaded.
  virtual int SetSkinWhiteningParam(const SkinWhiteningParam* param) = 0;
  // Slot 20. Skin whitening of camera frames on or off.
  virtual void EnableSkinWhitening(int on) = 0;
  // Slot 21. Adds an ".efc" effect picture (extension compared without case) to the end of the
  // effect list; 1 also when that exact path is listed already; 0 when it cannot be loaded.
  virtual int ImageEffectAdd(const char* path) = 0;
  // Slot 22. Removes the first effect with exactly this path; 0 when none matched.
  virtual int ImageEffectRemove(const char* path) = 0;
  // Slot 23. Removes every effect.
  virtual void ImageEffectClear() = 0;
  // Slot 24. -> text processor SetTextStyle: subtitle font, size in pixels, bold, text and
  // background colours.
  virtual int TextSetSubtitleStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                                   const TextColor* backColor) = 0;
  // Slot 25. -> text processor SetText: subtitle text, top as a fraction of the height, scroll step
  // in pixels per frame (sign = direction), background band on or off.
  virtual void TextSetSubtitle(const char* text, float y, int scrollStep, int showBackground) = 0;
  // Slot 26. Subtitle drawing on or off.
  virtual void SetSubtitleEnabled(int on) = 0;
  // Slot 27. The subtitle flag. Works before Init.
  virtual int GetSubtitleEnabled() = 0;
  // Slot 28. -> text processor SetLrcStyle.
  virtual int TextSetLyricStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                                const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                                const TextColor* pastPenColor) = 0;
  // Slot 29. -> text processor SetLrcPos: lyric margins as fractions of width and height.
  virtual void TextSetLyricPosition(float xMargin, float yMargin) = 0;
  // Slot 30. Lyric drawing on or off (on at creation).
  virtual void SetLyricEnabled(int on) = 0;
  // Slot 31. The lyric flag. Works before Init.
  virtual int GetLyricEnabled() = 0;

  // Camera (ISourceCamera slots).
  // Slot 32. -> camera Start.
  virtual int CameraStart() = 0;
  // Slot 33. -> camera Stop; 1 when there is no camera.
  virtual int CameraStop() = 0;
  // Slot 34. -> camera Pause.
  virtual int CameraPause() = 0;
  // Slot 35. -> camera EnumDevices (list, excluded name, excluded keywords, separator).
  virtual int CameraEnumDevices(DeviceList* list, const char* excludeName, const char* excludeKeywords,
                                char separator) = 0;
  // Slot 36. -> camera SelectDevice (device path).
  virtual int CameraSelectDevice(const char* path) = 0;
  // Slot 37. -> camera GetFormats.
  virtual int CameraGetFormats(FormatList* list) = 0;
  // Slot 38. -> camera SetFormat (capability index).
  virtual int CameraSetFormat(int index) = 0;
  // Slot 39. -> camera ShowPropertyPage (x, y); returns when the pages are closed.
  virtual int CameraShowPropertyPage(int x, int y) = 0;
  // Slot 40. -> camera GetPluggedDevice; the caller frees the text with FreeCountedString.
  virtual void CameraGetPluggedDevice(CountedString* out) = 0;
  // Slot 41. -> camera GetUnpluggedDevice.
  virtual void CameraGetUnpluggedDevice(CountedString* out) = 0;

  // Picture slide show (ISourceImage slots).
  // Slot 42. -> picture Start.
  virtual int ImageStart() = 0;
  // Slot 43. -> picture Stop; 1 when there is no picture source.
  virtual int ImageStop() = 0;
  // Slot 44. -> picture Pause.
  virtual int ImagePause() = 0;
  // Slot 45. -> picture AddPicture (path, output width, output height, fit mode 0): the new count;
  // -1 when not initialised, without a picture source or for a null path.
  virtual int ImageAddPicture(const char* path) = 0;
  // Slot 46. -> picture RemovePictures (first, last): the new count; -1 as slot 45.
  virtual int ImageRemovePictures(int first, int last) = 0;
  // Slot 47. -> picture RemovePicture (index): the new count; -1 as slot 45.
  virtual int ImageRemovePicture(int index) = 0;
  // Slot 48. -> picture ClearPictures.
  virtual void ImageClearPictures() = 0;
  // Slot 49. -> picture GetPictureCount.
  virtual int ImageGetPictureCount() = 0;
  // Slot 50. -> picture GetCurrentPicture.
  virtual int ImageGetCurrentPicture() = 0;
  // Slot 51. -> picture SelectPicture (index).
  virtual int ImageSelectPicture(int index) = 0;
  // Slot 52. -> picture GetInterval: display interval in ms.
  virtual int ImageGetInterval() = 0;
  // Slot 53. -> picture SetInterval (ms); 0 below 3000 ms.
  virtual int ImageSetInterval(int ms) = 0;

  // Desktop region (ISourceDesktop slots).
  // Slot 54. -> desktop Start.
  virtual int DesktopStart() = 0;
  // Slot 55. -> desktop Pause.
  virtual int DesktopPause() = 0;
  // Slot 56. -> desktop Stop; 1 when there is no desktop source.
  virtual int DesktopStop() = 0;
  // Slot 57. Creates the desktop source on first use, then -> desktop SetCaptureRect (screen
  // pixels). 0 for null or when the source cannot be created.
  virtual int SetDeskCapROI(const platform::RECT* rect) = 0;

  // Main player (IPlayer slots).
  // Slot 58. -> main player Start.
  virtual int PlayerStart() = 0;
  // Slot 59. -> main player Pause.
  virtual int PlayerPause() = 0;
  // Slot 60. -> main player Stop; 1 when there is no player.
  virtual int PlayerStop() = 0;
  // Slot 61. -> main player GetAudioRenderDevices.
  virtual int PlayerGetAudioRenderDevices(DeviceList* list) = 0;
  // Slot 62. -> main player SetAudioRenderDevice (device path, or null for the default).
  virtual int PlayerSetAudioRenderDevice(const char* path) = 0;
  // Slot 63. Opens the file in the main player; on success chooses the lead-vocal or
  // accompaniment track or channel (SetLeadVocal) and notes whether it has video. Always forgets
  // the loaded lyric. The player's OpenFile result.
  virtual int PlayerOpenFile(const char* path) = 0;
  // Slot 64. -> main player HasVideo.
  virtual int PlayerHasVideo() = 0;
  // Slot 65. -> main player GetDuration, seconds.
  virtual double PlayerGetDuration() = 0;
  // Slot 66. -> main player SetPosition, seconds.
  virtual int PlayerSetPosition(double seconds) = 0;
  // Slot 67. -> main player GetPosition, seconds.
  virtual double PlayerGetPosition() = 0;
  // Slot 68. -> main player SetVolume, 0 .. 1.
  virtual void PlayerSetVolume(float volume) = 0;
  // Slot 69. -> main player GetVolume.
  virtual float PlayerGetVolume() = 0;
  // Slot 70. -> main player GetAudioChannel: 0 both, 1 left on both, 2 right on both.
  virtual int PlayerGetAudioChannel() = 0;
  // Slot 71. -> main player SetAudioChannel.
  virtual int PlayerSetAudioChannel(int mode) = 0;
  // Slot 72. Stores the lead-vocal flag (nonzero = the sung voice plays) and applies it to the open
  // song's tracks or channels.
  virtual void SetLeadVocal(int on) = 0;
  // Slot 73. The lead-vocal flag. Works before Init.
  virtual int GetLeadVocal() = 0;
  // Slot 74. Loads the lyric file into the main player and reads the song's title and singer for
  // the caption; the player's LoadLyric result.
  virtual int PlayerLoadLyric(const char* path) = 0;
  // Slot 75. Probes a media file with a short-lived player: *duration = its length in seconds
  // (0.0 on failure); when `thumbnail` is not null, the frame at `atSeconds` (or at the start
  // when that lies beyond the end) is copied into it with fit mode 2. 1 on success. Works before
  // Init. Takes a moment (starts playback for about 100 ms).
  virtual int GetMediaFileInfo(const char* path, double* duration, CMyBmpData* thumbnail, double atSeconds) = 0;

  // Mixer (IMixer slots 4 .. 12), passed through.
  // Slot 76. -> mixer slot 4 (speaker volume in percent).
  virtual int MixerCall4() = 0;
  // Slot 77. -> mixer slot 5 (speaker muted).
  virtual int MixerCall5() = 0;
  // Slot 78. -> mixer slot 6 (microphone muted).
  virtual int MixerCall6() = 0;
  // Slot 79. -> mixer slot 7: the current mixer mode 0, 1 or 2; -1 when none is set, and also -1
  // when the engine is not initialised or has no mixer.
  virtual int MixerCall7() = 0;
  // Slot 80. -> mixer slot 8: selects mixer mode 0, 1 or 2.
  virtual int MixerCall8(int mode) = 0;
  // Slot 81. -> mixer slot 9: *level = the level, 0 .. 1; `level` must be non-null.
  virtual int MixerCall9(float* level) = 0;
  // Slot 82. -> mixer slot 10: sets the level, 0 .. 1.
  virtual int MixerCall10(float level) = 0;
  // Slot 83. -> mixer slot 11 (speaker control); `value` must be nonzero.
  virtual int MixerCall11(int value) = 0;
  // Slot 84. -> mixer slot 12: microphone muted on or off.
  virtual int MixerCall12(int muted) = 0;

  // Recorder (IRecord slots), created per recording.
  // Slot 85. Releases a previous recorder, creates a new one and -> its Init (file name, width,
  // height, the core's own frames, period, sample rate, bits, channels). width = height = 0 make an
  // audio-only recording. 0 for a null file name or when the recorder library cannot be loaded.
  virtual int RecordCreateFile(const char* fileName, int width, int height, uint16_t periodMs, uint32_t sampleRate,
                               uint16_t bitsPerSample, uint16_t channels) = 0;
  // Slot 86. Releases the recorder (the file is complete afterwards).
  virtual void RecordClose() = 0;
  // Slot 87. -> recorder Start.
  virtual int RecordStart() = 0;
  // Slot 88. -> recorder Stop.
  virtual int RecordStop() = 0;

  // Record-view player (IPlayer slots), for reviewing recordings.
  // Slot 89. Replaces the review player with a new one (player id PLAYERID_RECORDVIEW) that posts
  // its end message to `hwnd` when that is not null.
  virtual int RecordViewInit(platform::HWND hwnd) = 0;
  // Slot 90. Releases the review player.
  virtual void RecordViewRelease() = 0;
  // Slot 91. 1 when the review player wrote a frame into dst (fit mode 0); 0 otherwise or for null.
  virtual int RecordViewGetImageData(CMyBmpData* dst) = 0;
  // Slot 92. -> review player Start.
  virtual int RecordViewStart() = 0;
  // Slot 93. -> review player Pause.
  virtual int RecordViewPause() = 0;
  // Slot 94. -> review player Stop (0 when there is none).
  virtual int RecordViewStop() = 0;
  // Slot 95. -> review player OpenFile; 0 for null.
  virtual int RecordViewOpenFile(const char* path) = 0;
  // Slot 96. -> review player HasVideo.
  virtual int RecordViewHasVideo() = 0;
  // Slot 97. -> review player GetDuration, seconds.
  virtual double RecordViewGetDuration() = 0;
  // Slot 98. -> review player SetPosition, seconds.
  virtual int RecordViewSetPosition(double seconds) = 0;
  // Slot 99. -> review player GetPosition, seconds.
  virtual double RecordViewGetPosition() = 0;
  // Slot 100. -> review player SetVolume, 0 .. 1.
  virtual void RecordViewSetVolume(float volume) = 0;
  // Slot 101. -> review player GetVolume.
  virtual float RecordViewGetVolume() = 0;

  // Slot 102. Plays a sound-effect file (a song container holding a WAV) without waiting; the
  // sound player library is loaded on first use (a failed load is retried at the next call).
  virtual void PlaySoundEffect(const char* path) = 0;

 protected:
  ~ICore() = default;
};
