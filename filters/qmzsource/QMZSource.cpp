// QMZSource: plays the audio of QMZ songs (and plain ASF/WMA files) on one output pin with
// media-time seeking, through our Windows Media reader and a six-second ring.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "filters/qmzsource/AudioRing.h"
#include "filters/qmzsource/IQMZSource.h"
#include "filters/qmzsource/WmReader.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/com/combase.h"
#include "platform/graph/basefilter.h"
#include "platform/graph/mediatype.h"
#include "platform/graph/source.h"

#define QMZSOURCE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace platform;

namespace qmzsource {
namespace {

constexpr int kDefaultBufferTimeMs = 80;
constexpr int kPathCapacity = 260;
// How long one wait for the ring may last before the streaming thread looks for commands.
constexpr std::chrono::milliseconds kDataSlice{50};
constexpr std::chrono::milliseconds kPrefillWait{200};

std::atomic<int> g_liveObjects{0};
std::atomic<int> g_serverLocks{0};

void DebugOutput(const char* text) { std::fputs(text, stderr); }

// `text` cut to at most `units` UTF-16 units on a character boundary.
std::string CutToUnits(const std::string& text, std::size_t units) {
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t cost = len == 4 ? 2 : 1;
    if (used + cost > units || i + len > text.size()) break;
    used += cost;
    i += len;
  }
  return text.substr(0, i);
}

struct StreamInfo {
  int64_t duration = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  std::string languages;
  bool seekable = false, broadcast = false, hasAudio = false, hasImage = false, hasScript = false, hasVideo = false;
  bool multipleStreams = false;
};

class CQMZSource;

class CQMZStream final : public CSourceStream, public CSourceSeeking, private IReaderCallback {
 public:
  CQMZStream(HRESULT* hr, CQMZSource* filter);
  ~CQMZStream() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CSourceStream::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CSourceStream::AddRef(); }
  ULONG Release() override { return CSourceStream::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(iid, ppv);
  }

  // IFileSourceFilter and IQMZSource, forwarded by the filter.
  HRESULT Load(const char* path);
  HRESULT GetCurFile(char** path);
  HRESULT GetLanguagesLength(int* length);
  HRESULT GetLanguages(char* languages);
  HRESULT HasMultipleStreams(int* flag);
  HRESULT DeselectAudioStream(int number);
  HRESULT SetBufferTime(int ms);
  HRESULT GetAudioChannel(char* text);

