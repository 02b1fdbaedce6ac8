// The rule-driven graph builder: the rule file's reading, byte tests, loading rule filters
// from their module or the registry, and whole graphs built for QMZ songs and plain files.
#include "engine/player/ManualGraphBuilder2.h"

#include <cstdlib>
#include <fstream>

#include "engine/player/DShowUtils.h"
#include "filters/qmzsource/tests/pcm_sink.h"
#include "filters/qmzsource/tests/song_fixture.h"
#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/filtergraph.h"
#include "platform/graph/mediatype.h"
#include "platform/graph/tests/media_fixture.h"
#include "platform/graph/tests/test_filters.h"

using namespace platform;
using namespace qmztest;

namespace {

const std::string kTests = SUITE_TEST_BIN_DIR;
const std::string kQmzSourceClsid = "{73B8FD94-C365-4825-97C0-25A17259049B}";
const std::string kCounterClsid = "{6E0B7D51-2A3C-4F1E-8B9D-0C1D2E3F4A51}";
const std::string kCounterModule = kTests + "/RuleTestFilters.so";
const std::string kNoFactoryModule = kTests + "/RuleTestNoFactory.so";
const std::string kDmoModule = kTests + "/RuleTestDmo.so";
const std::string kGainDmoClsid = "{8C2E4F61-3B5A-4D7C-9E1F-2A3B4C5D6E71}";
const std::string kAudioEffectCategory = "{F3602B3F-0592-48DF-A4CD-674721E7EBEB}";
const std::string kPcmType = "{73647561-0000-0010-8000-00AA00389B71},{00000001-0000-0010-8000-00AA00389B71}";

class BuilderTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    setenv("SUITE_REGISTRY_DIR", PathOf("registry").c_str(), 1);
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Rules(const std::string& entries) { return WriteFile("filters.xml", "<?xml version=\"1.0\"?>\n<list>\n" + entries + "</list>\n"); }
};

// ---- The rule file ----

TEST_F(BuilderTest, SortsEntriesByTheirLastAttribute) {
  CManualGraphBuilder2 b;
  std::string path = Rules(
      "<other location=\"x\" name=\"before the first filter\" kind=\"1\"><clsid>{00000000-0000-0000-0000-000000000001}</clsid></other>\n"
      "<filter location=\"a\" name=\"S1\" type=\"1\"><clsid>{00000000-0000-0000-0000-000000000002}</clsid></filter>\n"
      "<filter kind=\"1\" location=\"b\" name=\"P1\" x=\"2\"><clsid>{00000000-0000-0000-0000-000000000003}</clsid></filter>\n"
      "<anything location=\"c\" name=\"D1\" k=\"3\"/>\n"
      "<filter/>\n"
      "<filter location=\"d\" name=\"ignored\" k=\"7\"/>\n"
      "<filter location=\"e\" name=\"S2\" k=\"1\"/>\n");
  ASSERT_EQ(b.Init(path.c_str()), 1);
  ASSERT_EQ(b.SourceRuleCount(), 2u);
  EXPECT_EQ(b.RuleName(1, 0), "S1");
  EXPECT_EQ(b.RuleName(1, 1), "S2");
  ASSERT_EQ(b.SplitterRuleCount(), 1u);
  EXPECT_EQ(b.RuleName(2, 0), "P1") << "the last attribute decides, not an earlier kind=1";
  ASSERT_EQ(b.DecoderRuleCount(), 1u);
  EXPECT_EQ(b.RuleName(3, 0), "D1");
}

