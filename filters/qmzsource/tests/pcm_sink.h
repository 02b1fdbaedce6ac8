// A renderer that keeps the 16-bit PCM it receives, for checking what a source delivered.
#pragma once

#include <mutex>
#include <vector>

#include "platform/graph/mediatype.h"
#include "platform/graph/renderer.h"

namespace qmztest {

// Class id handed to the base renderer when a PcmSink is built.
inline constexpr platform::CLSID CLSID_PcmSink{0x51D3A0E2, 0x7C11, 0x4E0B, {0x9A, 0x61, 0x2B, 0x4F, 0x0C, 0x77, 0x13, 0x05}};

class PcmSink final : public platform::CBaseRenderer {
 public:
  PcmSink() : CBaseRenderer(CLSID_PcmSink, "PcmSink", nullptr, nullptr) {}
  // Returns the new renderer for its accessors, and through `filter` the IBaseFilter interface
  // that NonDelegatingQueryInterface gives for the same object.
  static PcmSink* Create(platform::IBaseFilter** filter) {
    auto* s = new PcmSink;
    s->NonDelegatingQueryInterface(platform::IID_IBaseFilter, reinterpret_cast<void**>(filter));
    return s;
  }
  // Accepts only audio PCM that has a format block with 16 bits per sample; any other type, or one
  // without a format block, gets E_FAIL.
  platform::HRESULT CheckMediaType(const platform::CMediaType* mt) override {
    const platform::WAVEFORMATEX* wf = platform::AudioFormat(*mt);
    return mt->majortype == platform::MEDIATYPE_Audio && mt->subtype == platform::MEDIASUBTYPE_PCM && wf &&
                   wf->wBitsPerSample == 16
               ? platform::S_OK : platform::E_FAIL;
  }
  // Appends the sample's whole 16-bit values under lock_. An odd length is counted and its last
  // byte dropped, so 7 bytes add 3 values. A sample with no bytes, or with equal start and end
  // times, counts as empty but still has its bytes appended. s and e stay -1 unless GetTime fills
  // them.
  platform::HRESULT DoRenderSample(platform::IMediaSample* sample) override {
    platform::BYTE* p = nullptr;
    sample->GetPointer(&p);
    platform::LONG n = sample->GetActualDataLength();
    platform::REFERENCE_TIME s = -1, e = -1;
    sample->GetTime(&s, &e);
    std::lock_guard<std::mutex> l(lock_);
    if (n % 2) oddLengths_++;
    if (n == 0 || s == e) emptySamples_++;
    // Set by a sample with data that arrives while the buffer is empty; a 1-byte sample adds
    // nothing, so a later sample can still set it.
    if (pcm_.empty() && n > 0) firstStart_ = s;
    pcm_.insert(pcm_.end(), reinterpret_cast<const int16_t*>(p), reinterpret_cast<const int16_t*>(p + n - n % 2));
    return platform::S_OK;
  }
  platform::HRESULT EndOfStream() override {
    {
      std::lock_guard<std::mutex> l(lock_);
      endsOfStream_++;
    }
    // lock_ is released before the base class handles the end of stream.
    return CBaseRenderer::EndOfStream();
  }
  std::vector<int16_t> Pcm() {
    std::lock_guard<std::mutex> l(lock_);
    return pcm_;
  }
  // Resets the buffer and most counters for another run; oddLengths_ is left as it is.
  void Clear() {
    std::lock_guard<std::mutex> l(lock_);
    pcm_.clear();
    firstStart_ = -1;
    emptySamples_ = 0;
    endsOfStream_ = 0;
  }
  platform::REFERENCE_TIME FirstStart() {
    std::lock_guard<std::mutex> l(lock_);
    return firstStart_;
  }
  int OddLengths() {
    std::lock_guard<std::mutex> l(lock_);
    return oddLengths_;
  }
  int EndsOfStream() {
    std::lock_guard<std::mutex> l(lock_);
    return endsOfStream_;
  }
  // Samples without audio: no bytes or no duration.
  int EmptySamples() {
    std::lock_guard<std::mutex> l(lock_);
    return emptySamples_;
  }

 private:
  // Guards every field below: the streaming calls write them while a test reads them through the
  // accessors.
  std::mutex lock_;
  std::vector<int16_t> pcm_;
  // -1 until a sample with data arrives, and again after Clear.
  platform::REFERENCE_TIME firstStart_ = -1;
  int oddLengths_ = 0;
  int emptySamples_ = 0;
  int endsOfStream_ = 0;
};

}  // namespace qmztest
