/*
 * Plays sound for the waveOut calls, each opened device on its own PulseAudio playback stream
 * driven by a threaded main loop. waveOutOpen checks the format, turns it into a sample spec,
 * takes a handle number from a process-wide table and stores the Device only once its stream is
 * ready. Written headers wait in a queue; Feed copies whole frames of them whenever the server has
 * room, and StartDrain, once nothing is left to copy, waits until the server has played them and
 * then marks them done through the callback. The main loop's lock guards each Device's state, and
 * the table's mutex guards the handle map.
 */
#include "platform/audio/waveout.h"

#include <pulse/pulseaudio.h>

#include "platform/audio/pulse_wait.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// One deadline built from this covers both the context and the stream becoming ready, so the two
// waits together take at most about 2 s.
constexpr int kConnectTimeoutMs = 2000;
// Server buffer: the whole sound is in memory, so a longer buffer only guards against gaps when
// the machine is busy; a reset flushes it at once, whatever its length.
constexpr pa_usec_t kTargetLatencyUs = 500 * 1000;

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT without their first two bytes (the plain tag).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Fills the spec and a channel map from `f`; false for anything not playable. For example, 2
// channels of 16-bit PCM give S16LE and require a block align of 4.
bool ToSampleSpec(const WAVEFORMATEX& f, pa_sample_spec& spec, pa_channel_map& map) {
  WORD tag = f.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (f.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    // Compares SubFormat from its third byte on with the table; only its first two bytes may vary,
    // and they become the tag.
    if (std::memcmp(x.SubFormat + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) return false;
    tag = static_cast<WORD>(x.SubFormat[0] | (x.SubFormat[1] << 8));
  }
  if (tag == WAVE_FORMAT_PCM) {
    switch (f.wBitsPerSample) {
      case 8: spec.format = PA_SAMPLE_U8; break;
      case 16: spec.format = PA_SAMPLE_S16LE; break;
      case 24: spec.format = PA_SAMPLE_S24LE; break;
      case 32: spec.format = PA_SAMPLE_S32LE; break;
      default: return false;
    }
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32) {
    spec.format = PA_SAMPLE_FLOAT32LE;
  } else {
    return false;
  }
  if (f.nChannels == 0 || f.nChannels > PA_CHANNELS_MAX) return false;
  // Block align must equal channels times whole bytes per sample, so a 2-channel 16-bit format
  // with a block align of 2 fails here.
  if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return false;
  spec.channels = static_cast<uint8_t>(f.nChannels);
  spec.rate = f.nSamplesPerSec;
  // This check rejects a rate of 0, among other invalid values.
  if (!pa_sample_spec_valid(&spec)) return false;
  // Channel positions follow the WAVEFORMATEX order for the given channel count.
  return pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX) != nullptr;
}

// One open waveOut device. It owns the main loop, context and stream. A header moves from m_queue
// to m_written to m_draining before it completes.
class Device {
 public:
  Device(HWAVEOUT handle, WaveOutProc callback, DWORD_PTR instance)
      : m_handle(handle), m_callback(callback), m_instance(instance) {}
  ~Device() { Shutdown(); }

