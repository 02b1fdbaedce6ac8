/*
 * Base classes of the filter-graph framework: reference-counted objects with aggregation, class
 * factories built from templates, media samples, a pooled allocator, a filter state machine, pins
 * that negotiate media types, and a seeking pass-through. An output pin's Connect agrees a type
 * through AgreeMediaType and AttemptConnection, makes the input accept it through
 * ReceiveConnection, then agrees an allocator in DecideAllocator. The filter's Pause commits
 * allocators through each connected pin's Active, and Stop decommits them through Inactive. Pins
 * forward their reference counts to their filter. A sample goes back to its allocator's free list
 * on its last Release, and the allocator stays alive while any sample is out.
 */
#include "platform/graph/basefilter.h"

#include <algorithm>
#include <cstring>

#include "platform/graph/enumerators.h"

namespace platform {

// ---- CUnknown ----

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : m_pUnknown(outer ? outer : &m_inner),
      m_name(name ? name : "") {}

// Answers only IUnknown; derived classes test their own IIDs first and fall through to this. It
// hands out the inner unknown, so a query on an aggregated object still reaches the non-delegating
// side.
HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown) {
    NonDelegatingAddRef();
    *ppv = &m_inner;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG left = --m_cRef;
  if (left == 0) {
    // Any AddRef/Release pair made during destruction then cannot bring the count to zero a second
    // time.
    m_cRef = 1;  // guards against a Release from the destructor's own calls
    delete this;
    return 0;
  }
  return static_cast<ULONG>(std::max<LONG>(left, 1));
}

// `p` must not be null. The reference is added on the interface being returned.
HRESULT GetInterface(IUnknown* p, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = p;
  p->AddRef();
  return S_OK;
}

// ---- Class factories ----

namespace {

// Wraps the creation function of one template. LockServer always succeeds and has no effect.
class CClassFactory final : public ComObject<IClassFactory> {
 public:
  explicit CClassFactory(LPFNNewCOMObject create) : m_create(create) {}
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
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    return CreateFromTemplate(m_create, outer, iid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  LPFNNewCOMObject m_create;
};

}  // namespace

// The temporary AddRef/Release pair brackets the query. On failure, the Release brings a fresh
// object's count back down and frees it. On success, the reference taken by the query remains for
// the caller.
HRESULT HandOut(CUnknown* object, IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  // An aggregated object may only be handed out as IUnknown; any other IID is E_NOINTERFACE.
  HRESULT hr = (outer && iid != IID_IUnknown) ? E_NOINTERFACE : object->NonDelegatingQueryInterface(iid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

// The aggregation check comes first, so no object is built for a request that must fail. `create`
// reports failure through `hr` and may still return an object.
HRESULT CreateFromTemplate(LPFNNewCOMObject create, IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* obj = create(outer, &hr);
  // A null object with a successful `hr` is reported as E_OUTOFMEMORY.
  if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete obj;  // nobody holds a reference yet
    return hr;
  }
  return HandOut(obj, outer, iid, ppv);
}

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                                    void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The IID is checked before the search, so a wrong IID gives E_NOINTERFACE even for an unknown
  // class.
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < count; ++i) {
    // Linear search; the first template with a matching CLSID wins.
    if (*templates[i].m_ClsID != clsid) continue;
    *ppv = static_cast<IClassFactory*>(new CClassFactory(templates[i].m_lpfnNew));
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// ---- CMediaSample ----

CMediaSample::CMediaSample(const char*, CBaseAllocator* allocator, BYTE* buffer, LONG length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length) {}

// Frees the attached media type, if any.
CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) {
    AddRef();
    *ppv = static_cast<IMediaSample*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

// The last Release does not delete the sample. It clears its properties and returns it to the
// allocator's free list through ReleaseBuffer, which also drops the allocator reference taken in
// GetBuffer.
ULONG CMediaSample::Release() {
  LONG left = --m_cRef;
  if (left == 0) {
    ResetProperties();
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(left);
}

// Clears the flags and times, drops any attached type and resets the actual length to the whole
// buffer, so a reused sample looks newly allocated.
void CMediaSample::ResetProperties() {
  m_bTimeValid = m_bStopValid = m_bMediaTimeValid = false;
  m_bSync = m_bPreroll = m_bDiscontinuity = false;
  m_lActual = m_cbBuffer;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
}

// Points the sample at the caller's buffer; the actual length becomes the full new length.
HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return E_INVALIDARG;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}
LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!m_bTimeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start) *start = m_Start;
  // Without a stop time, the end is reported as start + 1: a start of 1000 alone gives an end of
  // 1001.
  if (end) *end = m_bStopValid ? m_End : m_Start + 1;
  // VFW_S_NO_STOP_TIME is a success code, so callers using SUCCEEDED treat this case as success.
  return m_bStopValid ? S_OK : static_cast<HRESULT>(0x00040270);  // VFW_S_NO_STOP_TIME
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // A null start clears both times. A null end keeps the start but marks the stop invalid.
  if (!start) {
    m_bTimeValid = m_bStopValid = false;
    return S_OK;
  }
  m_Start = *start;
  m_bTimeValid = true;
  m_bStopValid = end != nullptr;
  if (end) m_End = *end;
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return m_bSync ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
  m_bSync = sync != FALSE;
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return m_bPreroll ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  m_bPreroll = preroll != FALSE;
  return S_OK;
}
LONG CMediaSample::GetActualDataLength() { return m_lActual; }
HRESULT CMediaSample::SetActualDataLength(LONG length) {
  // The length must lie in 0..buffer size: a 4096-byte buffer accepts 4096 but not 4097.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// Returns a new copy that the caller frees with DeleteMediaType. S_FALSE with null means no type
// is attached to this sample.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  if (!m_pMediaType) {
    *mt = nullptr;
    return S_FALSE;
  }
  *mt = CreateMediaType(m_pMediaType);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

