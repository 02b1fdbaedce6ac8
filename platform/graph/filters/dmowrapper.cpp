// The DMO wrapper filter (CLSID_DMOWrapperFilter): IDMOWrapperFilter::Init creates the media
// object of the given class (through CoCreateInstance, so only objects the suite registers or
// builds in) and the filter then carries its first input and output stream as a transform:
// the input pin accepts what SetInputType accepts, the output pin offers GetOutputType's list,
// every sample goes through ProcessInput and whatever ProcessOutput gives (until it is no
// longer incomplete) is delivered; end of stream drains the object, a flush flushes it.
#include <algorithm>
#include <cstring>

#include "platform/graph/filters/filters.h"
#include "platform/graph/transform.h"

namespace platform {
namespace {

// A media buffer over a sample's memory (the sample is held while the buffer lives).
class CSampleBuffer final : public ComObject<IMediaBuffer> {
 public:
  // Holds a reference on the sample for the buffer's lifetime. Output buffers pass empty so the
  // media object writes from the start. Input passes false so the sample's data length stays
  // readable.
  CSampleBuffer(IMediaSample* sample, bool empty) : m_sample(sample) {
    m_sample->AddRef();
    if (empty) m_sample->SetActualDataLength(0);
  }
  ~CSampleBuffer() override { m_sample->Release(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaBuffer) {
      *ppv = static_cast<IMediaBuffer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The buffer's length is the sample's actual data length. Its maximum is the sample's allocated
  // size, so the object may fill up to GetSize bytes.
  HRESULT SetLength(DWORD length) override { return m_sample->SetActualDataLength(static_cast<LONG>(length)); }
  HRESULT GetMaxLength(DWORD* max_length) override {
    if (!max_length) return E_POINTER;
    *max_length = static_cast<DWORD>(m_sample->GetSize());
    return S_OK;
  }
  // Either out-pointer may be null, but not both.
  HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override {
    if (!buffer && !length) return E_POINTER;
    if (buffer) m_sample->GetPointer(buffer);
    if (length) *length = static_cast<DWORD>(m_sample->GetActualDataLength());
    return S_OK;
  }

 private:
  IMediaSample* m_sample;
};

class CDMOWrapper final : public CTransformFilter, public IDMOWrapperFilter {
 public:
  explicit CDMOWrapper(IUnknown* outer) : CTransformFilter("DMO Wrapper Filter", outer, CLSID_DMOWrapperFilter) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IDMOWrapperFilter) return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(iid, ppv);
  }

