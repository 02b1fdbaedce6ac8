// The audio renderer (CLSID_DSoundRender) and the audio renderer device category.
//
// When the input connects, the renderer opens a PulseAudio playback stream (the asynchronous
// API on a threaded main loop; the server is libpulse's own choice, PULSE_SERVER first) on its
// device, or the server's default sink. Samples are written as they arrive while running (the
// device paces the stream: a full device buffer blocks the upstream thread); pause corks the
// stream, flush and stop drop what is buffered, the end of stream waits until the sound has
// played. The renderer is then also a reference clock: the system time slaved to the stream's
// played time, so it always runs and never goes back, and follows the device's pace.
//
// When no sound server answers (within two seconds) the renderer stays silent: it drops each
// sample at its time on the graph clock (the system clock), so a player works the same on a
// machine without sound.
//
// Volume (IBasicAudio, 1/100 dB) and balance are applied as a gain on the 16-bit or 8-bit
// samples before they are written.
//
// Devices: "Default DirectSound Device" (the server's default sink) and "DirectSound: <sink
// description>" for every sink the server lists; each moniker's "DevicePath" is the sink name.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/graph/devenum.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/refclock.h"
#include "platform/graph/renderer.h"

namespace platform {
namespace {

// How long Open waits for the server, in milliseconds, before giving up; the renderer then falls
// back to silence.
constexpr int kConnectTimeoutMs = 2000;

// A connected context on its own threaded main loop.
class PulseConnection {
 public:
  // Close copes with a half-opened connection, so the failure paths in Open can simply return.
  ~PulseConnection() { Close(); }

  // Returns true only once the context has reached READY. On false, whatever was created stays in
  // the object until Close or the destructor frees it.
  bool Open(const char* name) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return false;
    m_ctx = pa_context_new(pa_threaded_mainloop_get_api(m_loop), name);
    if (!m_ctx) return false;
    pa_context_set_state_callback(m_ctx, &PulseConnection::OnState, this);
    // A null server lets libpulse choose one, and PA_CONTEXT_NOAUTOSPAWN keeps a missing server
    // from being started.
    if (pa_context_connect(m_ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(m_loop) < 0) return false;
    Lock();
    // pa_rtclock_now counts microseconds, so this deadline is two seconds ahead.
    pa_usec_t deadline = pa_rtclock_now() + kConnectTimeoutMs * 1000ULL;
    for (;;) {
      pa_context_state_t st = pa_context_get_state(m_ctx);
      if (st == PA_CONTEXT_READY) break;
      // A failed or terminated context, or a passed deadline, ends the wait with false.
      if (!PA_CONTEXT_IS_GOOD(st) || pa_rtclock_now() > deadline) {
        Unlock();
        return false;
      }
      // The lock is dropped while sleeping so the loop thread can advance the connection and run
      // OnState. The state is polled every 5 ms so the deadline keeps being checked.
      Unlock();
      pa_msleep(5);
      Lock();
    }
    Unlock();
    return true;
  }

  void Close() {
    // The loop thread is stopped first so that no callback runs while the context is disconnected
    // and freed. Each step checks its pointer and clears it, so Close can run again.
    if (m_loop) pa_threaded_mainloop_stop(m_loop);
    if (m_ctx) {
      pa_context_disconnect(m_ctx);
      pa_context_unref(m_ctx);
      m_ctx = nullptr;
    }
    if (m_loop) {
      pa_threaded_mainloop_free(m_loop);
      m_loop = nullptr;
    }
  }

  void Lock() { pa_threaded_mainloop_lock(m_loop); }
  void Unlock() { pa_threaded_mainloop_unlock(m_loop); }
  void Wait() { pa_threaded_mainloop_wait(m_loop); }
  void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }
  // Waits for an operation (under the lock) and releases it.
  void Await(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) Wait();
    pa_operation_unref(op);
  }
  pa_context* Context() { return m_ctx; }
  pa_threaded_mainloop* Loop() { return m_loop; }

 private:
  // Each context state change wakes any thread in Wait, which then rechecks the state it is
  // waiting for.
  static void OnState(pa_context*, void* self) { static_cast<PulseConnection*>(self)->Signal(); }
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_ctx = nullptr;
};

struct SinkInfo {
  std::string name;
  std::string description;
};

