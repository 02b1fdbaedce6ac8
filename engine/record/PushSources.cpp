/*
 * Implements the recorder's two push-source filters and the pin interfaces they share. Captured
 * sound arrives through SetAudioData on the capture thread and goes into a pool of ten buffers
 * that moves between a free list and a filled list under one mutex. FillBuffer on the streaming
 * thread takes the filled buffers in order, stamps them with times counted from the bytes
 * delivered, and delivers silence when no chunk arrives in time; a condition variable wakes either
 * side. The video pin keeps one latest frame under its own lock and copies it out on a fixed
 * schedule, stamped with a system reference clock less a start offset. Either filter refuses
 * SetFormat unless it is stopped.
 */
#include "engine/record/PushSources.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Common/LogWriter.h"
#include "platform/base/time.h"
#include "platform/com/combase.h"

using namespace platform;

namespace {

// {5A1C2E10-7D3B-4C61-9A3E-216F4B8D2001}, {...2002}: the recorder's own source classes.
constexpr CLSID CLSID_AudioInputSource{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x20, 0x01}};
constexpr CLSID CLSID_VideoInputSource{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x20, 0x02}};
// REFERENCE_TIME units per second (100 ns each); used to turn a byte count into a duration.
constexpr REFERENCE_TIME kUnits = 10000000;

}  // namespace

// ---- Shared pin interfaces ----

CPushPinBase::CPushPinBase(const char* objectName, HRESULT* hr, CSource* filter, const char* name)
    : CSourceStream(objectName, hr, filter, name) {}

// The two extra interfaces are served by the pin object itself; every other interface goes to the
// base stream's lookup.
HRESULT CPushPinBase::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(iid, ppv);
}

// IAMStreamConfig cannot change the format. A type equal to the current one is accepted unchanged,
// any other type gives VFW_E_INVALIDMEDIATYPE, and a pin whose GetMediaType does not return S_OK
// (no format yet) gives E_FAIL.
HRESULT CPushPinBase::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CMediaType current;
  if (GetMediaType(&current) != S_OK) return E_FAIL;
  return CMediaType(*mt) == current ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

// Returns a newly allocated copy of the current type, which the caller owns, or E_OUTOFMEMORY when
// the copy cannot be made.
HRESULT CPushPinBase::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  CMediaType current;
  if (GetMediaType(&current) != S_OK) return E_FAIL;
  *mt = CreateMediaType(&current);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

// Reports exactly one capability, the current format.
HRESULT CPushPinBase::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

// Only index 0 exists and any other index gives S_FALSE. The caps block is zeroed, and the media
// type is the current one taken from GetFormat.
HRESULT CPushPinBase::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  if (!mt || !caps) return E_POINTER;
  if (index != 0) return S_FALSE;
  std::memset(caps, 0, sizeof(VIDEO_STREAM_CONFIG_CAPS));
  return GetFormat(mt);
}

