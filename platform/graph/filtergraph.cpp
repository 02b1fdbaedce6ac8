/*
 * Implements the filter graph object. It holds counted filters under unique names, connects and
 * renders pins by trying a direct link and then inserting filters already in the graph or
 * registered ones, and moves every filter through Stopped, Paused and Running in downstream-first
 * order under one reference clock. It tracks the media position across pause, seek and stop, and
 * queues events, turning the renderers' EC_COMPLETE notices into a single one. m_lock guards the
 * graph state and m_eventLock guards the event state; ChangeState, StopGraph and ResetCompletion
 * take m_eventLock while holding m_lock, while Notify takes only m_eventLock.
 */
#include "platform/graph/filtergraph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/graph/basefilter.h"
#include "platform/graph/enumerators.h"
#include "platform/graph/mapper.h"
#include "platform/graph/refclock.h"
#include "platform/win/message.h"

namespace platform {
namespace {

// Nesting limit for inserted filters. ConnectVia and RenderVia add one per level and give up once
// it reaches 5; ConnectVia still tries the direct link first at that level.
constexpr int kMaxConnectDepth = 5;
// REFERENCE_TIME counts 100 ns units, so 10 * 10000 = 100000 units is 10 ms. RunFilters adds it so
// the start time lies slightly in the future.
constexpr REFERENCE_TIME kStartDelay = 10 * 10000;  // 10 ms

// The reference is taken in AddFilter and dropped in RemoveFilter or the destructor. The name is
// unique within the graph.
struct GraphEntry {
  IBaseFilter* filter;  // counted
  std::string name;
};

// One event as passed to Notify; GetEvent hands them out in first-in, first-out order.
struct QueuedEvent {
  LONG code;
  LONG_PTR p1;
  LONG_PTR p2;
};

// Returns an empty pointer when unk is null or QueryInterface fails; the HRESULT is discarded.
template <class I>
ComPtr<I> Query(IUnknown* unk, REFIID iid) {
  ComPtr<I> p;
  if (unk) unk->QueryInterface(iid, p.ReceiveVoid());
  return p;
}

// Next with a count of 1 may pass a null fetched pointer. The loop ends on S_FALSE or any error,
// and each pin's reference is owned by the vector. A failed EnumPins gives an empty list.
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  IEnumPins* e = nullptr;
  if (FAILED(filter->EnumPins(&e)) || !e) return pins;
  IPin* p = nullptr;
  while (e->Next(1, &p, nullptr) == S_OK) pins.push_back(ComPtr<IPin>::Attach(p));
  e->Release();
  return pins;
}

// If QueryDirection fails, the pin counts as an input.
PIN_DIRECTION Direction(IPin* pin) {
  PIN_DIRECTION d = PINDIR_INPUT;
  pin->QueryDirection(&d);
  return d;
}

// ConnectedTo hands back a counted peer, which is released at once; only its presence matters.
bool Connected(IPin* pin) {
  IPin* other = nullptr;
  pin->ConnectedTo(&other);
  if (other) {
    other->Release();
    return true;
  }
  return false;
}

// Breaks every connection of the filter, both sides. Pins are looked up again after each
// break: a filter may delete pins when its input disconnects (a splitter's outputs go with the
// file), so a list taken before would hold dangling pins.
void DisconnectAll(IBaseFilter* filter) {
  // The guard caps the loop at 1000 rounds. Outputs are broken before inputs, the peer before the
  // pin itself, and a failing Disconnect ends the loop.
  for (int guard = 0; guard < 1000; ++guard) {
    ComPtr<IPin> pin = ComPtr<IPin>::Attach(FindFilterPin(filter, PINDIR_OUTPUT, true, false));
    if (!pin) pin = ComPtr<IPin>::Attach(FindFilterPin(filter, PINDIR_INPUT, true, false));
    if (!pin) return;
    IPin* other = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
      other->Disconnect();
      other->Release();
    }
    if (FAILED(pin->Disconnect())) return;
  }
}

// A filter's misc flags decide when it exposes them. Otherwise a filter with at least one input
// and no outputs counts as a renderer; a filter with no pins does not.
bool IsRenderer(IBaseFilter* filter) {
  auto flags = Query<IAMFilterMiscFlags>(filter, IID_IAMFilterMiscFlags);
  if (flags) return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
  bool has_input = false, has_output = false;
  for (auto& p : FilterPins(filter)) (Direction(p.Get()) == PINDIR_INPUT ? has_input : has_output) = true;
  return has_input && !has_output;
}

// Collects major type and subtype pairs for MatchFilters and frees each enumerated type.
std::vector<std::pair<GUID, GUID>> PinTypes(IPin* pin) {
  std::vector<std::pair<GUID, GUID>> types;
  IEnumMediaTypes* e = nullptr;
  if (FAILED(pin->EnumMediaTypes(&e)) || !e) return types;
  AM_MEDIA_TYPE* mt = nullptr;
  while (e->Next(1, &mt, nullptr) == S_OK) {
    types.emplace_back(mt->majortype, mt->subtype);
    DeleteMediaType(mt);
  }
  e->Release();
  return types;
}

