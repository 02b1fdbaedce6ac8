// The QMZ source filter as the player uses it: created from the module, loaded with a song,
// connected to a renderer in a graph that runs without a clock (as fast as it can).
#include <cstdlib>
#include <fstream>

#include "filters/qmzsource/IQMZSource.h"
#include "filters/qmzsource/tests/pcm_sink.h"
#include "filters/qmzsource/tests/song_fixture.h"
#include "platform/base/module.h"
#include "platform/base/time.h"
#include "platform/com/combase.h"
#include "platform/graph/filtergraph.h"

using namespace platform;
using namespace qmzsource;
using namespace qmztest;

namespace {

ComPtr<IBaseFilter> CreateFromModule() {
  ModuleHandle module = LoadLibrary(SUITE_BIN_DIR "/QMZSource.so");
  EXPECT_TRUE(module);
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  EXPECT_NE(get, nullptr);
  ComPtr<IClassFactory> factory;
  ComPtr<IBaseFilter> filter;
  if (get && SUCCEEDED(get(CLSID_QMZSource, IID_IClassFactory, factory.ReceiveVoid())))
    factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid());
  return filter;
}

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Receive());
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == dir) return pin;
  }
  return {};
}

class QMZSourceTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    setenv("SUITE_REGISTRY_DIR", PathOf("registry").c_str(), 1);
    filter = CreateFromModule();
    ASSERT_TRUE(filter);
    filter.As(IID_IFileSourceFilter, &file);
    filter.As(IID_IQMZSource, &qmz);
    ASSERT_TRUE(file && qmz);
  }
  void TearDown() override {
    if (control) control->Stop();
    control.Reset();
    events.Reset();
    graph.Reset();
    qmz.Reset();
    file.Reset();
    filter.Reset();
    sinkFilter.Reset();
    SongTest::TearDown();
  }
  std::string Languages() {
    int n = -1;
    EXPECT_EQ(qmz->GetLanguagesLength(&n), S_OK);
    std::string text(std::size_t(std::max(n, 0)) + 1, '\x7f');
    EXPECT_EQ(qmz->GetLanguages(text.data()), S_OK);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
  }
  // Puts the loaded filter into a clockless graph with a PCM sink.
  void Connect() {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid()), S_OK);
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEventEx, &events);
    ComPtr<IMediaFilter> mf;
    graph.As(IID_IMediaFilter, &mf);
    mf->SetSyncSource(nullptr);
    sink = PcmSink::Create(sinkFilter.Receive());
    ASSERT_EQ(graph->AddFilter(filter.Get(), "QMZ"), S_OK);
    ASSERT_EQ(graph->AddFilter(sinkFilter.Get(), "Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(filter.Get(), PINDIR_OUTPUT).Get(), PinOf(sinkFilter.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    PinOf(filter.Get(), PINDIR_OUTPUT).As(IID_IMediaSeeking, &seeking);
  }
  std::vector<int16_t> PlayToEnd() {
    EXPECT_EQ(SUCCEEDED(control->Run()), true);
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    return sink->Pcm();
  }
  int BlockAt(const std::vector<int16_t>& pcm, int ms, int stream) {
    SongSpec spec;
    std::size_t at = std::size_t(ms) * spec.sampleRate / 1000, len = std::size_t(spec.sampleRate) * 40 / 1000;
    if (at + len > pcm.size()) return -2;
    return DetectBlock(pcm.data() + at, len, 1, spec.sampleRate, stream, spec.blocks);
  }

  ComPtr<IBaseFilter> filter, sinkFilter;
  ComPtr<IFileSourceFilter> file;
  ComPtr<IQMZSource> qmz;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  PcmSink* sink = nullptr;
};

