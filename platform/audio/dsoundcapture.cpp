/*
 * Implements the DirectSound capture interfaces on a pluggable backend, by default the PulseAudio
 * server's default source. DirectSoundCaptureCreate8 yields a Capture whose CreateCaptureBuffer
 * validates the format, makes a backend through the installed factory and opens it with a sink
 * feeding CaptureBuffer::Captured. On the backend's thread, captured bytes go into a backlog, and
 * Pump copies them into the ring as far as the reader has unlocked room, setting notification
 * events as positions pass. The reader polls GetCurrentPosition, maps bytes with Lock and returns
 * room with Unlock. FakeCaptureDevice installs a factory whose backends let tests push bytes in.
 */
#include "platform/audio/dsoundcapture.h"

#include <pulse/pulseaudio.h>

#include "platform/audio/pulse_wait.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// Shared by the context wait and the stream wait in Open: both must finish within this total.
constexpr int kConnectTimeoutMs = 2000;
// Server fragments of 10 ms: the ring's chunks (tens of ms) fill in several steps, so a chunk is
// complete soon after its last sample was captured.
constexpr pa_usec_t kFragmentUs = 10 * 1000;

std::mutex g_factoryLock;
CaptureBackendFactory g_factory;  // guarded by g_factoryLock; empty = the sound server

// The factory is read once per buffer, when the buffer is created; changing it later leaves
// existing buffers on their backend.
std::unique_ptr<CaptureBackend> MakeBackend() {
  std::lock_guard<std::mutex> l(g_factoryLock);
  return g_factory ? g_factory() : CreatePulseCaptureBackend();
}

// Accepts only PCM whose block size and byte rate agree with the rest. For example, 16-bit stereo
// at 44100 Hz must give nBlockAlign 4 and nAvgBytesPerSec 176400.
bool FormatUsable(const WAVEFORMATEX* f) {
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nChannels < 1 || f->nChannels > 2) return false;
  if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return false;
  if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
  return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// ---- The buffer ----

class CaptureBuffer final : public IDirectSoundCaptureBuffer8, public IDirectSoundNotify {
 public:
  // The ring starts as silence: 0x80 is the midpoint of unsigned 8-bit samples, 0 that of signed
  // 16-bit ones.
  CaptureBuffer(const WAVEFORMATEX& format, DWORD bytes, std::unique_ptr<CaptureBackend> backend)
      : m_format(format), m_ring(bytes, format.wBitsPerSample == 8 ? 0x80 : 0), m_backend(std::move(backend)) {}
  // Stop runs before any member is destroyed. m_backend, declared last, is then destroyed first,
  // so its sink, which points at this buffer, goes before the lock and vectors it uses.
  ~CaptureBuffer() { Stop(); }