  // Types and buffers.
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override {
    CAutoLock l(*m_pFilter->pStateLock());
    return CSourceStream::SetMediaType(mt);
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;

  // Streaming.
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT OnThreadCreate() override {
    CAutoLock l(m_streamLock);
    return S_OK;
  }
  HRESULT OnThreadStartPlay() override {
    REFERENCE_TIME start, stop;
    double rate;
    {
      CAutoLock l(m_seekLock);
      start = m_rtStart, stop = m_rtStop, rate = m_dRateSeeking;
    }
    return DeliverNewSegment(start, stop, rate);
  }

  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  // IReaderCallback, on the reader's thread.
  void OnStatus(ReaderStatus status) override {
    if (status == ReaderStatus::EndOfFile) m_eof = true;
    else if (status == ReaderStatus::Started) m_eof = false, m_decodeFailed = false;
    else if (status == ReaderStatus::DecodeFailed) m_decodeFailed = true;
    else if (status == ReaderStatus::MissingCodec) DebugOutput("WMReader Can't decode data! \n");
  }
  void OnSample(const uint8_t* data, std::size_t bytes, int64_t, int64_t) override { m_ring.Write(data, bytes); }

  void CloseFile();
  void AfterOpen(bool qmz);
  HRESULT ReaderStart();
  void ReaderStop();
  void RunAfterSeek();
  bool HasType() const { return m_outType.IsValid(); }

  CCritSec m_streamLock;
  CCritSec m_seekLock;
  CMediaType m_outType;
  int m_qmz = 0;
  REFERENCE_TIME m_position = 0;
  REFERENCE_TIME m_lastStart = 0;
  bool m_positionChanged = false;
  std::string m_path;
  WmReader m_reader;
  AudioRing m_ring;
  std::atomic<bool> m_eof{false};
  // Set before m_eof when the run ended without any decodable audio.
  std::atomic<bool> m_decodeFailed{false};
  StreamInfo m_info;
  int m_bufferTime = kDefaultBufferTimeMs;
};

class CQMZSource final : public CSource, public IFileSourceFilter, public IQMZSource {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr) {
    auto* filter = new CQMZSource(outer, hr);
    if (hr && FAILED(*hr)) {
      delete filter;
      return nullptr;
    }
    return filter;
  }
  CQMZSource(IUnknown* outer, HRESULT* hr) : CSource(kQMZSourceName, outer, CLSID_QMZSource, hr) {
    ++g_liveObjects;
    m_pin = new CQMZStream(hr, this);
  }
  ~CQMZSource() override { --g_liveObjects; }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (iid == IID_IQMZSource) return GetInterface(static_cast<IQMZSource*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT Load(const char* path, const AM_MEDIA_TYPE*) override { return m_pin ? m_pin->Load(path) : E_POINTER; }
  HRESULT GetCurFile(char** path, AM_MEDIA_TYPE*) override { return m_pin ? m_pin->GetCurFile(path) : E_POINTER; }
  HRESULT GetLanguagesLength(int* n) override { return m_pin ? m_pin->GetLanguagesLength(n) : E_POINTER; }
  HRESULT GetLanguages(char* text) override { return m_pin ? m_pin->GetLanguages(text) : E_POINTER; }
  HRESULT HasMultipleStreams(int* flag) override { return m_pin ? m_pin->HasMultipleStreams(flag) : E_POINTER; }
  HRESULT DeselectAudioStream(int n) override { return m_pin ? m_pin->DeselectAudioStream(n) : E_POINTER; }
  HRESULT SetBufferTime(int ms) override { return m_pin ? m_pin->SetBufferTime(ms) : E_POINTER; }
  HRESULT GetAudioChannel(char* text) override { return m_pin ? m_pin->GetAudioChannel(text) : E_POINTER; }

 private:
  CQMZStream* m_pin = nullptr;  // owned by CSource's pin list
};

CQMZStream::CQMZStream(HRESULT* hr, CQMZSource* filter)
    : CSourceStream("QMZ stream", hr, filter, kQMZSourcePinName), CSourceSeeking(&m_seekLock) {}

CQMZStream::~CQMZStream() {
  CloseFile();
}

void CQMZStream::CloseFile() {
  // The reader goes first: it still reads from the QMZ stream until it is closed.
  m_ring.Stop();
  m_reader.Close();
  if (m_qmz) QMZ_Close(m_qmz);
  m_qmz = 0;
  m_ring.Free();
}

HRESULT CQMZStream::Load(const char* path) {
  if (!path) return E_POINTER;
  CloseFile();
  CAutoLock l(m_streamLock);
  m_info = StreamInfo{};
  m_outType = CMediaType();
  m_eof = false;
  m_path = CutToUnits(path, kPathCapacity - 1);
  m_qmz = QMZ_LoadFromFile(path);
  HRESULT hr = E_FAIL;
  if (m_qmz) {
    IStream* stream = nullptr;
    if (QMZ_QueryInterface(m_qmz, IID_IStream, reinterpret_cast<void**>(&stream)) && stream) {
      hr = m_reader.OpenStream(stream, this);
      stream->Release();  // the reader keeps its own reference until it is closed
    }
  } else if (!m_path.empty()) {
    hr = m_reader.OpenFile(path, this);
  }
  if (SUCCEEDED(hr)) AfterOpen(m_qmz != 0);
  // A file that cannot be played is refused here rather than at connection time.
  if (!HasType()) {
    CloseFile();
    return FAILED(hr) ? hr : VFW_E_NO_ACCEPTABLE_TYPES;
  }
  return S_OK;
}

void CQMZStream::AfterOpen(bool qmz) {
  const AsfHeaderInfo& header = m_reader.Header();
  m_info.duration = int64_t(header.Duration());
  m_info.seekable = header.seekable;
  m_info.broadcast = header.broadcast;
  m_info.hasAudio = header.HasAudio();
  m_info.hasImage = header.HasImage();
  m_info.hasScript = header.HasScript();
  m_info.hasVideo = header.HasVideo();
  m_info.multipleStreams = header.streams.size() > 1;
  // Files with pictures are not this filter's business.
  if (m_info.hasVideo || !m_reader.HasAudioOutput()) return;
  PcmFormat pcm = m_reader.OutputFormat();
  m_outType = MakePcmType(DWORD(pcm.sampleRate), WORD(pcm.channels), WORD(pcm.bitsPerSample));
  m_info.bytesPerSecond = uint32_t(pcm.BytesPerSecond());
  m_info.blockAlign = uint16_t(pcm.BlockAlign());
  m_ring.Allocate(AudioRing::SizeFor(pcm.BytesPerSecond()));

  // Every item whole or not at all: the list never exceeds its capacity.
  for (const AsfStream& s : header.streams) {
    if (s.type != AsfStreamType::Audio) continue;
    std::string item = s.language + ";";
    if (m_info.languages.size() + item.size() > std::size_t(kLanguagesCapacity - 1)) break;
    m_info.languages += item;
  }
  {
    CAutoLock l(m_seekLock);
    m_rtDuration = m_rtStop = m_info.duration;
    m_rtStart = 0;
    m_dwSeekingCaps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    if (!m_info.seekable) m_dwSeekingCaps &= ~DWORD(AM_SEEKING_CanSeekAbsolute);
  }
  m_lastStart = 0;
  if (!qmz) return;
  char attribute[kQmzAttributeBufferBytes] = {};
  if (!QMZ_GetAudioChannel(m_qmz, attribute)) return;
  const char* tag = std::strcmp(attribute, "中") == 0 ? "zh-cn" : std::strcmp(attribute, "英") == 0 ? "en-us" : nullptr;
  if (!tag) return;
  // The attribute names the stream to leave out by default: whichever position it holds, that
  // stream goes off and the other one is heard.
  std::size_t at = m_info.languages.find(tag);
  if (at == 0) DeselectAudioStream(1);
  else if (at != std::string::npos) DeselectAudioStream(2);
}

HRESULT CQMZStream::GetCurFile(char** path) {
  if (!path) return E_POINTER;
  CAutoLock l(m_streamLock);
  *path = static_cast<char*>(CoTaskMemAlloc(m_path.size() + 1));
  if (!*path) return E_OUTOFMEMORY;
  std::memcpy(*path, m_path.c_str(), m_path.size() + 1);
  return S_OK;
}

HRESULT CQMZStream::GetLanguagesLength(int* length) {
  if (!length) return E_POINTER;
  CAutoLock l(m_streamLock);
  *length = int(m_info.languages.size());
  return S_OK;
}

HRESULT CQMZStream::GetLanguages(char* languages) {
  if (!languages) return E_POINTER;
  CAutoLock l(m_streamLock);
  std::memcpy(languages, m_info.languages.c_str(), m_info.languages.size() + 1);
  return S_OK;
}

HRESULT CQMZStream::HasMultipleStreams(int* flag) {
  if (!flag) return E_POINTER;
  *flag = m_info.multipleStreams ? 1 : 0;
  return S_OK;
}

HRESULT CQMZStream::DeselectAudioStream(int number) {
  if (!m_reader.IsOpen() || number < 1 || number > 127) return E_FAIL;
  // The song's other audio stream is turned on as well, so switching twice never leaves the
  // song without a stream: the next one of the stream's mutual-exclusion group (the streams
  // that take turns on the output), else the next audio stream the output carries.
  const AsfHeaderInfo& header = m_reader.Header();
  const std::vector<uint16_t>* group = header.ExclusionGroupOf(uint16_t(number));
  std::vector<std::pair<uint16_t, bool>> change{{uint16_t(number), false}};
  for (const AsfStream& s : header.streams) {
    if (s.type != AsfStreamType::Audio || s.number == number) continue;
    bool partner = group ? std::find(group->begin(), group->end(), s.number) != group->end() : m_reader.IsOutputStream(s.number);
    if (partner) {
      change.emplace_back(s.number, true);
      break;
    }
  }
  m_reader.SetManualStreamSelection(true);
  return SUCCEEDED(m_reader.SetStreamsSelected(change)) ? S_OK : E_FAIL;
}

HRESULT CQMZStream::SetBufferTime(int ms) {
  m_bufferTime = ms;
  return S_OK;
}

HRESULT CQMZStream::GetAudioChannel(char* text) {
  if (!text) return E_POINTER;
  char attribute[kQmzAttributeBufferBytes] = {};
  if (!m_qmz || !QMZ_GetAudioChannel(m_qmz, attribute)) return E_FAIL;
  std::string cut = CutToUnits(attribute, kAudioChannelCapacity - 1);
  std::memcpy(text, cut.c_str(), cut.size() + 1);
  return S_OK;
}

HRESULT CQMZStream::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock l(*m_pFilter->pStateLock());
  if (!HasType()) return E_INVALIDARG;
  if (position < 0) return E_INVALIDARG;
  *mt = m_outType;
  return position <= 4 ? S_OK : VFW_S_NO_MORE_ITEMS;
}

