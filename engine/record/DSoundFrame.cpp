/*
 * Captures PCM through a DirectSound capture buffer used as a ring of equal chunks and passes each
 * filled chunk to a receiver. CDSoundRecord::Init makes a device, sets its format (which fixes the
 * chunk size) and opens it. Open creates the capture buffer, its notify interface and an event
 * thread, with a notification at the start of every chunk. Each notification wakes ThreadProc,
 * whose OnSwitch reads every finished chunk in ring order and forwards it through
 * CDSoundRecord::Process. Close, which the destructor also runs, stops capture and ends the thread
 * before releasing the interfaces.
 */
#include "engine/record/DSoundFrame.h"

#include <algorithm>
#include <cstring>

#include "Common/LogWriter.h"
#include "platform/base/thread.h"
#include "platform/base/time.h"

using namespace platform;

namespace {

// Timing of the notifications, over every device of the process.
std::atomic<uint64_t> g_lastSwitchMs{0};
// Sum and count of the gaps between notifications, used for the average in the trace log.
std::atomic<uint64_t> g_stepTotalMs{0};
std::atomic<uint64_t> g_stepCount{0};

// Also nulls the pointer, so a later release of the same member does nothing.
template <class T>
void ReleaseInterface(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Defaults to 44.1 kHz stereo 16-bit, but SetFormat must still run before Open because it sets the
// buffer size.
CDSoundInDevice::CDSoundInDevice() {
  m_format.wFormatTag = WAVE_FORMAT_PCM;
  m_format.nChannels = 2;
  m_format.nSamplesPerSec = 44100;
  m_format.wBitsPerSample = 16;
  m_format.nBlockAlign = 4;
  m_format.nAvgBytesPerSec = 44100 * 4;
}

CDSoundInDevice::~CDSoundInDevice() { Close(); }

int CDSoundInDevice::SetFormat(uint16_t bits, uint16_t channels, uint32_t sampleRate, uint16_t periodMs) {
  m_format.wFormatTag = WAVE_FORMAT_PCM;
  m_format.nChannels = channels;
  m_format.nSamplesPerSec = sampleRate;
  m_format.wBitsPerSample = bits;
  m_format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  m_format.nAvgBytesPerSec = sampleRate * m_format.nBlockAlign;
  m_format.cbSize = 0;
  m_periodMs = periodMs;
  // Computed in 64 bits so the product cannot overflow: 20 ms of 44.1 kHz stereo 16-bit is 20 *
  // 176400 / 1000 = 3528 bytes. At 11025 Hz stereo 16-bit, 10 ms gives 441 bytes, which rounds
  // down to 440.
  m_chunkSize = static_cast<uint32_t>(uint64_t{periodMs} * m_format.nAvgBytesPerSec / 1000);
  // A chunk holds whole sample frames, so the ring's chunk offsets stay on frame boundaries.
  if (m_format.nBlockAlign) m_chunkSize -= m_chunkSize % m_format.nBlockAlign;
  m_desc = DSCBUFFERDESC{};
  m_desc.dwSize = sizeof(DSCBUFFERDESC);
  m_desc.dwFlags = 0;
  m_desc.dwBufferBytes = m_chunkSize * kChunks;
  m_desc.lpwfxFormat = &m_format;
  m_desc.dwFXCount = 0;
  // A zero chunk size, as from periodMs 0, fails here after the description is filled; the chunk
  // buffer only ever grows.
  if (m_chunkSize == 0) return 0;
  if (m_chunk.size() < m_chunkSize) {
    try {
      m_chunk.resize(m_chunkSize);
    } catch (const std::bad_alloc&) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CDSoundInDevice::SetFormat new BYTE Error\n");
      return 0;
    }
  }
  return 1;
}

// Calls Close first, so any previous buffer and thread are gone before reopening; each failure
// releases what was made so far, newest first.
int CDSoundInDevice::Open(CDSoundRecord* owner) {
  Close();
  m_owner = owner;
  m_deviceName.clear();
  const char* name = m_deviceName.c_str();
  auto fail = [&](const char* message) {
    LOG_WRITE(LOG_LEVEL_ERROR, message, name);
    ReleaseInterface(m_pNotify);
    ReleaseInterface(m_pBuffer);
    ReleaseInterface(m_pCapture);
    return 0;
  };
  if (DirectSoundCaptureCreate8(nullptr, &m_pCapture, nullptr) != DS_OK || !m_pCapture)
    return fail("CDSoundInDevice::Open(%s) DirectSoundCaptureCreate8 Error\n");
  // A zero-sized description means SetFormat has not produced a chunk.
  if (m_desc.dwBufferBytes == 0 || m_pCapture->CreateCaptureBuffer(&m_desc, &m_pBuffer, nullptr) != DS_OK || !m_pBuffer)
    return fail("CDSoundInDevice::Open(%s) CreateCaptureBuffer Error\n");
  // Our buffer object is already the buffer-8 interface; the query keeps the shape of the calls.
  IDirectSoundCaptureBuffer8* buffer8 = nullptr;
  if (m_pBuffer->QueryInterface(IID_IDirectSoundCaptureBuffer8, reinterpret_cast<void**>(&buffer8)) != S_OK)
    return fail("CDSoundInDevice::Open(%s) QueryInterface(IID_IDirectSoundCaptureBuffer8) Error\n");
  // The query added a reference through buffer8, so the first pointer is released before being
  // replaced.
  m_pBuffer->Release();
  m_pBuffer = buffer8;
  if (m_pBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_pNotify)) != S_OK)
    return fail("CDSoundInDevice::Open(%s) QueryInterface(IID_IDirectSoundNotify) Error\n");
  if (!StartEvtThread()) return fail("CDSoundInDevice::Open(%s) StartEvtThread Error\n");
  // kChunks + 1 entries: one at each chunk start and one for the stop, all on the same event. The
  // thread is already waiting, so it is stopped again if this call fails.
  if (m_pNotify->SetNotificationPositions(kChunks + 1, m_notify) != DS_OK) {
    StopEvtThread();
    return fail("CDSoundInDevice::Open(%s) SetNotificationPositions Error\n");
  }
  OnOpened();
  return 1;
}

