// The base-class kit filters are built on: aggregatable COM objects (CUnknown), filters and
// pins with media type negotiation and buffer agreement, memory allocators and samples, and
// class factories for filter modules.
//
// Reference counts: objects made by a class's CreateInstance start at 0 references; the
// factory's QueryInterface takes the first. A pin has no count of its own: it delegates to its
// filter, so a pin keeps its filter alive and lives as long as it.
//
// Locks: every filter has one filter lock (m_pLock), held by state changes and by connection
// calls on its pins. Streaming calls (Receive, EndOfStream, flushing) never take it, so a
// streaming thread can always run to the point where a state change releases it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/sync.h"
#include "platform/graph/interfaces.h"

namespace platform {

using CCritSec = RecursiveLock;
using CAutoLock = std::lock_guard<RecursiveLock>;

// ---- COM objects ----

class INonDelegatingUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// An object that can be aggregated: its IUnknown calls go to the outer object when there is
// one, else to its own non-delegating unknown. Deleted when its own count drops to 0.
class CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(const char* name, IUnknown* outer);
  virtual ~CUnknown() = default;
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  IUnknown* GetOwner() const { return m_pUnknown; }
  // The object's own identity: IUnknown calls on it go to the non-delegating methods.
  IUnknown* NonDelegatingUnknown() { return &m_inner; }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;
  const char* Name() const { return m_name.c_str(); }

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_owner->NonDelegatingQueryInterface(iid, ppv); }
    ULONG AddRef() override { return m_owner->NonDelegatingAddRef(); }
    ULONG Release() override { return m_owner->NonDelegatingRelease(); }

   private:
    CUnknown* m_owner;
  };
  Inner m_inner{this};
  IUnknown* m_pUnknown;
  std::string m_name;
};

// Hands out `p` with a reference (the usual last step of NonDelegatingQueryInterface).
HRESULT GetInterface(IUnknown* p, void** ppv);
template <class I>
HRESULT GetInterface(I* p, void** ppv) {
  return GetInterface(static_cast<IUnknown*>(p), ppv);
}

#define DECLARE_IUNKNOWN                                                                           \
  HRESULT QueryInterface(::platform::REFIID riid, void** ppv) override {                          \
    return GetOwner()->QueryInterface(riid, ppv);                                                  \
  }                                                                                                \
  ::platform::ULONG AddRef() override { return GetOwner()->AddRef(); }                             \
  ::platform::ULONG Release() override { return GetOwner()->Release(); }

// ---- Class factories for filter modules ----

using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* hr);

struct CFactoryTemplate {
  const char* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
};

// DllGetClassObject over a table of templates: a factory for the class id that creates
// objects with the template's function (aggregation allowed only when iid is IUnknown).
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                                    void** ppv);
// Creates a built-in class object from a CUnknown constructor function (for
// RegisterBuiltinClass).
HRESULT CreateFromTemplate(LPFNNewCOMObject create, IUnknown* outer, REFIID iid, void** ppv);
// Hands out interface `iid` of a newly made object (0 references so far): the object is deleted
// when that fails. Aggregation (an outer object) allows only IID_IUnknown.
HRESULT HandOut(CUnknown* object, IUnknown* outer, REFIID iid, void** ppv);

// Registers a filter module's class: the in-process server key and the filter mapper entry.
HRESULT RegisterFilterClass(REFCLSID clsid, const char* name, const char* module_path, const REGFILTER2* data);
HRESULT UnregisterFilterClass(REFCLSID clsid);

// ---- Samples and allocators ----

class CBaseAllocator;

// A sample owned by an allocator: when its count drops to 0 it goes back to the allocator.
class CMediaSample : public IMediaSample {
 public:
  CMediaSample(const char* name, CBaseAllocator* allocator, BYTE* buffer, LONG length);
  virtual ~CMediaSample();

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT SetPointer(BYTE* buffer, LONG length);
  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  // Clears times, flags and the type change before the sample is handed out again.
  void ResetProperties();

 protected:
  friend class CBaseAllocator;
  CBaseAllocator* m_pAllocator;
  BYTE* m_pBuffer;
  LONG m_cbBuffer;
  LONG m_lActual = 0;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  bool m_bTimeValid = false;
  bool m_bStopValid = false;
  bool m_bMediaTimeValid = false;
  bool m_bSync = false;
  bool m_bPreroll = false;
  bool m_bDiscontinuity = false;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  std::atomic<LONG> m_cRef{0};
};

// Keeps a pool of samples. GetBuffer blocks until a sample is free (or the allocator is
// decommitted); the allocator holds a reference on itself for every sample that is out.
class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(const char* name, IUnknown* outer, HRESULT* hr);
  ~CBaseAllocator() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  bool IsCommitted() const { return m_bCommitted; }

 protected:
  virtual HRESULT Alloc() = 0;  // creates m_lCount samples of m_lSize (under m_lock)
  virtual void Free() = 0;      // frees every sample (all are back, under m_lock)

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<CMediaSample*> m_free;  // guarded by m_lock
  LONG m_lAllocated = 0;              // samples in existence
  LONG m_lCount = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 1;
  LONG m_lPrefix = 0;
  bool m_bCommitted = false;
  bool m_bDecommitInProgress = false;
  bool m_bChanged = false;
};