HRESULT CQMZStream::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (!HasType()) return E_INVALIDARG;
  if (mt->majortype == m_outType.majortype && mt->bFixedSizeSamples && mt->subtype != GUID_NULL &&
      mt->subtype == m_outType.subtype)
    return S_OK;
  return S_FALSE;
}

HRESULT CQMZStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (!alloc || !props) return E_POINTER;
  if (!HasType() || m_info.blockAlign == 0) return E_INVALIDARG;
  LONG size = LONG(int64_t(m_bufferTime) * m_info.bytesPerSecond / 1000);
  size -= size % m_info.blockAlign;
  if (size <= 0) size = m_info.blockAlign;
  ALLOCATOR_PROPERTIES want = *props, got{};
  want.cBuffers = 1;
  want.cbBuffer = size;
  if (want.cbAlign <= 0) want.cbAlign = 1;
  HRESULT hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CQMZStream::ReaderStart() {
  if (!m_reader.IsOpen()) return E_FAIL;
  REFERENCE_TIME start, stop;
  {
    CAutoLock l(m_seekLock);
    start = m_rtStart, stop = m_rtStop;
  }
  // The ring must come out of its stop in every case: a stopped ring reads as "a command is
  // coming", and the streaming thread would hand out empty samples instead of ending.
  m_ring.ClearStop();
  if (start >= stop) {
    // Nothing lies between start and stop (a seek onto the end, a header saying duration 0):
    // the run is over before it begins, so the next buffer ends the stream.
    m_eof = true;
    return S_FALSE;
  }
  HRESULT hr = m_reader.Start(start);
  if (FAILED(hr)) m_eof = true;
  return hr;
}