// Uses a short-lived connection of its own; with no server the list is empty.
std::vector<SinkInfo> ListSinks() {
  std::vector<SinkInfo> sinks;
  PulseConnection pulse;
  if (!pulse.Open("suite device list")) return sinks;
  struct Ctx {
    PulseConnection* pulse;
    std::vector<SinkInfo>* sinks;
  } ctx{&pulse, &sinks};
  pulse.Lock();
  pulse.Await(pa_context_get_sink_info_list(
      pulse.Context(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* c = static_cast<Ctx*>(data);
        // The callback runs once per sink and a last time with eol set. It signals on every call
        // so Await rechecks the operation, and a null name or description becomes an empty string.
        if (eol == 0 && info) c->sinks->push_back(SinkInfo{info->name ? info->name : "", info->description ? info->description : ""});
        c->pulse->Signal();
      },
      &ctx));
  pulse.Unlock();
  return sinks;
}

class CAudioRenderer;

// Reference clock whose time comes from the renderer's ClockTime. Its destructor stops the advise
// thread before the clock goes away.
class CAudioClock final : public CBaseReferenceClock {
 public:
  CAudioClock(CAudioRenderer* renderer, IUnknown* outer)
      : CBaseReferenceClock("Audio renderer clock", outer, nullptr), m_renderer(renderer) {}
  ~CAudioClock() override { StopAdviseThread(); }
  REFERENCE_TIME GetPrivateTime() override;

 private:
  CAudioRenderer* m_renderer;
};

