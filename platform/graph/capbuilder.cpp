// The capture graph builder (CLSID_CaptureGraphBuilder2): FindInterface, FindPin and
// RenderStream over a filter graph it is given (or makes on first need).
//
// Pin categories come from the pins' IKsPropertySet (AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY);
// a pin without it has no category. A media type filter matches a pin that offers (or is
// connected with) that major type.
#include <vector>

#include "platform/graph/basefilter.h"
#include "platform/graph/filters/filters.h"

namespace platform {
namespace {

// Returns an empty pointer when unk is null or the query fails, so callers test the result instead
// of an HRESULT.
template <class I>
ComPtr<I> Query(IUnknown* unk, REFIID iid) {
  ComPtr<I> p;
  if (unk) unk->QueryInterface(iid, p.ReceiveVoid());
  return p;
}

// Collects the filter's pins in enumeration order, each adopted into a ComPtr. A null filter or a
// failed EnumPins gives an empty list.
std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  IEnumPins* e = nullptr;
  if (!filter || FAILED(filter->EnumPins(&e)) || !e) return pins;
  IPin* p = nullptr;
  while (e->Next(1, &p, nullptr) == S_OK) pins.push_back(ComPtr<IPin>::Attach(p));
  e->Release();
  return pins;
}

// A null category matches any pin. Otherwise the pin must expose IKsPropertySet and report exactly
// a GUID-sized category equal to the one asked for; a failed Get or a short answer counts as no
// match.
bool PinHasCategory(IPin* pin, const GUID* category) {
  if (!category) return true;
  auto ks = Query<IKsPropertySet>(pin, IID_IKsPropertySet);
  if (!ks) return false;
  GUID got = GUID_NULL;
  DWORD returned = 0;
  if (FAILED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &got, sizeof got, &returned))) return false;
  return returned == sizeof got && got == *category;
}

// A null or GUID_NULL type matches any pin. A connected pin is judged only by its connection's
// major type. An unconnected pin matches if any offered type has that major type; enumeration
// stops at the first hit and frees each type it fetches.
bool PinHasType(IPin* pin, const GUID* type) {
  if (!type || *type == GUID_NULL) return true;
  CMediaType connected;
  if (SUCCEEDED(pin->ConnectionMediaType(&connected))) return connected.majortype == *type;
  IEnumMediaTypes* e = nullptr;
  if (FAILED(pin->EnumMediaTypes(&e)) || !e) return false;
  bool found = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!found && e->Next(1, &mt, nullptr) == S_OK) {
    found = mt->majortype == *type;
    DeleteMediaType(mt);
  }
  e->Release();
  return found;
}

// The HRESULT is not consulted: a non-null peer means connected, and the reference ConnectedTo
// added is dropped at once.
bool IsConnected(IPin* pin) {
  IPin* other = nullptr;
  pin->ConnectedTo(&other);
  if (!other) return false;
  other->Release();
  return true;
}

// Starts at PINDIR_INPUT, so a pin whose QueryDirection fails is treated as an input.
PIN_DIRECTION Dir(IPin* pin) {
  PIN_DIRECTION d = PINDIR_INPUT;
  pin->QueryDirection(&d);
  return d;
}