TEST_F(BuilderTest, BrokenOrMissingRuleFilesOnlyLoseTheRules) {
  const std::string cases[] = {"<list><filter location=\"a\" name=\"b\" k=\"1\">", "not xml at all <<<", "<other/>", ""};
  for (const std::string& text : cases) {
    CManualGraphBuilder2 b;
    std::string path = WriteFile("bad.xml", text);
    EXPECT_EQ(b.LoadXml(path.c_str()), 0) << text;
    EXPECT_EQ(b.Init(path.c_str()), 1) << text;
    EXPECT_EQ(b.SourceRuleCount() + b.SplitterRuleCount() + b.DecoderRuleCount(), 0u);
  }
  CManualGraphBuilder2 b;
  EXPECT_EQ(b.LoadXml(PathOf("missing.xml").c_str()), 0);
  EXPECT_EQ(b.LoadXml(nullptr), 0);
  // A byte order mark is allowed.
  std::string bom = WriteFile("bom.xml", "\xEF\xBB\xBF<list><filter location=\"a\" name=\"b\" k=\"3\"/></list>");
  EXPECT_EQ(b.LoadXml(bom.c_str()), 1);
  EXPECT_EQ(b.DecoderRuleCount(), 1u);
}

TEST_F(BuilderTest, BuildGraphNeedsInit) {
  CManualGraphBuilder2 b;
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid()), S_OK);
  ComPtr<IBaseFilter> a, v;
  PcmSink::Create(a.Receive());
  PcmSink::Create(v.Receive());
  EXPECT_EQ(b.BuildGraph(graph.Get(), "x", nullptr, a.Get(), v.Get()), 0);
}

// ---- Byte tests ----

TEST_F(BuilderTest, CheckFileByteGroupsAreAlternatives) {
  // 0..7: 52 49 46 46 10 20 30 40, last four: AA BB CC DD
  std::string file = WriteFile("data.bin", std::string("RIFF\x10\x20\x30\x40\x01\x02\xAA\xBB\xCC\xDD", 14));
  struct Case {
    const char* value;
    bool pass;
  } cases[] = {
      {"0,4,,52494646", true},
      {"0,4,,52494647", false},
      {"0,4,,00000000,0,4,,52494646", true},                 // only the second group matches
      {"-4,4,FFFF0000,AABB0000", true},                      // last four bytes, first two compared
      {"-4,4,ffff0000,aabb0000", true},                      // lower-case hex
      {"-4,4,FFFF0000,AABC0000", false},
      {"4,2,F0F0,1020", true},                               // masked: 10 20 & F0 F0
      {"0,4,,5249,0,4,,52494646", false},                    // value too short ends the test
      {"0,4,FF,52494646", false},                            // mask of the wrong size
      {"0,0,,", false},                                      // count below 1
      {"0,4,,52494646,1", false},                            // not groups of four
      {"12,4,,CCDD0000", false},                             // past the end
      {"-20,4,,52494646", false},                            // before the start
      {"0,4,,5249464G", false},                              // G counts as 0: 52 49 46 40
  };
  for (const Case& c : cases) EXPECT_EQ(CFileAnalysor::CheckFileByte(file, c.value), c.pass) << c.value;
  EXPECT_TRUE(CFileAnalysor::CheckFileByte(file, "4,1,,1Z")) << "a non-hex digit counts as 0";
  EXPECT_FALSE(CFileAnalysor::CheckFileByte(PathOf("missing"), "0,1,,00"));
}

// ---- Loading rule filters ----

TEST_F(BuilderTest, LoadFilterFromTheModuleThenTheRegistry) {
  CManualGraphBuilder2 b;
  // The module's own factory: no registration needed.
  ComPtr<IBaseFilter> f = ComPtr<IBaseFilter>::Attach(b.LoadFilter(kCounterClsid.c_str(), kCounterModule.c_str()));
  EXPECT_TRUE(f);
  // A module without DllGetClassObject: unregistered class fails, registered class loads.
  EXPECT_EQ(b.LoadFilter(kQmzSourceClsid.c_str(), kNoFactoryModule.c_str()), nullptr);
  ModuleHandle qmz = LoadLibrary(SUITE_BIN_DIR "/QMZSource.so");
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(qmz, "DllRegisterServer"));
  ASSERT_TRUE(reg);
  ASSERT_EQ(reg(), S_OK);
  f = ComPtr<IBaseFilter>::Attach(b.LoadFilter(kQmzSourceClsid.c_str(), kNoFactoryModule.c_str()));
  EXPECT_TRUE(f);
  // A built-in class behind a module that does not exist.
  f = ComPtr<IBaseFilter>::Attach(b.LoadFilter(GuidToString(CLSID_AudioDecoder).c_str(), "NoSuchModule.ax"));
  EXPECT_TRUE(f);
  EXPECT_EQ(b.LoadFilter("not a class id", kCounterModule.c_str()), nullptr);
}

