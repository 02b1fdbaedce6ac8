/*
 * Implements the media player on a DirectShow filter graph. Init creates the graph and its control
 * interfaces, a message-only window for graph events, the frame sink, the audio channel filter and
 * a default audio renderer. OpenFile clears the previous graph and has the rule-driven builder
 * wire the file to those renderers. Transport, seeking and volume calls go to the graph's
 * interfaces, and song queries go to the source the builder exposes. Frames are copied out of the
 * sink through the image core under the state lock, and lyrics are swapped under their own lock
 * for the reading thread. Most calls return 0 or do nothing until Init has succeeded, and Release
 * tears everything down and deletes the object.
 */
#include "engine/reelcast/PlayerGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include "Common/ComponentFactory.h"
#include "Common/LogWriter.h"
#include "engine/player/DShowUtils.h"
#include "platform/base/paths.h"
#include "platform/com/combase.h"
#include "platform/win/message.h"

using namespace platform;

namespace {

// Graph times are in 100 ns units, so 1 s is 10,000,000 units; every conversion between seconds
// and graph time divides or multiplies by this.
constexpr double k100nsPerSecond = 10000000.0;
// The frame sink's class id as the graph builder takes it.
constexpr char kSinkwellClsid[] = "{DDBC4A39-FE07-41AC-95AF-FDF7931A8493}";
// Absolute positioning, to the nearest key frame.
constexpr DWORD kSeekFlags = AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame;
// How long Start waits, in milliseconds, for a graph whose Run did not finish at once to report
// its state.
constexpr LONG kStartWaitMs = 10000;
// The song's channel attribute: 16 UTF-16 units at most, each at most 4 UTF-8 bytes.
constexpr int kChannelInfoBytes = qmzsource::kAudioChannelCapacity * 4 + 1;

// Copies `text` into `buffer` of `bytes` bytes, zero-terminated, cut on a character boundary.
void CopyCut(std::string_view text, char* buffer, int bytes) {
  // Precondition: bytes is at least 1, which every caller checks. Example: "英" is 3 UTF-8 bytes;
  // with bytes 3, n starts at 2, text[2] and then text[1] are continuation bytes (10xxxxxx), so n
  // falls to 0 and the buffer gets an empty string instead of half a character.
  std::size_t n = std::min<std::size_t>(text.size(), std::size_t(bytes - 1));
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Gives the list record its own zero-terminated heap copy of the text together with its length;
// the copy is allocated with new[].
CountedString MakeCounted(const std::string& text) {
  CountedString s{int(text.size()), new char[text.size() + 1]};
  std::memcpy(s.text, text.c_str(), text.size() + 1);
  return s;
}

// The moniker's display name; empty when it has none.
std::string DisplayNameOf(IMoniker* moniker) {
  char* name = nullptr;
  // The name is allocated with COM task memory, so it is copied into a std::string and then freed.
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return {};
  std::string s = name;
  CoTaskMemFree(name);
  return s;
}

// Reads the device's "FriendlyName" from its property bag; it succeeds only when Read returns
// exactly S_OK with a non-null string. VariantClear frees the string on every path.
bool FriendlyNameOf(IMoniker* moniker, std::string* out) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid())) || !bag) return false;
  VARIANT v;
  VariantInit(&v);
  bool ok = bag->Read("FriendlyName", &v, nullptr) == S_OK && v.bstrVal;
  if (ok) *out = v.bstrVal;
  VariantClear(&v);
  return ok;
}

// The audio renderer category's devices; null when it cannot be listed or is empty.
ComPtr<IEnumMoniker> AudioRenderers() {
  ComPtr<ICreateDevEnum> devenum;
  ComPtr<IEnumMoniker> e;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devenum.ReceiveVoid())) ||
      !devenum)
    return e;
  // CreateClassEnumerator answers S_FALSE for an empty category, so anything other than S_OK
  // leaves the result null for the callers to test.
  if (devenum->CreateClassEnumerator(CLSID_AudioRendererCategory, e.Receive(), 0) != S_OK) e.Reset();
  return e;
}

