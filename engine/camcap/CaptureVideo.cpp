/*
 * Implements the camera source. Init makes the image core, the capture graph builder, the filter
 * graph with its media control, and the sink filter. SelectDevice binds the capture filter of the
 * device with a given display name, and GetFormats and SetFormat read and apply that filter's
 * capture capabilities, recording the format name in m_strSubtype. Start then connects capture
 * filter to sink, adding a decompressor when the format needs one, and runs the graph, while
 * GetImageData asks the sink for its newest frame. Stop removes every filter so the next Start
 * rebuilds the graph; Pause only stops the media control and keeps the graph and m_bRunning. Most
 * methods hold m_cs throughout, ShowPropertyPage holds it only to take the filter, and the plug
 * calls go to the observer, which has its own lock.
 */
#include "engine/camcap/CaptureVideo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "Common/LogWriter.h"
#include "Common/MyBmpData.h"
#include "engine/interfaces/IImageCore.h"
#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/graph/devenum.h"
#include "platform/graph/mediatype.h"
#include "platform/ui/propframe.h"

using namespace platform;

namespace {

// Library from which Init takes the image core through its exported CreateInstance.
constexpr char kImageCoreLibrary[] = "Pictoria.dll";
// GetStreamCaps fills a VIDEO_STREAM_CONFIG_CAPS here, so GetFormats and SetFormat refuse a device
// whose GetNumberOfCapabilities reports any other caps size.
constexpr int kCapsSize = 128;

// The capture format names, tested in this order; anything else is "UNKNOWN".
struct SubtypeName {
  const GUID* subtype;
  const char* name;
};
const SubtypeName kSubtypeNames[] = {
    {&MEDIASUBTYPE_YUY2, "YUY2"},     {&MEDIASUBTYPE_YUYV, "YUYV"},     {&MEDIASUBTYPE_RGB24, "RGB24"},
    {&MEDIASUBTYPE_I420, "I420"},     {&MEDIASUBTYPE_IYUV, "IYUV"},     {&MEDIASUBTYPE_MJPG, "MJPG"},
    {&MEDIASUBTYPE_UYVY, "UYVY"},     {&MEDIASUBTYPE_YV12, "YV12"},     {&MEDIASUBTYPE_RGB32, "RGB32"},
    {&MEDIASUBTYPE_RGB555, "RGB555"}, {&MEDIASUBTYPE_RGB565, "RGB565"}, {&MEDIASUBTYPE_HDYC, "HDYC"},
};

// Linear search where the first match wins; a subtype not in the table, such as NV12 in the tests,
// gives "UNKNOWN".
const char* NameOfSubtype(const GUID& subtype) {
  for (const SubtypeName& s : kSubtypeNames)
    if (*s.subtype == subtype) return s.name;
  return "UNKNOWN";
}

// Formats the sink converts itself; anything else goes through the AVI decompressor.
bool SinkTakesDirectly(const std::string& name) {
  // MJPG is left out because BuildGraph gives it its own decompressor; RGB32, RGB555, RGB565, HDYC
  // and "UNKNOWN" fall through to the AVI decompressor.
  for (const char* n : {"RGB24", "YUY2", "YUYV", "UYVY", "I420", "IYUV", "YV12"})
    if (name == n) return true;
  return false;
}

// ASCII lower case: the keywords and names compared are ASCII words ("virtual", "screen"); other
// characters are left as they are.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Lower-cases the whole text, then splits on separator and drops empty pieces: "virtual;;SCREEN"
// with ';' gives {"virtual", "screen"}. The loop runs while start <= size so the last piece is
// taken; after a trailing separator start reaches size, nothing is pushed and start moves past the
// end. Null gives an empty list.
std::vector<std::string> SplitKeywords(const char* keywords, char separator) {
  std::vector<std::string> out;
  if (!keywords) return out;
  const std::string all = Lower(keywords);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(separator, start);
    if (end == std::string::npos) end = all.size();
    if (end > start) out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Frees out first, so an empty text returns true with out as FreeCountedString left it. length
// excludes the terminator that memcpy also copies. Out of memory returns false with out already
// freed.
bool CopyText(const std::string& text, CountedString& out) {
  FreeCountedString(out);
  if (text.empty()) return true;
  out.text = new (std::nothrow) char[text.size() + 1];
  if (!out.text) return false;
  std::memcpy(out.text, text.c_str(), text.size() + 1);
  out.length = static_cast<int>(text.size());
  return true;
}

// A device's friendly name and moniker display name; CopyDevices puts them in an entry's name and
// path.
struct Device {
  std::string name, display;
};

// Fills `list` with the pairs, reusing its array when the count is the same. False when out of
// memory (the list is then empty).
bool CopyDevices(const std::vector<Device>& devices, DeviceList* list) {
  const int count = static_cast<int>(devices.size());
  // The old strings are freed whether or not the array is then kept; the entries test covers a
  // count without an array.
  for (int i = 0; i < list->count && list->entries; ++i) {
    FreeCountedString(list->entries[i].name);
    FreeCountedString(list->entries[i].path);
  }
  // The array is replaced when the count differs or is missing; value-initialised entries give
  // CopyText zeroed strings to free.
  if (list->count != count || (!list->entries && count > 0)) {
    delete[] list->entries;
    list->entries = nullptr;
    list->count = 0;
    if (count > 0) {
      list->entries = new (std::nothrow) DeviceEntry[count]();
      if (!list->entries) return false;
    }
    // count is set only after the allocation succeeds, so a failed allocation leaves count 0 and
    // entries null.
    list->count = count;
  }
  for (int i = 0; i < count; ++i)
    if (!CopyText(devices[i].name, list->entries[i].name) || !CopyText(devices[i].display, list->entries[i].path)) {
      // A failed string copy frees the whole list, not only the entry being filled.
      FreeDeviceList(*list);
      return false;
    }
  return true;
}

// Same reuse rule as CopyDevices, but entries are overwritten by plain copy with nothing freed
// first.
bool CopyFormats(const std::vector<FormatEntry>& formats, FormatList* list) {
  const int count = static_cast<int>(formats.size());
  if (list->count != count || (!list->entries && count > 0)) {
    delete[] list->entries;
    list->entries = nullptr;
    list->count = 0;
    if (count > 0) {
      list->entries = new (std::nothrow) FormatEntry[count]();
      if (!list->entries) return false;
    }
    list->count = count;
  }
  std::copy(formats.begin(), formats.end(), list->entries);
  return true;
}

// Calls `each` with every video input device's moniker, friendly name and display name, in
// enumeration order. False when the category has no device (or cannot be enumerated).
template <class Each>
bool ForEachDevice(Each each) {
  ComPtr<ICreateDevEnum> devenum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devenum.ReceiveVoid())))
    return false;
  ComPtr<IEnumMoniker> monikers;
  // CreateClassEnumerator gives S_FALSE and no enumerator for an empty category, hence the test
  // for S_OK rather than FAILED.
  if (devenum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0) != S_OK || !monikers)
    return false;
  IMoniker* m = nullptr;
  bool go_on = true;
  // each returns false to stop early. A device whose property bag, friendly name or display name
  // cannot be read is skipped, and each is not called for it.
  while (go_on && monikers->Next(1, &m, nullptr) == S_OK) {
    // Attach takes the reference Next returned, so the moniker is released at the end of every
    // pass, including passes ended by continue.
    ComPtr<IMoniker> moniker = ComPtr<IMoniker>::Attach(m);
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid())) || !bag) continue;
    VARIANT v;
    VariantInit(&v);
    if (bag->Read("FriendlyName", &v, nullptr) != S_OK) continue;
    // A null bstrVal gives an empty friendly name instead of a crash.
    const std::string friendly = v.bstrVal ? v.bstrVal : "";
    VariantClear(&v);
    char* display = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &display)) || !display) continue;
    const std::string display_name = display;
    // The display name comes from the COM task allocator and is freed once copied.
    CoTaskMemFree(display);
    go_on = each(moniker.Get(), friendly, display_name);
  }
  // True once enumeration has started, even if every device was skipped.
  return true;
}