// Answers only the pin category property, and that is always capture. When data is null and
// returned is not, the call works as a size query: it stores sizeof(GUID) and returns S_OK without
// writing anything.
HRESULT CPushPinBase::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD data_len, DWORD* returned) {
  if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!data && !returned) return E_POINTER;
  if (returned) *returned = sizeof(GUID);
  if (!data) return S_OK;
  // A buffer too small for a GUID gets E_UNEXPECTED and is left untouched.
  if (data_len < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

HRESULT CPushPinBase::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  // Reports get-only support, which matches Set returning E_NOTIMPL.
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// ---- Audio ----

CAudioInputSource::CAudioInputSource() : CSource("AudioInputSource", nullptr, CLSID_AudioInputSource) {
  HRESULT hr = S_OK;
  m_pin = new CAudioInputSourcePin(&hr, this);
}

CAudioInputSource* CAudioInputSource::CreateInstance() {
  // A nothrow new yields null instead of throwing. The reference added here belongs to the caller,
  // who gives it back with NonDelegatingRelease.
  auto* f = new (std::nothrow) CAudioInputSource;
  if (f) f->NonDelegatingAddRef();
  return f;
}

HRESULT CAudioInputSource::SetFormat(uint16_t bits, uint16_t periodMs, uint32_t rate, uint16_t channels) {
  // The state lock is held across both the check and the pin update, so the filter cannot start
  // between them.
  CAutoLock l(m_cStateLock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  return m_pin->SetFormat(bits, periodMs, rate, channels);
}

void CAudioInputSource::SetAudioData(const void* data, int length) { m_pin->SetAudioData(data, length); }

CAudioInputSourcePin::CAudioInputSourcePin(HRESULT* hr, CSource* filter)
    : CPushPinBase("AudioInputSourcePin", hr, filter, "AudioInputSource Output Pin") {}

// Turns the parameters into a chunk of whole sample frames. Example: 16-bit stereo at 22050 Hz
// with 30 ms gives nBlockAlign 4 and 88200 bytes a second, so 30*88200/1000 = 2646 bytes, trimmed
// to 2644 so that a chunk never splits a frame. The multiplication is done in 64 bits so that
// periodMs times bytes per second cannot overflow.
HRESULT CAudioInputSourcePin::SetFormat(uint16_t bits, uint16_t periodMs, uint32_t rate, uint16_t channels) {
  if ((bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate < 1000 || rate > 192000 || periodMs == 0)
    return E_INVALIDARG;
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  uint32_t chunk = static_cast<uint32_t>(uint64_t{periodMs} * f.nAvgBytesPerSec / 1000);
  chunk -= chunk % f.nBlockAlign;
  if (chunk == 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> l(m_lock);
  m_format = f;
  m_periodMs = periodMs;
  // Buffers are reallocated only when the chunk grows.
  if (chunk > m_chunkSize || m_listTempData.size() + m_listBufferData.size() < kBuffers) {
    m_listTempData.clear();
    m_listBufferData.clear();
    for (int i = 0; i < kBuffers; ++i) {
      auto c = std::make_unique<Chunk>();
      c->data.resize(std::max(chunk, m_chunkSize));
      m_listTempData.push_back(std::move(c));
    }
  } else {
    while (!m_listBufferData.empty()) {
      m_listTempData.push_back(std::move(m_listBufferData.front()));
      m_listBufferData.pop_front();
    }
  }
  m_chunkSize = chunk;
  return S_OK;
}

void CAudioInputSourcePin::SetAudioData(const void* data, int length) {
  std::unique_lock<std::mutex> l(m_lock);
  // A chunk is taken only if it fits one buffer, a format is set and a free buffer exists.
  // Otherwise it is dropped, so the capture thread never waits on the streaming thread.
  if (length >= 0 && static_cast<uint32_t>(length) <= m_chunkSize && m_chunkSize > 0 && !m_listTempData.empty()) {
    std::unique_ptr<Chunk> c = std::move(m_listTempData.front());
    m_listTempData.pop_front();
    if (data) {
      std::memcpy(c->data.data(), data, static_cast<size_t>(length));
      c->length = static_cast<size_t>(length);
    } else {
      // Null data queues a whole chunk of silence: 0x80 is the midpoint of unsigned 8-bit PCM and
      // 0 is the midpoint of signed 16-bit PCM.
      std::memset(c->data.data(), m_format.wBitsPerSample == 8 ? 0x80 : 0, m_chunkSize);
      c->length = m_chunkSize;
    }
    m_listBufferData.push_back(std::move(c));
    // Clearing the flag makes the next drop after this success log as an error again.
    m_dropping = false;
    const int free_count = static_cast<int>(m_listTempData.size());
    const int filled = static_cast<int>(m_listBufferData.size());
    // The lock is released before notifying and before logging, so the woken FillBuffer does not
    // block on the mutex.
    l.unlock();
    m_cv.notify_all();
    // Every chunk: at a level that is off by default.
    LOG_WRITE(LOG_LEVEL_TRACE, "SetAudioData m_listTempData.size()=%d, m_listBufferData.size()=%d\n", free_count,
              filled);
    return;
  }
  const int filled = static_cast<int>(m_listBufferData.size());
  // The first chunk of a run of drops is an error; the rest of the run would be 20 lines a second.
  const bool first = !m_dropping;
  m_dropping = true;
  l.unlock();
  LOG_WRITE(first ? LOG_LEVEL_ERROR : LOG_LEVEL_TRACE,
            "==============SetAudioData error m_listTempData.empty(), m_listBufferData.size()=%d\n", filled);
}

size_t CAudioInputSourcePin::FreeCount() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_listTempData.size();
}

// A chunk still counts as pending after FillBuffer takes it: m_inFlight stays set until FillBuffer
// is entered again, which is when the sample has been delivered. Setting m_stopping in Inactive
// also ends the wait. The result is false only on timeout.
bool CAudioInputSourcePin::WaitUntilTaken(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> l(m_lock);
  return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs),
                       [this] { return (m_listBufferData.empty() && !m_inFlight) || m_stopping; });
}

size_t CAudioInputSourcePin::FilledCount() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_listBufferData.size();
}