  // Any early return leaves objects half built. The destructor's Shutdown frees them when
  // waveOutOpen drops the Device.
  MMRESULT Open(const pa_sample_spec& spec, const pa_channel_map& map) {
    m_frameSize = pa_frame_size(&spec);
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return MMSYSERR_NOMEM;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "wave-out");
    if (!m_context) return MMSYSERR_NOMEM;
    // NOAUTOSPAWN keeps libpulse from starting a server; with no server the wait below fails and
    // the call returns NODRIVER.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return MMSYSERR_NODRIVER;
    if (pa_threaded_mainloop_start(m_loop) < 0) return MMSYSERR_ERROR;
    // The lock is held from here on so the state callbacks cannot run between a check and the next
    // wait.
    pa_threaded_mainloop_lock(m_loop);
    const pa_usec_t deadline = pa_rtclock_now() + kConnectTimeoutMs * 1000ULL;
    if (!audio_detail::WaitUntil(m_loop, deadline, [this] { return audio_detail::ContextReadiness(m_context); })) {
      pa_threaded_mainloop_unlock(m_loop);
      return MMSYSERR_NODRIVER;
    }
    m_stream = pa_stream_new(m_context, "sound", &spec, &map);
    if (!m_stream) {
      pa_threaded_mainloop_unlock(m_loop);
      return WAVERR_BADFORMAT;
    }
    // Set before connecting, so the server's first request for data already reaches Feed.
    pa_stream_set_write_callback(m_stream, &Device::OnWritable, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // 0.5 s of data; at 44100 Hz stereo 16-bit that is 176400 bytes per second times 0.5, or 88200
    // bytes.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    // Start as soon as anything is written (the server's default threshold is not always
    // reached by the first request), yet keep a threshold so the end of the sound is seen and a
    // drain completes.
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
        !audio_detail::WaitUntil(m_loop, deadline, [this] { return audio_detail::StreamReadiness(m_stream); })) {
      pa_threaded_mainloop_unlock(m_loop);
      return MMSYSERR_NODRIVER;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // WOM_OPEN is sent on the caller's thread before the handle is entered in the table.
    Notify(WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
  }

  // Feed runs at once, so as much as the server takes is written before this returns.
  MMRESULT Write(WAVEHDR* header) {
    Locked lock(m_loop);
    m_queue.push_back(header);
    Feed();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Pause(bool pause) {
    Locked lock(m_loop);
    m_paused = pause;
    if (pa_operation* op = pa_stream_cork(m_stream, pause ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    Locked lock(m_loop);
    // The drain is cancelled before the flush so that OnDrained does not complete headers this
    // call completes itself.
    if (m_drain) {
      pa_operation_cancel(m_drain);
      pa_operation_unref(m_drain);
      m_drain = nullptr;
    }
    if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
    // Completion order follows write order: draining first, then written, then still queued. Each
    // header gets its WOM_DONE on the caller's thread before Reset returns.
    std::vector<WAVEHDR*> all;
    all.swap(m_draining);
    all.insert(all.end(), m_written.begin(), m_written.end());
    all.insert(all.end(), m_queue.begin(), m_queue.end());
    m_written.clear();
    m_queue.clear();
    m_offset = 0;
    for (WAVEHDR* h : all) Complete(h);
    return MMSYSERR_NOERROR;
  }

  // waveOutClose refuses while this is true.
  bool Busy() {
    Locked lock(m_loop);
    return !m_queue.empty() || !m_written.empty() || !m_draining.empty();
  }

  void Close() {
    Shutdown();
    Notify(WOM_CLOSE, 0);
  }

 private:
  class Locked {
   public:
    explicit Locked(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~Locked() { pa_threaded_mainloop_unlock(m_loop); }

   private:
    pa_threaded_mainloop* m_loop;
  };


  // Runs on the loop's thread with its lock held, whenever the server wants more data.
  static void OnWritable(pa_stream*, size_t, void* self) { static_cast<Device*>(self)->Feed(); }

  // Writes queued buffers as far as the server takes them (lock held).
  void Feed() {
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
    std::size_t writable = pa_stream_writable_size(m_stream);
    while (!m_queue.empty()) {
      WAVEHDR* h = m_queue.front();
      // Example: 0.3 s of 44100 Hz stereo plus one stray byte is 52921 bytes with a frame of 4.
      // 52920 bytes are written, the 1 left over makes `whole` 0, and the header moves on unplayed
      // in that byte.
      const std::size_t remaining = h->dwBufferLength - m_offset;
      const std::size_t whole = remaining - remaining % m_frameSize;
      if (whole == 0) {
        m_queue.pop_front();
        m_offset = 0;
        m_written.push_back(h);
        continue;
      }
      // The server's room is also cut to whole frames, so every write ends on a frame boundary.
      const std::size_t n = std::min(whole, writable - writable % m_frameSize);
      if (n == 0) break;
      // On a failed write the header stays at the front with its offset, to be retried on the next
      // Feed.
      if (pa_stream_write(m_stream, h->lpData + m_offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      m_offset += n;
      writable -= n;
    }

    // Called even when nothing was written, so headers finished earlier still get their drain.
    StartDrain();
  }

  // Once everything is written, waits for it to be played; buffers written meanwhile wait for
  // the next drain.
  void StartDrain() {
    // Only one drain runs at a time, and only once the queue is empty, so a drain covers only
    // fully written headers.
    if (m_drain || m_written.empty() || !m_queue.empty()) return;
    m_draining.swap(m_written);
    m_drain = pa_stream_drain(m_stream, &Device::OnDrained, this);
  }

  static void OnDrained(pa_stream*, int success, void* self) {
    auto* d = static_cast<Device*>(self);
    if (d->m_drain) {
      pa_operation_unref(d->m_drain);
      d->m_drain = nullptr;
    }
    // A cancelled or failed drain leaves m_draining as it is; Reset completes those headers
    // itself.
    if (!success) return;
    std::vector<WAVEHDR*> done;
    done.swap(d->m_draining);
    for (WAVEHDR* h : done) d->Complete(h);
    // Headers written while this drain ran now get a drain of their own.
    d->StartDrain();
  }

  void Complete(WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(h));
  }

  void Notify(UINT message, DWORD_PTR parameter) {
    // With CALLBACK_NULL, m_callback is null and no message is sent.
    if (m_callback) m_callback(m_handle, message, m_instance, parameter, 0);
  }

  // Each pointer is cleared after release, so the second call from the destructor after Close does
  // nothing. The write callback is removed first, so Feed cannot run on a stream being torn down,
  // and the loop is unlocked before it is stopped.
  void Shutdown() {
    if (m_loop) pa_threaded_mainloop_lock(m_loop);
    if (m_drain) {
      pa_operation_cancel(m_drain);
      pa_operation_unref(m_drain);
      m_drain = nullptr;
    }
    if (m_stream) {
      pa_stream_set_write_callback(m_stream, nullptr, nullptr);
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
    }
    if (m_context) pa_context_disconnect(m_context);
    if (m_loop) {
      pa_threaded_mainloop_unlock(m_loop);
      pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context) {
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    if (m_loop) {
      pa_threaded_mainloop_free(m_loop);
      m_loop = nullptr;
    }
  }

  HWAVEOUT m_handle;
  WaveOutProc m_callback;
  DWORD_PTR m_instance;
  std::size_t m_frameSize = 1;
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  pa_operation* m_drain = nullptr;
  std::deque<WAVEHDR*> m_queue;     // not yet written to the server; the front from m_offset
  std::size_t m_offset = 0;
  std::vector<WAVEHDR*> m_written;  // written, waiting for a drain
  std::vector<WAVEHDR*> m_draining; // written, the drain running
  bool m_paused = false;
};

// Handle numbers start at 1, so no handle is null. They are never reused, so a closed handle keeps
// failing with INVALHANDLE.
struct Table {
  std::mutex lock;
  uintptr_t next = 1;
  std::map<uintptr_t, std::shared_ptr<Device>> devices;
};

Table& Devices() {
  static Table* table = new Table;  // outlives every static destructor that may close a device
  return *table;
}

// A shared_ptr is returned, so the Device outlives a close on another thread while this caller
// still uses it.
std::shared_ptr<Device> Find(HWAVEOUT handle) {
  Table& t = Devices();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.devices.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.devices.end() ? nullptr : it->second;
}

bool HeaderArgsValid(WAVEHDR* header, UINT size) { return header && size >= sizeof(WAVEHDR); }

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* out, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  // *out is cleared before any check, so every failure leaves the caller's handle null.
  if (out) *out = nullptr;
  if (!out || !format) return MMSYSERR_INVALPARAM;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  // The callback kind lives in these flag bits; any kind other than none or a function is refused.
  const DWORD kind = flags & 0x70000;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  pa_sample_spec spec{};
  pa_channel_map map{};
  if (!ToSampleSpec(*format, spec, map)) return WAVERR_BADFORMAT;
  Table& t = Devices();
  uintptr_t id;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    // The number is taken before Open, so a failed open still uses one up.
    id = t.next++;
  }
  auto handle = reinterpret_cast<HWAVEOUT>(id);
  auto device = std::make_shared<Device>(handle, kind == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback)
                                                                            : nullptr,
                                         instance);
  const MMRESULT r = device->Open(spec, map);
  if (r != MMSYSERR_NOERROR) return r;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.devices[id] = device;
  }
  *out = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!Find(device)) return MMSYSERR_INVALHANDLE;
  // A null data pointer is accepted only with a length of zero.
  if (!HeaderArgsValid(header, size) || (!header->lpData && header->dwBufferLength)) return MMSYSERR_INVALPARAM;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!Find(device)) return MMSYSERR_INVALHANDLE;
  if (!HeaderArgsValid(header, size)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
  auto d = Find(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!HeaderArgsValid(header, size)) return MMSYSERR_INVALPARAM;
  // The prepared check comes before the queued check, so an unprepared header gets UNPREPARED even
  // if its in-queue flag is set.
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // INQUEUE is set before queueing; Complete clears it and sets DONE.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  return d->Write(header);
}

MMRESULT waveOutPause(HWAVEOUT device) {
  auto d = Find(device);
  return d ? d->Pause(true) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT device) {
  auto d = Find(device);
  return d ? d->Pause(false) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  auto d = Find(device);
  return d ? d->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  auto d = Find(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (d->Busy()) return WAVERR_STILLPLAYING;
  {
    Table& t = Devices();
    std::lock_guard<std::mutex> guard(t.lock);
    // The handle is removed before Close, so new calls already see an invalid handle while the
    // stream shuts down and WOM_CLOSE is sent.
    t.devices.erase(reinterpret_cast<uintptr_t>(device));
  }
  d->Close();
  return MMSYSERR_NOERROR;
}

}  // namespace platform