// Releases and nulls the pointer, so a second call does nothing and later null checks see the
// object gone.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Private: an instance ends only through Release, which deletes it after dropping its COM objects.
CCaptureVideo::~CCaptureVideo() = default;

std::string CCaptureVideo::CurrentSubtype() {
  LockGuard g(m_cs);
  return m_strSubtype;
}

int CCaptureVideo::GetImageData(CMyBmpData* dst, int mode) {
  LockGuard g(m_cs);
  // m_bRunning survives Pause, so a paused camera still hands out the last frame the sink kept.
  if (!m_bRunning || !m_pISinkwell || !m_pIImageCore || !dst) return -1;
  // Until the sink has converted a frame of this run there is nothing to show: the core then
  // falls back to its default picture instead of composing an empty or stale buffer.
  return m_pISinkwell->GetFrame(m_pIImageCore, dst, mode) == S_OK ? 0 : -1;
}

// Returns 1 at once if already initialised. On any failure the graph objects and the image core
// are released and m_bInit stays false, so Init can be called again.
int CCaptureVideo::Init() {
  LockGuard g(m_cs);
  if (m_bInit) return 1;
  // The observer's window is made first, on the calling thread; after a failed Init a retry finds
  // it already made.
  if (!m_CDeviceObserver.Create()) return 0;
  m_pIImageCore = static_cast<IImageCore*>(m_CDyncDllManager.CallDllFunction(kImageCoreLibrary, "CreateInstance"));
  if (!m_pIImageCore) return 0;
  // The chain stops at the first failure; SetFiltergraph makes the capture builder work on this
  // graph, which BuildGraph and StopLocked then fill and empty.
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&m_pICaptureGraphBuilder2))) &&
            SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&m_pIGraphBuilder))) &&
            SUCCEEDED(m_pICaptureGraphBuilder2->SetFiltergraph(m_pIGraphBuilder)) &&
            SUCCEEDED(m_pIGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pIMediaControl)));
  // The sink filter must exist before its ISinkwell interface can be asked for; both are needed
  // later by BuildGraph and GetImageData.
  ok = ok && LoadFilter() &&
       SUCCEEDED(m_pISinkFilter->QueryInterface(sinkwell::IID_ISinkwell, reinterpret_cast<void**>(&m_pISinkwell)));
  if (!ok) {
    ReleaseGraphObjects();
    m_pIImageCore->Release();
    m_pIImageCore = nullptr;
    return 0;
  }
  m_pISinkwell->SetAcceptedFormats(sinkwell::kAcceptAll);
  m_bInit = true;
  return 1;
}

