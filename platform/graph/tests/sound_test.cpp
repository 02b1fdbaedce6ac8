// The audio renderer against a real sound server (scripts/test starts a private PulseAudio
// server): what the renderer plays to a null sink of the test's own is recorded from that
// sink's monitor.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fstream>

#include "platform/base/process.h"
#include "platform/graph/devenum.h"
#include "platform/graph/filtergraph.h"
#include "platform/graph/tests/audio_renderer_lookup.h"
#include "platform/graph/tests/media_fixture.h"
#include "platform/graph/tests/test_filters.h"

using namespace platform;
using namespace graph_test;

namespace {

bool HaveSoundServer() { return getenv("PULSE_SERVER") != nullptr; }

// Runs pactl with `args`; its standard output, or empty on failure.
std::string Pactl(const std::vector<std::string>& args, const std::string& out_file) {
  ChildProcess p;
  ChildOptions o;
  o.stdout_path = out_file;
  o.stderr_path = "/dev/null";
  if (!p.Start("pactl", args, o)) return {};
  ChildStatus st = p.Wait(10000);
  if (st.state != ChildState::Exited || st.exit_code != 0) return {};
  std::ifstream in(out_file);
  std::string text;
  std::getline(in, text);
  return text.empty() ? std::string("ok") : text;
}

// Records 16-bit mono from a monitor source until stopped.
class MonitorRecorder {
 public:
  bool Start(const std::string& source) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    int error = 0;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 882;  // 10 ms, so nothing recorded waits in the server when we stop
    m_pa = pa_simple_new(nullptr, "graph sound test", PA_STREAM_RECORD, source.c_str(), "monitor", &spec,
                         nullptr, &attr, &error);
    if (!m_pa) return false;
    m_thread = std::thread([this] {
      std::vector<int16_t> chunk(441);
      int error = 0;
      while (!m_stop && pa_simple_read(m_pa, chunk.data(), chunk.size() * 2, &error) == 0)
        m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
    });
    return true;
  }
  std::vector<int16_t> Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
    m_pa = nullptr;
    return m_samples;
  }
  ~MonitorRecorder() { Stop(); }

 private:
  pa_simple* m_pa = nullptr;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<int16_t> m_samples;
};

struct ToneInfo {
  double rms = 0;       // of the loud part, 0..1
  double hz = 0;        // from zero crossings of the loud part
  double seconds = 0;   // length of the loud part
};

ToneInfo Analyse(const std::vector<int16_t>& s) {
  // The loud part: 10 ms windows whose RMS is above 0.02.
  size_t first = s.size(), last = 0;
  for (size_t w = 0; w + 441 <= s.size(); w += 441) {
    double sum = 0;
    for (size_t i = w; i < w + 441; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
    if (std::sqrt(sum / 441) > 0.02) {
      first = std::min(first, w);
      last = w + 441;
    }
  }
  ToneInfo t;
  if (first >= last) return t;
  double sum = 0;
  int crossings = 0;
  for (size_t i = first; i < last; ++i) {
    sum += (s[i] / 32768.0) * (s[i] / 32768.0);
    if (i > first && (s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  t.seconds = static_cast<double>(last - first) / 44100;
  t.rms = std::sqrt(sum / static_cast<double>(last - first));
  t.hz = crossings / 2.0 / t.seconds;
  return t;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
    dir = ::testing::TempDir() + "graph-sound-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    MovieSpec spec;
    spec.container = "wav";
    spec.video_codec = "";
    spec.audio_codec = "pcm_s16le";
    spec.audio_seconds = 1.0;
    spec.tone_hz = 440;
    path = dir + "/tone.wav";
    std::string error;
    ASSERT_TRUE(WriteTestMovie(path, spec, &error)) << error;
    // A sink of our own, so other tests using the sound server at the same time (mixers,
    // players) neither add to what we record nor change its volume.
    sink = "graph_test_" + std::to_string(getpid());
    module = Pactl({"load-module", "module-null-sink", "sink_name=" + sink}, dir + "/module.txt");
    ASSERT_FALSE(module.empty()) << "pactl load-module failed";
  }
  void TearDown() override {
    if (!module.empty() && module != "ok") Pactl({"unload-module", module}, dir + "/unload.txt");
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  ComPtr<IBaseFilter> OurRenderer() { return graphtest::AudioRendererForSink(sink); }

  // Plays the file through the default audio renderer with the graph's own clock choice and
  // returns what the sink's monitor heard.
  std::vector<int16_t> Play(LONG volume, bool* clock_is_renderer) {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReceiveVoid()),
              S_OK);
    ComPtr<IBaseFilter> audio = OurRenderer();
    EXPECT_TRUE(audio) << "our sink is not in the audio renderer list";
    if (!audio) return {};
    graph->AddFilter(audio.Get(), "DirectSound Renderer Filter");
    EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
    ComPtr<IBasicAudio> basic;
    graph.As(IID_IBasicAudio, &basic);
    EXPECT_EQ(basic->put_Volume(volume), S_OK);
    ComPtr<IMediaControl> control;
    graph.As(IID_IMediaControl, &control);
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaEvent, &events);
    MonitorRecorder rec;
    EXPECT_TRUE(rec.Start(sink + ".monitor"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    ComPtr<IMediaFilter> mf;
    graph.As(IID_IMediaFilter, &mf);
    ComPtr<IReferenceClock> used, own;
    mf->GetSyncSource(used.Receive());
    audio.As(IID_IReferenceClock, &own);
    *clock_is_renderer = used && own && used.Get() == own.Get();
    LONG code;
    EXPECT_EQ(events->WaitForCompletion(5000, &code), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    control->Stop();
    return rec.Stop();
  }

  std::string dir, path, sink, module;
};

TEST_F(SoundTest, TheSinkReceivesTheDecodedToneAndTheRendererIsTheClock) {
  bool clock_is_renderer = false;
  ToneInfo t = Analyse(Play(0, &clock_is_renderer));
  EXPECT_TRUE(clock_is_renderer);
  EXPECT_NEAR(t.hz, 440.0, 15.0);
  EXPECT_NEAR(t.rms, 0.5 / std::sqrt(2.0), 0.05);  // a sine of amplitude 0.5
  EXPECT_NEAR(t.seconds, 1.0, 0.15);
}

TEST_F(SoundTest, VolumeIsAppliedAsGain) {
  bool clock_is_renderer = false;
  ToneInfo t = Analyse(Play(-602, &clock_is_renderer));  // -6.02 dB: half the amplitude
  EXPECT_NEAR(t.rms, 0.25 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(t.hz, 440.0, 15.0);
}

TEST_F(SoundTest, AudioRendererCategoryListsTheDefaultDeviceAndTheSinks) {
  ComPtr<ICreateDevEnum> devenum;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             devenum.ReceiveVoid()),
            S_OK);
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(devenum->CreateClassEnumerator(CLSID_AudioRendererCategory, e.Receive(), 0), S_OK);
  std::vector<std::string> names;
  IMoniker* m = nullptr;
  while (e->Next(1, &m, nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid());
    VARIANT v;
    VariantInit(&v);
    if (bag && bag->Read("FriendlyName", &v, nullptr) == S_OK) names.push_back(v.bstrVal);
    VariantClear(&v);
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.ReceiveVoid()), S_OK);
    m->Release();
  }
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Default DirectSound Device");
  for (size_t i = 1; i < names.size(); ++i) EXPECT_EQ(names[i].rfind("DirectSound: ", 0), 0u) << names[i];
}

}  // namespace