  // The second CLSID is ignored, and only stream 0 in each direction is used. If the object lacks
  // an input or an output stream, it is dropped, leaving m_dmo null so Init can be called again.
  HRESULT Init(REFCLSID dmo, REFCLSID) override {
    CAutoLock l(m_csFilter);
    if (m_dmo) return E_UNEXPECTED;  // one object per wrapper
    HRESULT hr = CoCreateInstance(dmo, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, m_dmo.ReceiveVoid());
    if (FAILED(hr)) return hr;
    DWORD inputs = 0, outputs = 0;
    if (FAILED(m_dmo->GetStreamCount(&inputs, &outputs)) || inputs < 1 || outputs < 1) {
      m_dmo.Reset();
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* mt) override {
    if (!m_dmo) return VFW_E_TYPE_NOT_ACCEPTED;
    // The test-only flag checks the type without setting it. Any result other than S_OK, including
    // S_FALSE, means refusal.
    return m_dmo->SetInputType(0, mt, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType*, const CMediaType* out) override {
    return m_dmo->SetOutputType(0, out, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (!m_dmo) return VFW_S_NO_MORE_ITEMS;
    AM_MEDIA_TYPE t{};
    // Output types are enumerated by position from stream 0. Any failure ends the enumeration the
    // same way as running out of items.
    HRESULT hr = m_dmo->GetOutputType(0, static_cast<DWORD>(position), &t);
    if (hr == DMO_E_NO_MORE_ITEMS || FAILED(hr)) return VFW_S_NO_MORE_ITEMS;
    *mt = t;
    // t's format block is released once t has been assigned into mt.
    FreeMediaType(t);
    return S_OK;
  }
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override {
    if (!m_dmo) return E_UNEXPECTED;
    // Commits the type on the object. A refusal here fails the connection.
    HRESULT hr = dir == PINDIR_INPUT ? m_dmo->SetInputType(0, mt, 0) : m_dmo->SetOutputType(0, mt, 0);
    return hr == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT BreakConnect(PIN_DIRECTION dir) override {
    if (!m_dmo) return S_OK;
    // Clears the stream's type so the next connection starts without one.
    if (dir == PINDIR_INPUT) m_dmo->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    else m_dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    return S_OK;
  }
  // The object's minimum size and alignment shape the request. For example, a request for 1 buffer
  // of 0 bytes with a reported size of 4096 becomes 2 buffers of 4096. A reported size or
  // alignment of 0 becomes 1. The call fails if the allocator grants less than the reported size.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    DWORD size = 0, align = 1;
    if (FAILED(m_dmo->GetOutputSizeInfo(0, &size, &align))) return E_FAIL;
    ALLOCATOR_PROPERTIES want = *request, got{};
    want.cBuffers = std::max<LONG>(want.cBuffers, 2);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(std::max<DWORD>(size, 1)));
    want.cbAlign = static_cast<LONG>(std::max<DWORD>(align, 1));
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer >= static_cast<LONG>(size) ? S_OK : E_FAIL;
  }
  HRESULT StartStreaming() override { return m_dmo ? m_dmo->AllocateStreamingResources() : E_UNEXPECTED; }
  // Pending data is flushed before the streaming resources are freed.
  HRESULT StopStreaming() override {
    if (m_dmo) {
      m_dmo->Flush();
      m_dmo->FreeStreamingResources();
    }
    return S_OK;
  }

  HRESULT Receive(IMediaSample* in) override {
    REFERENCE_TIME start = 0, end = 0;
    // When GetTime succeeds, both the time and length flags are set. The length is end − start, so
    // 0..400000 passes 400000.
    DWORD flags = in->IsSyncPoint() == S_OK ? DMO_INPUT_DATA_BUFFERF_SYNCPOINT : 0;
    if (SUCCEEDED(in->GetTime(&start, &end))) flags |= DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
    // The sample is wrapped with its data length kept. The wrapper keeps the sample referenced
    // until the ComPtr lets the buffer go.
    ComPtr<IMediaBuffer> buffer = ComPtr<IMediaBuffer>::Attach(new CSampleBuffer(in, false));
    HRESULT hr = m_dmo->ProcessInput(0, buffer.Get(), flags, start, end - start);
    if (FAILED(hr)) return hr;
    // ProcessInput's S_FALSE means the object has no output to give for this input.
    if (hr == S_FALSE) return S_OK;  // nothing to output for this input
    return DeliverOutput();
  }

  // Discontinuity on input 0 tells the object that no more data follows, so it releases what it
  // holds. DeliverOutput then drains that output under the receive lock.
  HRESULT EndOfStream() override {
    CAutoLock l(m_csReceive);
    if (!m_dmo) return S_OK;
    m_dmo->Discontinuity(0);
    DeliverOutput();
    return S_OK;
  }
  HRESULT EndFlush() override {
    CAutoLock l(m_csReceive);
    // Drops whatever the object holds, so data from before the flush is never delivered.
    if (m_dmo) m_dmo->Flush();
    return S_OK;
  }

 private:
  // Each pass takes a fresh output sample, wraps it emptied, and asks for one buffer. The loop
  // stops on any ProcessOutput result other than S_OK, or when nothing was written; a successful
  // result then becomes S_OK. It repeats only while the object flags its output as incomplete.
  HRESULT DeliverOutput() {
    for (;;) {
      IMediaSample* out = nullptr;
      HRESULT hr = GetOutputBuffer(&out);
      if (FAILED(hr)) return hr;
      DMO_OUTPUT_DATA_BUFFER data{};
      data.pBuffer = new CSampleBuffer(out, true);
      DWORD status = 0;
      hr = m_dmo->ProcessOutput(0, 1, &data, &status);
      // The wrapper is released right away. The sample itself stays held through out until
      // delivery.
      data.pBuffer->Release();
      if (hr != S_OK || out->GetActualDataLength() == 0) {
        out->Release();
        return SUCCEEDED(hr) ? S_OK : hr;
      }
      if (data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
        REFERENCE_TIME s = data.rtTimestamp;
        // Without a time length, the end is set one unit after the start. For example, a timestamp
        // of 1000000 gives 1000000..1000001.
        REFERENCE_TIME e = s + ((data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) ? data.rtTimelength : 1);
        out->SetTime(&s, &e);
      }
      out->SetSyncPoint((data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT) ? TRUE : FALSE);
      hr = Deliver(out);
      out->Release();
      // A downstream S_FALSE or failure stops the draining and is passed back to the caller.
      if (hr != S_OK) return hr;
      if (!(data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) return S_OK;
    }
  }

  // Null until Init succeeds, and null again if Init's stream check fails.
  ComPtr<IMediaObject> m_dmo;
};

}  // namespace

HRESULT CreateDMOWrapper(IUnknown* outer, REFIID iid, void** ppv) {
  // The wrapper is built through the shared template, so aggregation by outer and the interface
  // query on iid are handled there. The lambda leaves the HRESULT out-parameter untouched.
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CDMOWrapper(o); }, outer, iid, ppv);
}

}  // namespace platform