TEST_F(QMZSourceTest, ListsLanguagesAndReportsTheSong) {
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "中").c_str(), nullptr), S_OK);
  EXPECT_EQ(Languages(), "en-us;zh-cn;");
  int multiple = 0;
  EXPECT_EQ(qmz->HasMultipleStreams(&multiple), S_OK);
  EXPECT_EQ(multiple, 1);
  char channel[kQmzAttributeBufferBytes] = {};
  EXPECT_EQ(qmz->GetAudioChannel(channel), S_OK);
  EXPECT_STREQ(channel, "中");
  char* path = nullptr;
  ASSERT_EQ(file->GetCurFile(&path, nullptr), S_OK);
  EXPECT_EQ(std::string(path), PathOf("song.qmz"));
  CoTaskMemFree(path);
  EXPECT_EQ(qmz->GetLanguagesLength(nullptr), E_POINTER);
  EXPECT_EQ(file->Load(nullptr, nullptr), E_POINTER);
}

// Long language tags fill the list only up to its capacity, whole items at a time.
TEST_F(QMZSourceTest, LanguageListStaysWithinItsCapacity) {
  SongSpec spec;
  spec.languages = {std::string(120, 'a'), std::string(120, 'b'), std::string(120, 'c')};
  spec.blocks = 3;
  spec.exclusionGroup = false;
  ASSERT_EQ(file->Load(MakeQmzSong("long.qmz", "X", spec).c_str(), nullptr), S_OK);
  std::string list = Languages();
  EXPECT_EQ(list, std::string(120, 'a') + ";" + std::string(120, 'b') + ";");
  EXPECT_LT(list.size(), std::size_t(kLanguagesCapacity));
}

TEST_F(QMZSourceTest, OffersItsTypeFiveTimesAndSizesBuffersByTheBufferTime) {
  ComPtr<IPin> out = PinOf(filter.Get(), PINDIR_OUTPUT);
  PIN_INFO info{};
  out->QueryPinInfo(&info);
  EXPECT_STREQ(info.achName, kQMZSourcePinName);
  if (info.pFilter) info.pFilter->Release();
  SongSpec stereo;
  stereo.sampleRate = 44100;
  stereo.channels = 2;
  stereo.languages = {"en-us"};
  stereo.blocks = 5;
  stereo.bitRate = 128000;
  ASSERT_EQ(file->Load(MakeQmzSong("stereo.qmz", "英", stereo).c_str(), nullptr), S_OK);
  Connect();
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(out->ConnectionMediaType(&mt), S_OK);
  const WAVEFORMATEX* wf = AudioFormat(mt);
  ASSERT_NE(wf, nullptr);
  EXPECT_EQ(wf->nSamplesPerSec, 44100u);
  EXPECT_EQ(wf->nChannels, 2);
  FreeMediaType(mt);
  // 80 ms of 44.1 kHz 16-bit stereo.
  ComPtr<IMemInputPin> in;
  PinOf(sinkFilter.Get(), PINDIR_INPUT).As(IID_IMemInputPin, &in);
  ComPtr<IMemAllocator> alloc;
  ASSERT_EQ(in->GetAllocator(alloc.Receive()), S_OK);
  ALLOCATOR_PROPERTIES props{};
  alloc->GetProperties(&props);
  EXPECT_EQ(props.cbBuffer, 14112);
  ComPtr<IEnumMediaTypes> types;
  out->EnumMediaTypes(types.Receive());
  int offered = 0;
  AM_MEDIA_TYPE* t = nullptr;
  while (types->Next(1, &t, nullptr) == S_OK) {
    ++offered;
    DeleteMediaType(t);
  }
  EXPECT_EQ(offered, 5);
}

// Without a file the pin offers nothing; with one it offers its type for positions 0 to 4, and
// the buffer time chosen beforehand sizes the buffers.
TEST_F(QMZSourceTest, TypesNeedAFileAndBufferTimeSizesBuffers) {
  ComPtr<IEnumMediaTypes> none;
  PinOf(filter.Get(), PINDIR_OUTPUT)->EnumMediaTypes(none.Receive());
  AM_MEDIA_TYPE* t = nullptr;
  EXPECT_NE(none->Next(1, &t, nullptr), S_OK);
  EXPECT_EQ(qmz->SetBufferTime(40), S_OK);
  SongSpec stereo;
  stereo.sampleRate = 44100;
  stereo.channels = 2;
  stereo.languages = {"en-us"};
  stereo.blocks = 5;
  ASSERT_EQ(file->Load(MakeQmzSong("stereo.qmz", "X", stereo).c_str(), nullptr), S_OK);
  Connect();
  ComPtr<IMemInputPin> in;
  PinOf(sinkFilter.Get(), PINDIR_INPUT).As(IID_IMemInputPin, &in);
  ComPtr<IMemAllocator> alloc;
  ASSERT_EQ(in->GetAllocator(alloc.Receive()), S_OK);
  ALLOCATOR_PROPERTIES props{};
  alloc->GetProperties(&props);
  EXPECT_EQ(props.cbBuffer, 7056) << "40 ms of 44.1 kHz 16-bit stereo";
}