// A null type clears the attachment; otherwise the sample keeps its own copy.
HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  if (!mt) return S_OK;
  m_pMediaType = CreateMediaType(mt);
  return m_pMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::IsDiscontinuity() { return m_bDiscontinuity ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  m_bDiscontinuity = discontinuity != FALSE;
  return S_OK;
}
HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET_VALUE;
  if (start) *start = m_MediaStart;
  if (end) *end = m_MediaEnd;
  return S_OK;
}
HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  // Media times need both pointers; if either is null they are marked invalid.
  if (!start || !end) {
    m_bMediaTimeValid = false;
    return S_OK;
  }
  m_MediaStart = *start;
  m_MediaEnd = *end;
  m_bMediaTimeValid = true;
  return S_OK;
}

// ---- CBaseAllocator ----

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

// Only records the values and sets m_bChanged; the buffers are rebuilt at the next Commit. The
// call is refused while committed or while any sample is out.
HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // The allocated count differs from the free count exactly when samples are out.
  if (m_lAllocated != static_cast<LONG>(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers <= 0 || request->cbBuffer <= 0) return E_INVALIDARG;
  // An alignment of 0 or less becomes 1 and must be a power of two: 16 passes (16 & 15 = 0), 12
  // fails (12 & 11 = 8).
  LONG align = request->cbAlign <= 0 ? 1 : request->cbAlign;
  if (align & (align - 1)) return VFW_E_BADALIGN;
  m_lCount = request->cBuffers;
  m_lSize = request->cbBuffer;
  m_lAlignment = align;
  m_lPrefix = std::max<LONG>(0, request->cbPrefix);
  m_bChanged = true;
  actual->cBuffers = m_lCount;
  actual->cbBuffer = m_lSize;
  actual->cbAlign = m_lAlignment;
  actual->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  props->cBuffers = m_lCount;
  props->cbBuffer = m_lSize;
  props->cbAlign = m_lAlignment;
  props->cbPrefix = m_lPrefix;
  return S_OK;
}

// Buffers are built only on the first commit or after SetProperties changed them. A commit after a
// Decommit that kept the buffers reuses them.
HRESULT CBaseAllocator::Commit() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bCommitted) return S_OK;
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  // Cancels a pending decommit, so samples returned later stay in the pool.
  m_bDecommitInProgress = false;
  if (m_lAllocated == 0 || m_bChanged) {
    // The pool cannot be rebuilt while samples are still out.
    if (m_lAllocated != static_cast<LONG>(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
    Free();
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
    m_bChanged = false;
  }
  m_bCommitted = true;
  return S_OK;
}

// If every sample is home, the buffers are freed now. Otherwise freeing waits until the last
// outstanding sample returns through ReleaseBuffer.
HRESULT CBaseAllocator::Decommit() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = false;
  if (m_lAllocated == static_cast<LONG>(m_free.size())) {
    Free();
  } else {
    m_bDecommitInProgress = true;
  }
  // Wakes every blocked GetBuffer, so it sees the uncommitted state and fails with
  // VFW_E_NOT_COMMITTED.
  m_cv.notify_all();
  return S_OK;
}