  bool Open() {
    // The sink captures this, so the backend must not outlive the buffer.
    return m_backend->Open(m_format, [this](const uint8_t* data, size_t n) { Captured(data, n); });
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IUnknown is answered with the capture-buffer interface, so both queries yield the same
    // pointer.
    if (iid == IID_IDirectSoundCaptureBuffer8 || iid == IID_IUnknown) {
      *ppv = static_cast<IDirectSoundCaptureBuffer8*>(this);
    } else if (iid == IID_IDirectSoundNotify) {
      *ppv = static_cast<IDirectSoundNotify*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Every successful query adds a reference that the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) override {
    LockGuard l(m_lock);
    if (capture) *capture = m_pos;
    // Capture and read positions are reported as the same value: the offset the ring will next be
    // written at.
    if (read) *read = m_pos;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    LockGuard l(m_lock);
    *status = m_capturing ? (DSCBSTATUS_CAPTURING | (m_looping ? DSCBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override {
    // Lock only computes pointers into the ring and takes no mutex; Unlock is what changes state.
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    const DWORD size = static_cast<DWORD>(m_ring.size());
    if (flags & DSCBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // Example: a 1000-byte ring, offset 800 and 400 bytes give 200 bytes at 800 and the other 200
    // from the ring's start.
    const DWORD first = std::min(bytes, size - offset);
    *part1 = m_ring.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = first < bytes ? m_ring.data() : nullptr;
    if (bytes2) *bytes2 = first < bytes ? bytes - first : 0;
    return DS_OK;
  }

  // Unlocking the oldest unread bytes hands their room back to the capture.
  HRESULT Unlock(void* part1, DWORD bytes1, void*, DWORD bytes2) override {
    LockGuard l(m_lock);
    const auto* p = static_cast<const uint8_t*>(part1);
    if (p >= m_ring.data() && p < m_ring.data() + m_ring.size() &&
        static_cast<uint64_t>(p - m_ring.data()) == m_consumed % m_ring.size()) {
      m_consumed = std::min<uint64_t>(m_consumed + bytes1 + bytes2, m_written);
      // The freed room lets backlog that was waiting move into the ring now rather than at the
      // next callback.
      Pump();
    }
    return DS_OK;
  }

  HRESULT Start(DWORD flags) override {
    {
      LockGuard l(m_lock);
      // Starting again while capturing only changes the looping flag; positions and backlog stay.
      if (m_capturing) {
        m_looping = (flags & DSCBSTART_LOOPING) != 0;
        return DS_OK;
      }
      m_looping = (flags & DSCBSTART_LOOPING) != 0;
      m_capturing = true;
      m_pos = 0;  // a new capture fills the ring from its start
      m_written = m_consumed = 0;
      m_backlog.clear();
    }
    // The backend is started outside m_lock: the capture callback holds the backend's lock while
    // taking m_lock, so taking them the other way round could deadlock.
    if (!m_backend->Start()) {
      LockGuard l(m_lock);
      m_capturing = false;
      return DSERR_NODRIVER;
    }
    return DS_OK;
  }

  HRESULT Stop() override {
    {
      LockGuard l(m_lock);
      if (!m_capturing) return DS_OK;
      m_capturing = false;
    }
    // Stopped outside m_lock for the same lock order as in Start; m_capturing is already false, so
    // bytes arriving meanwhile are dropped by Captured.
    m_backend->Stop();
    LockGuard l(m_lock);
    for (const DSBPOSITIONNOTIFY& n : m_notify)
      if (n.dwOffset == DSBPN_OFFSETSTOP && n.hEventNotify) n.hEventNotify->Set();
    return DS_OK;
  }

  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    LockGuard l(m_lock);
    // Positions can change only while stopped, since Pump reads m_notify during capture.
    if (m_capturing) return DSERR_INVALIDCALL;
    for (DWORD i = 0; i < count; ++i) {
      if (!positions[i].hEventNotify) return DSERR_INVALIDPARAM;
      // Every offset must lie inside the ring unless it is the stop marker; on any bad entry the
      // old list is kept.
      if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= m_ring.size())
        return DSERR_INVALIDPARAM;
    }
    m_notify.assign(positions, positions + count);
    return DS_OK;
  }

 private:
  // On the backend's thread: queues the bytes and moves what fits into the ring.
  void Captured(const uint8_t* data, size_t n) {
    LockGuard l(m_lock);
    if (!m_capturing) return;
    if (data) {
      m_backlog.insert(m_backlog.end(), data, data + n);
    } else {
      // A null pointer means n bytes of silence.
      m_backlog.insert(m_backlog.end(), n, m_format.wBitsPerSample == 8 ? 0x80 : 0);
    }
    // A reader that has stopped reading altogether gets the ring overwritten, as a device would.
    if (m_backlog.size() > static_cast<size_t>(m_format.nAvgBytesPerSec) * kBacklogSeconds) m_consumed = m_written;
    Pump();
  }

  // Under m_lock: writes the backlog into the ring as far as the reader has made room, setting
  // the events of the offsets passed. One block stays free so a full ring is never mistaken for
  // an empty one by a reader that compares positions.
  void Pump() {
    const size_t size = m_ring.size();
    bool stopped = false;
    size_t from_backlog = 0;
    // Ends as soon as a non-looping fill stops the capture, leaving the rest of the backlog.
    while (from_backlog < m_backlog.size() && m_capturing) {
      const uint64_t unread = m_written - m_consumed;
      // Without looping the ring is filled once and never overwritten.
      const uint64_t free_bytes = !m_looping ? size - m_pos
                                  : size - m_format.nBlockAlign > unread ? size - m_format.nBlockAlign - unread
                                                                         : 0;
      if (free_bytes == 0) break;
      // A copy never crosses the ring's end; the next pass continues from offset 0.
      const size_t take = static_cast<size_t>(
          std::min<uint64_t>({free_bytes, m_backlog.size() - from_backlog, size - m_pos}));
      std::memcpy(m_ring.data() + m_pos, m_backlog.data() + from_backlog, take);
      from_backlog += take;
      const size_t from = m_pos;
      const size_t to = m_pos + take;  // at most size
      for (const DSBPOSITIONNOTIFY& p : m_notify) {
        if (p.dwOffset == DSBPN_OFFSETSTOP) continue;
        // Offset 0 is reached when the ring wraps, i.e. when the position arrives at `size`.
        const size_t at = p.dwOffset == 0 ? size : p.dwOffset;
        // An event fires when its offset lies in (from, to]: filling 0 to 960 sets an event at
        // 480, while one at offset 0 waits for the wrap.
        if (at > from && at <= to) p.hEventNotify->Set();
      }
      m_pos = static_cast<DWORD>(to == size ? 0 : to);
      m_written += take;
      // A non-looping ring stops once full; its stop events are set after the loop, once the
      // positions are updated.
      if (to == size && !m_looping) {
        m_capturing = false;
        stopped = true;
      }
    }
    m_backlog.erase(m_backlog.begin(), m_backlog.begin() + static_cast<std::ptrdiff_t>(from_backlog));
    if (stopped) {
      // Bytes captured after the stop are never written, so they are thrown away.
      m_backlog.clear();
      for (const DSBPOSITIONNOTIFY& p : m_notify)
        if (p.dwOffset == DSBPN_OFFSETSTOP) p.hEventNotify->Set();
    }
  }

  static constexpr size_t kBacklogSeconds = 4;

  // Starts at one, for the reference handed to the caller.
  std::atomic<ULONG> m_refs{1};
  WAVEFORMATEX m_format;
  // Guards the state below between the backend's thread, the capture callback and the reader's
  // methods.
  RecursiveLock m_lock;
  std::vector<uint8_t> m_ring;
  DWORD m_pos = 0;  // capture position, guarded by m_lock
  uint64_t m_written = 0;   // bytes written into the ring since the start
  // Both counts only grow until Start resets them. Their difference is the unread amount, which
  // looping keeps at most one block below the ring size.
  uint64_t m_consumed = 0;  // bytes the reader has unlocked, in ring order
  std::vector<uint8_t> m_backlog;  // captured, waiting for room in the ring
  bool m_capturing = false;
  bool m_looping = false;
  std::vector<DSBPOSITIONNOTIFY> m_notify;
  std::unique_ptr<CaptureBackend> m_backend;
};

class Capture final : public IDirectSoundCapture8 {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Only IUnknown is answered here.
    if (iid != IID_IUnknown) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer8** buffer,
                              IUnknown* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The description must be at least the known size and ask for no capture effects.
    if (!desc || desc->dwSize < sizeof(DSCBUFFERDESC) || desc->dwFXCount != 0) return DSERR_INVALIDPARAM;
    if (!FormatUsable(desc->lpwfxFormat)) return DSERR_BADFORMAT;
    const WAVEFORMATEX& f = *desc->lpwfxFormat;
    // Example: with 4-byte blocks, 4000 bytes is accepted and 4002 is not; buffers above 64 MiB
    // are refused.
    if (desc->dwBufferBytes < f.nBlockAlign || desc->dwBufferBytes % f.nBlockAlign != 0 ||
        desc->dwBufferBytes > 64u * 1024 * 1024)
      return DSERR_INVALIDPARAM;
    std::unique_ptr<CaptureBackend> backend = MakeBackend();
    // A factory may return null, as the fake device's does once the device is gone.
    if (!backend) return DSERR_NODRIVER;
    auto* b = new (std::nothrow) CaptureBuffer(f, desc->dwBufferBytes, std::move(backend));
    if (!b) return DSERR_OUTOFMEMORY;
    if (!b->Open()) {
      // Release drops the only reference and deletes the buffer, which also destroys the backend.
      b->Release();
      return DSERR_NODRIVER;
    }
    *buffer = b;
    return DS_OK;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

// ---- The sound server's default source ----

class PulseCaptureBackend final : public CaptureBackend {
 public:
  ~PulseCaptureBackend() override { Shutdown(); }

  // On any failure Open returns false and leaves whatever it created for the destructor's Shutdown
  // to free.
  bool Open(const WAVEFORMATEX& format, Sink sink) override {
    m_sink = std::move(sink);
    pa_sample_spec spec;
    spec.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.channels = static_cast<uint8_t>(format.nChannels);
    spec.rate = format.nSamplesPerSec;
    m_block = format.nBlockAlign;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "sound-capture");
    if (!m_context) return false;
    // PA_CONTEXT_NOAUTOSPAWN makes the connection fail when no server runs, instead of starting
    // one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(m_loop) < 0) return false;
    pa_threaded_mainloop_lock(m_loop);
    const pa_usec_t deadline = pa_rtclock_now() + kConnectTimeoutMs * 1000ULL;
    bool ok = audio_detail::WaitUntil(m_loop, deadline, [this] { return audio_detail::ContextReadiness(m_context); });
    if (ok) {
      m_stream = pa_stream_new(m_context, "capture", &spec, nullptr);
      ok = m_stream != nullptr;
    }
    if (ok) {
      pa_stream_set_read_callback(m_stream, &PulseCaptureBackend::OnReadable, this);
      pa_stream_set_state_callback(m_stream, [](pa_stream*, void* self) {
        // Signals the mainloop on each stream state change, waking Open's wait.
        pa_threaded_mainloop_signal(static_cast<PulseCaptureBackend*>(self)->m_loop, 0);
      }, this);
      pa_buffer_attr attr;
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
      // Example: at 48000 Hz, 16-bit stereo, 10 ms is 1920 bytes per fragment; the fields set to
      // -1 leave their choice to the server.
      attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUs, &spec));
      // The stream runs from the open on and what arrives before Start is dropped: uncorking
      // a stream takes the server a while (hundreds of milliseconds on a busy machine), and
      // sound that started late would sit early in a recording that counts time in samples.
      ok = pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) >= 0 &&
           audio_detail::WaitUntil(m_loop, deadline, [this] { return audio_detail::StreamReadiness(m_stream); });
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
  }

  bool Start() override {
    pa_threaded_mainloop_lock(m_loop);
    m_running = true;
    // A partial block left from an earlier run is dropped, so the new capture starts on a block
    // boundary.
    m_pending.clear();
    // Reports failure when the stream has left the ready state since Open.
    const bool alive = pa_stream_get_state(m_stream) == PA_STREAM_READY;
    pa_threaded_mainloop_unlock(m_loop);
    return alive;
  }

  void Stop() override {
    // Open may have failed before the loop or stream existed.
    if (!m_loop || !m_stream) return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    pa_threaded_mainloop_unlock(m_loop);
  }

 private:
  // On the mainloop thread, with its lock held.
  static void OnReadable(pa_stream* s, size_t, void* p) {
    auto* self = static_cast<PulseCaptureBackend*>(p);
    const void* data = nullptr;
    size_t n = 0;
    // Each peeked fragment is dropped even while not running, which is how sound before Start is
    // discarded.
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) == 0 && n > 0) {
      // Whole blocks only: a partial block waits for the rest.
      if (self->m_running) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Null data with a non-zero size marks a hole in the stream; it is passed on as that many
        // zero bytes.
        if (!bytes) {
          self->m_zero.assign(n, 0);
          bytes = self->m_zero.data();
        }
        self->Feed(bytes, n);
      }
      pa_stream_drop(s);
    }
  }

  void Feed(const uint8_t* data, size_t n) {
    // Example with 4-byte blocks: 1 byte pending and 10 arriving completes one block with 3 bytes,
    // passes 4 more whole, and leaves 3 bytes waiting.
    if (!m_pending.empty()) {
      const size_t need = m_block - m_pending.size();
      const size_t take = std::min(need, n);
      m_pending.insert(m_pending.end(), data, data + take);
      data += take;
      n -= take;
      if (m_pending.size() == m_block) {
        m_sink(m_pending.data(), m_pending.size());
        m_pending.clear();
      }
    }
    // The sink only ever receives whole blocks.
    const size_t whole = n - n % m_block;
    if (whole) m_sink(data, whole);
    m_pending.insert(m_pending.end(), data + whole, data + n);
  }

  void Shutdown() {
    // Stopping the loop first ends its thread, so no callback runs while the stream and context
    // are freed.
    if (m_loop) pa_threaded_mainloop_stop(m_loop);
    if (m_stream) {
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
    }
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    if (m_loop) {
      pa_threaded_mainloop_free(m_loop);
      m_loop = nullptr;
    }
  }

  Sink m_sink;
  // Set from the format in Open; 1 until then.
  size_t m_block = 1;
  std::vector<uint8_t> m_pending;  // a block split between two reads
  std::vector<uint8_t> m_zero;
  bool m_running = false;  // guarded by the mainloop lock
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
};

}  // namespace