class CAudioRenderer final : public CBaseRenderer, public IBasicAudio {
 public:
  CAudioRenderer(IUnknown* outer, std::string device)
      : CBaseRenderer(CLSID_DSoundRender, "Audio Renderer", outer, nullptr), m_device(std::move(device)) {
    // The clock is aggregated with the renderer's owner, so asking the renderer for
    // IReferenceClock reaches it.
    m_clock = new CAudioClock(this, GetOwner());
  }
  ~CAudioRenderer() override {
    ClosePulse();
    delete m_clock;
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (iid == IID_IReferenceClock) {
      // The clock is offered only while a stream is open, because a silent renderer has no played
      // time to follow.
      if (!m_stream) {
        *ppv = nullptr;
        return E_NOINTERFACE;  // silent: the graph uses the system clock
      }
      return m_clock->NonDelegatingQueryInterface(iid, ppv);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT CheckMediaType(const CMediaType* mt) override {
    const WAVEFORMATEX* wfx = AudioFormat(*mt);
    // Only 8- or 16-bit PCM is accepted, with 1–8 channels and up to 384000 Hz; ApplyGain and the
    // sample spec in OpenPulse handle nothing else.
    if (mt->majortype != MEDIATYPE_Audio || !wfx || wfx->wFormatTag != WAVE_FORMAT_PCM) return E_FAIL;
    if ((wfx->wBitsPerSample != 8 && wfx->wBitsPerSample != 16) || wfx->nChannels == 0 || wfx->nChannels > 8 ||
        wfx->nSamplesPerSec == 0 || wfx->nSamplesPerSec > 384000)
      return E_FAIL;
    return S_OK;
  }

  HRESULT SetMediaType(const CMediaType* mt) override {
    // CheckMediaType has already passed this type, so AudioFormat is non-null here.
    m_format = *AudioFormat(*mt);
    return S_OK;
  }

  HRESULT CompleteConnect(IPin*) override {
    // A connection that finds no server still succeeds, and the renderer stays silent.
    OpenPulse();
    return S_OK;
  }
  HRESULT BreakConnect() override {
    ClosePulse();
    return S_OK;
  }

  // With a stream, the base class renders each sample at once and the device's full buffer paces
  // upstream. Without one, the base class waits for each sample's time before DoRenderSample.
  bool ScheduleByClock() override { return m_stream == nullptr; }

  HRESULT Pause() override {
    // The base class pauses first; corking then stops the device from consuming.
    HRESULT hr = CBaseRenderer::Pause();
    Cork(true);
    return hr;
  }
  HRESULT Run(REFERENCE_TIME start) override {
    // The stream is uncorked before the base class runs, so the first samples written play at
    // once.
    Cork(false);
    return CBaseRenderer::Run(start);
  }
  HRESULT Stop() override {
    // m_abort and the wake free a thread blocked in WriteStream before the base Stop waits for
    // streaming to end. Buffered sound is flushed afterwards, and the flag is cleared so the next
    // run writes again.
    m_abort = true;
    WakeWriter();
    HRESULT hr = CBaseRenderer::Stop();
    FlushStream();
    m_abort = false;
    return hr;
  }
  HRESULT BeginFlush() override {
    // Frees a blocked writer as Stop does; the buffered sound is dropped in EndFlush.
    m_abort = true;
    WakeWriter();
    return CBaseRenderer::BeginFlush();
  }
  HRESULT EndFlush() override {
    HRESULT hr = CBaseRenderer::EndFlush();
    FlushStream();
    m_abort = false;
    return hr;
  }

  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    LONG n = sample->GetActualDataLength();
    if (!m_stream || n <= 0) return S_OK;  // silent: the base class already waited for the time
    // The data is copied because the gain is applied in place, and the upstream buffer must stay
    // untouched.
    m_scratch.assign(data, data + n);
    ApplyGain(m_scratch.data(), m_scratch.size());
    WriteStream(m_scratch.data(), m_scratch.size());
    return S_OK;
  }

  void OnEndOfStreamRendered() override {
    if (!m_stream) return;
    m_pulse.Lock();
    // Runs after the base class has handled end of stream and blocks until the server reports that
    // everything written has played.
    if (m_stream) m_pulse.Await(pa_stream_drain(m_stream, [](pa_stream*, int, void* p) {
      static_cast<PulseConnection*>(p)->Signal();
    }, &m_pulse));
    m_pulse.Unlock();
  }

  // IBasicAudio
  HRESULT put_Volume(LONG volume) override {
    // Volume runs from -10000 (silence) to 0 (full) in 1/100 dB; a value outside is refused and
    // the old one kept.
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    m_volume = volume;
    return S_OK;
  }
  HRESULT get_Volume(LONG* volume) override {
    if (!volume) return E_POINTER;
    *volume = m_volume;
    return S_OK;
  }
  HRESULT put_Balance(LONG balance) override {
    // Balance runs from -10000, where the right channel is silent, to 10000, where the left is
    // silent.
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    m_balance = balance;
    return S_OK;
  }
  HRESULT get_Balance(LONG* balance) override {
    if (!balance) return E_POINTER;
    *balance = m_balance;
    return S_OK;
  }

  // Returns the system time plus m_offset. The first reading after a cork, uncork or flush sets
  // m_deviceBase so that the device time equals the current clock. Later readings move m_offset
  // toward the device time by at most 10000 units. Example: base 5,000,000 at played 0; a second
  // later, sys 15,000,000 and played 999,000 µs give a device time of 14,990,000 and a target of
  // -10,000, so m_offset becomes -10,000.
  REFERENCE_TIME ClockTime() {
    REFERENCE_TIME sys = SystemTime100ns();
    std::lock_guard<std::mutex> g(m_clockLock);
    pa_usec_t played = 0;
    bool have = false;
    // Played time is read only while running, since a corked stream's played time does not
    // advance.
    if (m_stream && m_running) {
      m_pulse.Lock();
      have = m_stream && pa_stream_get_time(m_stream, &played) == 0;
      m_pulse.Unlock();
    }
    // A reading that has not moved past the last one leaves the offset unchanged.
    if (have && m_havePlayed && played > m_lastPlayed) {
      // Slave the system time to the device: move the offset towards where the played time
      // says the clock should be, at most 1 ms per reading.
      REFERENCE_TIME device = m_deviceBase + static_cast<REFERENCE_TIME>(played) * 10;
      REFERENCE_TIME target = device - sys;
      REFERENCE_TIME step = std::clamp<REFERENCE_TIME>(target - m_offset, -10000, 10000);
      m_offset += step;
    } else if (have && !m_havePlayed) {
      // Anchoring at the current clock value means the first device report causes no jump.
      m_deviceBase = sys + m_offset - static_cast<REFERENCE_TIME>(played) * 10;
      m_havePlayed = true;
    }
    if (have) m_lastPlayed = played;
    return sys + m_offset;
  }

 private:
  void OpenPulse() {
    // Any previous stream is closed first, so a reconnection with a new format starts clean.
    ClosePulse();
    if (!m_pulse.Open("suite audio renderer")) {
      m_pulse.Close();
      return;
    }
    pa_sample_spec spec{};
    // CheckMediaType allows only 8 or 16 bits, so U8 or S16LE covers every accepted type.
    spec.format = m_format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.channels = static_cast<uint8_t>(m_format.nChannels);
    spec.rate = m_format.nSamplesPerSec;
    if (!pa_sample_spec_valid(&spec)) {
      m_pulse.Close();
      return;
    }
    m_pulse.Lock();
    pa_stream* s = pa_stream_new(m_pulse.Context(), "playback", &spec, nullptr);
    if (s) {
      // Both callbacks only signal. OpenPulse waits on them for the stream state, and WriteStream
      // waits on them for room to write.
      pa_stream_set_state_callback(s, [](pa_stream*, void* p) { static_cast<PulseConnection*>(p)->Signal(); }, &m_pulse);
      pa_stream_set_write_callback(s, [](pa_stream*, size_t, void* p) { static_cast<PulseConnection*>(p)->Signal(); },
                                   &m_pulse);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<uint32_t>(-1);
      // Asks for a 200 ms target buffer in this spec's bytes; -1 leaves the other sizes to the
      // server.
      attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(200000, &spec));
      attr.prebuf = static_cast<uint32_t>(-1);
      attr.minreq = static_cast<uint32_t>(-1);
      attr.fragsize = static_cast<uint32_t>(-1);
      // START_CORKED keeps the stream silent until Run uncorks it. The timing flags let
      // pa_stream_get_time interpolate between server updates for ClockTime.
      auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                  PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
      // An empty device name selects the server's default sink.
      const char* device = m_device.empty() ? nullptr : m_device.c_str();
      if (pa_stream_connect_playback(s, device, &attr, flags, nullptr, nullptr) == 0) {
        for (;;) {
          pa_stream_state_t st = pa_stream_get_state(s);
          if (st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st)) break;
          m_pulse.Wait();
        }
      }
      // A stream that did not become ready is released, so m_stream stays null and the renderer is
      // silent.
      if (pa_stream_get_state(s) != PA_STREAM_READY) {
        pa_stream_unref(s);
        s = nullptr;
      }
    }
    m_stream = s;
    m_pulse.Unlock();
    // Without a stream the connection is closed too.
    if (!m_stream) m_pulse.Close();
  }

  void ClosePulse() {
    if (m_stream) {
      m_pulse.Lock();
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
      m_pulse.Unlock();
    }
    m_pulse.Close();
  }

  void Cork(bool cork) {
    {
      std::lock_guard<std::mutex> g(m_clockLock);
      // Each state change forgets the last played-time reading, so ClockTime re-anchors instead of
      // following a stale device time.
      m_running = !cork;
      m_havePlayed = false;
    }
    // For a silent renderer only the clock flags change.
    if (!m_stream) return;
    m_pulse.Lock();
    m_pulse.Await(pa_stream_cork(m_stream, cork ? 1 : 0,
                                 [](pa_stream*, int, void* p) { static_cast<PulseConnection*>(p)->Signal(); }, &m_pulse));
    m_pulse.Unlock();
  }

  void FlushStream() {
    if (!m_stream) return;
    m_pulse.Lock();
    m_pulse.Await(pa_stream_flush(m_stream, [](pa_stream*, int, void* p) { static_cast<PulseConnection*>(p)->Signal(); },
                                  &m_pulse));
    m_pulse.Unlock();
    std::lock_guard<std::mutex> g(m_clockLock);
    // After a flush the played time no longer matches the old anchor, so the clock re-anchors.
    m_havePlayed = false;
  }

  // Signals under the main-loop lock so that a writer waiting in WriteStream wakes and sees
  // m_abort.
  void WakeWriter() {
    if (!m_stream) return;
    m_pulse.Lock();
    m_pulse.Signal();
    m_pulse.Unlock();
  }

  // Writes as much as the server has room for, then waits for the write callback. It returns once
  // everything is written, on abort, when the stream is gone or on a write error.
  void WriteStream(const uint8_t* data, size_t n) {
    m_pulse.Lock();
    while (n > 0 && !m_abort && m_stream) {
      size_t writable = pa_stream_writable_size(m_stream);
      // A value of (size_t)-1 is pa_stream_writable_size's error return.
      if (writable == static_cast<size_t>(-1)) break;
      if (writable == 0) {
        m_pulse.Wait();
        continue;
      }
      size_t chunk = std::min(writable, n);
      // Chunks are cut to whole blocks so no frame is split across writes, and if less than one
      // block fits, the rest is written anyway. Example: 17 writable bytes with 4-byte blocks
      // writes 16.
      chunk -= chunk % std::max<size_t>(1, m_format.nBlockAlign);
      if (chunk == 0) chunk = std::min(n, writable);
      // A null free callback makes libpulse copy the data, so m_scratch can be reused on the next
      // sample.
      if (pa_stream_write(m_stream, data, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      data += chunk;
      n -= chunk;
    }
    m_pulse.Unlock();
  }

  void ApplyGain(uint8_t* data, size_t n) {
    LONG volume = m_volume, balance = m_balance;
    // At full volume and centre balance the samples are left untouched.
    if (volume == 0 && balance == 0) return;
    // Volume is in 1/100 dB, so the factor is 10^(volume/2000): -600 (-6 dB) gives about 0.501,
    // and -10000 gives exact silence.
    double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    // Positive balance lowers the left channel and negative balance the right, by the same dB
    // rule; the other side keeps the plain volume gain.
    double left = gain * (balance > 0 ? std::pow(10.0, -balance / 2000.0) : 1.0);
    double right = gain * (balance < 0 ? std::pow(10.0, balance / 2000.0) : 1.0);
    int channels = m_format.nChannels;
    if (m_format.wBitsPerSample == 16) {
      size_t count = n / 2;
      for (size_t i = 0; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        // Stereo samples alternate left and right, so even indexes are left; any other channel
        // count gets the plain volume gain.
        double g = channels == 2 ? ((i % 2) ? right : left) : gain;
        v = static_cast<int16_t>(std::lround(v * g));
        std::memcpy(data + 2 * i, &v, 2);
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        double g = channels == 2 ? ((i % 2) ? right : left) : gain;
        // 8-bit PCM is unsigned around 128, so the gain scales the distance from 128. No gain
        // exceeds 1, so results stay in range.
        data[i] = static_cast<uint8_t>(128 + std::lround((static_cast<int>(data[i]) - 128) * g));
      }
    }
  }

  std::string m_device;
  WAVEFORMATEX m_format{};
  PulseConnection m_pulse;
  pa_stream* m_stream = nullptr;
  // Set by Stop and BeginFlush to break WriteStream's loop from another thread.
  std::atomic<bool> m_abort{false};
  // These are atomic because IBasicAudio calls come from the application while ApplyGain reads the
  // values on the streaming thread.
  std::atomic<LONG> m_volume{0};
  std::atomic<LONG> m_balance{0};
  std::vector<uint8_t> m_scratch;
  CAudioClock* m_clock;
  // Guards the clock state below: m_running, m_havePlayed, m_lastPlayed, m_deviceBase and
  // m_offset.
  std::mutex m_clockLock;
  bool m_running = false;
  bool m_havePlayed = false;
  pa_usec_t m_lastPlayed = 0;
  REFERENCE_TIME m_deviceBase = 0;
  // Added to the system time; only ClockTime changes it, by at most 10000 units per reading.
  REFERENCE_TIME m_offset = 0;
};

REFERENCE_TIME CAudioClock::GetPrivateTime() { return m_renderer->ClockTime(); }

HRESULT CreateAudioRendererOn(const std::string& device, IUnknown* outer, REFIID iid, void** ppv) {
  // The renderer is bound to one sink name; an empty name means the default sink.
  return HandOut(new CAudioRenderer(outer, device), outer, iid, ppv);
}

std::vector<IMoniker*> AudioRendererDevices() {
  std::vector<IMoniker*> out;
  // Moniker names are "@device:cm:", then the category GUID, a backslash and the friendly name.
  std::string category = GuidToString(CLSID_AudioRendererCategory);
  auto add = [&](const std::string& friendly, const std::string& sink) {
    out.push_back(CreateDeviceMoniker("@device:cm:" + category + "\\" + friendly,
                                      {{"FriendlyName", friendly}, {"DevicePath", sink},
                                       {"CLSID", GuidToString(CLSID_DSoundRender)}},
                                      [sink](REFIID iid, void** ppv) { return CreateAudioRendererOn(sink, nullptr, iid, ppv); }));
  };
  // The default device is listed first, with an empty sink name.
  add("Default DirectSound Device", "");
  // A sink with no description is shown by its name.
  for (const SinkInfo& s : ListSinks()) add("DirectSound: " + (s.description.empty() ? s.name : s.description), s.name);
  return out;
}

}  // namespace

HRESULT CreateAudioRenderer(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateAudioRendererOn("", outer, iid, ppv);
}

void RegisterAudioRendererDevices() {
  RegisterDeviceProvider(CLSID_AudioRendererCategory, "pulse", &AudioRendererDevices);
}

}  // namespace platform