// True when every pin of the filter is connected; a filter whose pins cannot be listed counts
// as connected.
bool SinkConnected(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Receive())) || !pins) return true;
  return UDShowUtils::AllPinsConnected(filter);
}

// Releases a raw COM pointer once and nulls it, so calling it again on the same member does
// nothing.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

namespace reelcast {

long VolumeToGraph(float volume) {
  // Not "volume <= 0": a NaN must not reach the logarithm either.
  if (!(volume > 0.0f)) return -10000;
  if (volume >= 1.0f) return 0;
  // 20·log10 gives decibels, and the factor 100 gives hundredths. Example: 0.5 gives −602.06,
  // which the cast truncates to −602; 1e-6 gives −12000, which the max raises to −10000.
  const double hundredths = 100.0 * 20.0 * std::log10(double(volume));
  return std::max(-10000L, static_cast<long>(hundredths));
}

}  // namespace reelcast

int CMediaEventWnd::OnMessage(UINT message, WPARAM, LPARAM lparam) {
  // The graph passes its IMediaEventEx as the lParam, because Init registered that pointer as the
  // instance data in SetNotifyWindow.
  if (message != kPlayerGraphEventMsg) return 1;
  auto* events = reinterpret_cast<IMediaEventEx*>(lparam);
  if (!events) return 1;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A timeout of 0 drains every queued event without blocking the window's thread.
  while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
    // exchange(true) lets only the first abort of a run post a failure; m_runFailed also
    // suppresses the EC_COMPLETE that follows it until NewRun clears the flag.
    if (code == EC_ERRORABORT && !m_runFailed.exchange(true)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CMediaEventWnd: playback aborted, the file could not be decoded (0x%08X)\n",
                static_cast<unsigned>(p1));
      m_notify->Notify(int(kPlayerMsgPlaybackEnd), kPlayerEndFailed);
    } else if (code == EC_COMPLETE && static_cast<HRESULT>(p1) == S_OK && !m_runFailed) {
      m_notify->Notify(int(kPlayerMsgPlaybackEnd), kPlayerEndOfMedia);
    }
    // Every event retrieved must have its parameters freed, whether it was handled or not.
    events->FreeEventParams(code, p1, p2);
  }
  return 1;
}

CPlayerGraph::CPlayerGraph() = default;

CPlayerGraph::~CPlayerGraph() = default;

bool CPlayerGraph::Initialised() {
  std::lock_guard<std::recursive_mutex> l(m_stateLock);
  return m_bInitialised;
}

qmzsource::IQMZSource* CPlayerGraph::SourceControl() { return Initialised() ? m_builder.SourceControl() : nullptr; }