// Tries the sink module's own DllGetClassObject first; if the module, export, factory or instance
// fails, it falls back to CoCreateInstance with the same class id. The result is whether
// m_pISinkFilter was set.
bool CCaptureVideo::LoadFilter() {
  const char* module_name = sinkwell::kSinkwellModuleName;
  ModuleHandle module = m_CDyncDllManager.LoadDll(module_name);
  auto get = module ? reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
  if (!get) {
    LOG_WRITE(LOG_LEVEL_SAY,
              "CCaptureVideo::LoadFilter m_CDyncDllManager.CallDllGetClassObject(%s) Error, Try CoCreateInstance\n",
              module_name);
  } else {
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(get(sinkwell::CLSID_Sinkwell, IID_IClassFactory, factory.ReceiveVoid())) && factory &&
        SUCCEEDED(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_pISinkFilter))))
      return m_pISinkFilter != nullptr;
    LOG_WRITE(LOG_LEVEL_SAY,
              "CManualGraphBuilder::LoadFilter lpClassfactory->CreateInstance() Error, Try CoCreateInstance(%s)\n",
              module_name);
  }
  CoCreateInstance(sinkwell::CLSID_Sinkwell, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&m_pISinkFilter));
  return m_pISinkFilter != nullptr;
}

// Also drops the decompressors that BuildGraph keeps across rebuilds; each pointer is left null.
void CCaptureVideo::ReleaseGraphObjects() {
  SafeRelease(m_pICapFilter);
  SafeRelease(m_pISinkFilter);
  SafeRelease(m_pISinkwell);
  SafeRelease(m_pAviDecompressor);
  SafeRelease(m_pMjpegDecompressor);
  SafeRelease(m_pIMediaControl);
  SafeRelease(m_pIGraphBuilder);
  SafeRelease(m_pICaptureGraphBuilder2);
}

void CCaptureVideo::Release() {
  {
    LockGuard g(m_cs);
    StopLocked();
    // The sink interface is released after the sink filter, as the graph objects were made.
    ReleaseGraphObjects();
    if (m_pIImageCore) m_pIImageCore->Release();
    m_pIImageCore = nullptr;
  }
  // The observer and loaded libraries go after every interface from them has been released, and
  // delete this comes last, so no member is touched afterwards.
  m_CDeviceObserver.Destroy();
  m_CDyncDllManager.FreeAll();
  delete this;
}