// Samples in one block of memory per sample.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const char* name, IUnknown* outer, HRESULT* hr);
  ~CMemAllocator() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  std::vector<std::vector<BYTE>> m_buffers;
};

// ---- Filters and pins ----

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMFilterMiscFlags {
 public:
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  ~CBaseFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // IPersist
  HRESULT GetClassID(CLSID* clsid) override;
  // IMediaFilter: Stop inactivates every connected pin, Pause activates them (from stopped),
  // Run records tStart and calls each connected pin's Run.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD ms, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter: FindPin matches the pin name (QueryId gives the name).
  HRESULT EnumPins(IEnumPins** e) override;
  HRESULT FindPin(const char* id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const char* name) override;
  HRESULT QueryVendorInfo(char** info) override;
  // IAMFilterMiscFlags: 0 here; renderers and sources say what they are.
  ULONG GetMiscFlags() override { return 0; }

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  // Incremented whenever the set of pins changes, so enumerators notice.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { ++m_PinVersion; }

  // Reports an event to the graph (no effect outside a graph).
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  // The current stream time: clock time − tStart (VFW_E_NO_CLOCK without a clock).
  HRESULT StreamTime(REFERENCE_TIME* time);
  bool IsActive() {
    CAutoLock l(*m_pLock);
    return m_State != State_Stopped;
  }
  bool IsStopped() const { return m_State == State_Stopped; }
  FILTER_STATE State() const { return m_State; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  CCritSec* FilterLock() const { return m_pLock; }

 protected:
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;  // counted
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::string m_FilterName;       // name given by the graph
  IFilterGraph* m_pGraph = nullptr;  // not counted: the graph owns us
  IMediaEventSink* m_pSink = nullptr;  // not counted, as the graph
  std::atomic<LONG> m_PinVersion{1};
};

class CBasePin : public CUnknown, public IPin {
 public:
  CBasePin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name,
           PIN_DIRECTION dir);
  ~CBasePin() override;
  // A pin lives and dies with its filter.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return GetOwner()->QueryInterface(iid, ppv); }
  ULONG AddRef() override;
  ULONG Release() override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // IPin
  HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(char** id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** e) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // For derived pins.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* mt);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* /*receiver*/) { return S_OK; }
  // The pin's own preferred types: S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG < 0.
  virtual HRESULT GetMediaType(int position, CMediaType* mt);
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME /*start*/) { return S_OK; }

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  bool IsStopped() const { return m_pFilter->IsStopped(); }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  const char* PinName() const { return m_pName.c_str(); }
  CBaseFilter* Filter() const { return m_pFilter; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  HRESULT AgreeMediaType(IPin* receiver, const CMediaType* mt);
  HRESULT TryMediaTypes(IPin* receiver, const CMediaType* partial, IEnumMediaTypes* e);
  HRESULT AttemptConnection(IPin* receiver, const CMediaType* mt);

  std::string m_pName;
  IPin* m_Connected = nullptr;  // counted
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  std::atomic<bool> m_bRunTimeError{false};  // set and read by the streaming and control threads
  CBaseFilter* m_pFilter;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = INT64_MAX;
  double m_dRate = 1.0;
};

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name);
  ~CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;    // commits the allocator
  HRESULT Inactive() override;  // decommits it, which wakes a thread waiting for a buffer

  // Allocator agreement: the input pin's allocator first, else our own (InitAllocator), sized
  // by DecideBufferSize with the input pin's requirements.
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc);
  virtual HRESULT InitAllocator(IMemAllocator** alloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) = 0;

  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // Data never flows into an output pin.
  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted
  IMemInputPin* m_pInputPin = nullptr;    // counted
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name);
  ~CBaseInputPin() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBasePin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // IMemInputPin
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  // Checks that the pin may stream (CheckStreaming) and records a type change in the sample.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after an error.
  virtual HRESULT CheckStreaming();
  bool IsFlushing() const { return m_bFlushing; }
  bool IsReadOnly() const { return m_bReadOnly; }
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted
  bool m_bReadOnly = false;
  std::atomic<bool> m_bFlushing{false};
};

// Finds the first pin of `filter` with direction `dir` (connected or not as asked), or null.
// The pin is returned with a reference.
IPin* FindFilterPin(IBaseFilter* filter, PIN_DIRECTION dir, bool want_connected, bool want_unconnected);
// The filter that owns `pin` (with a reference), or null.
IBaseFilter* PinFilter(IPin* pin);

// A seeking pass-through: IMediaSeeking calls of a renderer or transform go to the pin
// connected to `pin` (upstream).
class CPosPassThru : public CUnknown, public IMediaSeeking {
 public:
  CPosPassThru(const char* name, IUnknown* outer, HRESULT* hr, IPin* pin);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 private:
  // The upstream pin's IMediaSeeking (E_NOTIMPL when not connected or not seekable).
  HRESULT Upstream(IMediaSeeking** seeking);
  IPin* m_pPin;  // not counted: our own filter's pin
};

}  // namespace platform
