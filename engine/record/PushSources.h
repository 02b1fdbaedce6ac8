// The recorder's two push-source filters: the audio source takes captured chunks from the
// capture thread and hands them to the writer with times counted from the samples; the video
// source hands the latest composed frame to the writer about 15 times a second with the time of
// its own clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graph/refclock.h"
#include "platform/graph/source.h"

class CAudioInputSourcePin;
class CVideoInputSourcePin;

// "AudioInputSource" with the pin "AudioInputSource Output Pin".
class CAudioInputSource : public platform::CSource {
 public:
  // A filter with one reference.
  static CAudioInputSource* CreateInstance();
  // PCM of `bits`, `rate`, `channels` in chunks of periodMs; E_INVALIDARG for values that make no
  // chunk. Only while stopped.
  platform::HRESULT SetFormat(uint16_t bits, uint16_t periodMs, uint32_t rate, uint16_t channels);
  // Queues one chunk (null data: a chunk of silence). Dropped (logged) when it is longer than a
  // chunk or every buffer is taken.
  void SetAudioData(const void* data, int length);
  CAudioInputSourcePin* Pin() { return m_pin; }

 private:
  CAudioInputSource();
  CAudioInputSourcePin* m_pin = nullptr;
};

// "VideoInputSource" with the pin "VideoInputSource Output Pin".
class CVideoInputSource : public platform::CSource {
 public:
  static CVideoInputSource* CreateInstance();
  // RGB24 bottom-up of width x height; only while stopped.
  platform::HRESULT SetFormat(int width, int height);
  // Copies a frame as the latest one (at most the image size; a shorter frame leaves the rest).
  void SetLatestFrame(const uint8_t* data, size_t bytes);
  // The pin's clock time that becomes time 0 of the video stream.
  void SetStartOffset(platform::REFERENCE_TIME offset);
  platform::REFERENCE_TIME ClockTime();
  CVideoInputSourcePin* Pin() { return m_pin; }

 private:
  CVideoInputSource();
  CVideoInputSourcePin* m_pin = nullptr;
};

// Both pins answer IAMStreamConfig (the current format only) and IKsPropertySet (capture
// category, read-only).
class CPushPinBase : public platform::CSourceStream, public platform::IAMStreamConfig, public platform::IKsPropertySet {
 public:
  CPushPinBase(const char* objectName, platform::HRESULT* hr, platform::CSource* filter, const char* name);
  platform::HRESULT QueryInterface(platform::REFIID iid, void** ppv) override {
    return CSourceStream::QueryInterface(iid, ppv);
  }
  platform::ULONG AddRef() override { return CSourceStream::AddRef(); }
  platform::ULONG Release() override { return CSourceStream::Release(); }
  platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** ppv) override;

  platform::HRESULT SetFormat(platform::AM_MEDIA_TYPE* mt) override;
  platform::HRESULT GetFormat(platform::AM_MEDIA_TYPE** mt) override;
  platform::HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  platform::HRESULT GetStreamCaps(int index, platform::AM_MEDIA_TYPE** mt, platform::BYTE* caps) override;

  platform::HRESULT Set(platform::REFGUID, platform::DWORD, void*, platform::DWORD, void*, platform::DWORD) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT Get(platform::REFGUID set, platform::DWORD id, void* instance, platform::DWORD instance_len,
                        void* data, platform::DWORD data_len, platform::DWORD* returned) override;
  platform::HRESULT QuerySupported(platform::REFGUID set, platform::DWORD id, platform::DWORD* support) override;
};

class CAudioInputSourcePin final : public CPushPinBase {
 public:
  static constexpr int kBuffers = 10;

  CAudioInputSourcePin(platform::HRESULT* hr, platform::CSource* filter);
  platform::HRESULT SetFormat(uint16_t bits, uint16_t periodMs, uint32_t rate, uint16_t channels);
  using CPushPinBase::SetFormat;
  void SetAudioData(const void* data, int length);

  platform::HRESULT GetMediaType(platform::CMediaType* mt) override;
  using CSourceStream::GetMediaType;
  platform::HRESULT DecideBufferSize(platform::IMemAllocator* alloc, platform::ALLOCATOR_PROPERTIES* request) override;
  platform::HRESULT FillBuffer(platform::IMediaSample* sample) override;
  platform::HRESULT Inactive() override;
  platform::HRESULT OnThreadStartPlay() override;

  uint32_t ChunkSize() const { return m_chunkSize; }
  size_t FreeCount();
  size_t FilledCount();
  // Waits until every queued chunk has been taken and delivered (true) or `timeoutMs` passed.
  bool WaitUntilTaken(uint32_t timeoutMs);
  // How long FillBuffer waits for a chunk before it delivers silence.
  uint32_t UnderrunWaitMs() const { return 2u * m_periodMs; }

 private:
  struct Chunk {
    std::vector<uint8_t> data;
    size_t length = 0;  // bytes that hold sound
  };
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::unique_ptr<Chunk>> m_listTempData;    // free
  std::deque<std::unique_ptr<Chunk>> m_listBufferData;  // filled, in arrival order
  bool m_stopping = false;
  bool m_underrun = false;  // the last sample was silence for want of a chunk
  bool m_inFlight = false;  // a chunk was handed out and its sample is not delivered yet
  bool m_pendingSleep = false;
  bool m_dropping = false;  // the last chunk offered was dropped
  platform::WAVEFORMATEX m_format{};
  uint32_t m_chunkSize = 0;
  uint16_t m_periodMs = 50;
  platform::REFERENCE_TIME m_rtSampleTime = 0;
};

class CVideoInputSourcePin final : public CPushPinBase {
 public:
  static constexpr platform::REFERENCE_TIME kFrameTime = 666666;

  CVideoInputSourcePin(platform::HRESULT* hr, platform::CSource* filter);
  ~CVideoInputSourcePin() override;
  platform::HRESULT SetFormat(int width, int height);
  using CPushPinBase::SetFormat;
  void SetLatestFrame(const uint8_t* data, size_t bytes);
  void SetStartOffset(platform::REFERENCE_TIME offset) { m_rtStartOffset = offset; }
  platform::REFERENCE_TIME ClockTime();

  platform::HRESULT GetMediaType(platform::CMediaType* mt) override;
  using CSourceStream::GetMediaType;
  platform::HRESULT DecideBufferSize(platform::IMemAllocator* alloc, platform::ALLOCATOR_PROPERTIES* request) override;
  platform::HRESULT FillBuffer(platform::IMediaSample* sample) override;

 private:
  int m_width = 0;
  int m_height = 0;
  size_t m_imageSize = 0;
  // Its own lock rather than the filter's: a state change holds the filter's lock while it
  // waits for the streaming thread, which must still be able to take the frame.
  std::mutex m_frameLock;
  std::vector<uint8_t> m_latest;  // guarded by m_frameLock
  platform::IReferenceClock* m_pClock = nullptr;
  std::atomic<platform::REFERENCE_TIME> m_rtStartOffset{0};
  std::chrono::steady_clock::time_point m_nextFrame{};  // streaming thread only
};