bool CCaptureVideo::GraphIsBuilt() {
  // Pause keeps the graph: the capture filter is then still connected to the sink.
  if (!m_pICapFilter || !m_pICaptureGraphBuilder2) return false;
  ComPtr<IPin> out;
  // Looks for the capture filter's video capture output pin; after Stop the filters are out of the
  // graph, so this finds no connection and the graph is rebuilt.
  if (FAILED(m_pICaptureGraphBuilder2->FindPin(m_pICapFilter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                               FALSE, 0, out.Receive())) ||
      !out)
    return false;
  ComPtr<IPin> to;
  // ConnectedTo gives S_OK only when the pin is connected; the peer reference it returns is
  // released by the ComPtr.
  return out->ConnectedTo(to.Receive()) == S_OK;
}

// Called from Start with m_cs held. Returns at once when the capture pin is still connected, as
// after Pause. An unknown subtype is not in SinkTakesDirectly, so it gets the AVI decompressor. A
// decompressor that cannot be made is simply left out.
bool CCaptureVideo::BuildGraph() {
  if (!m_pICaptureGraphBuilder2 || !m_pIGraphBuilder || !m_pICapFilter || !m_pISinkFilter) return false;
  if (GraphIsBuilt()) return true;
  m_pIGraphBuilder->AddFilter(m_pICapFilter, "Capture");
  m_pIGraphBuilder->AddFilter(m_pISinkFilter, "Sinkwell");
  if (m_strSubtype == "MJPG") {
    if (!m_pMjpegDecompressor)
      CoCreateInstance(CLSID_MjpegDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       reinterpret_cast<void**>(&m_pMjpegDecompressor));
    if (m_pMjpegDecompressor) m_pIGraphBuilder->AddFilter(m_pMjpegDecompressor, "Mjpeg Decompresser");
  } else if (!SinkTakesDirectly(m_strSubtype)) {
    if (!m_pAviDecompressor)
      CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       reinterpret_cast<void**>(&m_pAviDecompressor));
    if (m_pAviDecompressor) m_pIGraphBuilder->AddFilter(m_pAviDecompressor, "AVIDecompresser");
  }
  // RenderStream may route through filters already in the graph, which is how the added
  // decompressor gets used; only S_OK counts as built.
  return m_pICaptureGraphBuilder2->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pICapFilter, nullptr,
                                                m_pISinkFilter) == S_OK;
}

// A graph already running returns 1 without rebuilding; a paused one is not running here, so it
// reaches BuildGraph, which keeps its connections.
int CCaptureVideo::Start() {
  LockGuard g(m_cs);
  if (!m_pIMediaControl) return 0;
  OAFilterState state = State_Stopped;
  if (m_pIMediaControl->GetState(0, &state) == S_OK && state == State_Running) return 1;
  if (!BuildGraph()) return 0;
  // A Run that does not return S_OK still succeeds when GetState then reports S_OK or
  // VFW_S_CANT_CUE, the value live sources give.
  if (m_pIMediaControl->Run() != S_OK) {
    const HRESULT hr = m_pIMediaControl->GetState(0, &state);
    if (hr != S_OK && hr != VFW_S_CANT_CUE) return 0;
  }
  m_bRunning = true;
  return 1;
}

// Caller holds m_cs. Filters are gathered first and removed afterwards, because removing filters
// invalidates the enumerator. Each filter Next returned is released after removal, while the
// members' own references keep the capture filter, sink and decompressors for the next build.
// m_bRunning is cleared and the graph emptied even when Stop fails; only the result reports the
// failure.
int CCaptureVideo::StopLocked() {
  if (!m_pIMediaControl) return 0;
  const HRESULT hr = m_pIMediaControl->Stop();
  // Stop empties the graph, so the next Start builds it again for the device and format then
  // chosen.
  std::vector<IBaseFilter*> filters;
  ComPtr<IEnumFilters> e;
  if (m_pIGraphBuilder && SUCCEEDED(m_pIGraphBuilder->EnumFilters(e.Receive())) && e) {
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) filters.push_back(f);
  }
  for (IBaseFilter* f : filters) {
    m_pIGraphBuilder->RemoveFilter(f);
    f->Release();
  }
  m_bRunning = false;
  return hr == S_OK ? 1 : 0;
}

int CCaptureVideo::Stop() {
  LockGuard g(m_cs);
  return StopLocked();
}

