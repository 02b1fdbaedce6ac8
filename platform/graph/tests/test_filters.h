// Filters for graph tests: a push source of numbered frames, a renderer that records what it
// renders, and an in-place transform that marks samples.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/graph/renderer.h"
#include "platform/graph/source.h"
#include "platform/graph/transform.h"

namespace graph_test {

using namespace platform;

// Fixed class ids, one per test filter, passed to the base class constructors.
inline constexpr CLSID CLSID_TestSource{0x11111111, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID CLSID_TestRenderer{0x11111111, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
inline constexpr CLSID CLSID_TestTransform{0x11111111, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};

inline constexpr LONG kWidth = 16;
inline constexpr LONG kHeight = 8;
inline constexpr REFERENCE_TIME kFrameTime = 400000;  // 40 ms

class TestSource;

// Frame n: the first four bytes hold n, time n × 40 ms (relative to the segment start).
class TestStream final : public CSourceStream, public CSourceSeeking {
 public:
  // Duration and stop position both start at frames × kFrameTime, for example 30 × 400000 =
  // 12000000.
  TestStream(HRESULT* hr, CSource* filter, int frames)
      : CSourceStream("TestStream", hr, filter, "Out"), CSourceSeeking(&m_seekLock), m_frames(frames) {
    m_rtDuration = m_rtStop = frames * kFrameTime;
  }
  ~TestStream() override = default;
  // IUnknown calls go to CSourceStream, which settles the choice between the two base classes.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CSourceStream::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CSourceStream::AddRef(); }
  ULONG Release() override { return CSourceStream::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    // Adds IMediaSeeking from CSourceSeeking, so seeks reach the stream through this pin.
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT GetMediaType(CMediaType* mt) override {
    *mt = MakeVideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB, kFrameTime);
    return S_OK;
  }
  using CSourceStream::GetMediaType;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    // Asks for two buffers of one RGB24 frame each (16 × 8 × 3 = 384 bytes) with alignment 1; the
    // downstream request is not used, and the result is SetProperties' own.
    ALLOCATOR_PROPERTIES want{2, kWidth * kHeight * 3, 1, 0}, actual{};
    (void)req;
    return alloc->SetProperties(&want, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    CAutoLock l(m_seekLock);
    // S_FALSE once every frame is sent or the next frame's time reaches the stop position; this
    // ends the stream.
    if (m_next >= m_frames || m_next * kFrameTime >= m_rtStop) return S_FALSE;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // The whole buffer is zeroed, so only the frame number's bytes vary from sample to sample.
    std::memset(p, 0, static_cast<size_t>(sample->GetSize()));
    int32_t n = m_next;
    std::memcpy(p, &n, 4);
    // Times are relative to the segment start: with m_rtStart = 400000, frame 1 runs from 0 to
    // 400000.
    REFERENCE_TIME start = m_next * kFrameTime - m_rtStart, end = start + kFrameTime;
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    ++m_next;
    return S_OK;
  }
  HRESULT OnThreadStartPlay() override {
    REFERENCE_TIME start, stop;
    {
      CAutoLock l(m_seekLock);
      // Integer division rounds the start down to a whole frame: a start of 1000000 gives frame 2.
      m_next = static_cast<int>(m_rtStart / kFrameTime);
      start = m_rtStart;
      stop = m_rtStop;
    }
    // The new segment is delivered after the lock is released, using the values copied under it.
    return DeliverNewSegment(start, stop, 1.0);
  }
  HRESULT ChangeStart() override {
    // While streaming, flushing and restarting the thread makes OnThreadStartPlay pick the new
    // start frame and send a new segment; with no thread, only the next frame is set.
    if (ThreadExists()) {
      DeliverBeginFlush();
      Stop();
      DeliverEndFlush();
      Run();
    } else {
      CAutoLock l(m_seekLock);
      m_next = static_cast<int>(m_rtStart / kFrameTime);
    }
    return S_OK;
  }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  CCritSec m_seekLock;
  int m_frames;
  int m_next = 0;
};

class TestSource final : public CSource {
 public:
  explicit TestSource(int frames) : CSource("TestSource", nullptr, CLSID_TestSource) {
    HRESULT hr = S_OK;
    new TestStream(&hr, this, frames);
  }
  static IBaseFilter* Create(int frames) {
    auto* s = new TestSource(frames);
    IBaseFilter* f = nullptr;
    // The caller receives the reference taken by NonDelegatingQueryInterface.
    s->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
    return f;
  }
};

struct Rendered {
  int frame;
  REFERENCE_TIME sample_start;
  REFERENCE_TIME clock_at_render;
};

// Records each rendered frame (its number from the first four bytes, or from `decode`).
class TestRenderer final : public CBaseRenderer {
 public:
  explicit TestRenderer(GUID accepted_subtype = MEDIASUBTYPE_RGB24)
      : CBaseRenderer(CLSID_TestRenderer, "TestRenderer", nullptr, nullptr), m_subtype(accepted_subtype) {}
  // Returns the object for inspection while *filter receives the interface reference that keeps it
  // alive.
  static TestRenderer* Create(IBaseFilter** filter, GUID accepted_subtype = MEDIASUBTYPE_RGB24) {
    auto* r = new TestRenderer(accepted_subtype);
    r->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    return r;
  }
  HRESULT CheckMediaType(const CMediaType* mt) override {
    // Accepts only video of the chosen subtype whose format block yields a bitmap header.
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != m_subtype || !VideoBitmapHeader(*mt)) return E_FAIL;
    return S_OK;
  }
  HRESULT SetMediaType(const CMediaType* mt) override {
    std::lock_guard<std::mutex> g(m_lock2);
    m_type = *mt;
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    REFERENCE_TIME s = -1, e = -1;
    sample->GetTime(&s, &e);
    REFERENCE_TIME now = 0;
    if (m_pClock) m_pClock->GetTime(&now);
    // Without decode, the frame number is read from the sample's first four bytes.
    int n = decode ? decode(p, sample->GetActualDataLength(), m_type) : *reinterpret_cast<int32_t*>(p);
    std::lock_guard<std::mutex> g(m_lock2);
    // clock_at_render is the clock minus the run start time m_tStart, the same stream time as the
    // sample times.
    rendered.push_back(Rendered{n, s, now - m_tStart});
    return S_OK;
  }
  // Records the frame cued while paused together with its start time, which PlayFrames uses as the
  // first frame's time.
  void OnReceiveFirstSample(IMediaSample* sample) override {
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    int n = decode ? decode(p, sample->GetActualDataLength(), m_type) : *reinterpret_cast<int32_t*>(p);
    REFERENCE_TIME s = -1, e = -1;
    sample->GetTime(&s, &e);
    std::lock_guard<std::mutex> g(m_lock2);
    cued.push_back(n);
    cued_start = s;
  }
  std::vector<Rendered> Frames() {
    // Returns a copy made under the lock, so tests can read while the streaming thread appends.
    std::lock_guard<std::mutex> g(m_lock2);
    return rendered;
  }
  std::vector<int> Cued() {
    std::lock_guard<std::mutex> g(m_lock2);
    return cued;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock2);
    rendered.clear();
    cued.clear();
  }
  REFERENCE_TIME CuedStart() {
    std::lock_guard<std::mutex> g(m_lock2);
    return cued_start;
  }
  CMediaType Type() {
    std::lock_guard<std::mutex> g(m_lock2);
    return m_type;
  }

  // Set before streaming starts; it is read without taking the lock.
  std::function<int(const BYTE*, LONG, const CMediaType&)> decode;

 private:
  GUID m_subtype;
  std::mutex m_lock2;
  CMediaType m_type;
  std::vector<Rendered> rendered;
  std::vector<int> cued;
  REFERENCE_TIME cued_start = -1;
};

// Adds 1000 to each frame number in place.
class TestTransform final : public CTransInPlaceFilter {
 public:
  TestTransform() : CTransInPlaceFilter("TestTransform", nullptr, CLSID_TestTransform, nullptr) {}
  static IBaseFilter* Create() {
    auto* t = new TestTransform();
    IBaseFilter* f = nullptr;
    t->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
    return f;
  }
  HRESULT CheckInputType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Frame 7 becomes 1007; memcpy reads and writes the number without requiring aligned data.
  HRESULT Transform(IMediaSample* sample) override {
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    int32_t n;
    std::memcpy(&n, p, 4);
    n += 1000;
    std::memcpy(p, &n, 4);
    return S_OK;
  }
};

template <class Pred>
bool WaitFor(Pred pred, int timeout_ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace graph_test