void CQMZStream::ReaderStop() {
  m_ring.Stop();
  m_reader.Stop();
}

void CQMZStream::RunAfterSeek() {
  if (m_positionChanged) {
    m_positionChanged = false;
    ReaderStop();
    m_position = 0;
    if (ReaderStart() == S_OK) m_ring.WaitForData(2 * m_info.bytesPerSecond, kPrefillWait);
  }
  Run();
}

HRESULT CQMZStream::Active() {
  if (IsConnected()) {
    ReaderStop();
    m_lastStart = 0;
    m_position = 0;
    m_positionChanged = false;
    // A finished song plays again after a stop: the end of the last run is forgotten.
    m_eof = false;
    ReaderStart();
  }
  return CSourceStream::Active();
}

HRESULT CQMZStream::Inactive() {
  // Releases a writer blocked on a full ring and a streaming thread waiting for data.
  ReaderStop();
  return CSourceStream::Inactive();
}

HRESULT CQMZStream::ChangeStart() {
  REFERENCE_TIME start, stop;
  {
    CAutoLock l(m_seekLock);
    start = m_rtStart, stop = m_rtStop;
  }
  if (start > stop) return S_FALSE;
  if (start == m_lastStart) return S_OK;
  m_lastStart = start;
  m_positionChanged = true;
  m_eof = false;
  if (ThreadExists()) {
    DeliverBeginFlush();
    ReaderStop();
    Stop();
    DeliverEndFlush();
    RunAfterSeek();
  } else {
    ReaderStop();
    DebugOutput("Update From Seek, Thread Is Stop\n");
  }
  return S_OK;
}

