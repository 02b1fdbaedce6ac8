// Test-only media player library: every player records its calls (with its player id once set)
// and fails on demand. What an open song reports comes from the environment:
//   SUITE_FAKE_CHANNEL_INFO  the song's channel attribute ("中", "英", "左", "右"); unset: none
//   SUITE_FAKE_TRACK_INFO    its language list ("zh-cn;en-us;"); unset: none
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Common/ComponentFactory.h"
#include "engine/interfaces/IPlayer.h"
#include "testing/fakes/FakeControl.h"

namespace {

using fake_control::Call;
using fake_control::Record;

fake_control::UnloadRecorder g_unload("Reelcast");

// Only Init, Start, Stop and OpenFile go through Call and so can be made to fail; Release,
// SetPlayerID, the notify-window pair, SetAudioChannel and DeselectAudioTrack only record and
// succeed, and the rest return fixed neutral values.
class FakePlayer final : public IPlayer {
 public:
  int GetImageData(CMyBmpData*, int) override { return OUTPUT_IMAGE_NONE; }
  int Init() override { return Call("Player.Init") ? 1 : 0; }
  void Release() override {
    Record("Player.Release");
    // The destructor is private, so Release is the only way to destroy a player, and the player
    // must have come from new, as in CreateInstance; the caller's pointer is dangling afterwards.
    delete this;
  }
  int Start() override { return Call("Player.Start") ? 1 : 0; }
  int Stop() override { return Call("Player.Stop") ? 1 : 0; }
  int Pause() override { return 1; }
  void SetFramePeriod(int64_t) override {}
  void SetPlayerID(int id) override { Record("Player.SetPlayerID " + std::to_string(id)); }
  void AddNotifyWindow(platform::HWND) override { Record("Player.AddNotifyWindow"); }
  void RemoveNotifyWindow(platform::HWND) override { Record("Player.RemoveNotifyWindow"); }
  int GetAudioRenderDevices(DeviceList*) override { return 0; }
  int SetAudioRenderDevice(const char*) override { return 0; }
  // Call's bool becomes 1 or 0; a null path is recorded with an empty name.
  int OpenFile(const char* path) override { return Call(std::string("Player.OpenFile ") + (path ? path : "")); }
  int HasVideo() override { return 0; }
  int GetVideoSize(int*, int*) override { return 0; }
  double GetDuration() override { return 0.0; }
  int SetPosition(double) override { return 1; }
  double GetPosition() override { return 0.0; }
  void SetVolume(float) override {}
  float GetVolume() override { return 1.0f; }
  int GetAudioChannel() override { return 0; }
  int SetAudioChannel(int mode) override {
    Record("Player.SetAudioChannel " + std::to_string(mode));
    return 1;
  }
  int HasMultipleAudioStreams(int*) override { return 0; }
  // Reports the list's length without its terminator: "zh-cn;en-us;" gives 12, so GetTrackInfo
  // then needs a buffer of at least 13 bytes.
  int GetTrackInfoLength(int* out) override {
    const char* list = std::getenv("SUITE_FAKE_TRACK_INFO");
    // With the variable unset or a null `out`, it returns 0 and leaves `out` untouched.
    if (!list || !out) return 0;
    *out = int(std::strlen(list));
    return 1;
  }
  // Like the real player: the whole list or nothing.
  int GetTrackInfo(char* buffer, int bytes) override {
    const char* list = std::getenv("SUITE_FAKE_TRACK_INFO");
    return list && buffer ? CopyAll(list, buffer, bytes) : 0;
  }
  int DeselectAudioTrack(int track) override {
    Record("Player.DeselectAudioTrack " + std::to_string(track));
    return 1;
  }
  int GetChannelInfo(char* buffer, int bytes) override {
    const char* info = std::getenv("SUITE_FAKE_CHANNEL_INFO");
    return info && buffer ? CopyAll(info, buffer, bytes) : 0;
  }
  int LoadLyric(const char*) override { return 0; }
  int GetLyricState(LyricDisplayRecord*, int) override { return 0; }
  int GetLyricSongInfo(char*, int, char*, int) override { return 0; }

 private:
  ~FakePlayer() = default;
  // Copies the text with its terminator only when all of it fits: for 12 characters, bytes 12
  // returns 0 and leaves the buffer as it was, while bytes 13 copies 13 bytes and returns 1; bytes
  // below 1 always gives 0.
  static int CopyAll(const char* text, char* buffer, int bytes) {
    const std::size_t n = std::strlen(text);
    if (bytes < 1 || n + 1 > std::size_t(bytes)) return 0;
    std::memcpy(buffer, text, n + 1);
    return 1;
  }
};

}  // namespace

// Null when Call says this creation should fail or when allocation fails; the pointer is cast to
// IPlayer* before it becomes void*, so callers must cast it back to IPlayer*, not to FakePlayer*.
SUITE_EXPORT void* CreateInstance() {
  if (!Call("Reelcast.CreateInstance")) return nullptr;
  return static_cast<IPlayer*>(new (std::nothrow) FakePlayer());
}