class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaSeeking,
                           public IBasicAudio,
                           public IMediaFilter {
 public:
  // outer is handed to CUnknown for aggregation.
  explicit CFilterGraph(IUnknown* outer) : CUnknown("CFilterGraph", outer) {}
  // The graph is stopped first. The list is swapped out under m_lock, so each filter is
  // disconnected, detached and released without the lock held. The clock reference goes last.
  ~CFilterGraph() override {
    StopGraph();
    std::vector<GraphEntry> entries;
    {
      CAutoLock l(m_lock);
      entries.swap(m_filters);
    }
    for (auto& e : entries) {
      DisconnectAll(e.filter);
      e.filter->JoinFilterGraph(nullptr, nullptr);
      e.filter->Release();
    }
    if (m_clock) m_clock->Release();
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    // IGraphBuilder derives from IFilterGraph, and IMediaFilter from IPersist, so one pointer
    // serves both identifiers.
    if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
      return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
      return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (iid == IID_IMediaFilter || iid == IID_IPersist) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }

  // ---- IFilterGraph ----

  HRESULT AddFilter(IBaseFilter* filter, const char* name) override {
    // Adding the same pointer twice gives E_INVALIDARG. Example: if "Src" is taken, the name
    // becomes "Src 0001", then "Src 0002", and the result is VFW_S_DUPLICATE_NAME. A null or empty
    // name starts at "Filter 0001" with S_OK and turns into VFW_S_DUPLICATE_NAME only if that name
    // is taken too.
    if (!filter) return E_POINTER;
    CAutoLock l(m_lock);
    for (auto& e : m_filters)
      if (e.filter == filter) return E_INVALIDARG;
    std::string base = name ? name : "";
    std::string unique = base;
    HRESULT result = S_OK;
    for (int n = 1; unique.empty() || FindByName(unique); ++n) {
      if (!unique.empty()) result = VFW_S_DUPLICATE_NAME;
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, " %04d", n);
      unique = (base.empty() ? std::string("Filter") : base) + suffix;
    }
    // Joining first means a filter that refuses is neither counted nor listed. The current clock
    // is applied so the new filter matches the rest.
    HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
    if (FAILED(hr)) return hr;
    filter->AddRef();
    m_filters.push_back(GraphEntry{filter, unique});
    if (m_clock) filter->SetSyncSource(m_clock);
    return result;
  }

  // A filter is stopped only while the graph is not stopped. It is erased from the list before its
  // reference is dropped, because Release may destroy it.
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (!filter) return E_POINTER;
    CAutoLock l(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const GraphEntry& e) { return e.filter == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    if (m_state != State_Stopped) filter->Stop();
    DisconnectAll(filter);
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    IBaseFilter* f = it->filter;
    m_filters.erase(it);
    f->Release();
    return S_OK;
  }

  // The enumerator AddRefs each filter, so it stays valid after filters are removed from the
  // graph.
  HRESULT EnumFilters(IEnumFilters** e) override {
    if (!e) return E_POINTER;
    CAutoLock l(m_lock);
    std::vector<IBaseFilter*> list;
    for (auto& f : m_filters) list.push_back(f.filter);
    *e = new CEnumFilters(list);
    return S_OK;
  }

  // Returns an added reference. Names match exactly, case included.
  HRESULT FindFilterByName(const char* name, IBaseFilter** filter) override {
    if (!name || !filter) return E_POINTER;
    CAutoLock l(m_lock);
    *filter = FindByName(name);
    if (!*filter) return VFW_E_NOT_FOUND;
    (*filter)->AddRef();
    return S_OK;
  }

  // Works only while stopped, and both pins' filters must be in this graph. mt may be null and is
  // passed to Connect unchanged.
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
    if (!out || !in) return E_POINTER;
    CAutoLock l(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!InGraph(out) || !InGraph(in)) return VFW_E_NOT_IN_GRAPH;
    if (Direction(out) != PINDIR_OUTPUT || Direction(in) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return out->Connect(in, mt);
  }

  // Reads the peer and the current media type, breaks both sides, then reconnects output to input
  // with that type. ConnectDirect takes m_lock again while it is already held here.
  HRESULT Reconnect(IPin* pin) override {
    if (!pin) return E_POINTER;
    CAutoLock l(m_lock);
    IPin* other = nullptr;
    if (FAILED(pin->ConnectedTo(&other)) || !other) return VFW_E_NOT_CONNECTED;
    ComPtr<IPin> peer = ComPtr<IPin>::Attach(other);
    CMediaType mt;
    pin->ConnectionMediaType(&mt);
    IPin* out = Direction(pin) == PINDIR_OUTPUT ? pin : peer.Get();
    IPin* in = out == pin ? peer.Get() : pin;
    out->Disconnect();
    in->Disconnect();
    return ConnectDirect(out, in, &mt);
  }

  // Only the given pin is disconnected; the peer keeps its side.
  HRESULT Disconnect(IPin* pin) override {
    if (!pin) return E_POINTER;
    CAutoLock l(m_lock);
    return pin->Disconnect();
  }

  // Drops a clock chosen through SetSyncSource and picks one now: a renderer's clock or else the
  // system clock.
  HRESULT SetDefaultSyncSource() override {
    CAutoLock l(m_lock);
    m_userClock = false;
    return ChooseClock();
  }

  // ---- IGraphBuilder ----

  HRESULT Connect(IPin* out, IPin* in) override {
    if (!out || !in) return E_POINTER;
    CAutoLock l(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    return ConnectVia(out, in, 0);
  }

  // m_partial is cleared here and set by RenderOutputs when some outputs of an inserted filter
  // stay unrendered. A success with it set becomes VFW_S_PARTIAL_RENDER.
  HRESULT Render(IPin* out) override {
    if (!out) return E_POINTER;
    CAutoLock l(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_partial = false;
    HRESULT hr = RenderVia(out, 0);
    if (SUCCEEDED(hr) && m_partial) return VFW_S_PARTIAL_RENDER;
    return hr;
  }

  // The second argument is ignored. Each output of the new source is rendered from depth 0. If
  // none renders, the source is removed again and both branches give VFW_E_CANNOT_RENDER. Example:
  // 2 outputs, 1 rendered gives VFW_S_PARTIAL_RENDER.
  HRESULT RenderFile(const char* file, const char*) override {
    if (!file) return E_POINTER;
    CAutoLock l(m_lock);
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(file, file, &source);
    if (FAILED(hr)) return hr;
    ComPtr<IBaseFilter> src = ComPtr<IBaseFilter>::Attach(source);
    m_partial = false;
    int rendered = 0, outputs = 0;
    for (auto& p : FilterPins(source)) {
      if (Direction(p.Get()) != PINDIR_OUTPUT) continue;
      ++outputs;
      if (SUCCEEDED(RenderVia(p.Get(), 0))) ++rendered;
    }
    if (rendered == 0) {
      RemoveFilter(source);
      return outputs == 0 ? VFW_E_CANNOT_RENDER : hr_or(VFW_E_CANNOT_RENDER);
    }
    return (m_partial || rendered < outputs) ? VFW_S_PARTIAL_RENDER : S_OK;
  }

  // On any failure the reader's reference is released by the ComPtr and *filter stays null. On
  // success the caller receives the creation reference, and the graph holds its own from
  // AddFilter.
  HRESULT AddSourceFilter(const char* file, const char* name, IBaseFilter** filter) override {
    if (!file || !filter) return E_POINTER;
    *filter = nullptr;
    ComPtr<IBaseFilter> reader;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reader.ReceiveVoid());
    if (FAILED(hr)) return hr;
    auto load = Query<IFileSourceFilter>(reader.Get(), IID_IFileSourceFilter);
    if (!load) return E_NOINTERFACE;
    hr = load->Load(file, nullptr);
    if (FAILED(hr)) return hr;
    hr = AddFilter(reader.Get(), name ? name : file);
    if (FAILED(hr)) return hr;
    *filter = reader.Detach();
    return S_OK;
  }

  // This and the next two calls accept any input and do nothing.
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // ---- IMediaControl / IMediaFilter ----

  HRESULT Run() override {
    // After the change, QuickState turns the result into S_FALSE when some filter is still in
    // transition.
    CAutoLock l(m_lock);
    HRESULT hr = ChangeState(State_Running);
    if (FAILED(hr)) return hr;
    return QuickState();
  }

  HRESULT Pause() override {
    CAutoLock l(m_lock);
    HRESULT hr = ChangeState(State_Paused);
    if (FAILED(hr)) return hr;
    return QuickState();
  }

  HRESULT Stop() override {
    CAutoLock l(m_lock);
    return StopGraph();
  }

  // The state and the filters are copied under m_lock, then the wait runs without it so other
  // graph calls are not blocked. A ms of -1 (0xFFFFFFFF) waits without limit; any other negative
  // value waits zero.
  HRESULT GetState(LONG ms, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
      CAutoLock l(m_lock);
      *state = m_state;
      for (auto& e : m_filters) filters.emplace_back(e.filter);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    bool infinite = static_cast<DWORD>(ms) == 0xFFFFFFFFu;
    // A live source that cannot cue in pause makes waiting for the renderers pointless.
    for (auto& f : filters) {
      FILTER_STATE fs;
      if (f->GetState(0, &fs) == VFW_S_CANT_CUE) return VFW_S_CANT_CUE;
    }
    HRESULT result = S_OK;
    // The filters share one deadline. Example: with ms = 100, if the first filter takes 60 ms, the
    // next gets about 40.
    for (auto& f : filters) {
      DWORD left = 0;
      if (infinite) {
        left = 0xFFFFFFFFu;
      } else {
        auto remain = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        left = remain.count() > 0 ? static_cast<DWORD>(remain.count()) : 0;
      }
      FILTER_STATE fs;
      HRESULT hr = f->GetState(left, &fs);
      // Any failure is reported as E_FAIL, and an intermediate state ends the scan at once.
      if (FAILED(hr)) return E_FAIL;
      if (hr == VFW_S_STATE_INTERMEDIATE) return VFW_S_STATE_INTERMEDIATE;
      if (hr == VFW_S_CANT_CUE) result = VFW_S_CANT_CUE;
    }
    return result;
  }

  HRESULT RenderFile(const char* file) override { return RenderFile(file, nullptr); }

  // Waits up to 5 seconds for the filters to cue, ignores the outcome, then stops. Each step takes
  // m_lock separately.
  HRESULT StopWhenReady() override {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    OAFilterState s;
    GetState(5000, &s);
    return Stop();
  }

  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
  }
  // The requested start time is ignored.
  HRESULT Run(REFERENCE_TIME) override { return Run(); }
  // The cast turns INFINITE into -1, which the LONG overload treats as no limit.
  HRESULT GetState(DWORD ms, FILTER_STATE* state) override {
    OAFilterState s = 0;
    HRESULT hr = GetState(static_cast<LONG>(ms), &s);
    if (state) *state = static_cast<FILTER_STATE>(s);
    return hr;
  }
  // Allowed only while stopped. It marks the choice so ChangeState won't replace it. A null clock
  // is applied as well, and ClockNow then reads 0.
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    CAutoLock l(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_userClock = true;
    SetClock(clock);
    return S_OK;
  }
  // With no clock, *clock is null and the result is S_FALSE.
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (!clock) return E_POINTER;
    CAutoLock l(m_lock);
    *clock = m_clock;
    if (m_clock) m_clock->AddRef();
    return m_clock ? S_OK : S_FALSE;
  }

  // ---- IMediaEventSink ----

  HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
    // EC_COMPLETE from a listed renderer is recorded and held back until every renderer has sent
    // one. Then a single EC_COMPLETE with p1 = S_OK and p2 = 0 is queued. Example: with 2
    // renderers the first notice is swallowed and the second is queued. A repeat from the same
    // renderer counts once, since m_completed is a set. While stopped, EC_COMPLETE is dropped.
    std::unique_lock<std::mutex> g(m_eventLock);
    if (code == EC_COMPLETE) {
      auto* from = reinterpret_cast<IBaseFilter*>(p2);
      if (m_graphStopped) return S_OK;
      if (m_renderers.count(from)) {
        m_completed.insert(from);
        if (m_completed.size() < m_renderers.size() || m_completeSent) return S_OK;
        m_completeSent = true;
        m_completeCv.notify_all();
        p1 = S_OK;
        p2 = 0;
      }
    }
    QueueEvent(g, QueuedEvent{code, p1, p2});
    return S_OK;
  }

  // ---- IMediaEvent(Ex) ----

  HRESULT GetEventHandle(OAEVENT* handle) override {
    // The handle is the address of the manual-reset Event, which is set while events are queued
    // and notify flags are 0.
    if (!handle) return E_POINTER;
    *handle = reinterpret_cast<OAEVENT>(&m_eventsWaiting);
    return S_OK;
  }

  // A negative ms waits without limit. On timeout, all three outputs are zeroed and E_ABORT is
  // returned. The handle is reset once the queue is drained.
  HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG ms) override {
    if (!code || !p1 || !p2) return E_POINTER;
    std::unique_lock<std::mutex> g(m_eventLock);
    auto ready = [&] { return !m_events.empty(); };
    if (ms < 0 || static_cast<DWORD>(ms) == 0xFFFFFFFFu) {
      m_eventCv.wait(g, ready);
    } else if (!m_eventCv.wait_for(g, std::chrono::milliseconds(ms), ready)) {
      *code = 0;
      *p1 = *p2 = 0;
      return E_ABORT;
    }
    QueuedEvent e = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) m_eventsWaiting.ResetEvent();
    *code = e.code;
    *p1 = e.p1;
    *p2 = e.p2;
    return S_OK;
  }

  // Before the first run or after a stop this gives VFW_E_WRONG_STATE at once. Otherwise it waits
  // until Notify sets m_completeSent; a timeout gives E_ABORT with *code 0.
  HRESULT WaitForCompletion(LONG ms, LONG* code) override {
    if (!code) return E_POINTER;
    *code = 0;
    std::unique_lock<std::mutex> g(m_eventLock);
    if (m_graphStopped) return VFW_E_WRONG_STATE;
    auto done = [&] { return m_completeSent; };
    if (ms < 0 || static_cast<DWORD>(ms) == 0xFFFFFFFFu) {
      m_completeCv.wait(g, done);
    } else if (!m_completeCv.wait_for(g, std::chrono::milliseconds(ms), done)) {
      return E_ABORT;
    }
    *code = EC_COMPLETE;
    return S_OK;
  }

  // These three are accepted and ignored.
  HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
  HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // Each queued event posts msg with wParam 0 and lParam instance. A null window posts nothing.
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instance) override {
    std::lock_guard<std::mutex> g(m_eventLock);
    m_notifyWnd = reinterpret_cast<HWND>(hwnd);
    m_notifyMsg = static_cast<UINT>(msg);
    m_notifyInstance = instance;
    return S_OK;
  }
  HRESULT SetNotifyFlags(LONG flags) override {
    // Only 0 or AM_MEDIAEVENT_NONOTIFY is accepted. NONOTIFY clears the handle, and QueueEvent
    // then neither sets it nor posts to the window.
    if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_eventLock);
    m_notifyFlags = flags;
    if (flags) m_eventsWaiting.ResetEvent();
    return S_OK;
  }
  HRESULT GetNotifyFlags(LONG* flags) override {
    if (!flags) return E_POINTER;
    std::lock_guard<std::mutex> g(m_eventLock);
    *flags = m_notifyFlags;
    return S_OK;
  }

  // ---- IMediaSeeking ----

  HRESULT GetCapabilities(DWORD* caps) override {
    // Intersects the renderers' seeking capabilities and adds CanGetCurrentPos, because the graph
    // computes the position itself. Example: 0b111 and 0b101 give 0b101 plus that bit. With no
    // renderer answering, the result is 0 and E_NOTIMPL.
    if (!caps) return E_POINTER;
    DWORD all = 0;
    bool any = false;
    ForEachSeeking([&](IMediaSeeking* s) {
      DWORD c = 0;
      if (SUCCEEDED(s->GetCapabilities(&c))) {
        all = any ? (all & c) : c;
        any = true;
      }
    });
    *caps = any ? (all | AM_SEEKING_CanGetCurrentPos) : 0;
    return any ? S_OK : E_NOTIMPL;
  }
  HRESULT CheckCapabilities(DWORD* caps) override {
    // Keeps only the supported bits. All kept gives S_OK, some gives S_FALSE, none gives E_FAIL.
    // Example: asked 0x3 with 0x1 available leaves 0x1 and S_FALSE.
    if (!caps) return E_POINTER;
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) return hr;
    DWORD asked = *caps;
    *caps &= have;
    if (*caps == asked) return S_OK;
    return *caps ? S_FALSE : E_FAIL;
  }
  // Only media time in 100 ns units is used; positions are never converted.
  HRESULT IsFormatSupported(const GUID* format) override {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* format) override {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* format) override { return QueryPreferredFormat(format); }
  HRESULT IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
  HRESULT SetTimeFormat(const GUID* format) override {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    if (!duration) return E_POINTER;
    CAutoLock l(m_lock);
    // The longest duration among renderers wins; see Longest.
    return Longest([](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); }, duration);
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    if (!stop) return E_POINTER;
    CAutoLock l(m_lock);
    return Longest([](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); }, stop);
  }
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    if (!current) return E_POINTER;
    CAutoLock l(m_lock);
    // The seek origin plus elapsed stream time, capped at the stop position when one above 0 is
    // known, then floored at 0. Example: origin 5 s, 2 s played, stop at 6 s gives 6 s.
    LONGLONG pos = m_seekBase + CurrentStreamTime();
    LONGLONG stop = 0;
    if (SUCCEEDED(Longest([](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); }, &stop)) && stop > 0)
      pos = std::min(pos, stop);
    *current = std::max<LONGLONG>(pos, 0);
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override {
    if (!target) return E_POINTER;
    // A null format means media time, so the value passes through unchanged.
    if ((target_format && *target_format != TIME_FORMAT_MEDIA_TIME) ||
        (source_format && *source_format != TIME_FORMAT_MEDIA_TIME))
      return E_INVALIDARG;
    *target = source;
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override {
    CAutoLock l(m_lock);
    // A relative seek adds to the current position. Example: at 3 s, +2 s targets 5 s; a negative
    // target is clamped to 0. Renderers always receive an absolute position.
    DWORD cur_bits = current_flags & AM_SEEKING_PositioningBitsMask;
    if (cur_bits && !current) return E_POINTER;
    LONGLONG target = 0;
    if (cur_bits) {
      LONGLONG now = m_seekBase + CurrentStreamTime();
      target = cur_bits == AM_SEEKING_AbsolutePositioning ? *current : now + *current;
      if (target < 0) target = 0;
    }
    FILTER_STATE was = m_state;
    // A running graph is paused around the seek. RunFilters then restarts stream time from the
    // zeroed paused time.
    if (was == State_Running) PauseFilters();
    HRESULT result = E_NOTIMPL;
    LONGLONG cur_arg = target;
    ForEachSeeking([&](IMediaSeeking* s) {
      LONGLONG c = cur_arg;
      LONGLONG st = stop ? *stop : 0;
      HRESULT hr = s->SetPositions(cur_bits ? &c : nullptr, cur_bits ? AM_SEEKING_AbsolutePositioning : 0,
                                   stop ? &st : nullptr, stop_flags & ~AM_SEEKING_ReturnTime);
      // The first success replaces any earlier failure; a failure is kept only when nothing came
      // before it. With no renderers the result is E_NOTIMPL.
      if (SUCCEEDED(hr) && FAILED(result)) result = hr;
      else if (FAILED(hr) && result == E_NOTIMPL) result = hr;
    });
    if (cur_bits && SUCCEEDED(result)) {
      // The target becomes the new origin for stream time. Completion is cleared so the renderers
      // can signal EC_COMPLETE again. ReturnTime is answered here, because the flag is stripped
      // before the renderers see it.
      m_seekBase = target;
      m_pausedStreamTime = 0;
      ResetCompletion();
      if ((current_flags & AM_SEEKING_ReturnTime)) *current = target;
    }
    if (was == State_Running) RunFilters();
    return result;
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    // An error from the current position is ignored; only the stop position's result is returned.
    if (current) GetCurrentPosition(current);
    if (stop) return GetStopPosition(stop);
    return S_OK;
  }
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    // The earliest position is always 0, and the latest is the duration.
    if (earliest) *earliest = 0;
    if (latest) return GetDuration(latest);
    return S_OK;
  }
  HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
  HRESULT GetRate(double* rate) override {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* preroll) override {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
  }

  // ---- IBasicAudio ----

  HRESULT put_Volume(LONG volume) override {
    // Volume runs from -10000 to 0, balance from -10000 to 10000, as IBasicAudio defines them.
    // Setters reach every filter that exposes IBasicAudio.
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    return ForEachAudio([&](IBasicAudio* a) { return a->put_Volume(volume); });
  }
  HRESULT get_Volume(LONG* volume) override {
    if (!volume) return E_POINTER;
    // Getters stop at the first filter that answers.
    return ForEachAudio([&](IBasicAudio* a) { return a->get_Volume(volume); }, true);
  }
  HRESULT put_Balance(LONG balance) override {
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    return ForEachAudio([&](IBasicAudio* a) { return a->put_Balance(balance); });
  }
  HRESULT get_Balance(LONG* balance) override {
    if (!balance) return E_POINTER;
    return ForEachAudio([&](IBasicAudio* a) { return a->get_Balance(balance); }, true);
  }

 private:
  static HRESULT hr_or(HRESULT hr) { return hr; }

  // An exact match. The caller holds m_lock, and the pointer is returned uncounted.
  IBaseFilter* FindByName(const std::string& name) {
    for (auto& e : m_filters)
      if (e.name == name) return e.filter;
    return nullptr;
  }

  bool InGraph(IPin* pin) {
    // PinFilter's reference is adopted and released at scope end. A pin whose filter is not listed
    // gives false.
    ComPtr<IBaseFilter> f = ComPtr<IBaseFilter>::Attach(PinFilter(pin));
    for (auto& e : m_filters)
      if (e.filter == f.Get()) return true;
    return false;
  }

  // Loops iterate this copy because ConnectVia and RenderVia add and remove filters while walking
  // it.
  std::vector<ComPtr<IBaseFilter>> Snapshot() {
    std::vector<ComPtr<IBaseFilter>> list;
    for (auto& e : m_filters) list.emplace_back(e.filter);
    return list;
  }

  // Filters ordered so that every filter comes before the filters upstream of it.
  std::vector<ComPtr<IBaseFilter>> DownstreamFirst() {
    // A filter is placed once every listed filter its outputs feed has been placed; links to
    // itself or to unlisted filters are ignored. Example: source to decoder to renderer comes out
    // as renderer, decoder, source.
    std::vector<ComPtr<IBaseFilter>> all = Snapshot(), ordered;
    std::set<IBaseFilter*> placed;
    while (ordered.size() < all.size()) {
      bool progress = false;
      for (auto& f : all) {
        if (placed.count(f.Get())) continue;
        bool ready = true;
        for (auto& p : FilterPins(f.Get())) {
          if (Direction(p.Get()) != PINDIR_OUTPUT) continue;
          IPin* other = nullptr;
          if (FAILED(p->ConnectedTo(&other)) || !other) continue;
          ComPtr<IBaseFilter> down = ComPtr<IBaseFilter>::Attach(PinFilter(other));
          other->Release();
          if (down && down.Get() != f.Get() && !placed.count(down.Get())) {
            bool down_in_graph = std::any_of(all.begin(), all.end(), [&](auto& a) { return a.Get() == down.Get(); });
            if (down_in_graph) ready = false;
          }
        }
        if (ready) {
          placed.insert(f.Get());
          ordered.push_back(f);
          progress = true;
        }
      }
      if (!progress) {  // a cycle cannot happen with well-behaved pins; keep the rest as they are
        for (auto& f : all)
          if (!placed.count(f.Get())) ordered.push_back(f);
        break;
      }
    }
    return ordered;
  }

  // ---- connecting ----

  HRESULT TryThrough(IBaseFilter* mid, IPin* out, IPin* in, int depth) {
    // Connects out to a free input of mid, then tries each free output of mid onward to in, one
    // level deeper. If none succeeds, both sides of the input link are broken and the next input
    // is tried.
    for (auto& p : FilterPins(mid)) {
      if (Direction(p.Get()) != PINDIR_INPUT || Connected(p.Get())) continue;
      if (FAILED(out->Connect(p.Get(), nullptr))) continue;
      for (auto& q : FilterPins(mid)) {
        if (Direction(q.Get()) != PINDIR_OUTPUT || Connected(q.Get())) continue;
        if (SUCCEEDED(ConnectVia(q.Get(), in, depth + 1))) return S_OK;
      }
      out->Disconnect();
      p->Disconnect();
    }
    return VFW_E_CANNOT_CONNECT;
  }

  HRESULT ConnectVia(IPin* out, IPin* in, int depth) {
    if (!InGraph(out) || !InGraph(in)) return VFW_E_NOT_IN_GRAPH;
    // Order of attempts: a direct link, then filters already in the graph other than the two ends,
    // then filters from MatchFilters for out's media types.
    HRESULT hr = out->Connect(in, nullptr);
    if (SUCCEEDED(hr)) return hr;
    if (depth >= kMaxConnectDepth) return VFW_E_CANNOT_CONNECT;
    ComPtr<IBaseFilter> from = ComPtr<IBaseFilter>::Attach(PinFilter(out));
    ComPtr<IBaseFilter> to = ComPtr<IBaseFilter>::Attach(PinFilter(in));
    for (auto& f : Snapshot()) {
      if (f.Get() == from.Get() || f.Get() == to.Get()) continue;
      if (SUCCEEDED(TryThrough(f.Get(), out, in, depth))) return S_OK;
    }
    for (const FilterRegistration& reg : MatchFilters(PinTypes(out), {}, MERIT_DO_NOT_USE + 1, false)) {
      ComPtr<IBaseFilter> f;
      if (FAILED(CoCreateInstance(reg.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.ReceiveVoid())))
        continue;
      // Each registered filter is added only for the attempt and is removed again if it does not
      // lead to in.
      if (FAILED(AddFilter(f.Get(), reg.name.c_str()))) continue;
      if (SUCCEEDED(TryThrough(f.Get(), out, in, depth))) return S_OK;
      RemoveFilter(f.Get());
    }
    return VFW_E_CANNOT_CONNECT;
  }

  // Renders every free output of `f`: success when at least one is rendered (or it has none).
  HRESULT RenderOutputs(IBaseFilter* f, int depth) {
    // Example: 3 free outputs with 2 rendered gives S_OK and sets m_partial.
    int outputs = 0, rendered = 0;
    for (auto& q : FilterPins(f)) {
      if (Direction(q.Get()) != PINDIR_OUTPUT || Connected(q.Get())) continue;
      ++outputs;
      if (SUCCEEDED(RenderVia(q.Get(), depth + 1))) ++rendered;
    }
    if (outputs == 0) return S_OK;
    if (rendered < outputs) m_partial = true;
    return rendered > 0 ? S_OK : VFW_E_CANNOT_RENDER;
  }

  // Connects `out` into `f` and renders f's outputs; undoes its connection on failure.
  HRESULT RenderInto(IBaseFilter* f, IPin* out, int depth) {
    // Only free inputs are tried.
    for (auto& p : FilterPins(f)) {
      if (Direction(p.Get()) != PINDIR_INPUT || Connected(p.Get())) continue;
      if (FAILED(out->Connect(p.Get(), nullptr))) continue;
      if (SUCCEEDED(RenderOutputs(f, depth))) return S_OK;
      out->Disconnect();
      p->Disconnect();
    }
    return VFW_E_CANNOT_RENDER;
  }

  HRESULT RenderVia(IPin* out, int depth) {
    if (depth >= kMaxConnectDepth) return VFW_E_CANNOT_RENDER;
    ComPtr<IBaseFilter> from = ComPtr<IBaseFilter>::Attach(PinFilter(out));
    // Filters already in the graph: renderers first (renderers added before RenderFile).
    for (int pass = 0; pass < 2; ++pass) {
      for (auto& f : Snapshot()) {
        if (f.Get() == from.Get() || IsRenderer(f.Get()) != (pass == 0)) continue;
        if (SUCCEEDED(RenderInto(f.Get(), out, depth))) return S_OK;
      }
    }
    for (const FilterRegistration& reg : MatchFilters(PinTypes(out), {}, MERIT_DO_NOT_USE + 1, false)) {
      ComPtr<IBaseFilter> f;
      if (FAILED(CoCreateInstance(reg.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.ReceiveVoid())))
        continue;
      if (FAILED(AddFilter(f.Get(), reg.name.c_str()))) continue;
      if (SUCCEEDED(RenderInto(f.Get(), out, depth))) return S_OK;
      RemoveFilter(f.Get());
    }
    return VFW_E_CANNOT_RENDER;
  }

  // ---- state ----

  void SetClock(IReferenceClock* clock) {
    // The new clock is AddRef'd before the old one is released, so passing the current clock again
    // keeps it alive. The caller holds m_lock.
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    for (auto& e : m_filters) e.filter->SetSyncSource(clock);
  }

  HRESULT ChooseClock() {
    IReferenceClock* chosen = nullptr;
    // Takes the first renderer in add order that exposes IReferenceClock. Otherwise it creates a
    // system clock. Either reference is dropped after SetClock takes its own.
    for (auto& e : m_filters) {
      if (!IsRenderer(e.filter)) continue;
      if (SUCCEEDED(e.filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&chosen))) && chosen)
        break;
      chosen = nullptr;
    }
    if (!chosen) {
      HRESULT hr = CreateFromTemplate(&CSystemReferenceClock::CreateInstance, nullptr, IID_IReferenceClock,
                                      reinterpret_cast<void**>(&chosen));
      if (FAILED(hr)) return hr;
    }
    SetClock(chosen);
    chosen->Release();
    return S_OK;
  }

  REFERENCE_TIME ClockNow() {
    REFERENCE_TIME now = 0;
    if (m_clock) m_clock->GetTime(&now);
    return now;
  }

  REFERENCE_TIME CurrentStreamTime() {
    // Running: the clock minus the start, floored at 0 during the start delay. Example: start
    // 1,000,000 and clock 1,050,000 give 50,000 (5 ms). Paused: the time frozen at pause. Stopped:
    // 0.
    if (m_state == State_Running) return std::max<REFERENCE_TIME>(0, ClockNow() - m_tStart);
    if (m_state == State_Paused) return m_pausedStreamTime;
    return 0;
  }

  void ResetCompletion() {
    std::lock_guard<std::mutex> g(m_eventLock);
    m_completed.clear();
    m_completeSent = false;
  }

  HRESULT PauseFilters() {
    // Leaving Running freezes the stream time so the next Run resumes from it. Every filter is
    // paused even after a failure; the last failure is returned and the state becomes Paused
    // regardless.
    if (m_state == State_Running) m_pausedStreamTime = std::max<REFERENCE_TIME>(0, ClockNow() - m_tStart);
    HRESULT result = S_OK;
    for (auto& f : DownstreamFirst()) {
      HRESULT hr = f->Pause();
      if (FAILED(hr)) result = hr;
    }
    m_state = State_Paused;
    return result;
  }

  HRESULT RunFilters() {
    // Example: clock 2,000,000 and paused stream time 500,000 give a start of 1,600,000. At clock
    // 2,100,000, 10 ms later, stream time is back at 500,000.
    m_tStart = ClockNow() + kStartDelay - m_pausedStreamTime;
    HRESULT result = S_OK;
    for (auto& f : DownstreamFirst()) {
      HRESULT hr = f->Run(m_tStart);
      if (FAILED(hr)) result = hr;
    }
    m_state = State_Running;
    return result;
  }

  HRESULT ChangeState(FILTER_STATE target) {
    if (target == m_state) return S_OK;
    // From Stopped, a clock is set up and the renderers are recorded for completion counting. The
    // filters always pass through Paused first, and a failure there stops the graph.
    if (m_state == State_Stopped) {
      if (!m_userClock) {
        HRESULT hr = ChooseClock();
        if (FAILED(hr)) return hr;
      } else {
        for (auto& e : m_filters) e.filter->SetSyncSource(m_clock);
      }
      {
        std::lock_guard<std::mutex> g(m_eventLock);
        m_renderers.clear();
        for (auto& e : m_filters)
          if (IsRenderer(e.filter)) m_renderers.insert(e.filter);
        m_completed.clear();
        m_completeSent = false;
        m_graphStopped = false;
      }
      m_pausedStreamTime = 0;
      HRESULT hr = PauseFilters();
      if (FAILED(hr)) {
        StopGraph();
        return hr;
      }
    }
    // Otherwise the target is Running: from Paused, or straight after the cue above. A failure
    // stops the graph.
    if (target == State_Paused) return m_state == State_Paused ? S_OK : PauseFilters();
    HRESULT hr = RunFilters();
    if (FAILED(hr)) StopGraph();
    return hr;
  }

  HRESULT StopGraph() {
    if (m_state == State_Stopped) return S_OK;
    // The position is taken before stopping, because CurrentStreamTime depends on m_state. It is
    // capped at a known stop position.
    LONGLONG position = m_seekBase + CurrentStreamTime();
    LONGLONG stop = 0;
    if (SUCCEEDED(Longest([](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); }, &stop)) && stop > 0)
      position = std::min(position, stop);
    {
      std::lock_guard<std::mutex> g(m_eventLock);
      // From here Notify drops EC_COMPLETE and WaitForCompletion returns VFW_E_WRONG_STATE.
      m_graphStopped = true;
      m_completeCv.notify_all();
    }
    HRESULT result = S_OK;
    for (auto& f : DownstreamFirst()) {
      HRESULT hr = f->Stop();
      if (FAILED(hr)) result = hr;
    }
    m_state = State_Stopped;
    m_pausedStreamTime = 0;
    // The next Run continues from where the graph stopped.
    if (position != m_seekBase) {
      // Example: origin 0, stopped after 4 s of play: the renderers seek to 4 s and the origin
      // becomes 4 s.
      ForEachSeeking([&](IMediaSeeking* s) {
        LONGLONG c = position;
        s->SetPositions(&c, AM_SEEKING_AbsolutePositioning, nullptr, 0);
      });
      m_seekBase = position;
    }
    return result;
  }

  // S_OK when every filter has completed its transition, else S_FALSE.
  HRESULT QuickState() {
    // Each filter is polled with a zero timeout.
    for (auto& e : m_filters) {
      FILTER_STATE fs;
      HRESULT hr = e.filter->GetState(0, &fs);
      if (hr == VFW_S_STATE_INTERMEDIATE) return S_FALSE;
    }
    return S_OK;
  }

  template <class F>
  void ForEachSeeking(F f) {
    for (auto& e : m_filters) {
      if (!IsRenderer(e.filter)) continue;
      auto s = Query<IMediaSeeking>(e.filter, IID_IMediaSeeking);
      if (s) f(s.Get());
    }
  }

  template <class F>
  HRESULT Longest(F get, LONGLONG* out) {
    HRESULT result = E_NOTIMPL;
    LONGLONG best = 0;
    ForEachSeeking([&](IMediaSeeking* s) {
      LONGLONG v = 0;
      if (SUCCEEDED(get(s, &v))) {
        best = SUCCEEDED(result) ? std::max(best, v) : v;
        result = S_OK;
      }
    });
    if (SUCCEEDED(result)) *out = best;
    return result;
  }

  template <class F>
  HRESULT ForEachAudio(F f, bool first_only = false) {
    CAutoLock l(m_lock);
    HRESULT result = E_NOTIMPL;
    for (auto& e : m_filters) {
      auto a = Query<IBasicAudio>(e.filter, IID_IBasicAudio);
      if (!a) continue;
      HRESULT hr = f(a.Get());
      if (SUCCEEDED(hr) || result == E_NOTIMPL) result = hr;
      if (first_only && SUCCEEDED(hr)) break;
    }
    return result;
  }

  // The caller holds m_eventLock. The window fields are copied, then the lock is released around
  // PostMessage and taken back before returning, because the caller's unique_lock expects to own
  // it.
  void QueueEvent(std::unique_lock<std::mutex>& g, const QueuedEvent& e) {
    m_events.push_back(e);
    if (!m_notifyFlags) m_eventsWaiting.Set();
    m_eventCv.notify_all();
    HWND hwnd = m_notifyWnd;
    UINT msg = m_notifyMsg;
    LONG_PTR instance = m_notifyInstance;
    bool post = hwnd && !m_notifyFlags;
    g.unlock();
    if (post) PostMessage(hwnd, msg, 0, instance);
    g.lock();
  }

  CCritSec m_lock;
  std::vector<GraphEntry> m_filters;  // guarded by m_lock
  // Counted; applied to every filter by SetClock.
  IReferenceClock* m_clock = nullptr;
  // True after SetSyncSource, so starting from Stopped reapplies that clock instead of choosing
  // one.
  bool m_userClock = false;
  FILTER_STATE m_state = State_Stopped;
  // Clock time at which stream time is 0; set by RunFilters.
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_pausedStreamTime = 0;
  // Media position that corresponds to stream time 0; moved by SetPositions and StopGraph.
  LONGLONG m_seekBase = 0;
  bool m_partial = false;

  std::mutex m_eventLock;  // the event state below
  std::condition_variable m_eventCv;
  std::condition_variable m_completeCv;
  std::deque<QueuedEvent> m_events;
  // Manual reset, so it stays set until GetEvent drains the queue or SetNotifyFlags clears it.
  Event m_eventsWaiting{Event::Reset::Manual};
  HWND m_notifyWnd = nullptr;
  UINT m_notifyMsg = 0;
  LONG_PTR m_notifyInstance = 0;
  LONG m_notifyFlags = 0;
  // The renderers recorded when leaving Stopped; these pointers are not counted.
  std::set<IBaseFilter*> m_renderers;
  std::set<IBaseFilter*> m_completed;
  bool m_completeSent = false;
  // Starts true, so before the first run EC_COMPLETE is dropped and WaitForCompletion returns
  // VFW_E_WRONG_STATE.
  bool m_graphStopped = true;
};

}  // namespace

HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** ppv) {
  // Factory entry point. The lambda ignores its HRESULT argument and builds the graph around
  // outer.
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CFilterGraph(o); }, outer, iid, ppv);
}

}  // namespace platform
