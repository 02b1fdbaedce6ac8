// The media player: plays one media file at a time (song, music, video, recording), hands out its
// video frames, plays the sound on a chosen output device and carries the song's lyric.
// Created by the player library's CreateInstance; the core engine makes a main player
// (PLAYERID_MAIN), a record-view player (PLAYERID_RECORDVIEW) and short-lived ones for media
// information.
//
// Common slots (ISourceCommon):
//   GetImageData (dst, mode): when not stopped, the file has video and the frame sink exists,
//     copies the newest frame into dst with the fit mode and returns 0; else -1 (also after Stop,
//     though the sink still holds a frame).
//   Init: builds the player (1 at once when already initialised); may be called again after a
//     failure. Release: stops, releases everything and deletes the object.
//   Start: runs the graph (waits up to 10 s for the state change); 0 before Init.
//   Stop: stops and seeks to 0; 1 when the graph stopped. Pause: 1 when the graph paused.
//   SetFramePeriod: passed to the frame sink (100-ns units).
//
// Every operation is safe before Init and then fails (0, 0.0 or -1). Results: 1 success, 0
// failure. Text arguments and buffers are UTF-8; buffer sizes are in bytes.
//
// Thread: the core's work thread calls GetImageData, GetPosition and GetLyricState at the frame
// rate while the program's thread calls the rest; the object locks itself. Graph events are
// handled on the thread that called Init (its message loop), which then posts the end message.
#pragma once

#include <cstdint>

#include "Common/ISourceCommon.h"
#include "engine/interfaces/DeviceList.h"
#include "engine/interfaces/TextRecords.h"
#include "platform/win/window.h"

inline constexpr int PLAYERID_MAIN = 0;
inline constexpr int PLAYERID_RECORDVIEW = 1;

// Posted to every notify window when playback reaches its end: wParam = player id, lParam =
// kPlayerEndOfMedia, or kPlayerEndFailed when it ended because the file could not be decoded
// (sent once for the run, instead of the normal end).
inline constexpr uint32_t kPlayerMsgPlaybackEnd = 4232;
inline constexpr platform::LPARAM kPlayerEndOfMedia = 0;
inline constexpr platform::LPARAM kPlayerEndFailed = 1;

// Sizes of the texts the core reads from the player: 128 UTF-16 units on the original platform,
// each of which needs at most three UTF-8 bytes.
inline constexpr int kPlayerInfoTextBytes = 128 * 3;

class IPlayer : public ISourceCommon {
 public:
  // Slot 7. Id sent as wParam of the end message (PLAYERID_MAIN after creation).
  virtual void SetPlayerID(int id) = 0;
  // Slot 8. Adds a window that receives the end message; a window already listed is not added
  // twice.
  virtual void AddNotifyWindow(platform::HWND hwnd) = 0;
  // Slot 9. Removes it if listed.
  virtual void RemoveNotifyWindow(platform::HWND hwnd) = 0;
  // Slot 10. Lists the sound output devices into `list` (name = display text, path = the name
  // SetAudioRenderDevice takes). 0 when there is none or the list cannot be made.
  virtual int GetAudioRenderDevices(DeviceList* list) = 0;
  // Slot 11. Chooses the sound output device by its path (exact match), or the default one for
  // null; used from the next OpenFile on. 0 (previous device kept) when no device has that path.
  virtual int SetAudioRenderDevice(const char* path) = 0;
  // Slot 12. Builds the graph for the file, left stopped at position 0 (Start plays it). 0 before
  // Init, for null, for a missing file (the current graph then stays) or when nothing can render
  // the file.
  virtual int OpenFile(const char* path) = 0;
  // Slot 13. 1 when the open file has a video picture.
  virtual int HasVideo() = 0;
  // Slot 14. Current frame size (a negative height means top-down rows); 0 without video.
  virtual int GetVideoSize(int* width, int* height) = 0;
  // Slot 15. Length of the open file in seconds; 0.0 without a graph.
  virtual double GetDuration() = 0;
  // Slot 16. Seeks to `seconds` (to the nearest key frame).
  virtual int SetPosition(double seconds) = 0;
  // Slot 17. Current position in seconds.
  virtual double GetPosition() = 0;
  // Slot 18. Volume 0 .. 1 (0 is silence); stored even before Init and applied to later files.
  virtual void SetVolume(float volume) = 0;
  // Slot 19. The volume last set (1.0 after creation).
  virtual float GetVolume() = 0;
  // Slot 20. Channel mode: 0 both channels as recorded, 1 left channel on both, 2 right on both.
  virtual int GetAudioChannel() = 0;
  // Slot 21. Sets the channel mode (other values act as 0); 0 before Init.
  virtual int SetAudioChannel(int mode) = 0;
  // Slot 22. *out = whether the song has more than one audio stream; 0 when the open file is not
  // a song container.
  virtual int HasMultipleAudioStreams(int* out) = 0;
  // Slot 23. *out = length of the audio language list in UTF-8 bytes without the terminator;
  // 0 when the open file is not a song container.
  virtual int GetTrackInfoLength(int* out) = 0;
  // Slot 24. Copies the ";"-terminated language list of the song's audio streams (for example
  // "zh-cn;en-us;") into `buffer` of `bufferBytes` bytes, zero-terminated; 0 when it does not fit
  // or the open file is not a song container.
  virtual int GetTrackInfo(char* buffer, int bufferBytes) = 0;
  // Slot 25. Turns audio stream `track` (1 or 2) of the song off, the other keeps playing, and
  // seeks back to the current position.
  virtual int DeselectAudioTrack(int track) = 0;
  // Slot 26. Copies the song's channel attribute text (for example "中", "英", "左", "右"; at most
  // 16 UTF-16 units) into `buffer` of `bufferBytes` bytes, zero-terminated and cut on a character
  // boundary when it does not fit; 0 when the open file is not a song container.
  virtual int GetChannelInfo(char* buffer, int bufferBytes) = 0;
  // Slot 27. Replaces the lyric with the lyric file (".ksc" or ".lrc"); its load result.
  virtual int LoadLyric(const char* path) = 0;
  // Slot 28. Fills `out` with the lyric state at `timeMs` (the lyric runs 160 ms ahead); 0 when no
  // lyric is loaded.
  virtual int GetLyricState(LyricDisplayRecord* out, int timeMs) = 0;
  // Slot 29. Copies the song title and singer of the lyric into the two buffers (sizes in bytes,
  // zero-terminated, cut on a character boundary); 0 when no lyric is loaded.
  virtual int GetLyricSongInfo(char* name, int nameBytes, char* singer, int singerBytes) = 0;

 protected:
  ~IPlayer() = default;
};
