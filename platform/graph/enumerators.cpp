/*
 * Pin and media type enumerators over a filter. Each one holds a reference to its filter or pin
 * for its lifetime, plus a position and the filter's pin version as captured at creation or Reset.
 * When the filter's pin version changes, pin Next and Skip and media type Next return
 * VFW_E_ENUM_OUT_OF_SYNC until Reset. Clone copies the position and the version, so the clone
 * carries on from the same place.
 */
#include "platform/graph/enumerators.h"

namespace platform {

// When cloning, the source's version replaces the current one, so a clone of an out-of-sync
// enumerator is out of sync too.
CEnumPins::CEnumPins(CBaseFilter* filter, const CEnumPins* from)
    : m_pFilter(filter), m_Version(filter->GetPinVersion()) {
  m_pFilter->AddRef();
  if (from) {
    m_Position = from->m_Position;
    m_Version = from->m_Version;
  }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumPins) {
    *ppv = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  // Without a fetched pointer, at most one item may be asked for.
  if (!fetched && count > 1) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG n = 0;
  while (n < count && m_Position < m_pFilter->GetPinCount()) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    if (!pin) break;
    pins[n] = pin;
    pin->AddRef();
    ++n;
  }
  if (fetched) *fetched = n;
  // For example, asking for 3 with 2 pins left returns both pins, each with an added reference,
  // sets *fetched to 2 and answers S_FALSE.
  return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Skipping past the end moves nothing. With 3 pins at position 1, Skip(3) sees 2 left and
  // returns S_FALSE with the position still 1.
  int left = m_pFilter->GetPinCount() - m_Position;
  if (static_cast<int>(count) > left) return S_FALSE;
  m_Position += static_cast<int>(count);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  m_Version = m_pFilter->GetPinVersion();
  m_Position = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** e) {
  if (!e) return E_POINTER;
  *e = new CEnumPins(m_pFilter, this);
  return S_OK;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* from)
    : m_pPin(pin), m_Version(pin->Filter()->GetPinVersion()) {
  m_pPin->AddRef();
  if (from) {
    m_Position = from->m_Position;
    m_Version = from->m_Version;
  }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
    *ppv = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (!fetched && count > 1) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (m_Version != m_pPin->Filter()->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG n = 0;
  // The number of types is not known ahead of time; the loop asks GetMediaType for increasing
  // positions until it stops answering S_OK.
  while (n < count) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
    // The position moves before the copy is made, so a type whose CreateMediaType fails is passed
    // over.
    ++m_Position;
    types[n] = CreateMediaType(&mt);
    if (!types[n]) break;
    ++n;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

// Unlike the pin Skip, this one checks no version. It advances as far as types exist and then
// returns S_FALSE, leaving the position at the end.
HRESULT CEnumMediaTypes::Skip(ULONG count) {
  while (count-- > 0) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
    ++m_Position;
  }
  return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->Filter()->GetPinVersion();
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** e) {
  if (!e) return E_POINTER;
  *e = new CEnumMediaTypes(m_pPin, this);
  return S_OK;
}

}  // namespace platform
