// Sinkwell: the last filter of the camera and player graphs. A video renderer that converts
// every sample into one 24-bit BGR picture and keeps only the newest, for its owner to pull.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "Common/MyBmpData.h"
#include "engine/interfaces/IImageCore.h"
#include "filters/sinkwell/FrameConvert.h"
#include "filters/sinkwell/ISinkwell.h"
#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/graph/basefilter.h"
#include "platform/graph/mediatype.h"
#include "platform/graph/renderer.h"

#define SINKWELL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace platform;

namespace sinkwell {
namespace {

std::atomic<int> g_liveObjects{0};
std::atomic<int> g_serverLocks{0};

class CSinkwell;

// The input pin: besides the base behaviour it takes a format change from an upstream filter
// that is already connected (a decoder that learns the real picture size after it started).
class CVideoInputPin final : public CRendererInputPin {
 public:
  CVideoInputPin(CSinkwell* filter, HRESULT* hr);
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
};

class CSinkwell final : public CBaseVideoRenderer, public ISinkwell {
 public:
  CSinkwell(IUnknown* outer, HRESULT* hr) : CBaseVideoRenderer(CLSID_Sinkwell, "Sinkwell", outer, hr) {
    m_pInputPin = new CVideoInputPin(this, hr);
    ++g_liveObjects;
  }
  ~CSinkwell() override { --g_liveObjects; }

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr) { return new CSinkwell(outer, hr); }

  // IUnknown of both bases goes to the outer object.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return GetOwner()->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_ISinkwell) {
      if (!ppv) return E_POINTER;
      // A client that pulls frames itself does not want them drawn on the screen too.
      m_screenPreview = false;
      return GetInterface(static_cast<ISinkwell*>(this), ppv);
    }
    return CBaseVideoRenderer::NonDelegatingQueryInterface(iid, ppv);
  }

  // ISinkwell
  HRESULT SetAcceptedFormats(int bits) override {
    m_acceptedFormats = bits;
    return S_OK;
  }
  HRESULT SetFramePeriod(int64_t period) override {
    m_framePeriod = period;
    return S_OK;
  }
  HRESULT GetVideoSize(int* width, int* height) override {
    std::lock_guard<std::mutex> g(m_frameLock);
    if (!m_frame.Bits()) return S_FALSE;
    if (width) *width = m_frame.Width();
    if (height) *height = m_frame.Height();
    return S_OK;
  }
  HRESULT GetFrame(IImageCore* imageCore, CMyBmpData* dst, int mode) override {
    if (!imageCore || !dst) return E_POINTER;
    std::lock_guard<std::mutex> g(m_frameLock);
    if (!m_hasFrame) return S_FALSE;
    imageCore->CopyImage(dst, &m_frame, mode);
    return S_OK;
  }

  // The renderer's hooks.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (!mt || mt->majortype != MEDIATYPE_Video) return E_FAIL;
    if (mt->formattype != FORMAT_VideoInfo && mt->formattype != FORMAT_VideoInfo2) return E_FAIL;
    const int kind = KindOfSubtype(mt->subtype);
    if (kind == 0 || !(m_acceptedFormats.load() & kind)) return E_FAIL;
    // A format block that does not describe a usable picture is refused here, not at the
    // first sample.
    FrameLayout layout;
    return LayoutOf(*mt, &layout) ? S_OK : E_FAIL;
  }

  HRESULT SetMediaType(const CMediaType* mt) override {
    FrameLayout layout;
    if (!mt || !LayoutOf(*mt, &layout)) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard<std::mutex> g(m_frameLock);
    if (!m_frame.Alloc(layout.width, layout.height)) return E_OUTOFMEMORY;
    m_layout = layout;
    // What the record holds now belongs to another stream or size.
    m_hasFrame = false;
    return S_OK;
  }

  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start = 0, end = 0;
    sample->GetTime(&start, &end);
    const int64_t length = sample->GetActualDataLength();
    std::lock_guard<std::mutex> g(m_frameLock);
    if (!m_frame.Bits()) return hr;
    // A sample too short for a whole picture is left out: the previous picture stays.
    if (ConvertFrame(m_layout, data, length, m_frame.Bits(), m_frame.Stride())) m_hasFrame = true;
    return hr;
  }

  friend class CVideoInputPin;

 private:
  std::atomic<int> m_acceptedFormats{kAcceptPlayer};
  std::atomic<int64_t> m_framePeriod{666667};
  // Kept for the record: this platform's screen has no surface other programs may draw on,
  // so the picture is never drawn there; the flag still follows the ISinkwell requests.
  std::atomic<bool> m_screenPreview{true};

  std::mutex m_frameLock;
  FrameLayout m_layout;     // guarded by m_frameLock
  CMyBmpData m_frame;       // guarded by m_frameLock
  bool m_hasFrame = false;  // guarded by m_frameLock: a sample was converted into m_frame
};

CVideoInputPin::CVideoInputPin(CSinkwell* filter, HRESULT* hr) : CRendererInputPin(filter, hr, kSinkwellPinName) {}

HRESULT CVideoInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  CAutoLock l(*m_pLock);
  if (!IsConnected()) return CRendererInputPin::ReceiveConnection(connector, mt);
  if (!mt) return E_POINTER;
  // A format change from the filter we are connected to.
  CMediaType type(*mt);
  if (CheckMediaType(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  IMemAllocator* allocator = PeekAllocator();
  if (!allocator) return E_FAIL;
  allocator->AddRef();
  HRESULT result = E_FAIL;
  ALLOCATOR_PROPERTIES props{}, actual{};
  allocator->Decommit();
  if (SUCCEEDED(allocator->GetProperties(&props))) {
    const BITMAPINFOHEADER* bih = VideoBitmapHeader(type);
    if (bih && bih->biSizeImage != 0) props.cbBuffer = static_cast<LONG>(bih->biSizeImage);
    if (SUCCEEDED(allocator->SetProperties(&props, &actual)) && SUCCEEDED(allocator->Commit()) &&
        actual.cbBuffer == props.cbBuffer)
      result = SetMediaType(&type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  allocator->Release();
  return result;
}

const REGPINTYPES kPinTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGFILTERPINS kPins[] = {{kSinkwellPinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, "Output", 1, kPinTypes}};
const REGFILTER2 kRegistration = {1, MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {{kSinkwellName, &CLSID_Sinkwell, CSinkwell::CreateInstance}};

}  // namespace
}  // namespace sinkwell

using namespace sinkwell;

SINKWELL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return GetClassObjectFromTemplates(kTemplates, 1, clsid, iid, ppv);
}

SINKWELL_EXPORT HRESULT DllCanUnloadNow() { return g_liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE; }

SINKWELL_EXPORT HRESULT DllRegisterServer() {
  std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  return RegisterFilterClass(CLSID_Sinkwell, kSinkwellName, path.c_str(), &kRegistration);
}

SINKWELL_EXPORT HRESULT DllUnregisterServer() { return UnregisterFilterClass(CLSID_Sinkwell); }