int CPlayerGraph::Init() {
  std::lock_guard<std::recursive_mutex> l(m_stateLock);
  // A second Init returns success without touching the current graph or the open file.
  if (m_bInitialised) return 1;
  // The rule file lives beside the program; a missing or broken one leaves the rules empty.
  const std::string rules = ProgramFolder() + "filters.xml";
  m_builder.Init(rules.c_str());

  // Loaded through m_filterManager, whose modules are freed only at the very end of Release, after
  // every object from them has been released.
  m_pIImageCore = CreateComponent<IImageCore>(m_filterManager, "Pictoria.dll");
  if (!m_pIImageCore) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CPlayerGraph::Init() Load Pictoria.dll error\n");
    return 0;
  }
  // Every failure after this point releases whatever was already created, leaving the object
  // uninitialised so that Init can be tried again.
  auto fail = [this](const char* line) {
    ReleaseParts();
    LOG_WRITE(LOG_LEVEL_ERROR, "%s", line);
    return 0;
  };

  // The frame sink outlives every graph: its module must stay loaded across the builder's Clear.
  m_builder.KeepModule(sinkwell::kSinkwellModuleName);
  m_pSinkFilter = m_builder.LoadFilter(kSinkwellClsid, sinkwell::kSinkwellModuleName);
  if (!m_pSinkFilter ||
      FAILED(m_pSinkFilter->QueryInterface(sinkwell::IID_ISinkwell, reinterpret_cast<void**>(&m_pISinkwell))) ||
      !m_pISinkwell)
    return fail("CPlayerGraph::Init() pCUnknown->QueryInterface(IID_ISinkwell) error\n");
  // Sets the formats the player's decoders deliver to the sink, before any graph is built.
  m_pISinkwell->SetAcceptedFormats(sinkwell::kAcceptPlayer);

  // Created through the class's own factory with this as its output, so it is released through
  // NonDelegatingRelease rather than through an IUnknown pointer.
  m_pCMusicEffectTrans = CMusicEffectTrans::CreateInstance(this);
  if (!m_pCMusicEffectTrans) return fail("CPlayerGraph::Init() CMusicEffectTrans::CreateInstance error\n");
  if (FAILED(m_pCMusicEffectTrans->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                               reinterpret_cast<void**>(&m_pMusicTransFilter))) ||
      !m_pMusicTransFilter)
    return fail("CPlayerGraph::Init() m_pCMusicEffectTrans->QueryInterface(IID_IBaseFilter) error\n");

  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_pIGB))) ||
      !m_pIGB)
    return fail("CPlayerGraph::Init() CoCreateInstance(IID_IGraphBuilder) error\n");
  if (FAILED(m_pIGB->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pIMediaControl))))
    return fail("CPlayerGraph::Init() m_pIGB->QueryInterface(IID_IMediaControl) error\n");
  if (FAILED(m_pIGB->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pIBasicAudio))))
    return fail("CPlayerGraph::Init() m_pIGB->QueryInterface(IID_IBasicAudio) error\n");
  if (FAILED(m_pIGB->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pIMediaSeeking))))
    return fail("CPlayerGraph::Init() m_pIGB->QueryInterface(IID_IMediaSeeking) error\n");
  if (FAILED(m_pIGB->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pIMediaEventEx))))
    return fail("CPlayerGraph::Init() m_pIGB->QueryInterface(IID_IMediaEventEx) error\n");

  m_pCMediaEventWnd = new (std::nothrow) CMediaEventWnd(this);
  if (!m_pCMediaEventWnd) return fail("CPlayerGraph::Init() new CMediaEventWnd(this) error\n");
  if (!m_pCMediaEventWnd->InitWindow(0, 0, 0, HWND_MESSAGE))
    return fail("CPlayerGraph::Init() m_pCMediaEventWnd->InitWindow error\n");
  // The event interface itself is passed as the instance data; OnMessage relies on this to find
  // the queue it drains.
  if (FAILED(m_pIMediaEventEx->SetNotifyWindow(reinterpret_cast<OAHWND>(m_pCMediaEventWnd->GetHwnd()),
                                               LONG(kPlayerGraphEventMsg),
                                               reinterpret_cast<LONG_PTR>(m_pIMediaEventEx))))
    return fail("CPlayerGraph::Init() m_pIMediaEventEx->SetNotifyWindow error\n");
  // Flags 0 turns notifications on, so the graph starts posting kPlayerGraphEventMsg to the
  // window.
  if (FAILED(m_pIMediaEventEx->SetNotifyFlags(0)))
    return fail("CPlayerGraph::Init() m_pIMediaEventEx->SetNotifyFlags(0) error\n");

  // Starts with the default DirectSound renderer; SetAudioRenderDevice can replace it later.
  if (!ChooseAudioRenderer(nullptr)) return fail("CPlayerGraph::Init() SetAudioRenderDevice(NULL) error\n");
  // Set last and under the state lock, so Initialised() is true only once every interface above
  // exists.
  m_bInitialised = true;
  return 1;
}

void CPlayerGraph::ReleaseParts() {
  ReleaseAndClear(m_pISinkwell);
  ReleaseAndClear(m_pSinkFilter);
  ReleaseAndClear(m_pMusicTransFilter);
  if (m_pCMusicEffectTrans) m_pCMusicEffectTrans->NonDelegatingRelease();
  m_pCMusicEffectTrans = nullptr;
  ReleaseAndClear(m_pAudioRender);
  ReleaseAndClear(m_pIImageCore);
  ReleaseAndClear(m_pIBasicAudio);
  ReleaseAndClear(m_pIMediaSeeking);
  // The graph is told to stop posting before the window is deleted, so that no event message
  // targets a destroyed window.
  if (m_pIMediaEventEx) m_pIMediaEventEx->SetNotifyWindow(0, 0, 0);
  delete m_pCMediaEventWnd;
  m_pCMediaEventWnd = nullptr;
  ReleaseAndClear(m_pIMediaEventEx);
  ReleaseAndClear(m_pIMediaControl);
  ReleaseAndClear(m_pIGB);
}