TEST_F(BuilderTest, DmoEntriesTakeTheirGuidsFromTheFollowingDeviceData) {
  const std::string wrapper = GuidToString(CLSID_DMOWrapperFilter);
  const std::string unknownDmo = "{00000000-0000-0000-0000-0000000000AB},{00000000-0000-0000-0000-0000000000CD}";
  std::string path = Rules(
      "<filter location=\"x\" name=\"child data\" k=\"3\"><clsid>" + wrapper + "</clsid><devicedata>" + unknownDmo +
      "</devicedata></filter>\n"
      "<devicedata>not,guids</devicedata>\n"
      "<filter location=\"x\" name=\"unknown object\" k=\"3\"><clsid>" + wrapper + "</clsid></filter>\n"
      "<devicedata>" + unknownDmo + "</devicedata>\n"
      "<filter location=\"x\" name=\"no data after it\" k=\"3\"><clsid>" + wrapper + "</clsid></filter>\n"
      "<filter name=\"no location\" k=\"3\"><clsid>" + kCounterClsid + "</clsid></filter>\n"
      "<filter location=\"" + kCounterModule + "\" name=\"no clsid\" k=\"3\"/>\n"
      "<filter location=\"" + kCounterModule + "\" name=\"Counter\" k=\"3\"><clsid>" + kCounterClsid + "</clsid></filter>\n");
  CManualGraphBuilder2 b;
  ASSERT_EQ(b.Init(path.c_str()), 1);
  ASSERT_EQ(b.DecoderRuleCount(), 6u);
  std::string name;
  // Its devicedata child does not count; the sibling after it is not two GUIDs.
  EXPECT_EQ(b.LoadRuleFilter(b.Rule(3, 0), &name), nullptr);
  // Two GUIDs, but no media object of that class: the wrapper cannot be set up.
  EXPECT_EQ(b.LoadRuleFilter(b.Rule(3, 1), &name), nullptr);
  EXPECT_EQ(b.LoadRuleFilter(b.Rule(3, 2), &name), nullptr);
  EXPECT_EQ(b.LoadRuleFilter(b.Rule(3, 3), &name), nullptr);
  EXPECT_EQ(b.LoadRuleFilter(b.Rule(3, 4), &name), nullptr);
  IBaseFilter* counter = b.LoadRuleFilter(b.Rule(3, 5), &name);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(name, "Counter");
  counter->Release();
}

// The first source rule whose byte test passes and whose filter loads wins; a rule whose filter
// cannot be made gives way to the next one, and any of a rule's tests may be the one that passes.
TEST_F(BuilderTest, AnalyseSkipsSourceRulesWhoseFilterDoesNotLoad) {
  std::string song = MakeQmzSong("song.qmz", "X");
  const std::string qmz = "<filter location=\"" SUITE_BIN_DIR "/QMZSource.so\" ";
  std::string path = Rules(
      "<filter location=\"nosuch.ax\" name=\"Broken\" k=\"1\"><clsid>{00000000-0000-0000-0000-0000000000EE}</clsid>"
      "<checkbyte>0,6,,4F7276616E65</checkbyte></filter>\n" +
      qmz + "name=\"Not matching\" k=\"1\"><clsid>" + kQmzSourceClsid + "</clsid><checkbyte>0,4,,52494646</checkbyte></filter>\n" +
      qmz + "name=\"Second test matches\" k=\"1\"><clsid>" + kQmzSourceClsid +
      "</clsid><checkbyte>0,4,,00000000</checkbyte><checkbyte>0,6,,4F7276616E65</checkbyte></filter>\n");
  CManualGraphBuilder2 b;
  ASSERT_EQ(b.Init(path.c_str()), 1);
  ASSERT_EQ(b.SourceRuleCount(), 3u);
  std::string name;
  ComPtr<IBaseFilter> f = ComPtr<IBaseFilter>::Attach(CFileAnalysor::Analyse(&b, song, &name));
  ASSERT_TRUE(f);
  EXPECT_EQ(name, "Second test matches");
  EXPECT_EQ(CFileAnalysor::Analyse(&b, PathOf("missing.qmz"), &name), nullptr);
  std::string other = WriteFile("other.bin", "RIFX....");
  EXPECT_EQ(CFileAnalysor::Analyse(&b, other, &name), nullptr);
}