// The duration is the file's play duration less its preroll: the 4 s of the song.
TEST_F(QMZSourceTest, DurationLeavesOutThePreroll) {
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "中").c_str(), nullptr), S_OK);
  ComPtr<IMediaSeeking> seek;
  PinOf(filter.Get(), PINDIR_OUTPUT).As(IID_IMediaSeeking, &seek);
  ASSERT_TRUE(seek);
  LONGLONG duration = 0, stop = 0;
  EXPECT_EQ(seek->GetDuration(&duration), S_OK);
  EXPECT_EQ(seek->GetStopPosition(&stop), S_OK);
  EXPECT_NEAR(double(duration) / 1e7, 4.0, 0.1);
  EXPECT_EQ(stop, duration);
  DWORD caps = 0;
  seek->GetCapabilities(&caps);
  EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
}

TEST_F(QMZSourceTest, AFileThatCannotSeekLosesAbsoluteSeeking) {
  SongSpec spec;
  spec.seekable = false;
  spec.blocks = 5;
  ASSERT_EQ(file->Load(MakeQmzSong("live.qmz", "X", spec).c_str(), nullptr), S_OK);
  ComPtr<IMediaSeeking> seek;
  PinOf(filter.Get(), PINDIR_OUTPUT).As(IID_IMediaSeeking, &seek);
  DWORD caps = 0;
  seek->GetCapabilities(&caps);
  EXPECT_FALSE(caps & AM_SEEKING_CanSeekAbsolute);
  EXPECT_TRUE(caps & AM_SEEKING_CanGetDuration);
}

// The attribute names a language; the stream it picks follows the order of the streams.
TEST_F(QMZSourceTest, DefaultStreamFollowsTheAttribute) {
  struct Case {
    const char* attribute;
    std::vector<std::string> languages;
    int heardStream;  // tone set (0 = stream 1, 1 = stream 2)
  } cases[] = {
      {"英", {"en-us", "zh-cn"}, 1},  // en-us found first: stream 1 is turned off
      {"英", {"zh-cn", "en-us"}, 0},  // found later: stream 2 is turned off
      {"中", {"en-us", "zh-cn"}, 0},
      {"X", {"en-us", "zh-cn"}, 0},  // no default: the first stream plays
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute + std::string(" ") + c.languages[0]);
    SongSpec spec;
    spec.languages = c.languages;
    spec.blocks = 10;
    ASSERT_EQ(file->Load(MakeQmzSong("song" + std::to_string(i++) + ".qmz", c.attribute, spec).c_str(), nullptr), S_OK);
    if (!graph) Connect();
    sink->Clear();
    std::vector<int16_t> pcm = PlayToEnd();
    control->Stop();
    EXPECT_EQ(BlockAt(pcm, 330, c.heardStream), 3);
    EXPECT_EQ(BlockAt(pcm, 330, 1 - c.heardStream), -1);
  }
}

// Every block, the last one included, arrives once and in whole sample frames.
TEST_F(QMZSourceTest, DeliversTheWholeSong) {
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "X").c_str(), nullptr), S_OK);
  Connect();
  std::vector<int16_t> pcm = PlayToEnd();
  EXPECT_NEAR(double(pcm.size()) / 22050, 4.0, 0.1);
  for (int block = 0; block < 40; ++block) EXPECT_EQ(BlockAt(pcm, block * 100 + 30, 0), block) << block;
  EXPECT_EQ(sink->OddLengths(), 0);
  EXPECT_EQ(sink->EmptySamples(), 0) << "an empty ring is waited on, not delivered";
  // After the end, stop and run again: the song plays again from the start.
  control->Stop();
  sink->Clear();
  pcm = PlayToEnd();
  EXPECT_NEAR(double(pcm.size()) / 22050, 4.0, 0.1);
  EXPECT_EQ(BlockAt(pcm, 30, 0), 0);
}

