/*
 * Implements two transform filter kinds on a shared base that owns an input pin, an output pin, a
 * filter lock and a receive lock. In the in-place kind, each sample that reaches the input pin is
 * changed by Transform and delivered downstream in the same buffer, because the output pin hands
 * the upstream allocator to the downstream pin. In the other kind, the derived Receive builds
 * output samples with GetOutputBuffer and Deliver. Pins pass type checks, connection events and
 * stream events to their filter and then on through the output pin. In both kinds the output pin
 * refuses to connect until the input pin is connected, and its seeking interface passes through to
 * the input pin.
 */
#include "platform/graph/transform.h"

#include <algorithm>

namespace platform {

// ---- input pin ----

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* object_name, CTransInPlaceFilter* filter, HRESULT* hr,
                                             const char* name)
    : CBaseInputPin(object_name, filter, filter->FilterLock(), hr, name), m_pTIPFilter(filter) {}

// Accepts only when CheckInputType returns exactly S_OK. Failure codes pass through, and any other
// success code such as S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED. When the output is already
// connected, its peer must also accept the type unchanged, since the same buffer goes on
// downstream.
HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTIPFilter->CheckInputType(mt);
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  // A connected output must take the new type as it is.
  IPin* downstream = m_pTIPFilter->OutputPin()->GetConnected();
  if (downstream && downstream->QueryAccept(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// The pin records the type first; the filter's hook runs only when that succeeded.
HRESULT CTransInPlaceInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTIPFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransInPlaceInputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  return m_pTIPFilter->CompleteConnect(PINDIR_INPUT, pin);
}

// The filter hears of the break before the base pin's own cleanup runs.
HRESULT CTransInPlaceInputPin::BreakConnect() {
  m_pTIPFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

// The base pin checks the sample and the streaming state first. Any result other than S_OK,
// including success codes, keeps the sample from Transform. The receive lock is taken inside the
// filter's Receive.
HRESULT CTransInPlaceInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pTIPFilter->Receive(sample);
}

// Refused with CheckStreaming's result when not streaming. With no output connection the end of
// stream stops here and S_OK is returned.
HRESULT CTransInPlaceInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTIPFilter->OutputPin()->IsConnected() ? m_pTIPFilter->OutputPin()->DeliverEndOfStream() : S_OK;
}

// The base pin enters its flushing state before the flush goes downstream.
HRESULT CTransInPlaceInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return m_pTIPFilter->OutputPin()->IsConnected() ? m_pTIPFilter->OutputPin()->DeliverBeginFlush() : S_OK;
}

// Reverse order of BeginFlush: downstream ends its flush before this pin leaves flushing. The
// downstream result is not used.
HRESULT CTransInPlaceInputPin::EndFlush() {
  if (m_pTIPFilter->OutputPin()->IsConnected()) m_pTIPFilter->OutputPin()->DeliverEndFlush();
  return CBaseInputPin::EndFlush();
}

// Records the segment on this pin and passes the same start, stop and rate downstream.
HRESULT CTransInPlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTIPFilter->OutputPin()->IsConnected() ? m_pTIPFilter->OutputPin()->DeliverNewSegment(start, stop, rate)
                                                   : S_OK;
}

// Offers at most one type, at position 0: the output's current type when the output is connected.
// With no output connection, or any position above 0, the list is empty (VFW_S_NO_MORE_ITEMS); a
// negative position gives E_INVALIDARG.
HRESULT CTransInPlaceInputPin::GetMediaType(int position, CMediaType* mt) {
  // Offer what the downstream filter takes when the output is connected first.
  IPin* downstream = m_pTIPFilter->OutputPin()->GetConnected();
  if (position < 0) return E_INVALIDARG;
  if (!downstream || position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = m_pTIPFilter->OutputPin()->CurrentMediaType();
  return S_OK;
}

// ---- output pin ----

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* object_name, CTransInPlaceFilter* filter, HRESULT* hr,
                                               const char* name)
    : CBaseOutputPin(object_name, filter, filter->FilterLock(), hr, name), m_pTIPFilter(filter) {}

// The seeking pass-through is created lazily and owned by this pin.
CTransInPlaceOutputPin::~CTransInPlaceOutputPin() { delete m_pPosition; }

// The first IMediaSeeking query creates a CPosPassThru on the input pin, so seeking requests from
// downstream travel upstream; later queries reuse it. Other interfaces go to the base pin.
HRESULT CTransInPlaceOutputPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMediaSeeking) {
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      m_pPosition = new CPosPassThru("TIP seeking", GetOwner(), &hr, m_pTIPFilter->InputPin());
    }
    return m_pPosition->NonDelegatingQueryInterface(iid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
}