// The time arguments are ignored. Without AM_GBF_NOWAIT, the call waits until a sample is free or
// the allocator is decommitted.
HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  std::unique_lock<std::mutex> g(m_lock);
  for (;;) {
    if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
    if (!m_free.empty()) break;
    if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
    m_cv.wait(g);
  }
  CMediaSample* s = m_free.back();
  m_free.pop_back();
  s->ResetProperties();
  // Pooled samples sit at count 0, so the caller's single reference is set directly.
  s->m_cRef = 1;
  g.unlock();
  AddRef();  // the allocator lives while a sample is out
  *sample = s;
  return S_OK;
}

// Reached from CMediaSample::Release when the count hits zero.
HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  auto* s = static_cast<CMediaSample*>(sample);
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_free.push_back(s);
    // If a decommit is pending and this was the last sample out, the deferred free happens now.
    if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_free.size())) {
      Free();
      m_bDecommitInProgress = false;
    }
    // Wakes one GetBuffer waiter for the sample just returned.
    m_cv.notify_one();
  }
  // Called after the lock is released, because this may be the allocator's last reference and
  // would destroy the mutex.
  Release();
  return S_OK;
}

// ---- CMemAllocator ----

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* hr) : CBaseAllocator(name, outer, hr) {}

CMemAllocator::~CMemAllocator() {
  // Free runs under m_lock here, as it does on every other path.
  std::lock_guard<std::mutex> g(m_lock);
  Free();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return new CMemAllocator("CMemAllocator", outer, hr);
}