// Stops any running thread before resetting the event and rebuilding the positions; chunk i is
// placed at i * m_chunkSize.
bool CDSoundInDevice::StartEvtThread() {
  StopEvtThread();
  m_event.ResetEvent();
  for (int i = 0; i < kChunks; ++i) m_notify[i] = DSBPOSITIONNOTIFY{static_cast<DWORD>(i) * m_chunkSize, &m_event};
  m_notify[kChunks] = DSBPOSITIONNOTIFY{DSBPN_OFFSETSTOP, &m_event};
  m_stop = false;
  try {
    m_thread = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CDSoundInDevice::StopEvtThread() {
  if (!m_thread.joinable()) return;
  // m_stop is set before the wake, so the woken thread sees it and leaves.
  m_stop = true;
  m_event.Set();
  // The thread only waits on the event and reads the buffer, so it ends promptly.
  m_thread.join();
}

void CDSoundInDevice::ThreadProc() {
  // Chunks are overwritten 150 ms after they are complete: this thread must not wait behind
  // ordinary work. Without the right to raise priorities it runs at normal priority.
  platform::RaiseCurrentThreadPriority();
  while (!m_stop) {
    m_event.Wait();
    if (m_stop) break;
    DWORD status = 0;
    // The stop notification and StopEvtThread also wake the thread; chunks are read only on a wake
    // while capturing.
    if (m_pBuffer && m_pBuffer->GetStatus(&status) == DS_OK && (status & DSCBSTATUS_CAPTURING)) {
      OnSwitch();
    } else {
      OnNotCapturing();
    }
  }
}

bool CDSoundInDevice::ReadChunk(int index) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Returns false on a failed lock or when the two parts together cover less than a chunk.
  if (m_pBuffer->Lock(static_cast<DWORD>(index) * m_chunkSize, m_chunkSize, &p1, &n1, &p2, &n2, 0) != DS_OK)
    return false;
  // Never more than the chunk buffer holds, whatever the lock handed out.
  const size_t first = std::min<size_t>(n1, m_chunkSize);
  std::memcpy(m_chunk.data(), p1, first);
  const size_t second = p2 ? std::min<size_t>(n2, m_chunkSize - first) : 0;
  if (second) std::memcpy(m_chunk.data() + first, p2, second);
  m_pBuffer->Unlock(p1, n1, p2, n2);
  return first + second == m_chunkSize;
}

void CDSoundInDevice::OnSwitch() {
  const uint64_t now = CurrentClock().MonotonicMs();
  const uint64_t last = g_lastSwitchMs.exchange(now);
  // The timing is global across devices; the first notification in the process counts as a step of
  // 0.
  const uint64_t step = last ? now - last : 0;
  const uint64_t total = g_stepTotalMs += step;
  const uint64_t count = ++g_stepCount;

  DWORD capture = 0, read = 0;
  if (m_pBuffer->GetCurrentPosition(&capture, &read) == DS_OK && m_chunkSize) {
    // Every chunk that lies wholly between the next chunk's start and the read position, going
    // round the ring: at most three, since the chunk at the read position is still being filled.
    const uint32_t ring = m_chunkSize * kChunks;
    const uint32_t start = static_cast<uint32_t>(m_nextChunk) * m_chunkSize;
    // Counts bytes from the next chunk's start forward to the read position, wrapping round the
    // ring. With 100-byte chunks in a 400-byte ring, next chunk 3 and read at 150: (150 + 400 -
    // 300) % 400 = 250, so chunks 3 and 0 are read.
    const uint32_t ahead = (read % ring + ring - start) % ring;
    for (uint32_t ready = ahead / m_chunkSize; ready > 0; --ready) {
      // A failed read stops here without advancing, so the same chunk is tried again on the next
      // notification.
      if (!ReadChunk(m_nextChunk)) break;
      m_nextChunk = (m_nextChunk + 1) % kChunks;
      if (m_owner) m_owner->Process(m_chunk.data(), static_cast<int>(m_chunkSize));
    }
  }
  // Every chunk, so at a level that is off by default.
  LOG_WRITE(LOG_LEVEL_TRACE, "OnSwitch CallStep=%d, AVG=%d, DoProcess=%d \n", static_cast<int>(step),
            static_cast<int>(count ? total / count : 0),
            static_cast<int>(CurrentClock().MonotonicMs() - now));
}

void CDSoundInDevice::Close() {
  // Capture stops before the thread is joined and before the interfaces it uses are released.
  if (m_pBuffer) m_pBuffer->Stop();
  StopEvtThread();
  ReleaseInterface(m_pNotify);
  ReleaseInterface(m_pBuffer);
  ReleaseInterface(m_pCapture);
  m_deviceName.clear();
}

int CDSoundInDevice::Start() {
  if (!m_pBuffer) return 0;
  // Each start restarts reading at chunk 0.
  m_nextChunk = 0;
  return m_pBuffer->Start(DSCBSTART_LOOPING) == DS_OK ? 1 : 0;
}

int CDSoundInDevice::Stop() {
  if (!m_pBuffer) return 0;
  return m_pBuffer->Stop() == DS_OK ? 1 : 0;
}

CDSoundRecord::~CDSoundRecord() { Release(); }

int CDSoundRecord::Init(uint16_t periodMs, uint32_t sampleRate, uint16_t bits, uint16_t channels,
                        IDSoundRecordDataProcess* receiver) {
  // Any earlier device is released first, and a failed format or open leaves no device.
  Release();
  m_device = std::make_unique<CDSoundInDevice>();
  if (!m_device->SetFormat(bits, channels, sampleRate, periodMs) || !m_device->Open(this)) {
    m_device.reset();
    return 0;
  }
  // The receiver is stored only after a successful open.
  m_receiver = receiver;
  return 1;
}

int CDSoundRecord::Start() { return m_device ? m_device->Start() : 0; }

int CDSoundRecord::Stop() { return m_device ? m_device->Stop() : 0; }

void CDSoundRecord::Release() {
  // Destroying the device closes it and ends its thread before the receiver is cleared.
  m_device.reset();
  m_receiver = nullptr;
}

// Called from the device's event thread; without a receiver the chunk is dropped.
void CDSoundRecord::Process(const void* data, int length) {
  if (m_receiver) m_receiver->Process(data, length);
}