// The output cannot connect before the input, because its types come from the input's.
HRESULT CTransInPlaceOutputPin::CheckConnect(IPin* pin) {
  if (!m_pTIPFilter->InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseOutputPin::CheckConnect(pin);
}

// Requires the input's major type, subtype and format type exactly (only these three GUIDs are
// compared), and the type must still pass CheckInputType with S_OK.
HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* mt) {
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  const CMediaType& current = in->CurrentMediaType();
  if (mt->majortype != current.majortype || mt->subtype != current.subtype || mt->formattype != current.formattype)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return m_pTIPFilter->CheckInputType(mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// As on the input pin: the base records the type, then the filter's hook runs for the output
// direction.
HRESULT CTransInPlaceOutputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseOutputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTIPFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  return m_pTIPFilter->CompleteConnect(PINDIR_OUTPUT, pin);
}

HRESULT CTransInPlaceOutputPin::BreakConnect() {
  m_pTIPFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

// Offers only the input's current type at position 0, and nothing while the input is unconnected.
HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  if (!in->IsConnected() || position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = in->CurrentMediaType();
  return S_OK;
}

// When the input pin has an allocator, any allocator passed in is released and replaced by the
// upstream one, with one reference added for *alloc. If NotifyAllocator fails, that reference is
// dropped, *alloc is set to null and the error is returned. Without an upstream allocator the base
// negotiation runs.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) {
  // The upstream buffers travel on: hand the input pin's allocator to the downstream pin.
  IMemAllocator* upstream = m_pTIPFilter->InputPin()->PeekAllocator();
  if (upstream) {
    if (*alloc) (*alloc)->Release();
    *alloc = upstream;
    upstream->AddRef();
    // FALSE tells downstream the buffers are not read-only.
    HRESULT hr = pin->NotifyAllocator(upstream, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
    (*alloc)->Release();
    *alloc = nullptr;
    return hr;
  }
  return CBaseOutputPin::DecideAllocator(pin, alloc);
}

// Fills in what the request left open. Example: cBuffers 0 becomes 1. With cbBuffer 0 and a sample
// size of 1000, cbBuffer becomes max(1000, 4096) = 4096; with a sample size of 8192 it becomes
// 8192. The actual properties are not examined.
HRESULT CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES want = *request;
  if (want.cBuffers <= 0) want.cBuffers = 1;
  if (want.cbBuffer <= 0) want.cbBuffer = static_cast<LONG>(std::max<ULONG>(m_mt.lSampleSize, 4096));
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(&want, &actual);
}

// ---- filter ----

// ---- the shared pair ----

CTransformPairFilter::CTransformPairFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

// Both pins are owned through these base pointers; the derived constructors store the same pins in
// their typed pointers.
CTransformPairFilter::~CTransformPairFilter() {
  delete m_pInPin;
  delete m_pOutPin;
}

// Pin 0 is the input and pin 1 the output; any other index gives null.
CBasePin* CTransformPairFilter::GetPin(int n) {
  if (n == 0) return m_pInPin;
  if (n == 1) return m_pOutPin;
  return nullptr;
}

// Stopping a stopped filter does nothing. CBaseFilter::Stop deactivates the pins first. The
// receive lock is taken next, so StopStreaming waits for a Receive in progress.
// CBaseFilter::Stop's result is returned, not StopStreaming's.
HRESULT CTransformPairFilter::Stop() {
  CAutoLock l(m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  HRESULT hr = CBaseFilter::Stop();
  CAutoLock r(m_csReceive);
  StopStreaming();
  return hr;
}

// StartStreaming runs only when leaving Stopped. If it fails, the filter stays stopped and the
// error is returned.
HRESULT CTransformPairFilter::Pause() {
  CAutoLock l(m_csFilter);
  if (m_State == State_Stopped) {
    HRESULT hr = StartStreaming();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Pause();
}

// ---- in-place filter ----

CTransInPlaceFilter::CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* hr,
                                         bool modifies_data)
    : CTransformPairFilter(name, outer, clsid), m_bModifiesData(modifies_data) {
  // Each pin is stored twice: through the base pointers for ownership and GetPin, and through the
  // typed pointers for the pins' callbacks. The caller's hr goes to both pin constructors.
  m_pInPin = m_pInput = new CTransInPlaceInputPin("CTransInPlaceInputPin", this, hr, "Input");
  m_pOutPin = m_pOutput = new CTransInPlaceOutputPin("CTransInPlaceOutputPin", this, hr, "Output");
}

// Runs under the receive lock, which Stop also takes before StopStreaming. A failing Transform
// drops the sample. With no output connection, the transformed sample ends here with S_OK.
HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
  CAutoLock r(m_csReceive);
  HRESULT hr = Transform(sample);
  if (FAILED(hr)) return hr;
  if (!m_pOutput->IsConnected()) return S_OK;
  return m_pOutput->Deliver(sample);
}

}  // namespace platform

