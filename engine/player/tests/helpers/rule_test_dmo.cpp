// A media object for rule tests: an audio gain that halves every 16-bit PCM sample. It is an
// in-process server of its own (DllGetClassObject, DllRegisterServer), so the DMO wrapper
// filter creates it by class id the way a rule's "devicedata" names it. RuleTestDmoBytes tells
// how many bytes went through it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/com/combase.h"
#include "platform/graph/interfaces.h"
#include "platform/graph/mediatype.h"

// Builds a loadable module that holds one media object, which halves each 16-bit PCM sample, and a
// class factory that makes it. DllGetClassObject hands out a new factory only for this module's
// class id, and each CreateInstance call on that factory makes a new GainDmo. The object takes one
// input buffer at a time in ProcessInput and gives it back, halved, over one or more ProcessOutput
// calls. The input type must be set before any output type. Shared counters track live objects for
// DllCanUnloadNow and the bytes written out for RuleTestDmoBytes.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace platform;

namespace {

// {8C2E4F61-3B5A-4D7C-9E1F-2A3B4C5D6E71}
constexpr CLSID CLSID_RuleTestGainDmo{0x8C2E4F61, 0x3B5A, 0x4D7C, {0x9E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x71}};
// Size requested for each output buffer in GetOutputSizeInfo; ProcessOutput itself fills whatever
// capacity GetMaxLength reports.
constexpr DWORD kOutputBytes = 8192;

// Bytes written to output buffers by every object of the module; each 2 input bytes give 2 output
// bytes, so this equals the input consumed.
std::atomic<long long> g_bytes{0};
// Live GainDmo objects only; factories are not counted.
std::atomic<int> g_objects{0};

// Accepts only audio PCM that has a format block, 16 bits per sample and a block align of exactly
// two bytes per channel, so stereo needs nBlockAlign 4; a null type is refused.
bool Pcm16(const DMO_MEDIA_TYPE* mt) {
  const WAVEFORMATEX* wf = mt ? AudioFormat(*mt) : nullptr;
  return wf && mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM && wf->wBitsPerSample == 16 &&
         wf->nBlockAlign == wf->nChannels * 2;
}

class GainDmo final : public ComObject<IMediaObject> {
 public:
  GainDmo() { ++g_objects; }
  ~GainDmo() override { --g_objects; }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaObject) {
      *ppv = static_cast<IMediaObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetStreamCount(DWORD* in, DWORD* out) override {
    if (!in || !out) return E_POINTER;
    *in = *out = 1;
    return S_OK;
  }
  HRESULT GetInputStreamInfo(DWORD stream, DWORD* f) override { return Info(stream, f); }
  HRESULT GetOutputStreamInfo(DWORD stream, DWORD* f) override { return Info(stream, f); }
  // No preferred input types are offered: stream 0 reports none, and a type is taken only through
  // SetInputType.
  HRESULT GetInputType(DWORD stream, DWORD, DMO_MEDIA_TYPE*) override {
    return stream ? DMO_E_INVALIDSTREAMINDEX : DMO_E_NO_MORE_ITEMS;
  }
  // The output is the input's type: a gain changes no format.
  HRESULT GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* mt) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!m_in.IsValid()) return DMO_E_TYPE_NOT_SET;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    return mt ? CopyMediaType(mt, &m_in) : S_OK;
  }
  // Clearing empties the stored input type; a test-only call checks the type without storing it.
  HRESULT SetInputType(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (flags & DMO_SET_TYPEF_CLEAR) {
      m_in = CMediaType();
      return S_OK;
    }
    if (!Pcm16(mt)) return DMO_E_TYPE_NOT_ACCEPTED;
    if (!(flags & DMO_SET_TYPEF_TEST_ONLY)) m_in = *mt;
    return S_OK;
  }
  HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    // Clearing the output succeeds without storing anything, because the output type is always
    // derived from the stored input type.
    if (flags & DMO_SET_TYPEF_CLEAR) return S_OK;
    if (!m_in.IsValid()) return DMO_E_TYPE_NOT_SET;
    // Only a type equal to the stored input type is accepted as output.
    return Pcm16(mt) && CMediaType(*mt) == m_in ? S_OK : DMO_E_TYPE_NOT_ACCEPTED;
  }
  // Both current types report the stored input type.
  HRESULT GetInputCurrentType(DWORD, DMO_MEDIA_TYPE* mt) override { return m_in.IsValid() ? CopyMediaType(mt, &m_in) : DMO_E_TYPE_NOT_SET; }
  HRESULT GetOutputCurrentType(DWORD, DMO_MEDIA_TYPE* mt) override { return GetInputCurrentType(0, mt); }
  // Input comes in 2-byte units with no lookahead.
  HRESULT GetInputSizeInfo(DWORD, DWORD* s, DWORD* l, DWORD* a) override {
    *s = 2;
    *l = 0;
    *a = 1;
    return S_OK;
  }
  HRESULT GetOutputSizeInfo(DWORD, DWORD* s, DWORD* a) override {
    *s = kOutputBytes;
    *a = 1;
    return S_OK;
  }
  HRESULT GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT Flush() override {
    m_pending.Reset();
    m_used = 0;
    return S_OK;
  }
  HRESULT Discontinuity(DWORD) override { return S_OK; }
  HRESULT AllocateStreamingResources() override { return S_OK; }
  HRESULT FreeStreamingResources() override { return Flush(); }
  // Reports accept-data only while no input buffer is pending.
  HRESULT GetInputStatus(DWORD, DWORD* f) override {
    *f = m_pending ? 0 : 1;
    return S_OK;
  }
  HRESULT ProcessInput(DWORD stream, IMediaBuffer* b, DWORD flags, REFERENCE_TIME t, REFERENCE_TIME len) override {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!b) return E_POINTER;
    // Takes one buffer at a time; ProcessOutput must drain it before another is taken.
    if (m_pending) return DMO_E_NOTACCEPTING;
    // Keeps a reference to the caller's buffer until the buffer is fully output, flushed or the
    // streaming resources are freed.
    m_pending = ComPtr<IMediaBuffer>(b);
    m_used = 0;
    m_flags = flags;
    m_time = t;
    m_length = len;
    return S_OK;
  }
  // Hands out the pending input halved, as many output buffers as it takes (INCOMPLETE until
  // the last); the first carries the input's time.
  HRESULT ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* out, DWORD* status) override {
    if (!out || !status || count < 1) return E_POINTER;
    *status = 0;
    out->dwStatus = 0;
    // Returns S_FALSE with no output when nothing is pending.
    if (!m_pending) return S_FALSE;
    BYTE *src = nullptr, *dst = nullptr;
    DWORD n = 0, max = 0;
    m_pending->GetBufferAndLength(&src, &n);
    out->pBuffer->GetBufferAndLength(&dst, nullptr);
    out->pBuffer->GetMaxLength(&max);
    // An odd count is rounded down to whole samples. For example, 10000 pending bytes going into
    // 8192-byte buffers come out as 8192 bytes, then 1808.
    DWORD take = std::min(n - m_used, max) & ~DWORD(1);
    for (DWORD i = 0; i < take; i += 2) {
      int16_t v;
      std::memcpy(&v, src + m_used + i, 2);
      // Integer division truncates toward zero, so -3 becomes -1 and -1 becomes 0.
      v = int16_t(v / 2);
      std::memcpy(dst + i, &v, 2);
    }
    out->pBuffer->SetLength(take);
    g_bytes += take;
    // Sync and time flags go only on the first output of an input buffer, and the length goes only
    // when that first output holds the whole input.
    if (m_used == 0) {
      if (m_flags & DMO_INPUT_DATA_BUFFERF_SYNCPOINT) out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
      if (m_flags & DMO_INPUT_DATA_BUFFERF_TIME) {
        out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME;
        out->rtTimestamp = m_time;
      }
      if (m_flags & DMO_INPUT_DATA_BUFFERF_TIMELENGTH && take == n) {
        out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
        out->rtTimelength = m_length;
      }
    }
    m_used += take;
    // Output continues while at least two bytes remain. A single trailing odd byte, such as the
    // fifth of 5, is dropped and the buffer released. A zero take, as with a zero-capacity output
    // buffer, also ends the buffer.
    if (m_used + 1 < n && take > 0) {
      out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    } else {
      m_pending.Reset();
      m_used = 0;
    }
    return S_OK;
  }
  HRESULT Lock(LONG) override { return S_OK; }

 private:
  // Stream info for both directions: only stream 0 exists, and it has no flags.
  static HRESULT Info(DWORD stream, DWORD* f) {
    if (stream) return DMO_E_INVALIDSTREAMINDEX;
    if (!f) return E_POINTER;
    *f = 0;
    return S_OK;
  }

  // Stored input type; until SetInputType accepts one, output types and current-type queries fail
  // with DMO_E_TYPE_NOT_SET.
  CMediaType m_in;
  ComPtr<IMediaBuffer> m_pending;
  // Bytes of m_pending already output.
  DWORD m_used = 0;
  DWORD m_flags = 0;
  REFERENCE_TIME m_time = 0, m_length = 0;
};

class Factory final : public ComObject<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Aggregation is refused; each call makes a new object and queries it for iid.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* dmo = new GainDmo();
    HRESULT hr = dmo->QueryInterface(iid, ppv);
    dmo->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

// Any other class id is refused; each call makes a new factory.
EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_RuleTestGainDmo) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory();
  HRESULT hr = f->QueryInterface(iid, ppv);
  f->Release();
  return hr;
}
// The module can be unloaded only when no GainDmo is alive.
EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
EXPORT HRESULT DllRegisterServer() {
  // Registers the path of the module that contains this function, found from the function's own
  // address.
  std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  return RegisterInprocServer(CLSID_RuleTestGainDmo, "RuleTestGainDmo", path.c_str());
}
EXPORT HRESULT DllUnregisterServer() { return UnregisterInprocServer(CLSID_RuleTestGainDmo); }
EXPORT long long RuleTestDmoBytes() { return g_bytes; }