// Order matters: the graph is stopped and emptied before the builder drops its filters and
// modules, and the interfaces are released before m_filterManager frees the modules they came
// from. The object deletes itself, so the caller's pointer is dead afterwards.
void CPlayerGraph::Release() {
  if (Initialised()) {
    Stop();
    RemoveAllFilters();
  }
  m_builder.Clear();
  {
    std::lock_guard<std::mutex> l(m_lyricLock);
    if (m_pLyric) m_pLyric->Release();
    m_pLyric = nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> l(m_stateLock);
    ReleaseParts();
    m_bInitialised = false;
  }
  m_filterManager.FreeAll();
  delete this;
}

void CPlayerGraph::RemoveAllFilters() {
  if (m_pIGB) UDShowUtils::RemoveAllFilters(m_pIGB);
}

int CPlayerGraph::GetImageData(CMyBmpData* dst, int mode) {
  std::lock_guard<std::recursive_mutex> l(m_stateLock);
  // While stopped no frame is handed out, even if the sink still holds one. Stop sets the flag
  // under this same lock, so a copy is either finished before Stop or never begins.
  if (m_bStopped || !m_bHasVideo || !m_pISinkwell || !m_pIImageCore || !dst) return OUTPUT_IMAGE_NONE;
  // The sink answers S_FALSE, leaving dst as it was, until its first picture has arrived.
  return m_pISinkwell->GetFrame(m_pIImageCore, dst, mode) == S_OK ? OUTPUT_IMAGE_WRITTEN : OUTPUT_IMAGE_NONE;
}

int CPlayerGraph::Start() {
  if (!Initialised() || !m_pIMediaControl) return 0;
  {
    std::lock_guard<std::recursive_mutex> l(m_stateLock);
    // The failure flag is reset only on a run from stopped; resuming from pause keeps an abort
    // already reported for that run.
    if (m_bStopped && m_pCMediaEventWnd) m_pCMediaEventWnd->NewRun();
  }
  HRESULT hr = m_pIMediaControl->Run();
  // A graph that refused to run is not playing, whatever the state query says later.
  if (FAILED(hr)) return 0;
  // S_FALSE means the change to running is still in progress. The start fails only if GetState
  // reports E_FAIL within kStartWaitMs; other answers, such as an intermediate state, still count
  // as started.
  if (hr != S_OK) {
    OAFilterState state = 0;
    if (m_pIMediaControl->GetState(kStartWaitMs, &state) == E_FAIL) return 0;
  }
  std::lock_guard<std::recursive_mutex> l(m_stateLock);
  m_bStopped = false;
  return 1;
}

int CPlayerGraph::Stop() {
  {
    std::lock_guard<std::recursive_mutex> l(m_stateLock);
    // The flag is set before the graph stops and even when the player is uninitialised, so
    // GetImageData stops handing out frames at once.
    m_bStopped = true;
  }
  if (!Initialised() || !m_pIMediaControl) return 0;
  HRESULT hr = m_pIMediaControl->Stop();
  // Rewinds so that the next Start plays from the beginning. The result reflects only the graph's
  // Stop.
  SetPosition(0.0);
  return hr == S_OK ? 1 : 0;
}

int CPlayerGraph::Pause() {
  if (!Initialised() || !m_pIMediaControl) return 0;
  {
    std::lock_guard<std::recursive_mutex> l(m_stateLock);
    // A paused player counts as not stopped, so GetImageData still hands out the paused frame.
    m_bStopped = false;
  }
  return m_pIMediaControl->Pause() == S_OK ? 1 : 0;
}