HRESULT CQMZStream::FillBuffer(IMediaSample* sample) {
  if (!m_reader.IsOpen()) return S_FALSE;
  REFERENCE_TIME start, stop;
  {
    CAutoLock l(m_seekLock);
    start = m_rtStart, stop = m_rtStop;
  }
  if (start + m_position > stop) return S_FALSE;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG size = sample->GetSize();
  std::size_t n = 0;
  for (;;) {
    {
      CAutoLock l(m_streamLock);
      n = m_ring.Read(data, std::size_t(size), m_info.blockAlign);
    }
    if (n > 0) break;
    // The song ends once the reader is done and the ring has been played out.
    if (m_eof && m_ring.Filled() == 0) {
      // The abort goes out before the end of stream, so whoever watches the graph's events
      // learns that the song failed before the renderer reports it complete.
      if (m_decodeFailed.exchange(false)) m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
      return S_FALSE;
    }
    DWORD cmd = 0;
    if (CheckRequest(&cmd) || m_ring.Stopped()) break;
    m_ring.WaitForData(m_info.blockAlign, kDataSlice);
  }
  REFERENCE_TIME begin = m_position;
  m_position = REFERENCE_TIME(double(m_position) + double(n) / m_info.bytesPerSecond * 10000000.0);
  REFERENCE_TIME end = m_position;
  sample->SetTime(&begin, &end);
  sample->SetSyncPoint(TRUE);
  sample->SetActualDataLength(LONG(n));
  return S_OK;
}

const REGPINTYPES kPinTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const REGFILTERPINS kPins[] = {{"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, "Input", 1, kPinTypes}};
const REGFILTER2 kRegistration = {1, MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {{kQMZSourceName, &CLSID_QMZSource, CQMZSource::CreateInstance}};

}  // namespace
}  // namespace qmzsource

using namespace qmzsource;

QMZSOURCE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return GetClassObjectFromTemplates(kTemplates, 1, clsid, iid, ppv);
}

QMZSOURCE_EXPORT HRESULT DllCanUnloadNow() { return g_liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE; }

QMZSOURCE_EXPORT HRESULT DllRegisterServer() {
  std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  return RegisterFilterClass(CLSID_QMZSource, kQMZSourceName, path.c_str(), &kRegistration);
}

QMZSOURCE_EXPORT HRESULT DllUnregisterServer() { return UnregisterFilterClass(CLSID_QMZSource); }

// Nothing to do on load or unload: every object cleans up after itself.
QMZSOURCE_EXPORT BOOL DllMain(void*, DWORD, void*) { return TRUE; }