TEST_F(QMZSourceTest, SeekToTwoAndAHalfSecondsLandsOnBlock25) {
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "X").c_str(), nullptr), S_OK);
  Connect();
  LONGLONG start = 25'000'000;
  ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
  std::vector<int16_t> pcm = PlayToEnd();
  EXPECT_EQ(BlockAt(pcm, 30, 0), 25);
  EXPECT_EQ(BlockAt(pcm, 1030, 0), 35);
  EXPECT_NEAR(double(pcm.size()) / 22050, 1.5, 0.1);
}

// A seek while the streaming thread runs flushes, restarts the reader at the new start and
// goes on from there; a second seek to the same start changes nothing.
TEST_F(QMZSourceTest, SeekWhilePausedRestartsAtTheNewStart) {
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "X").c_str(), nullptr), S_OK);
  Connect();
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state;
  control->GetState(5000, &state);
  LONGLONG start = 25'000'000;
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  sink->Clear();
  std::vector<int16_t> pcm = PlayToEnd();
  EXPECT_EQ(BlockAt(pcm, 30, 0), 25);
  EXPECT_EQ(BlockAt(pcm, 530, 0), 30);
  EXPECT_NEAR(double(pcm.size()) / 22050, 1.5, 0.15);
  EXPECT_EQ(sink->EmptySamples(), 0);
}

// A run with nothing between its start and its stop (a seek exactly onto the end, a header
// saying the song lasts 0 s) ends at once: one end of stream, no empty samples handed out.
TEST_F(QMZSourceTest, NothingToPlayEndsTheStreamOnce) {
  struct Case {
    const char* name;
    bool zeroDuration;
    bool seekToEnd;
  } cases[] = {{"seek onto the end", false, true}, {"duration 0", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongSpec spec;
    spec.blocks = 5;
    spec.zeroDuration = c.zeroDuration;
    std::string name = std::string(c.zeroDuration ? "zero" : "seek") + ".qmz";
    ASSERT_EQ(file->Load(MakeQmzSong(name, "X", spec).c_str(), nullptr), S_OK);
    if (!graph) Connect();
    if (c.seekToEnd) {
      LONGLONG end = 0;
      ASSERT_EQ(seeking->GetDuration(&end), S_OK);
      ASSERT_GT(end, 0);
      ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&end, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
    }
    sink->Clear();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Anything the streaming thread would still send shows up meanwhile.
    Sleep(300);
    EXPECT_EQ(sink->EndsOfStream(), 1);
    EXPECT_EQ(sink->EmptySamples(), 0);
    EXPECT_TRUE(sink->Pcm().empty());
    control->Stop();
  }
}

// Switching vocals twice comes back to the first stream; the song is never silenced.
TEST_F(QMZSourceTest, VocalToggleSwitchesBetweenStreams) {
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "X").c_str(), nullptr), S_OK);
  Connect();
  ASSERT_EQ(qmz->DeselectAudioStream(1), S_OK);
  std::vector<int16_t> pcm = PlayToEnd();
  EXPECT_EQ(BlockAt(pcm, 530, 1), 5);
  control->Stop();
  sink->Clear();
  ASSERT_EQ(qmz->DeselectAudioStream(2), S_OK);
  pcm = PlayToEnd();
  EXPECT_EQ(BlockAt(pcm, 530, 0), 5);
  EXPECT_EQ(BlockAt(pcm, 530, 1), -1);
}