// Only the media control stops: the filters stay connected and m_bRunning stays true, so
// GetImageData keeps handing out the last frame and Start resumes the same graph.
int CCaptureVideo::Pause() {
  LockGuard g(m_cs);
  if (!m_pIMediaControl) return 0;
  return m_pIMediaControl->Stop() == S_OK ? 1 : 0;
}

void CCaptureVideo::SetFramePeriod(int64_t period) {
  LockGuard g(m_cs);
  m_llFramePeriod = period;
}

int CCaptureVideo::EnumDevices(DeviceList* list, const char* excludeName, const char* keywords, char separator) {
  if (!list) return 0;
  LockGuard g(m_cs);
  const std::vector<std::string> words = SplitKeywords(keywords, separator);
  std::vector<Device> devices;
  // The callback always returns true, so every device is visited. The name exclusion is exact,
  // while keywords match case-insensitively anywhere in the name. For example, "cam" drops "USB
  // Camera" and "Studio Cam".
  const bool any = ForEachDevice([&](IMoniker*, const std::string& friendly, const std::string& display) {
    if (excludeName && friendly == excludeName) return true;
    const std::string lower = Lower(friendly);
    for (const std::string& w : words)
      if (lower.find(w) != std::string::npos) return true;
    devices.push_back({friendly, display});
    return true;
  });
  // With no device the list is left exactly as the caller gave it.
  if (!any) return 0;
  return CopyDevices(devices, list) ? 1 : 0;
}

int CCaptureVideo::SelectDevice(const char* path) {
  if (!path) return 0;
  LockGuard g(m_cs);
  // The running graph is emptied and the old filter dropped before searching, so a failed search
  // leaves no device selected.
  StopLocked();
  if (m_pICapFilter) {
    // The AddRef and Release pair logs the count the filter holds, since Release returns the count
    // after its decrement.
    m_pICapFilter->AddRef();
    LOG_WRITE(LOG_LEVEL_TRACE, "m_pICapFilter ref=%d\n", static_cast<int>(m_pICapFilter->Release()));
    SafeRelease(m_pICapFilter);
  }
  ForEachDevice([&](IMoniker* moniker, const std::string&, const std::string& display) {
    if (display != path) return true;
    // Only an exact display-name match binds, and the search then stops; a failed BindToObject
    // leaves the filter null and the call returns 0.
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_pICapFilter));
    return false;
  });
  if (!m_pICapFilter) return 0;
  // Until GetFormats or SetFormat runs, BuildGraph treats the format as unknown and puts in the
  // AVI decompressor.
  m_strSubtype = "UNKNOWN";
  LOG_WRITE(LOG_LEVEL_TRACE, "当前设备：%s\n", path);
  return 1;
}

// Returns a referenced interface, or null without a device; callers Attach it so it is released.
IAMStreamConfig* CCaptureVideo::StreamConfig() {
  if (!m_pICaptureGraphBuilder2 || !m_pICapFilter) return nullptr;
  IAMStreamConfig* config = nullptr;
  if (FAILED(m_pICaptureGraphBuilder2->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pICapFilter,
                                                     IID_IAMStreamConfig, reinterpret_cast<void**>(&config))))
    return nullptr;
  return config;
}

int CCaptureVideo::GetFormats(FormatList* list) {
  if (!list) return 0;
  LockGuard g(m_cs);
  ComPtr<IAMStreamConfig> config = ComPtr<IAMStreamConfig>::Attach(StreamConfig());
  if (!config) return 0;
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != kCapsSize) return 0;
  LOG_WRITE(LOG_LEVEL_TRACE, "**********************nCount=%d**********************\n", count);
  std::vector<FormatEntry> formats;
  for (int i = 0; i < count; ++i) {
    LOG_WRITE(LOG_LEVEL_TRACE, "GetStreamCaps(%d)\n", i);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // A failing capability ends the loop, and the formats read so far are kept.
    if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) || !mt) break;
    // Only VideoInfo formats are listed, yet index keeps the capability number, so SetFormat still
    // gets the right one when some are skipped.
    const BITMAPINFOHEADER* bih = mt->formattype == FORMAT_VideoInfo ? VideoBitmapHeader(*mt) : nullptr;
    if (bih) {
      FormatEntry entry{};
      std::strncpy(entry.subtype, NameOfSubtype(mt->subtype), sizeof(entry.subtype) - 1);
      entry.width = bih->biWidth;
      // A negative height marks a top-down image: -120 is listed as 120.
      entry.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
      entry.index = i;
      formats.push_back(entry);
    }
    LOG_WRITE(LOG_LEVEL_TRACE, "=============================\n");
    DeleteMediaType(mt);
  }
  LOG_WRITE(LOG_LEVEL_TRACE, "****************************************************************\n\n");
  // No usable format: the list is freed, 1 is returned and m_strSubtype is left as it was.
  if (formats.empty()) {
    FreeFormatList(*list);
    return 1;
  }
  // The first listed format becomes current, so Start picks the decompressor for it.
  m_strSubtype = formats.front().subtype;
  return CopyFormats(formats, list) ? 1 : 0;
}