// ---- Whole graphs ----

class BuildTest : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    NewGraph();
  }
  void TearDown() override {
    ReleaseGraph();
    BuilderTest::TearDown();
  }
  // A fresh graph with fresh renderers; `video` (when given) is the frame-checking video renderer.
  void NewGraph(graph_test::TestRenderer** video = nullptr) {
    ReleaseGraph();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid()), S_OK);
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEventEx, &events);
    ComPtr<IMediaFilter> mf;
    graph.As(IID_IMediaFilter, &mf);
    mf->SetSyncSource(nullptr);  // as fast as it goes
    audio = PcmSink::Create(audioFilter.Receive());
    if (video) {
      *video = graph_test::TestRenderer::Create(videoFilter.Receive());
      (*video)->decode = [](const BYTE* p, LONG n, const CMediaType& mt) { return graph_test::ReadFrameNumber(p, n, mt); };
    } else {
      PcmSink::Create(videoFilter.Receive());
    }
  }
  void ReleaseGraph() {
    if (control) control->Stop();
    control.Reset();
    events.Reset();
    graph.Reset();
    channel.Reset();
    audioFilter.Reset();
    videoFilter.Reset();
    builder.Clear();
  }
  // The counting filter of the test module stands in for the audio channel filter.
  IBaseFilter* Channel() {
    channel = ComPtr<IBaseFilter>::Attach(builder.LoadFilter(kCounterClsid.c_str(), kCounterModule.c_str()));
    builder.KeepModule(kCounterModule);
    return channel.Get();
  }
  bool InGraph(const char* name) {
    ComPtr<IBaseFilter> f;
    return SUCCEEDED(graph->FindFilterByName(name, f.Receive()));
  }
  std::vector<int16_t> Play() {
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    return audio->Pcm();
  }
  int BlockAt(const std::vector<int16_t>& pcm, int ms, int stream) {
    std::size_t at = std::size_t(ms) * 22050 / 1000, len = 22050 * 40 / 1000;
    return at + len > pcm.size() ? -2 : DetectBlock(pcm.data() + at, len, 1, 22050, stream, 40);
  }

  CManualGraphBuilder2 builder;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IBaseFilter> audioFilter, videoFilter, channel;
  PcmSink* audio = nullptr;
};

// The rule file of the program folder picks the QMZ source by the file's first bytes; the
// channel filter ends up in front of the audio renderer.
TEST_F(BuildTest, ShippedRulesPlayAQmzSongThroughTheQmzSource) {
  // The shipped rules name modules by file name, found in the program folder.
  SetDllDirectory(SUITE_BIN_DIR);
  ASSERT_EQ(builder.Init(SUITE_BIN_DIR "/filters.xml"), 1);
  ASSERT_GE(builder.SourceRuleCount(), 1u);
  std::string song = MakeQmzSong("song.qmz", "X");
  ASSERT_EQ(builder.BuildGraph(graph.Get(), song.c_str(), Channel(), audioFilter.Get(), videoFilter.Get()), 1);
  EXPECT_TRUE(InGraph("QMZ Audio Source"));
  EXPECT_TRUE(InGraph("MusicTrans Filter"));
  EXPECT_FALSE(InGraph("Sinkwell")) << "a song without pictures gets no frame sink";
  ASSERT_NE(builder.SourceControl(), nullptr);
  int n = 0;
  builder.SourceControl()->GetLanguagesLength(&n);
  EXPECT_EQ(n, int(std::string("en-us;zh-cn;").size()));
  ComPtr<IPin> channelOut = ComPtr<IPin>::Attach(UDShowUtils::GetOnePin(channel.Get(), PINDIR_OUTPUT, nullptr, true));
  EXPECT_TRUE(channelOut) << "the channel filter feeds the renderer";
  std::vector<int16_t> pcm = Play();
  EXPECT_NEAR(double(pcm.size()) / 22050, 4.0, 0.1);
  EXPECT_EQ(BlockAt(pcm, 1230, 0), 12);
  auto counted = reinterpret_cast<long long (*)()>(GetProcAddress(LoadLibrary(kCounterModule), "RuleTestCountedBytes"));
  ASSERT_TRUE(counted);
  EXPECT_GE(counted(), (long long)(pcm.size() * 2));
}