HRESULT DirectSoundCaptureCreate8(const GUID* device, IDirectSoundCapture8** capture, IUnknown* outer) {
  if (!capture) return DSERR_INVALIDPARAM;
  *capture = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Only the default device, a null pointer or GUID_NULL, is supported.
  if (device && *device != GUID_NULL) return DSERR_NODRIVER;
  // Starts with one reference, which the caller owns.
  auto* c = new (std::nothrow) Capture;
  if (!c) return DSERR_OUTOFMEMORY;
  *capture = c;
  return DS_OK;
}

// Takes effect for buffers created afterwards; nullptr returns to the sound-server backend.
void SetCaptureBackendFactory(CaptureBackendFactory factory) {
  std::lock_guard<std::mutex> l(g_factoryLock);
  g_factory = std::move(factory);
}

std::unique_ptr<CaptureBackend> CreatePulseCaptureBackend() { return std::make_unique<PulseCaptureBackend>(); }

// ---- The fake ----

class FakeBackend final : public CaptureBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeCaptureDevice> device) : m_device(std::move(device)) {}
  // Detaching the sink here makes later Deliver calls return false instead of reaching a destroyed
  // buffer.
  ~FakeBackend() override {
    LockGuard l(m_device->m_lock);
    m_device->m_capturing = false;
    m_device->m_sink = nullptr;
  }
  bool Open(const WAVEFORMATEX&, Sink sink) override {
    LockGuard l(m_device->m_lock);
    // An absent device fails the open, so CreateCaptureBuffer returns DSERR_NODRIVER.
    if (m_device->m_absent) return false;
    ++m_device->m_opens;
    m_device->m_sink = std::move(sink);
    return true;
  }
  bool Start() override {
    LockGuard l(m_device->m_lock);
    m_device->m_capturing = true;
    return true;
  }
  void Stop() override {
    LockGuard l(m_device->m_lock);
    m_device->m_capturing = false;
  }

 private:
  std::shared_ptr<FakeCaptureDevice> m_device;
};