void CPlayerGraph::SetFramePeriod(int64_t period100ns) {
  if (Initialised() && m_pISinkwell) m_pISinkwell->SetFramePeriod(period100ns);
}

void CPlayerGraph::SetPlayerID(int id) { m_nPlayerID = id; }

void CPlayerGraph::AddNotifyWindow(HWND hwnd) {
  std::lock_guard<std::mutex> l(m_listLock);
  // A window is added at most once, so it receives each message only once however often it is
  // registered.
  if (std::find(m_notifyWindows.begin(), m_notifyWindows.end(), hwnd) == m_notifyWindows.end())
    m_notifyWindows.push_back(hwnd);
}

void CPlayerGraph::RemoveNotifyWindow(HWND hwnd) {
  std::lock_guard<std::mutex> l(m_listLock);
  m_notifyWindows.erase(std::remove(m_notifyWindows.begin(), m_notifyWindows.end(), hwnd), m_notifyWindows.end());
}

void CPlayerGraph::Notify(int message, LPARAM lparam) {
  std::lock_guard<std::mutex> l(m_listLock);
  // The player id travels in wParam, so a window serving several players can tell their messages
  // apart.
  for (HWND hwnd : m_notifyWindows) PostMessage(hwnd, UINT(message), WPARAM(m_nPlayerID), lparam);
}

int CPlayerGraph::GetAudioRenderDevices(DeviceList* list) {
  if (!Initialised() || !list) return 0;
  ComPtr<IEnumMoniker> e = AudioRenderers();
  if (!e) return 0;
  std::vector<std::pair<std::string, std::string>> found;
  IMoniker* m = nullptr;
  while (e->Next(1, &m, nullptr) == S_OK) {
    ComPtr<IMoniker> moniker = ComPtr<IMoniker>::Attach(m);
    std::string friendly;
    if (!FriendlyNameOf(moniker.Get(), &friendly)) continue;
    // Only DirectSound renderers are listed. A name containing "DirectSound:" is cut to start
    // there; one without the colon, such as "Default DirectSound Device", is kept whole. The
    // display name kept as the path is what ChooseAudioRenderer matches exactly.
    if (friendly.find("DirectSound") == std::string::npos) continue;
    const std::size_t at = friendly.find("DirectSound:");
    found.emplace_back(at == std::string::npos ? friendly : friendly.substr(at), DisplayNameOf(moniker.Get()));
  }
  // What the record held is replaced, strings and all.
  FreeDeviceList(*list);
  // An empty result gives count 0 and null entries.
  list->entries = found.empty() ? nullptr : new DeviceEntry[found.size()];
  list->count = int(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    list->entries[i].name = MakeCounted(found[i].first);
    list->entries[i].path = MakeCounted(found[i].second);
  }
  return 1;
}

int CPlayerGraph::SetAudioRenderDevice(const char* path) { return Initialised() ? ChooseAudioRenderer(path) : 0; }

int CPlayerGraph::ChooseAudioRenderer(const char* path) {
  IBaseFilter* renderer = nullptr;
  if (path) {
    ComPtr<IEnumMoniker> e = AudioRenderers();
    IMoniker* m = nullptr;
    // Stops at the first device whose display name equals path and whose filter binds. A failed
    // bind resets renderer to null so the search goes on.
    while (!renderer && e && e->Next(1, &m, nullptr) == S_OK) {
      ComPtr<IMoniker> moniker = ComPtr<IMoniker>::Attach(m);
      if (DisplayNameOf(moniker.Get()) == path &&
          FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer))))
        renderer = nullptr;
    }
    if (!renderer) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder::SetAudioRenderDevice(%s) Error\n", path);
      return 0;
    }
  } else if (FAILED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&renderer))) ||
             !renderer) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CManualGraphBuilder::SetAudioRenderDevice(NULL) Error\n");
    return 0;
  }
  // The old renderer is released only once a new one exists; on failure the current one stays. The
  // new one reaches a graph only at the next OpenFile, which hands m_pAudioRender to BuildGraph.
  ReleaseAndClear(m_pAudioRender);
  m_pAudioRender = renderer;
  return 1;
}