namespace platform {

// ---- CTransformInputPin ----

CTransformInputPin::CTransformInputPin(CTransformFilter* filter, HRESULT* hr)
    : CBaseInputPin("CTransformInputPin", filter, filter->FilterLock(), hr, "Input"), m_pTransform(filter) {}

// Same acceptance rule as the in-place input pin. With the output connected, CheckTransform's
// result for this type and the current output type is returned unchanged.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt) {
  HRESULT hr = m_pTransform->CheckInputType(mt);
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  if (m_pTransform->OutputPin()->IsConnected())
    return m_pTransform->CheckTransform(mt, &m_pTransform->OutputPin()->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransform->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pin) { return CBaseInputPin::CompleteConnect(pin); }

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransform->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

// Unlike the in-place pin, this pin takes the receive lock itself before calling the filter's
// Receive.
HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  CAutoLock l(*m_pTransform->ReceiveLock());
  return m_pTransform->Receive(sample);
}

// The filter's EndOfStream runs first, so samples it delivers while draining reach downstream
// ahead of the end of stream.
HRESULT CTransformInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_pTransform->EndOfStream();
  return m_pTransform->OutputPin()->IsConnected() ? m_pTransform->OutputPin()->DeliverEndOfStream() : S_OK;
}

// Order: base pin flush state, then the filter hook, then downstream.
HRESULT CTransformInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  m_pTransform->BeginFlush();
  return m_pTransform->OutputPin()->IsConnected() ? m_pTransform->OutputPin()->DeliverBeginFlush() : S_OK;
}

// Mirror of BeginFlush: filter hook, then downstream, then the base pin.
HRESULT CTransformInputPin::EndFlush() {
  m_pTransform->EndFlush();
  if (m_pTransform->OutputPin()->IsConnected()) m_pTransform->OutputPin()->DeliverEndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  m_pTransform->NewSegment(start, stop, rate);
  return m_pTransform->OutputPin()->IsConnected() ? m_pTransform->OutputPin()->DeliverNewSegment(start, stop, rate)
                                                   : S_OK;
}

// ---- CTransformOutputPin ----

CTransformOutputPin::CTransformOutputPin(CTransformFilter* filter, HRESULT* hr)
    : CBaseOutputPin("CTransformOutputPin", filter, filter->FilterLock(), hr, "Output"), m_pTransform(filter) {}

CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMediaSeeking) {
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      m_pPosition = new CPosPassThru("Transform seeking", GetOwner(), &hr, m_pTransform->InputPin());
    }
    return m_pPosition->NonDelegatingQueryInterface(iid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  if (!m_pTransform->InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseOutputPin::CheckConnect(pin);
}

// The input's current type is the fixed side, and CheckTransform judges the proposed output type
// against it.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!m_pTransform->InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return m_pTransform->CheckTransform(&m_pTransform->InputPin()->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseOutputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransform->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pin) { return CBaseOutputPin::CompleteConnect(pin); }

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransform->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

// Once the input is connected, the filter decides each position and where the list ends.
HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (!m_pTransform->InputPin()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransform->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  return m_pTransform->DecideBufferSize(alloc, request);
}

// ---- CTransformFilter ----

CTransformFilter::CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CTransformPairFilter(name, outer, clsid) {
  HRESULT hr = S_OK;
  m_pInPin = m_pInput = new CTransformInputPin(this, &hr);
  m_pOutPin = m_pOutput = new CTransformOutputPin(this, &hr);
}

// Takes a buffer from the output pin's allocator with no start or stop time and no flags.
HRESULT CTransformFilter::GetOutputBuffer(IMediaSample** sample) {
  return m_pOutput->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
}

HRESULT CTransformFilter::Deliver(IMediaSample* sample) { return m_pOutput->Deliver(sample); }

}  // namespace platform