HRESULT CMemAllocator::Alloc() {
  // Each buffer is prefix plus size, rounded up to the alignment: size 1000, prefix 8 and
  // alignment 16 give (1000+8+15)/16*16 = 1008 bytes.
  LONG aligned = (m_lSize + m_lPrefix + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
  try {
    m_buffers.resize(static_cast<size_t>(m_lCount));
    for (auto& b : m_buffers) b.assign(static_cast<size_t>(aligned), 0);
  } catch (const std::bad_alloc&) {
    m_buffers.clear();
    return E_OUTOFMEMORY;
  }
  // Each sample points past its prefix and reports m_lSize as its size.
  for (auto& b : m_buffers) m_free.push_back(new CMediaSample("sample", this, b.data() + m_lPrefix, m_lSize));
  m_lAllocated = m_lCount;
  return S_OK;
}

void CMemAllocator::Free() {
  // Deletes only the samples in the free list; callers make sure every sample is home first.
  for (CMediaSample* s : m_free) delete s;
  m_free.clear();
  m_buffers.clear();
  m_lAllocated = 0;
}

// ---- CBaseFilter ----

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  // Releases the clock reference taken in SetSyncSource.
  if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (iid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock l(*m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    // Every connected pin is still visited after a failure, and the first failure is returned. The
    // state becomes stopped either way.
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock l(*m_pLock);
  if (m_State == State_Stopped) {
    // From stopped, each connected pin's Active must succeed; the first failure returns with the
    // state unchanged.
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock l(*m_pLock);
  // The start is recorded first so StreamTime has it as soon as the filter runs.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock l(*m_pLock);
  // AddRef comes before Release, so setting the same clock again cannot free it in between.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock l(*m_pLock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** e) {
  if (!e) return E_POINTER;
  *e = new CEnumPins(this, nullptr);
  return S_OK;
}

HRESULT CBaseFilter::FindPin(const char* id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  CAutoLock l(*m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* p = GetPin(i);
    // Pin names are matched exactly, with case.
    if (p && std::strcmp(p->PinName(), id) == 0) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof info->achName);
  // The name is truncated to fit the array and always ends with a NUL. The graph pointer is
  // returned with a reference the caller releases.
  std::strncpy(info->achName, m_FilterName.c_str(), sizeof info->achName - 1);
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const char* name) {
  CAutoLock l(*m_pLock);
  // The graph is kept without a reference. Leaving it (null) clears the sink and the name, after
  // which NotifyEvent returns E_NOTIMPL.
  m_pGraph = graph;
  m_pSink = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      m_pSink = sink;
      sink->Release();  // the graph outlives our membership
    }
    m_FilterName = name ? name : "";
  } else {
    m_FilterName.clear();
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(char**) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // An EC_COMPLETE without a filter argument carries this filter, so the graph can tell which
  // filter finished.
  if (code == EC_COMPLETE && param2 == 0) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  if (!m_pClock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  HRESULT hr = m_pClock->GetTime(&now);
  if (FAILED(hr)) return hr;
  *time = now - m_tStart;
  return S_OK;
}

// ---- CBasePin ----

CBasePin::CBasePin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT*, const char* name,
                   PIN_DIRECTION dir)
    : CUnknown(object_name, nullptr), m_pName(name ? name : ""), m_dir(dir), m_pLock(lock), m_pFilter(filter) {}

CBasePin::~CBasePin() {
  // Releases the peer held since the connection was made.
  if (m_Connected) m_Connected->Release();
}

// A pin has no count of its own: holding a pin keeps its filter alive, and the pin lives as long
// as the filter.
ULONG CBasePin::AddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::Release() { return m_pFilter->Release(); }
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (iid == IID_IPin || iid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) {
  if (!receiver) return E_POINTER;
  CAutoLock l(*m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // A partial type narrows negotiation to matching types; null lets any type through.
  CMediaType partial;
  if (mt) partial = *mt;
  return AgreeMediaType(receiver, mt ? &partial : nullptr);
}

// Order: check the peer, then the type (only S_OK accepts), hold the peer, store the type, let the
// peer accept, then CompleteConnect. Any failure after the peer is held unwinds to unconnected
// with an empty type.
HRESULT CBasePin::AttemptConnection(IPin* receiver, const CMediaType* mt) {
  HRESULT hr = CheckConnect(receiver);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(mt);
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Connected = receiver;
  receiver->AddRef();
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    hr = receiver->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receiver);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer had already accepted, so it is disconnected again before this side unwinds.
      receiver->Disconnect();
    }
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// Tries each enumerated type that matches `partial`, in order, until one connects.
HRESULT CBasePin::TryMediaTypes(IPin* receiver, const CMediaType* partial, IEnumMediaTypes* e) {
  HRESULT first_error = VFW_E_NO_ACCEPTABLE_TYPES;
  e->Reset();
  for (;;) {
    AM_MEDIA_TYPE* t = nullptr;
    ULONG fetched = 0;
    // Anything other than exactly one fetched type ends the list.
    if (e->Next(1, &t, &fetched) != S_OK || fetched != 1) break;
    CMediaType candidate(*t);
    DeleteMediaType(t);
    if (partial && !partial->MatchesPartial(&candidate)) continue;
    HRESULT hr = AttemptConnection(receiver, &candidate);
    if (SUCCEEDED(hr)) return hr;
    // Keeps the first error other than the generic E_FAIL and VFW_E_TYPE_NOT_ACCEPTED, as it says
    // more about why connecting failed.
    if (first_error == VFW_E_NO_ACCEPTABLE_TYPES && hr != E_FAIL && hr != VFW_E_TYPE_NOT_ACCEPTED) first_error = hr;
  }
  return first_error;
}

HRESULT CBasePin::AgreeMediaType(IPin* receiver, const CMediaType* mt) {
  // A fully specified type is tried as it is.
  if (mt && mt->majortype != GUID_NULL && mt->subtype != GUID_NULL && mt->formattype != GUID_NULL)
    return AttemptConnection(receiver, mt);
  // The receiver's types are tried before this pin's own. A specific error from either pass
  // replaces the generic result, and the later pass wins.
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    IEnumMediaTypes* e = nullptr;
    HRESULT hr = pass == 0 ? receiver->EnumMediaTypes(&e) : EnumMediaTypes(&e);
    if (SUCCEEDED(hr) && e) {
      hr = TryMediaTypes(receiver, mt, e);
      e->Release();
      if (SUCCEEDED(hr)) return hr;
      if (hr != VFW_E_NO_ACCEPTABLE_TYPES) result = hr;
    }
  }
  return result;
}

// Same checks as AttemptConnection, but every type rejection becomes VFW_E_TYPE_NOT_ACCEPTED and
// nothing is called back on the connector.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  CAutoLock l(*m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*mt);
  hr = CheckMediaType(&type);
  if (hr != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Connected = connector;
  connector->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    m_mt = CMediaType();
    return hr;
  }
  return S_OK;
}