// Returns E_UNEXPECTED until SetFormat has set a chunk size. The sample size it reports is one
// chunk.
HRESULT CAudioInputSourcePin::GetMediaType(CMediaType* mt) {
  if (!mt) return E_POINTER;
  std::lock_guard<std::mutex> l(m_lock);
  if (m_chunkSize == 0) return E_UNEXPECTED;
  *mt = MakePcmType(m_format.nSamplesPerSec, m_format.nChannels, m_format.wBitsPerSample);
  mt->SetSampleSize(m_chunkSize);
  return S_OK;
}

// Asks for two buffers of one chunk each, and fails when the allocator grants less per buffer,
// since FillBuffer would then have to cut each chunk to the sample capacity.
HRESULT CAudioInputSourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  if (!alloc || !request) return E_POINTER;
  request->cBuffers = 2;
  request->cbBuffer = static_cast<LONG>(m_chunkSize);
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = alloc->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < static_cast<LONG>(m_chunkSize) ? E_FAIL : S_OK;
}

// Called at each start of streaming. It clears the stop and pacing flags and sets the sample clock
// back to 0, so every run's timestamps begin at 0.
HRESULT CAudioInputSourcePin::OnThreadStartPlay() {
  std::lock_guard<std::mutex> l(m_lock);
  m_stopping = false;
  m_underrun = false;
  m_inFlight = false;
  m_pendingSleep = false;
  m_rtSampleTime = 0;
  return S_OK;
}

// Sets m_stopping before the base class deactivates the pin, so a FillBuffer blocked on the
// condition variable wakes and can return.
HRESULT CAudioInputSourcePin::Inactive() {
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_stopping = true;
  }
  m_cv.notify_all();
  return CPushPinBase::Inactive();
}