int CPlayerGraph::OpenFile(const char* path) {
  if (!Initialised() || !path) return 0;
  // Only a regular file: a pipe or device would block the graph building on its first read.
  std::error_code ec;
  // is_regular_file with an error code returns false for missing paths, directories and pipes
  // without throwing. These refusals come before any teardown, so the open file stays playable.
  if (!std::filesystem::is_regular_file(path, ec)) return 0;

  // The old graph is stopped, emptied and cleared from the builder before the new one is built.
  Stop();
  RemoveAllFilters();
  m_builder.Clear();
  int r = m_builder.BuildGraph(m_pIGB, path, m_pMusicTransFilter, m_pAudioRender, m_pSinkFilter);
  const bool video = SinkConnected(m_pSinkFilter);
  // A graph in which neither renderer got anything has nothing to play.
  if (r && !video && !UDShowUtils::AllPinsConnected(m_pAudioRender)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CPlayerGraph::OpenFile(%s) nothing to play\n", path);
    r = 0;
  }
  {
    std::lock_guard<std::recursive_mutex> l(m_stateLock);
    m_bHasVideo = r && video;
  }
  // Reapplies the stored volume to the new graph, including a volume set before Init, when no
  // graph existed.
  SetVolume(m_fVolume);
  LOG_WRITE(LOG_LEVEL_SAY, "CPlayerGraph::OpenFile(%s) return %d\n", path, r);
  return r;
}

int CPlayerGraph::HasVideo() {
  std::lock_guard<std::recursive_mutex> l(m_stateLock);
  return m_bHasVideo ? 1 : 0;
}

int CPlayerGraph::GetVideoSize(int* width, int* height) {
  // Also requires the sink to be connected in the current graph before it asks for the size.
  if (!HasVideo() || !m_pISinkwell || !width || !height || !SinkConnected(m_pSinkFilter)) return 0;
  return m_pISinkwell->GetVideoSize(width, height) == S_OK ? 1 : 0;
}

double CPlayerGraph::GetDuration() {
  if (!Initialised() || !m_pIMediaSeeking) return 0.0;
  LONGLONG duration = 0;
  if (FAILED(m_pIMediaSeeking->GetDuration(&duration))) return 0.0;
  return double(duration) / k100nsPerSecond;
}

int CPlayerGraph::SetPosition(double seconds) {
  if (!Initialised() || !m_pIMediaSeeking) return 0;
  // Example: 2.0 s becomes 20,000,000 units. The stop position is left as it is (NoPositioning),
  // and the seek lands on a key frame, so the position reached can differ from the one asked for.
  LONGLONG current = static_cast<LONGLONG>(seconds * k100nsPerSecond);
  LONGLONG stop = 0;
  return m_pIMediaSeeking->SetPositions(&current, kSeekFlags, &stop, AM_SEEKING_NoPositioning) == S_OK ? 1 : 0;
}

double CPlayerGraph::GetPosition() {
  if (!Initialised() || !m_pIMediaSeeking) return 0.0;
  LONGLONG current = 0;
  if (FAILED(m_pIMediaSeeking->GetCurrentPosition(&current))) return 0.0;
  return double(current) / k100nsPerSecond;
}

void CPlayerGraph::SetVolume(float volume) {
  m_fVolume = volume;
  if (Initialised() && m_pIBasicAudio) m_pIBasicAudio->put_Volume(reelcast::VolumeToGraph(volume));
}

float CPlayerGraph::GetVolume() { return m_fVolume; }

int CPlayerGraph::GetAudioChannel() {
  return Initialised() && m_pCMusicEffectTrans ? m_pCMusicEffectTrans->ChannelMode() : 0;
}

int CPlayerGraph::SetAudioChannel(int mode) {
  if (!Initialised() || !m_pCMusicEffectTrans) return 0;
  m_pCMusicEffectTrans->SetChannelMode(mode);
  return 1;
}

int CPlayerGraph::HasMultipleAudioStreams(int* out) {
  // Null before Init; the song calls below also fail when the builder exposes no song source.
  qmzsource::IQMZSource* source = SourceControl();
  return source && out && source->HasMultipleStreams(out) == S_OK ? 1 : 0;
}

