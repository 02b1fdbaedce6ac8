// A QMZ song played through a graph the builder made from the shipped rules, with the channel
// filter in place, to a null sink of the test's own on a real sound server; what the sink's
// monitor heard must be the song's tone blocks in order.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "engine/player/ManualGraphBuilder2.h"
#include "engine/player/MusicEffectTrans.h"
#include "filters/qmzsource/tests/pcm_sink.h"
#include "filters/qmzsource/tests/song_fixture.h"
#include "platform/base/module.h"
#include "platform/base/process.h"
#include "platform/graph/devenum.h"
#include "platform/graph/filtergraph.h"
#include "platform/graph/tests/audio_renderer_lookup.h"

using namespace platform;
using namespace qmztest;

namespace {

constexpr int kRate = 44100;

// Runs pactl with its standard output sent to outFile and returns the first line of that file. It
// returns false when pactl cannot start, does not exit within 10000 ms, or exits nonzero. For
// load-module, that first line is the new module's index, which TearDown needs.
bool Pactl(const std::vector<std::string>& args, const std::string& outFile, std::string* firstLine) {
  ChildProcess p;
  ChildOptions o;
  o.stdout_path = outFile;
  o.stderr_path = "/dev/null";
  if (!p.Start("pactl", args, o)) return false;
  ChildStatus st = p.Wait(10000);
  if (st.state != ChildState::Exited || st.exit_code != 0) return false;
  std::ifstream in(outFile);
  std::getline(in, *firstLine);
  return true;
}

class SongSoundTest : public SongTest {
 protected:
  void SetUp() override {
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server (scripts/test starts one)";
    SongTest::SetUp();
    // The process id keeps the sinks of test runs in separate processes apart.
    sink = "player_test_" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(Pactl({"load-module", "module-null-sink", "sink_name=" + sink}, PathOf("module.txt"), &module));
  }
  void TearDown() override {
    std::string ignored;
    // Unloads only when the load returned an index; the result of the unload is not checked.
    if (!module.empty()) Pactl({"unload-module", module}, PathOf("unload.txt"), &ignored);
    SongTest::TearDown();
  }
  ComPtr<IBaseFilter> OurRenderer() { return graphtest::AudioRendererForSink(sink); }

  std::string sink, module;
};

TEST_F(SongSoundTest, QmzSongIsHeardOnTheSinkInBlockOrder) {
  SongSpec spec;
  spec.languages = {"en-us"};
  spec.sampleRate = kRate;
  spec.channels = 2;
  spec.blocks = 15;
  spec.bitRate = 128000;
  std::string song = MakeQmzSong("song.qmz", "X", spec);

  CManualGraphBuilder2 builder;
  // The shipped rules name modules by file name, found in the program folder.
  SetDllDirectory(SUITE_BIN_DIR);
  // Init returns 1 on success.
  ASSERT_EQ(builder.Init(SUITE_BIN_DIR "/filters.xml"), 1);
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid()), S_OK);
  ComPtr<IBaseFilter> audio = OurRenderer(), video;
  ASSERT_TRUE(audio) << "our sink is not in the audio renderer list";
  // The PCM sink takes the video renderer's place.
  PcmSink::Create(video.Receive());
  // This instance has no hook; the graph takes it through its filter interface, and after the
  // query channelFilter holds the reference used from here on.
  CMusicEffectTrans* channel = CMusicEffectTrans::CreateInstance(nullptr);
  channel->SetChannelMode(CMusicEffectTrans::kLeftOnBoth);
  ComPtr<IBaseFilter> channelFilter;
  channel->NonDelegatingQueryInterface(IID_IBaseFilter, channelFilter.ReceiveVoid());
  channel->NonDelegatingRelease();
  ASSERT_EQ(builder.BuildGraph(graph.Get(), song.c_str(), channelFilter.Get(), audio.Get(), video.Get()), 1);

  // One channel at the song's rate is enough, because the channel filter puts the left channel on
  // both sides.
  pa_sample_spec ss{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  // 882 bytes is 441 mono 16-bit samples, which is 10 ms at 44100 Hz and matches the chunk the
  // reader asks for.
  attr.fragsize = 882;
  int error = 0;
  pa_simple* rec = pa_simple_new(nullptr, "player sound test", PA_STREAM_RECORD, (sink + ".monitor").c_str(), "monitor",
                                 &ss, nullptr, &attr, &error);
  ASSERT_NE(rec, nullptr);
  std::vector<int16_t> heard;
  std::atomic<bool> stop{false};
  // Only this thread touches heard until join.
  std::thread reader([&] {
    std::vector<int16_t> chunk(441);
    int e = 0;
    while (!stop && pa_simple_read(rec, chunk.data(), chunk.size() * 2, &e) == 0) heard.insert(heard.end(), chunk.begin(), chunk.end());
  });
  ComPtr<IMediaControl> control;
  graph.As(IID_IMediaControl, &control);
  ComPtr<IMediaEvent> events;
  graph.As(IID_IMediaEvent, &events);
  EXPECT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
  // Gives the last blocks time to reach the monitor before the graph stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  control->Stop();
  // stop is checked only between reads, so the thread ends after its current read returns.
  stop = true;
  reader.join();
  pa_simple_free(rec);

  // Blocks detected in 40 ms windows every 20 ms must rise through the song without going back.
  std::vector<int> seen;
  // 1764 and 882 samples at 44100 Hz.
  const std::size_t win = kRate * 40 / 1000, step = kRate * 20 / 1000;
  for (std::size_t at = 0; at + win <= heard.size(); at += step) {
    int b = DetectBlock(heard.data() + at, win, 1, kRate, 0, spec.blocks);
    // Windows with no detected block (b < 0) are ignored, and repeats of the block just seen are
    // skipped, so each run of one block counts once.
    if (b >= 0 && (seen.empty() || seen.back() != b)) seen.push_back(b);
  }
  ASSERT_FALSE(seen.empty()) << "nothing of the song was heard";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
  // A single block may go undetected.
  EXPECT_GE(seen.size(), std::size_t(spec.blocks - 1)) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), spec.blocks - 1) << "the song's tail was played";
}

}  // namespace