HRESULT CAudioInputSourcePin::FillBuffer(IMediaSample* sample) {
  BYTE* out = nullptr;
  if (FAILED(sample->GetPointer(&out)) || !out) return E_POINTER;
  // A negative sample size is treated as a capacity of zero.
  const size_t capacity = static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0));
  std::unique_lock<std::mutex> l(m_lock);
  // Entering again means the previous sample has been delivered.
  if (m_inFlight) {
    m_inFlight = false;
    m_cv.notify_all();
  }
  if (m_pendingSleep) {
    // Behind the capture by fewer than three chunks: let it get ahead again for a period.
    m_pendingSleep = false;
    // Waits a full period and ends early only when stopping; chunks that arrive during the wait do
    // not wake it.
    m_cv.wait_for(l, std::chrono::milliseconds(m_periodMs), [this] { return m_stopping; });
  }
  LOG_WRITE(LOG_LEVEL_TRACE, "FillBuffer m_listTempData.size()=%d, m_listBufferData.size()=%d\n",
            static_cast<int>(m_listTempData.size()), static_cast<int>(m_listBufferData.size()));
  // A chunk late by up to two periods is waited for; after that the stream gets silence rather
  // than whatever the sample held before. While the capture stays silent, one period per chunk
  // keeps the sound in step with the clock.
  m_cv.wait_for(l, std::chrono::milliseconds(m_underrun ? m_periodMs : UnderrunWaitMs()),
                [this] { return m_stopping || !m_listBufferData.empty(); });
  // Stopping with an empty queue returns S_FALSE, which ends the stream. Chunks still queued at a
  // stop are delivered first.
  if (m_stopping && m_listBufferData.empty()) return S_FALSE;
  size_t length = 0;
  if (!m_listBufferData.empty()) {
    std::unique_ptr<Chunk> c = std::move(m_listBufferData.front());
    m_listBufferData.pop_front();
    // The chunk is cut to the sample capacity. Its buffer goes back to the free list at once
    // because its bytes have already been copied.
    length = std::min(c->length, capacity);
    std::memcpy(out, c->data.data(), length);
    m_listTempData.push_back(std::move(c));
    m_underrun = false;
    m_inFlight = true;
  } else {
    m_underrun = true;
    length = std::min<size_t>(m_chunkSize, capacity);
    std::memset(out, m_format.wBitsPerSample == 8 ? 0x80 : 0, length);
    // The lock is released only for the log write.
    l.unlock();
    LOG_WRITE(LOG_LEVEL_ERROR, "CAudioInputSourcePin::FillBuffer m_listBufferData.empty() 数据同步有问题\n");
    l.lock();
  }
  // Only whole sample frames are delivered. The max guards against a zero block size before any
  // format is set.
  length -= length % std::max<WORD>(m_format.nBlockAlign, 1);
  sample->SetActualDataLength(static_cast<LONG>(length));
  // Times follow the bytes delivered, not the wall clock. At 176400 bytes a second an 8820-byte
  // chunk lasts 8820*10000000/176400 = 500000 units (50 ms), and the next sample starts where this
  // one ended.
  const REFERENCE_TIME duration =
      static_cast<REFERENCE_TIME>(length) * kUnits / std::max<DWORD>(m_format.nAvgBytesPerSec, 1);
  REFERENCE_TIME start = m_rtSampleTime;
  REFERENCE_TIME end = start + duration;
  m_rtSampleTime = end;
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(TRUE);
  // The pause for a short queue comes at the next call, so this sample is delivered at once.
  m_pendingSleep = m_listBufferData.size() < 3 && !m_underrun;
  return S_OK;
}

// ---- Video ----

CVideoInputSource::CVideoInputSource() : CSource("VideoInputSource", nullptr, CLSID_VideoInputSource) {
  HRESULT hr = S_OK;
  m_pin = new CVideoInputSourcePin(&hr, this);
}

CVideoInputSource* CVideoInputSource::CreateInstance() {
  auto* f = new (std::nothrow) CVideoInputSource;
  if (f) f->NonDelegatingAddRef();
  return f;
}

HRESULT CVideoInputSource::SetFormat(int width, int height) {
  CAutoLock l(m_cStateLock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  return m_pin->SetFormat(width, height);
}

void CVideoInputSource::SetLatestFrame(const uint8_t* data, size_t bytes) { m_pin->SetLatestFrame(data, bytes); }
void CVideoInputSource::SetStartOffset(REFERENCE_TIME offset) { m_pin->SetStartOffset(offset); }
REFERENCE_TIME CVideoInputSource::ClockTime() { return m_pin->ClockTime(); }

CVideoInputSourcePin::CVideoInputSourcePin(HRESULT* hr, CSource* filter)
    : CPushPinBase("VideoInputSourcePin", hr, filter, "VideoInputSource Output Pin") {
  HRESULT made = S_OK;
  // The AddRef keeps the clock alive while it is queried into m_pClock, which takes its own
  // reference; the following release leaves m_pClock as the only holder. If the query fails, that
  // release frees the clock and m_pClock stays null, and FillBuffer then returns E_FAIL.
  auto* clock = new (std::nothrow) CSystemReferenceClock(nullptr, &made);
  if (clock) {
    clock->NonDelegatingAddRef();
    clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&m_pClock));
    clock->NonDelegatingRelease();
  }
}

CVideoInputSourcePin::~CVideoInputSourcePin() {
  if (m_pClock) m_pClock->Release();
}