int CPlayerGraph::GetTrackInfoLength(int* out) {
  qmzsource::IQMZSource* source = SourceControl();
  return source && out && source->GetLanguagesLength(out) == S_OK ? 1 : 0;
}

int CPlayerGraph::GetTrackInfo(char* buffer, int bufferBytes) {
  qmzsource::IQMZSource* source = SourceControl();
  if (!source || !buffer || bufferBytes < 1) return 0;
  // The source writes its whole list: ask its length first and give it room for all of it.
  int length = 0;
  if (source->GetLanguagesLength(&length) != S_OK || length < 0) return 0;
  // One extra byte beyond the reported length, zero-filled, so the list is terminated even if the
  // source fills exactly length bytes.
  std::string list(std::size_t(length) + 1, '\0');
  if (source->GetLanguages(list.data()) != S_OK) return 0;
  list.resize(std::strlen(list.c_str()));
  // All or nothing: "zh-cn;en-us;" is 12 characters and needs a buffer of at least 13 bytes, and a
  // smaller one gets nothing.
  if (list.size() + 1 > std::size_t(bufferBytes)) return 0;
  std::memcpy(buffer, list.c_str(), list.size() + 1);
  return 1;
}

int CPlayerGraph::DeselectAudioTrack(int track) {
  qmzsource::IQMZSource* source = SourceControl();
  if (!source || !m_pIMediaSeeking) return 0;
  LONGLONG position = 0;
  // The position is taken before the stream changes and sought back to afterwards, so switching
  // streams does not move playback; the result reflects only the deselect.
  m_pIMediaSeeking->GetCurrentPosition(&position);
  HRESULT hr = source->DeselectAudioStream(track);
  LONGLONG stop = 0;
  m_pIMediaSeeking->SetPositions(&position, kSeekFlags, &stop, AM_SEEKING_NoPositioning);
  return hr == S_OK ? 1 : 0;
}

int CPlayerGraph::GetChannelInfo(char* buffer, int bufferBytes) {
  qmzsource::IQMZSource* source = SourceControl();
  if (!source || !buffer || bufferBytes < 1) return 0;
  char text[kChannelInfoBytes] = {};
  if (source->GetAudioChannel(text) != S_OK) return 0;
  // The source's text is forced to end within the local buffer before CopyCut measures it.
  text[sizeof text - 1] = '\0';
  CopyCut(text, buffer, bufferBytes);
  return 1;
}

int CPlayerGraph::LoadLyric(const char* path) {
  if (!Initialised() || !path) return 0;
  // Parsed aside and swapped in under the lock: the work thread keeps reading the old lyric
  // until the new one is complete, and never reads one that is being freed.
  ILyricOperate* lyric = nullptr;
  // The swap below happens whatever Load returned, so the lyric in use afterwards is whatever Load
  // left in lyric. The old one is released outside the lock, so readers never wait on its freeing.
  int r = CLyric::Load(path, lyric);
  {
    std::lock_guard<std::mutex> l(m_lyricLock);
    std::swap(m_pLyric, lyric);
  }
  if (lyric) lyric->Release();
  LOG_WRITE(LOG_LEVEL_SAY, "CPlayerGraph::LoadLyric(%s) return %d\n", path, r);
  return r;
}

int CPlayerGraph::GetLyricState(LyricDisplayRecord* out, int timeMs) {
  if (!out) return 0;
  std::lock_guard<std::mutex> l(m_lyricLock);
  if (!m_pLyric) return 0;
  // The lyric runs 160 ms ahead of the picture; a time before the start is the start.
  const long long ahead = std::max(0LL, static_cast<long long>(timeMs) + 160);
  return m_pLyric->GetState(out, static_cast<unsigned>(std::min<long long>(ahead, UINT32_MAX)));
}

int CPlayerGraph::GetLyricSongInfo(char* name, int nameBytes, char* singer, int singerBytes) {
  std::lock_guard<std::mutex> l(m_lyricLock);
  if (!m_pLyric) return 0;
  return m_pLyric->GetSongInfo(name, nameBytes, singer, singerBytes);
}