std::shared_ptr<FakeCaptureDevice> FakeCaptureDevice::Install() {
  auto device = std::shared_ptr<FakeCaptureDevice>(new FakeCaptureDevice);
  // The factory holds only a weak reference, so it does not keep the device alive; once the device
  // is gone it yields no backend.
  std::weak_ptr<FakeCaptureDevice> weak = device;
  SetCaptureBackendFactory([weak]() -> std::unique_ptr<CaptureBackend> {
    auto d = weak.lock();
    if (!d) return nullptr;
    return std::make_unique<FakeBackend>(d);
  });
  return device;
}

// Restores the sound-server backend for buffers created later.
FakeCaptureDevice::~FakeCaptureDevice() { SetCaptureBackendFactory(nullptr); }

bool FakeCaptureDevice::Deliver(const void* data, size_t bytes) {
  LockGuard l(m_lock);
  if (!m_capturing || !m_sink) return false;
  // The sink runs with the device lock held and takes the buffer's own lock inside.
  m_sink(static_cast<const uint8_t*>(data), bytes);
  return true;
}

bool FakeCaptureDevice::Capturing() {
  LockGuard l(m_lock);
  return m_capturing;
}

// Counts successful opens only; an open refused while absent is not counted.
int FakeCaptureDevice::Opens() {
  LockGuard l(m_lock);
  return m_opens;
}

void FakeCaptureDevice::SetAbsent(bool absent) {
  LockGuard l(m_lock);
  m_absent = absent;
}

}  // namespace platform