// No source rule matches: the file reader, then the splitter and decoder the rules name for its
// media types; the graph goes on from the splitter's streams.
TEST_F(BuildTest, DefaultSourceContinuesFromTheRuleSplitter) {
  std::string rules = Rules(
      "<filter location=\"nosuch.ax\" name=\"Rule Splitter\" k=\"2\"><clsid>" + GuidToString(CLSID_MediaSplitter) +
      "</clsid><mediatype>" + GuidToString(MEDIATYPE_Stream) + "," + GuidToString(MEDIASUBTYPE_Asf) + "</mediatype></filter>\n"
      "<filter location=\"nosuch.ax\" name=\"Rule Decoder\" k=\"3\"><clsid>" + GuidToString(CLSID_AudioDecoder) +
      "</clsid><mediatype>{73647561-0000-0010-8000-00aa00389b71},{00000161-0000-0010-8000-00aa00389b71}</mediatype></filter>\n");
  ASSERT_EQ(builder.Init(rules.c_str()), 1);
  std::string song = MakeSong("plain.wma");
  ASSERT_EQ(builder.BuildGraph(graph.Get(), song.c_str(), nullptr, audioFilter.Get(), videoFilter.Get()), 1);
  EXPECT_TRUE(InGraph("File Source (Async) Filter"));
  EXPECT_TRUE(InGraph("Rule Splitter"));
  EXPECT_TRUE(InGraph("Rule Decoder"));
  EXPECT_TRUE(InGraph("DirectSound Renderer Filter"));
  EXPECT_FALSE(InGraph("MusicTrans Filter")) << "no channel filter given";
  EXPECT_EQ(builder.SourceControl(), nullptr);
  std::vector<int16_t> pcm = Play();
  EXPECT_EQ(BlockAt(pcm, 2030, 0), 20);
}

// Nothing reaches a renderer and automatic rendering cannot play the file either: the build
// fails instead of reporting an empty graph as success.
TEST_F(BuildTest, FailedAutomaticRenderingFailsTheBuild) {
  ASSERT_EQ(builder.Init(PathOf("no-rules.xml").c_str()), 1);
  std::string junk = WriteFile("junk.wma", std::string(4096, 'j'));
  EXPECT_EQ(builder.BuildGraph(graph.Get(), junk.c_str(), Channel(), audioFilter.Get(), videoFilter.Get()), 0);
  ComPtr<IPin> in = ComPtr<IPin>::Attach(UDShowUtils::GetOnePin(audioFilter.Get(), PINDIR_INPUT, nullptr, true));
  EXPECT_FALSE(in);
}

// Without rules every file goes the automatic way, and a playable one still plays.
TEST_F(BuildTest, WithoutRulesAutomaticRenderingPlays) {
  ASSERT_EQ(builder.Init(PathOf("no-rules.xml").c_str()), 1);
  SongSpec one;
  one.languages = {"en-us"};
  std::string song = MakeSong("plain.wma", one);
  ASSERT_EQ(builder.BuildGraph(graph.Get(), song.c_str(), Channel(), audioFilter.Get(), videoFilter.Get()), 1);
  EXPECT_TRUE(InGraph("MusicTrans Filter"));
  std::vector<int16_t> pcm = Play();
  EXPECT_NEAR(double(pcm.size()) / 22050, 4.0, 0.1);
  EXPECT_EQ(BlockAt(pcm, 730, 0), 7);
}