// Refused unless stopped. S_FALSE when already unconnected. If BreakConnect fails, the connection
// stays.
HRESULT CBasePin::Disconnect() {
  CAutoLock l(*m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CAutoLock l(*m_pLock);
  if (!m_Connected) {
    // Zeroed, so the caller has nothing to free.
    std::memset(mt, 0, sizeof *mt);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  m_pFilter->AddRef();
  info->dir = m_dir;
  std::memset(info->achName, 0, sizeof info->achName);
  std::strncpy(info->achName, m_pName.c_str(), sizeof info->achName - 1);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(char** id) {
  if (!id) return E_POINTER;
  *id = SysAllocString(m_pName.c_str());
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CMediaType type(*mt);
  HRESULT hr = CheckMediaType(&type);
  // Only S_OK accepts; failures become S_FALSE.
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** e) {
  if (!e) return E_POINTER;
  *e = new CEnumMediaTypes(this, nullptr);
  return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt) {
  m_mt = *mt;
  return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  pin->QueryDirection(&dir);
  // Two pins of the same direction cannot connect.
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::GetMediaType(int position, CMediaType*) {
  // Base pins offer no types, so EnumMediaTypes lists nothing unless a derived pin overrides this.
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// ---- CBaseOutputPin ----

CBaseOutputPin::CBaseOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                               const char* name)
    : CBasePin(object_name, filter, lock, hr, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

// Also requires the peer to expose IMemInputPin, kept in m_pInputPin for Deliver and
// DecideAllocator. Any earlier one is released first.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = nullptr;
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

// Runs after the peer has accepted the type, so the allocator is agreed last.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Decommits and drops the allocator, and drops the input interface taken in CheckConnect.
HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** alloc) {
  return CreateFromTemplate(&CMemAllocator::CreateInstance, nullptr, IID_IMemAllocator,
                            reinterpret_cast<void**>(alloc));
}

// The input's own allocator is tried first. If it cannot be sized or is refused, a new
// CMemAllocator is tried with the same requirements. On failure *alloc is null and the last error
// is returned.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) {
  if (!pin) return E_POINTER;
  if (*alloc) {
    (*alloc)->Release();
    *alloc = nullptr;
  }
  ALLOCATOR_PROPERTIES props{};
  // Its result is ignored: a pin with no requirements leaves the zeroed properties.
  pin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;
  HRESULT hr = pin->GetAllocator(alloc);
  if (SUCCEEDED(hr) && *alloc) {
    hr = DecideBufferSize(*alloc, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*alloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*alloc) {
    (*alloc)->Release();
    *alloc = nullptr;
  }
  hr = InitAllocator(alloc);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*alloc, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*alloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*alloc) {
    (*alloc)->Release();
    *alloc = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::Active() {
  // Commits the agreed allocator, so GetDeliveryBuffer can hand out samples.
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // Decommitting wakes any GetDeliveryBuffer call blocked on the pool.
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  // Goes to the peer's IMemInputPin, not to its IPin.
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(start, stop, rate);
}

// ---- CBaseInputPin ----

CBaseInputPin::CBaseInputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                             const char* name)
    : CBasePin(object_name, filter, lock, hr, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(iid, ppv);
}

// Creates a CMemAllocator on the first request and keeps it, so an output pin is offered the same
// one each time.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock l(*m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = CreateFromTemplate(&CMemAllocator::CreateInstance, nullptr, IID_IMemAllocator,
                                    reinterpret_cast<void**>(&m_pAllocator));
    if (FAILED(hr)) return hr;
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

// Adopts the allocator the output chose. AddRef comes first, so notifying the same one again is
// harmless.
HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (!allocator) return E_POINTER;
  CAutoLock l(*m_pLock);
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = read_only != FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
  if (IsStopped()) return VFW_E_WRONG_STATE;
  // S_FALSE tells the caller to drop the sample quietly while flushing.
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// Base checks only; derived pins call this and process the data on S_OK. A rejected type sets the
// runtime error, so later samples fail with VFW_E_RUNTIME_ERROR until EndFlush or Inactive clears
// it.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* mt = nullptr;
  if (sample->GetMediaType(&mt) == S_OK && mt) {
    CMediaType type(*mt);
    DeleteMediaType(mt);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
      m_bRunTimeError = true;
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
    SetMediaType(&type);
  }
  return S_OK;
}

// Stops at the first sample not accepted with S_OK. For 3 samples with the second rejected,
// *processed is 1.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (count-- > 0) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT CBaseInputPin::BeginFlush() {
  m_bFlushing = true;
  return S_OK;
}

// Ending a flush also clears a runtime error, so streaming can resume.
HRESULT CBaseInputPin::EndFlush() {
  m_bFlushing = false;
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

// Keeps the allocator but decommits it and clears the runtime error, so the next run starts clean.
HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = false;
  if (m_pAllocator) m_pAllocator->Decommit();
  return S_OK;
}

// ---- helpers ----

IPin* FindFilterPin(IBaseFilter* filter, PIN_DIRECTION dir, bool want_connected, bool want_unconnected) {
  // Returns the first pin of `dir` whose connection state is wanted, with a reference the caller
  // releases. Passing both flags true takes any pin of that direction.
  if (!filter) return nullptr;
  IEnumPins* e = nullptr;
  if (FAILED(filter->EnumPins(&e)) || !e) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  while (!found && e->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    IPin* other = nullptr;
    bool connected = SUCCEEDED(pin->ConnectedTo(&other));
    // Only the connection state is needed, so the peer reference is dropped at once.
    if (other) other->Release();
    if (d == dir && ((connected && want_connected) || (!connected && want_unconnected))) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  e->Release();
  return found;
}

IBaseFilter* PinFilter(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  // Comes with the reference QueryPinInfo added; the caller releases it.
  return info.pFilter;
}

// ---- CPosPassThru ----

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT*, IPin* pin)
    : CUnknown(name, outer), m_pPin(pin) {}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

// Every failure to reach an upstream seeking interface is reported as E_NOTIMPL.
HRESULT CPosPassThru::Upstream(IMediaSeeking** seeking) {
  *seeking = nullptr;
  IPin* connected = nullptr;
  if (FAILED(m_pPin->ConnectedTo(&connected)) || !connected) return E_NOTIMPL;
  HRESULT hr = connected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
  connected->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Forwards one IMediaSeeking call to the connected peer's interface and returns its result,
// releasing that interface after the call.
#define SUITE_PASS_THRU(call)          \
  IMediaSeeking* up = nullptr;         \
  HRESULT hr = Upstream(&up);          \
  if (FAILED(hr)) return hr;           \
  hr = up->call;                       \
  up->Release();                       \
  return hr;

HRESULT CPosPassThru::GetCapabilities(DWORD* caps) { SUITE_PASS_THRU(GetCapabilities(caps)) }
HRESULT CPosPassThru::CheckCapabilities(DWORD* caps) { SUITE_PASS_THRU(CheckCapabilities(caps)) }
HRESULT CPosPassThru::IsFormatSupported(const GUID* format) { SUITE_PASS_THRU(IsFormatSupported(format)) }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) { SUITE_PASS_THRU(QueryPreferredFormat(format)) }
HRESULT CPosPassThru::GetTimeFormat(GUID* format) { SUITE_PASS_THRU(GetTimeFormat(format)) }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) { SUITE_PASS_THRU(IsUsingTimeFormat(format)) }
HRESULT CPosPassThru::SetTimeFormat(const GUID* format) { SUITE_PASS_THRU(SetTimeFormat(format)) }
HRESULT CPosPassThru::GetDuration(LONGLONG* duration) { SUITE_PASS_THRU(GetDuration(duration)) }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) { SUITE_PASS_THRU(GetStopPosition(stop)) }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) { SUITE_PASS_THRU(GetCurrentPosition(current)) }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                        const GUID* source_format) {
  SUITE_PASS_THRU(ConvertTimeFormat(target, target_format, source, source_format))
}
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  SUITE_PASS_THRU(SetPositions(current, current_flags, stop, stop_flags))
}
HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  SUITE_PASS_THRU(GetPositions(current, stop))
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  SUITE_PASS_THRU(GetAvailable(earliest, latest))
}
HRESULT CPosPassThru::SetRate(double rate) { SUITE_PASS_THRU(SetRate(rate)) }
HRESULT CPosPassThru::GetRate(double* rate) { SUITE_PASS_THRU(GetRate(rate)) }
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) { SUITE_PASS_THRU(GetPreroll(preroll)) }
#undef SUITE_PASS_THRU

// ---- VARIANT text ----

char* SysAllocString(const char* text) {
  // Null in, null out. The copy includes the terminating NUL and is freed with SysFreeString.
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* p = static_cast<char*>(CoTaskMemAlloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

void SysFreeString(char* text) { CoTaskMemFree(text); }

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->bstrVal = nullptr;
}

// Only VT_BSTR owns memory here; other types are just reset to VT_EMPTY.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
  return S_OK;
}

}  // namespace platform