// Returns 0 when there is no clock.
REFERENCE_TIME CVideoInputSourcePin::ClockTime() {
  REFERENCE_TIME now = 0;
  if (m_pClock) m_pClock->GetTime(&now);
  return now;
}

HRESULT CVideoInputSourcePin::SetFormat(int width, int height) {
  // Each side is capped at 8192. The image size is the 24-bit DIB row length times the height, for
  // example 1920*480 = 921600 bytes at 640x480. The latest frame is reset to that many zero bytes.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return E_INVALIDARG;
  CAutoLock l(*m_pFilter->pStateLock());
  m_width = width;
  m_height = height;
  m_imageSize = static_cast<size_t>(DibWidthBytes(width, 24)) * static_cast<size_t>(height);
  std::lock_guard<std::mutex> f(m_frameLock);
  m_latest.assign(m_imageSize, 0);
  return S_OK;
}

void CVideoInputSourcePin::SetLatestFrame(const uint8_t* data, size_t bytes) {
  if (!data) return;
  std::lock_guard<std::mutex> l(m_frameLock);
  // A longer frame is cut to the image size; a shorter one overwrites only its own bytes.
  std::memcpy(m_latest.data(), data, std::min(bytes, m_latest.size()));
}

HRESULT CVideoInputSourcePin::GetMediaType(CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock l(*m_pFilter->pStateLock());
  if (m_imageSize == 0) return E_UNEXPECTED;
  *mt = MakeVideoInfoType(MEDIASUBTYPE_RGB24, m_width, m_height, 24, BI_RGB, kFrameTime);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->Format());
  // The bit rate is capped at the 32-bit maximum so a large image cannot wrap it.
  vih->dwBitRate = static_cast<DWORD>(std::min<uint64_t>(uint64_t{m_imageSize} * 160, 0xFFFFFFFFu));
  mt->SetSampleSize(static_cast<ULONG>(m_imageSize));
  return S_OK;
}

HRESULT CVideoInputSourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  if (!alloc || !request) return E_POINTER;
  // One buffer of a whole image; an allocator that grants less fails the connection.
  request->cBuffers = 1;
  request->cbBuffer = static_cast<LONG>(m_imageSize);
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = alloc->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < static_cast<LONG>(m_imageSize) ? E_FAIL : S_OK;
}

HRESULT CVideoInputSourcePin::FillBuffer(IMediaSample* sample) {
  if (!m_pClock) return E_FAIL;
  BYTE* out = nullptr;
  if (FAILED(sample->GetPointer(&out)) || !out) return E_POINTER;
  size_t length = 0;
  {
    std::lock_guard<std::mutex> l(m_frameLock);
    // The copy is made under the frame lock, so a SetLatestFrame running at the same time cannot
    // leave a half-written picture in the sample. The copy is cut to the sample capacity.
    length = std::min(m_latest.size(), static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0)));
    std::memcpy(out, m_latest.data(), length);
  }
  sample->SetActualDataLength(static_cast<LONG>(length));
  // The start is the clock less the offset given to SetStartOffset; the end adds one frame time
  // plus one unit.
  REFERENCE_TIME start = ClockTime() - m_rtStartOffset.load();
  REFERENCE_TIME end = start + kFrameTime + 1;
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(TRUE);
  // Frames go out on a fixed schedule of one per frame time. The writer encodes on this thread
  // after FillBuffer returns, so sleeping "the rest of the period" counted from here would make
  // every period longer by the encoding time (about 13 frames a second instead of 15).
  const auto period = std::chrono::microseconds(kFrameTime / 10);
  const auto now = std::chrono::steady_clock::now();
  // A zero time point marks the first call. When the thread is more than a period past the due
  // time, for example after a 200 ms stall, the schedule starts again one period from now rather
  // than sending the missed frames back to back.
  if (m_nextFrame.time_since_epoch().count() == 0 || now > m_nextFrame + period) {
    m_nextFrame = now + period;  // first frame, or far behind: start the schedule again
  } else {
    m_nextFrame += period;
  }
  std::this_thread::sleep_until(m_nextFrame);
  return S_OK;
}