// A DMO entry puts the media object its "devicedata" names, registered as an in-process server,
// behind the wrapper filter into the audio path: the song plays through it, every block in
// order, at half its level.
TEST_F(BuildTest, DmoRulePlaysTheSongThroughItsMediaObject) {
  ModuleHandle dmo = LoadLibrary(kDmoModule);
  ASSERT_NE(dmo, nullptr);
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(dmo, "DllRegisterServer"));
  auto processed = reinterpret_cast<long long (*)()>(GetProcAddress(dmo, "RuleTestDmoBytes"));
  ASSERT_TRUE(reg && processed);
  ASSERT_EQ(reg(), S_OK);
  const long long before = processed();
  const std::string source =
      "<filter location=\"" SUITE_BIN_DIR "/QMZSource.so\" name=\"QMZ Audio Source\" k=\"1\"><clsid>" + kQmzSourceClsid +
      "</clsid><checkbyte>0,6,,4F7276616E65</checkbyte></filter>\n";
  const std::string sourceOnly = WriteFile("source-only.xml", "<list>" + source + "</list>");
  std::string rules = Rules(
      source + "<filter location=\"NotLoaded.ax\" name=\"Gain DMO\" k=\"3\"><clsid>" + GuidToString(CLSID_DMOWrapperFilter) +
      "</clsid><mediatype>" + kPcmType + "</mediatype></filter>\n"
      "<devicedata>" + kAudioEffectCategory + "," + kGainDmoClsid + "</devicedata>\n");
  ASSERT_EQ(builder.Init(rules.c_str()), 1);
  ASSERT_EQ(builder.DecoderRuleCount(), 1u);
  std::string song = MakeQmzSong("song.qmz", "X");
  // The same song without the media object, for the level it has on its own.
  std::vector<int16_t> plain;
  {
    CManualGraphBuilder2 direct;
    ASSERT_EQ(direct.Init(sourceOnly.c_str()), 1);
    ASSERT_EQ(direct.BuildGraph(graph.Get(), song.c_str(), nullptr, audioFilter.Get(), videoFilter.Get()), 1);
    EXPECT_FALSE(InGraph("Gain DMO"));
    plain = Play();
    NewGraph();  // the graph goes before the builder unloads the modules of its filters
  }
  ASSERT_EQ(builder.BuildGraph(graph.Get(), song.c_str(), Channel(), audioFilter.Get(), videoFilter.Get()), 1);
  EXPECT_TRUE(InGraph("QMZ Audio Source"));
  ASSERT_TRUE(InGraph("Gain DMO"));
  EXPECT_TRUE(InGraph("MusicTrans Filter"));
  std::vector<int16_t> pcm = Play();
  EXPECT_NEAR(double(pcm.size()) / 22050, 4.0, 0.1);
  for (int b = 0; b < 40; ++b) EXPECT_EQ(BlockAt(pcm, b * kBlockMs + 30, 0), b) << "block " << b;
  // Half the amplitude is a quarter of the energy.
  const std::size_t window = 22050 * 40 / 1000;
  for (int b : {5, 20, 35}) {
    std::size_t at = std::size_t(b * kBlockMs + 30) * 22050 / 1000;
    ASSERT_LE(at + window, std::min(pcm.size(), plain.size()));
    double through = ToneEnergy(pcm.data() + at, window, 1, 22050, ToneHz(0, b));
    double alone = ToneEnergy(plain.data() + at, window, 1, 22050, ToneHz(0, b));
    ASSERT_GT(alone, 0.01) << "block " << b;
    EXPECT_NEAR(through / alone, 0.25, 0.02) << "block " << b;
  }
  EXPECT_GE(processed() - before, (long long)(pcm.size() * 2));

  // Device data without a comma names the object in both halves; it still loads.
  CManualGraphBuilder2 single;
  std::string one = WriteFile("one-guid.xml", "<list><filter location=\"x\" name=\"One\" k=\"3\"><clsid>" +
                                                  GuidToString(CLSID_DMOWrapperFilter) + "</clsid></filter><devicedata>" +
                                                  kGainDmoClsid + "</devicedata></list>");
  ASSERT_EQ(single.Init(one.c_str()), 1);
  std::string name;
  ComPtr<IBaseFilter> wrapper = ComPtr<IBaseFilter>::Attach(single.LoadRuleFilter(single.Rule(3, 0), &name));
  EXPECT_TRUE(wrapper);
  EXPECT_EQ(name, "One");
}