// With streams 1 and 3 taking turns (a mutual-exclusion group) and stream 2 apart, switching
// vocals goes between 1 and 3 and never to 2. The song's picture stream and script commands do
// not make it a video: it loads and plays.
TEST_F(QMZSourceTest, VocalToggleStaysInTheExclusionGroup) {
  SongSpec spec;
  spec.languages = {"en-us", "fr-fr", "zh-cn"};
  spec.exclusionStreams = {1, 3};
  spec.pictureStream = true;
  spec.scriptCommands = 2;
  spec.blocks = 10;
  ASSERT_EQ(file->Load(MakeQmzSong("song.qmz", "X", spec).c_str(), nullptr), S_OK);
  EXPECT_EQ(Languages(), "en-us;fr-fr;zh-cn;");
  Connect();
  struct Step {
    int deselect;  // 0: as loaded
    int heard;     // tone set heard afterwards
  } steps[] = {{0, 0}, {1, 2}, {3, 0}, {1, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.deselect);
    if (step.deselect) {
      ASSERT_EQ(qmz->DeselectAudioStream(step.deselect), S_OK);
    }
    control->Stop();
    sink->Clear();
    std::vector<int16_t> pcm = PlayToEnd();
    for (int tones = 0; tones < 3; ++tones) EXPECT_EQ(BlockAt(pcm, 530, tones), tones == step.heard ? 5 : -1) << tones;
  }
}

TEST_F(QMZSourceTest, RefusesFilesItCannotPlay) {
  std::string corrupt = PathOf("corrupt.wma");
  {
    std::ofstream out(corrupt, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(char(i * 13));
  }
  std::string qmzCorrupt = PathOf("corrupt.qmz");
  ASSERT_TRUE(QMZ_EncodeFile(corrupt.c_str(), qmzCorrupt.c_str(), "a", "b", "中", "B", "A"));
  for (const std::string& path : {corrupt, qmzCorrupt, PathOf("missing.qmz")}) {
    EXPECT_TRUE(FAILED(file->Load(path.c_str(), nullptr))) << path;
    int n = -1;
    qmz->GetLanguagesLength(&n);
    EXPECT_EQ(n, 0);
    char channel[kQmzAttributeBufferBytes];
    EXPECT_EQ(qmz->GetAudioChannel(channel), E_FAIL);
  }
  // The pin has no type, so nothing connects to it.
  CMediaType mt;
  ComPtr<IEnumMediaTypes> types;
  PinOf(filter.Get(), PINDIR_OUTPUT)->EnumMediaTypes(types.Receive());
  AM_MEDIA_TYPE* t = nullptr;
  EXPECT_NE(types->Next(1, &t, nullptr), S_OK);
  // A good song loads after the failures.
  EXPECT_EQ(file->Load(MakeQmzSong("song.qmz", "中").c_str(), nullptr), S_OK);
}

// A song whose header is fine but whose audio is noise loads, then tells the graph that it
// could not be decoded before its end of stream, so the player can say the song failed.
TEST_F(QMZSourceTest, UndecodableAudioAbortsBeforeTheEnd) {
  SongSpec spec;
  spec.garbageAudio = true;
  ASSERT_EQ(file->Load(MakeQmzSong("noise.qmz", "X", spec).c_str(), nullptr), S_OK);
  Connect();
  PlayToEnd();
  std::vector<std::pair<LONG, LONG_PTR>> seen;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) seen.emplace_back(code, p1);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<LONG, LONG_PTR>{EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT}));
  EXPECT_EQ(seen.back().first, EC_COMPLETE);
  EXPECT_EQ(sink->EndsOfStream(), 1);
  // A good song in the same filter plays without an abort.
  control->Stop();
  ASSERT_EQ(file->Load(MakeQmzSong("good.qmz", "X").c_str(), nullptr), S_OK);
  sink->Clear();
  EXPECT_FALSE(PlayToEnd().empty());
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) EXPECT_NE(code, EC_ERRORABORT);
}

TEST_F(QMZSourceTest, RegistersAsAnInProcessServer) {
  ModuleHandle module = LoadLibrary(SUITE_BIN_DIR "/QMZSource.so");
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  ComPtr<IBaseFilter> created;
  ASSERT_EQ(CoCreateInstance(CLSID_QMZSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, created.ReceiveVoid()), S_OK);
  ComPtr<IQMZSource> control2;
  EXPECT_EQ(created.As(IID_IQMZSource, &control2), S_OK);
  created.Reset();
  control2.Reset();
  EXPECT_EQ(unreg(), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_QMZSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, created.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
