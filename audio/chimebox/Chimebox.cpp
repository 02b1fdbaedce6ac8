/*
 * Plays one WAV sound at a time through a single, lazily created Player. Each play export leads
 * into Play, which stops the current sound and reads the new one through an IWavSource into the
 * player's buffer. Play then opens a wave-out device for the sound's format and writes the buffer
 * as one block. Stop is the one teardown path, used by failures, WAV_Close and library unload; it
 * resets, unprepares and closes the device before the buffer it points into is freed. The device
 * callback runs on the device's thread and touches only the atomic flags.
 */
#include "audio/chimebox/Chimebox.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "audio/chimebox/WavReader.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/audio/waveout.h"
#include "platform/base/paths.h"

using namespace platform;

namespace {

// The one process-wide player.
struct Player {
  uint8_t riff[12] = {};
  // The bytes the device plays; header.lpData points into this vector, so it must not be resized
  // or freed while the device holds the header.
  std::vector<char> sound;
  HWAVEOUT device = nullptr;
  WAVEHDR header = {};
  // Read by the device callback on the device's thread.
  std::atomic<bool> startPending{false};
  std::atomic<bool> paused{false};  // resume with a restart; the exports never pause
  std::atomic<bool> finished{false};
  bool closed = true;
};

Player* g_player = nullptr;

void CALLBACK_Device(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  auto* p = reinterpret_cast<Player*>(instance);
  // A done or close message marks the sound finished unless a start is pending and the sound is
  // paused at the same time.
  if ((message == WOM_DONE || message == WOM_CLOSE) && (!p->startPending || !p->paused)) p->finished = true;
}

// Stops and frees the current sound; false when the device would not close although reset and
// unprepare worked. An open device is closed even when the sound had no data at all.
bool Stop(Player& p) {
  bool ok = true;
  if (p.device) {
    const bool reset = waveOutReset(p.device) == MMSYSERR_NOERROR;
    bool unprepared = true;
    if (p.header.dwFlags & WHDR_PREPARED)
      unprepared = waveOutUnprepareHeader(p.device, &p.header, sizeof p.header) == MMSYSERR_NOERROR;
    const bool closed = waveOutClose(p.device) == MMSYSERR_NOERROR;
    // Only a failed close after a clean reset and unprepare counts as failure; the handle is
    // dropped either way, so a device that would not close is never tried again.
    if (reset && unprepared && !closed) ok = false;
    p.device = nullptr;
  }
  std::vector<char>().swap(p.sound);
  std::memset(p.riff, 0, sizeof p.riff);
  p.header = WAVEHDR{};
  p.paused = false;
  p.closed = true;
  return ok;
}

bool Start(Player& p) {
  // Nothing to write: an empty sound leaves its device open until the next Stop.
  if (p.sound.empty() || (!p.startPending && !p.paused)) return true;
  bool ok;
  if (p.paused) {
    ok = waveOutRestart(p.device) == MMSYSERR_NOERROR;
  } else {
    // A fresh header for each start covers the whole buffer; the reader caps the data at
    // kMaxSoundBytes, so the DWORD length holds it.
    p.header = WAVEHDR{};
    p.header.lpData = p.sound.data();
    p.header.dwBufferLength = static_cast<DWORD>(p.sound.size());
    ok = waveOutPrepareHeader(p.device, &p.header, sizeof p.header) == MMSYSERR_NOERROR &&
         waveOutWrite(p.device, &p.header, sizeof p.header) == MMSYSERR_NOERROR;
  }
  p.startPending = false;
  p.paused = false;
  return ok;
}

int Play(chimebox::IWavSource& source) {
  if (!g_player) {
    g_player = new (std::nothrow) Player;
    if (!g_player) return -1;
  }
  Player& p = *g_player;
  // Cleared before Stop so the done and close messages that reset and close send still mark the
  // old sound finished.
  p.startPending = false;
  Stop(p);
  chimebox::WavSound wav;
  // Stop has already run, so input that is not a WAV still cuts off the current sound.
  if (!chimebox::ReadWav(source, wav)) return -1;
  std::memcpy(p.riff, wav.riff, sizeof p.riff);
  p.sound = std::move(wav.data);
  p.finished = false;
  if (waveOutOpen(&p.device, WAVE_MAPPER, &wav.format.Format, reinterpret_cast<DWORD_PTR>(&CALLBACK_Device),
                  reinterpret_cast<DWORD_PTR>(&p), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    // Cleared so Stop does not try to close a device that never opened.
    p.device = nullptr;
    Stop(p);
    return -1;
  }
  p.closed = false;
  p.startPending = true;
  p.paused = false;
  if (!Start(p)) {
    Stop(p);
    return -1;
  }
  return 0;
}

class FileSource final : public chimebox::IWavSource {
 public:
  explicit FileSource(FILE* f) : m_file(f) {}
  bool Read(void* buffer, std::size_t length, std::size_t* got) override {
    *got = std::fread(buffer, 1, length, m_file);
    // A short count with no stream error is the end of the file, which the reader treats as the
    // end of the data rather than a failure.
    return *got == length || !std::ferror(m_file);
  }

 private:
  FILE* m_file;
};

class StreamSource final : public chimebox::IWavSource {
 public:
  explicit StreamSource(IStream* s) : m_stream(s) {}
  bool Read(void* buffer, std::size_t length, std::size_t* got) override {
    ULONG n = 0;
    // The stream keeps its own position, so the sound is read from wherever the caller left it.
    const HRESULT hr = m_stream->Read(buffer, static_cast<ULONG>(length), &n);
    *got = n;
    return SUCCEEDED(hr);
  }

 private:
  IStream* m_stream;
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Library unload: stop the sound and free the player.
struct Unload {
  // Static destructor: runs when the library is unloaded and closes any device still open before
  // the player is deleted.
  ~Unload() {
    if (g_player) {
      Stop(*g_player);
      delete g_player;
      g_player = nullptr;
    }
  }
} g_unload;

}  // namespace

CHIMEBOX_API int WAV_PlayFile(const char* path) {
  if (!path) return -1;
  // Regular files only: opening a pipe or a device could block the caller.
  std::unique_ptr<FILE, FileCloser> file(FileExists(path) ? std::fopen(path, "rbe") : nullptr);
  if (!file) {
    // Still cut off what is playing, as any play call does.
    if (g_player) {
      g_player->startPending = false;
      Stop(*g_player);
    }
    return -1;
  }
  FileSource source(file.get());
  return Play(source);
}

CHIMEBOX_API int WAV_PlayStream(IStream* stream) {
  if (!stream) return -1;
  StreamSource source(stream);
  return Play(source);
}

CHIMEBOX_API int WAV_PlayQMZFile(const char* path) {
  if (!path) return -1;
  const int handle = QMZ_LoadFromFile(path);
  if (!handle) return -1;
  IStream* stream = nullptr;
  int result = -1;
  if (QMZ_QueryInterface(handle, IID_IStream, reinterpret_cast<void**>(&stream)) && stream) {
    result = WAV_PlayStream(stream);
    // Play has copied the sound into the player, so the stream can be released while the sound
    // plays.
    stream->Release();
  }
  // Once loaded, the handle is closed on every path, including when the content is not a WAV.
  QMZ_Close(handle);
  return result;
}

CHIMEBOX_API int WAV_Close() {
  if (!g_player) return -1;
  // Cleared before Stop for the same reason as in Play.
  g_player->startPending = false;
  return Stop(*g_player) ? 0 : -1;
}