// A video file takes the shipped rules' default way: the file reader, the splitter and the video
// and audio decoders chosen by media type, the frame sink and the audio renderer. Every frame
// reaches the frame sink, in order; a file without sound leaves the audio renderer and the
// channel filter out and still builds.
TEST_F(BuildTest, ShippedRulesPlayAVideoFileToTheFrameSink) {
  SetDllDirectory(SUITE_BIN_DIR);
  ASSERT_EQ(builder.Init(SUITE_BIN_DIR "/filters.xml"), 1);
  struct Case {
    const char* file;
    const char* container;
    const char* videoCodec;
    const char* audioCodec;
  } cases[] = {{"h264-aac.mp4", "mp4", "libx264", "aac"}, {"mjpeg-silent.avi", "avi", "mjpeg", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    graph_test::MovieSpec spec;
    spec.container = c.container;
    spec.video_codec = c.videoCodec;
    spec.audio_codec = c.audioCodec;
    std::string movie = PathOf(c.file), error;
    ASSERT_TRUE(graph_test::WriteTestMovie(movie, spec, &error)) << error;
    graph_test::TestRenderer* frames = nullptr;
    NewGraph(&frames);
    ASSERT_EQ(builder.BuildGraph(graph.Get(), movie.c_str(), Channel(), audioFilter.Get(), videoFilter.Get()), 1);
    for (const char* name : {"File Source (Async) Filter", "Media Splitter", "Video Decoder", "Sinkwell"})
      EXPECT_TRUE(InGraph(name)) << name;
    const bool sound = *c.audioCodec != 0;
    EXPECT_EQ(InGraph("Audio Decoder"), sound);
    EXPECT_EQ(InGraph("DirectSound Renderer Filter"), sound);
    EXPECT_EQ(InGraph("MusicTrans Filter"), sound);
    EXPECT_EQ(builder.SourceControl(), nullptr);
    std::vector<int16_t> pcm = Play();
    std::vector<graph_test::Rendered> got = frames->Frames();
    std::string seen;
    for (const graph_test::Rendered& r : got) seen += std::to_string(r.frame) + "@" + std::to_string(r.sample_start / 10000) + " ";
    ASSERT_EQ(got.size(), std::size_t(spec.frames)) << seen;
    for (int i = 0; i < spec.frames; ++i) {
      EXPECT_EQ(got[std::size_t(i)].frame, i);
      EXPECT_EQ(got[std::size_t(i)].sample_start, REFERENCE_TIME(i) * kUnitsPerSecond / spec.fps);
    }
    if (sound) {
      // 1.2 s of the 440 Hz stereo tone.
      EXPECT_NEAR(double(pcm.size()) / 2 / spec.sample_rate, double(spec.frames) / spec.fps, 0.1);
      ASSERT_GT(pcm.size(), std::size_t(2 * 4410 + 2 * 44100 / 2));
      EXPECT_GT(ToneEnergy(pcm.data() + 2 * 44100 / 2, 2 * 4410, 2, 44100, spec.tone_hz), 0.01);
    } else {
      EXPECT_TRUE(pcm.empty());
    }
  }
}

}  // namespace