int CCaptureVideo::SetFormat(int index) {
  LockGuard g(m_cs);
  if (!m_pICaptureGraphBuilder2) return 0;
  const bool was_running = m_bRunning;
  // The graph is emptied first so the capture pin is disconnected while its format changes; Start
  // afterwards rebuilds it with the decompressor for the new subtype.
  StopLocked();
  HRESULT hr = E_FAIL;
  ComPtr<IAMStreamConfig> config = ComPtr<IAMStreamConfig>::Attach(StreamConfig());
  int count = 0, size = 0;
  // The index must be in 0..count-1: with five capabilities, 5 and -1 both return 0.
  if (config && SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) && size == kCapsSize && index >= 0 &&
      index < count) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (SUCCEEDED(config->GetStreamCaps(index, &mt, reinterpret_cast<BYTE*>(&caps))) && mt) {
      m_strSubtype = NameOfSubtype(mt->subtype);
      hr = config->SetFormat(mt);
      DeleteMediaType(mt);
    }
  }
  // A refused format leaves a running camera running in the format it had.
  if (was_running) Start();
  return hr == S_OK ? 1 : 0;
}

int CCaptureVideo::ShowPropertyPage(int x, int y) {
  // The lock is held only to take the filter: the frame stays open for as long as the user
  // likes, and the core's work thread must keep getting frames meanwhile.
  ComPtr<ISpecifyPropertyPages> specify;
  ComPtr<IBaseFilter> filter;
  {
    LockGuard g(m_cs);
    if (!m_pICapFilter) return 0;
    if (FAILED(m_pICapFilter->QueryInterface(IID_ISpecifyPropertyPages, specify.ReceiveVoid())) || !specify) return 0;
    // The dialog holds its own reference, so the filter stays alive even if SelectDevice or
    // Release drops the member while the frame is open.
    filter = ComPtr<IBaseFilter>(m_pICapFilter);
  }
  CAUUID pages{0, nullptr};
  // An empty page list still has its array freed before returning 0.
  if (FAILED(specify->GetPages(&pages)) || pages.cElems == 0 || !pages.pElems) {
    CoTaskMemFree(pages.pElems);
    return 0;
  }
  // The frame's owner: a child window of the active window at x, y, so the frame opens there.
  CMessageOnlyWnd anchor;
  HWND active = GetActiveWindow();
  // When the anchor cannot be made, the active window itself, possibly null, owns the frame.
  HWND owner = active && anchor.InitWindow(WS_CHILD, x, y, active) ? anchor.GetHwnd() : active;
  IUnknown* object = filter.Get();
  // The call returns only when the user closes the frame; its one object is the capture filter.
  HRESULT hr = OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
  CoTaskMemFree(pages.pElems);
  if (FAILED(hr)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCaptureVideo::ShowPropertyPage OleCreatePropertyFrame hr(0x%08X)\n",
              static_cast<unsigned>(hr));
    return 0;
  }
  return 1;
}

// No m_cs here: the observer guards the callback and names with its own lock.
void CCaptureVideo::SetPlugCallback(IUsbCameraPlugCB* callback) { m_CDeviceObserver.SetCallback(callback); }

void CCaptureVideo::GetPluggedDevice(CountedString* out) {
  // With nothing plugged yet the name is empty, so out is only freed; the test reads this as
  // length 0.
  if (out) CopyText(m_CDeviceObserver.LastPlugged(), *out);
}

void CCaptureVideo::GetUnpluggedDevice(CountedString* out) {
  if (out) CopyText(m_CDeviceObserver.LastRemoved(), *out);
}