// Holds at most one graph in m_graph. RenderStream needs it set beforehand, while GetFiltergraph
// creates one on demand.
class CCaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  explicit CCaptureGraphBuilder(IUnknown* outer) : CUnknown("CCaptureGraphBuilder", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }

  // Accepts a graph only once. After a first SetFiltergraph, or after GetFiltergraph has created
  // its own graph, further calls return E_UNEXPECTED.
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (!graph) return E_POINTER;
    if (m_graph) return E_UNEXPECTED;
    m_graph = ComPtr<IGraphBuilder>(graph);
    return S_OK;
  }
  // When no graph has been set, creates an in-process filter graph and keeps it. The caller gets
  // its own reference (AddRef) to the stored graph.
  HRESULT GetFiltergraph(IGraphBuilder** graph) override {
    if (!graph) return E_POINTER;
    if (!m_graph) {
      HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    m_graph.ReceiveVoid());
      if (FAILED(hr)) return hr;
    }
    *graph = m_graph.Get();
    (*graph)->AddRef();
    return S_OK;
  }
  HRESULT SetOutputFileName(const GUID*, const char*, IBaseFilter**, void**) override { return E_NOTIMPL; }

  // Searches in this order: the filter itself, then its pins that pass the category and type
  // filters, then filters and pins upstream through input pins, then downstream through output
  // pins. LOOK_UPSTREAM_ONLY or LOOK_DOWNSTREAM_ONLY skips the filter and its own pins and
  // searches one direction only. The upstream and downstream searches ignore category and type.
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // ppv is cleared before this check, so the E_POINTER exit for a null filter still leaves null
    // in it.
    if (!filter) return E_POINTER;
    bool up_only = category && *category == LOOK_UPSTREAM_ONLY;
    bool down_only = category && *category == LOOK_DOWNSTREAM_ONLY;
    if (!up_only && !down_only) {
      if (SUCCEEDED(filter->QueryInterface(iid, ppv))) return S_OK;
      for (auto& pin : Pins(filter)) {
        if (!PinHasCategory(pin.Get(), category) || !PinHasType(pin.Get(), type)) continue;
        if (SUCCEEDED(pin->QueryInterface(iid, ppv))) return S_OK;
      }
    }
    if (!down_only && SUCCEEDED(Search(filter, PINDIR_INPUT, iid, ppv, 0))) return S_OK;
    if (!up_only && SUCCEEDED(Search(filter, PINDIR_OUTPUT, iid, ppv, 0))) return S_OK;
    return E_NOINTERFACE;
  }

  // Connects the first unconnected output pin of source that matches category and type. With an
  // intermediate, it connects to the intermediate's first free input, then continues from its
  // first free output. With a sink, the last output goes to the sink's first free input; without
  // one, the graph's Render completes the chain from that output.
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override {
    if (!source) return E_POINTER;
    // Unlike GetFiltergraph, no graph is created here.
    if (!m_graph) return E_UNEXPECTED;
    ComPtr<IPin> out;
    HRESULT hr = FindPin(source, PINDIR_OUTPUT, category, type, TRUE, 0, out.Receive());
    if (FAILED(hr)) return hr;
    if (intermediate) {
      ComPtr<IPin> in;
      hr = FindPin(intermediate, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, in.Receive());
      if (FAILED(hr)) return hr;
      hr = m_graph->Connect(out.Get(), in.Get());
      if (FAILED(hr)) return hr;
      hr = FindPin(intermediate, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, out.Receive());
      // An intermediate without a free output ends the chain successfully when no sink was given;
      // with a sink it is a failure.
      if (FAILED(hr)) return sink ? hr : S_OK;
    }
    if (!sink) return m_graph->Render(out.Get());
    ComPtr<IPin> in;
    hr = FindPin(sink, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, in.Receive());
    if (FAILED(hr)) return hr;
    return m_graph->Connect(out.Get(), in.Get());
  }

  HRESULT ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                        WORD) override {
    return E_NOTIMPL;
  }
  HRESULT AllocCapFile(const char*, uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyCaptureFile(const char*, const char*, int, void*) override { return E_NOTIMPL; }

  // source may be a pin or a filter. For a filter, num selects among the matching pins in
  // enumeration order: with matching pins A, B and C, num 1 returns B. A pin source can match only
  // itself, so any num other than 0 fails.
  HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type, BOOL unconnected,
                  int num, IPin** pin) override {
    if (!source || !pin) return E_POINTER;
    *pin = nullptr;
    // The source may be a pin itself.
    if (auto p = Query<IPin>(source, IID_IPin)) {
      if (Dir(p.Get()) != dir || (unconnected && IsConnected(p.Get())) || !PinHasCategory(p.Get(), category) ||
          !PinHasType(p.Get(), type) || num != 0)
        return E_FAIL;
      *pin = p.Detach();
      return S_OK;
    }
    auto filter = Query<IBaseFilter>(source, IID_IBaseFilter);
    if (!filter) return E_NOINTERFACE;
    int n = 0;
    for (auto& p : Pins(filter.Get())) {
      if (Dir(p.Get()) != dir || (unconnected && IsConnected(p.Get()))) continue;
      if (!PinHasCategory(p.Get(), category) || !PinHasType(p.Get(), type)) continue;
      if (n++ == num) {
        *pin = p.Detach();
        return S_OK;
      }
    }
    return E_FAIL;
  }

 private:
  // Looks for `iid` on the filters (and their pins) connected to `filter` in direction `dir`
  // (input: upstream, output: downstream).
  HRESULT Search(IBaseFilter* filter, PIN_DIRECTION dir, REFIID iid, void** ppv, int depth) {
    // Recursion stops past depth 16 (17 levels), so a cycle in the connections or a very long
    // chain ends with E_NOINTERFACE rather than unbounded recursion.
    if (depth > 16) return E_NOINTERFACE;
    for (auto& pin : Pins(filter)) {
      if (Dir(pin.Get()) != dir) continue;
      IPin* other = nullptr;
      // Unconnected pins and failed ConnectedTo calls are skipped.
      if (FAILED(pin->ConnectedTo(&other)) || !other) continue;
      ComPtr<IPin> peer = ComPtr<IPin>::Attach(other);
      // The peer pin is tried before its owning filter, and each filter before anything further
      // along. The walk is depth-first, so a match deep on the first branch wins over one on a
      // later pin.
      if (SUCCEEDED(peer->QueryInterface(iid, ppv))) return S_OK;
      // PinFilter's result is adopted; a pin with no owning filter ends that branch.
      ComPtr<IBaseFilter> next = ComPtr<IBaseFilter>::Attach(PinFilter(peer.Get()));
      if (!next) continue;
      if (SUCCEEDED(next->QueryInterface(iid, ppv))) return S_OK;
      if (SUCCEEDED(Search(next.Get(), dir, iid, ppv, depth + 1))) return S_OK;
    }
    return E_NOINTERFACE;
  }

  // Graph used by RenderStream; empty until SetFiltergraph or GetFiltergraph fills it.
  ComPtr<IGraphBuilder> m_graph;
};

}  // namespace

// The lambda builds the object with the outer unknown passed through and leaves its HRESULT
// argument untouched; CreateFromTemplate is given iid and ppv.
HRESULT CreateCaptureGraphBuilder(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CCaptureGraphBuilder(o); }, outer,
                            iid, ppv);
}

}  // namespace platform
