// Files made at test time played through the real splitter and decoders into a test video
// renderer and the audio renderer (silent: no sound server), on a clock moved by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/graph/filters/filters.h"
#include "platform/graph/filtergraph.h"
#include "platform/graph/refclock.h"
#include "platform/graph/tests/media_fixture.h"
#include "platform/graph/tests/test_filters.h"

using namespace platform;
using namespace graph_test;

namespace {

// One frame's duration at 25 frames per second; with 30 frames this matches MovieSpec's defaults,
// which the generated files use.
constexpr REFERENCE_TIME kFrame = kUnitsPerSecond / 25;
constexpr int kFrames = 30;

// The static lambda runs only on the first call, so the directory is created once per process; the
// process id in its name keeps concurrent runs apart.
std::string Dir() {
  static std::string dir = [] {
    std::string d = ::testing::TempDir() + "graph-playback-" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A file is written only when missing, so tests asking for the same name in one run share it. A
// failed write is reported but the path is still returned, and the later Open then fails.
std::string Movie(const std::string& name, const MovieSpec& spec) {
  std::string path = Dir() + "/" + name;
  if (!std::filesystem::exists(path)) {
    std::string error;
    EXPECT_TRUE(WriteTestMovie(path, spec, &error)) << name << ": " << error;
  }
  return path;
}

// The generated files go with the test program.
class RemoveFiles : public ::testing::Environment {
 public:
  // A global environment's TearDown runs once after all tests, removing every generated file
  // together with the directory.
  void TearDown() override { std::filesystem::remove_all(Dir()); }
};
// Registering during static initialisation puts the environment in place before any test runs;
// gtest takes ownership of the object.
const auto* const kRemoveFiles = ::testing::AddGlobalTestEnvironment(new RemoveFiles);

MovieSpec Spec(const std::string& container, const std::string& video, const std::string& audio) {
  MovieSpec s;
  s.container = container;
  s.video_codec = video;
  s.audio_codec = audio;
  s.frames = kFrames;
  return s;
}

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound server: the audio renderer stays silent and the graph takes our clock.
    const char* old = getenv("PULSE_SERVER");
    if (old) saved_pulse = old;
    // The server address points at a socket path that does not exist, so the audio renderer cannot
    // connect; the old value is saved first and restored in TearDown.
    setenv("PULSE_SERVER", "unix:/nonexistent/suite-no-sound", 1);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReceiveVoid()),
              S_OK);
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEventEx, &events);
    graph.As(IID_IMediaSeeking, &seeking);
    ComPtr<IMediaFilter> mf;
    graph.As(IID_IMediaFilter, &mf);
    // The test holds its own non-delegating reference, so the clock stays alive while the graph
    // uses it and until TearDown releases it.
    clock = new CManualReferenceClock(0);
    clock->NonDelegatingAddRef();
    IReferenceClock* rc = nullptr;
    clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    // With the manual clock as sync source, time only moves when the test calls Set or Advance, so
    // sample times can be checked against known clock values.
    mf->SetSyncSource(rc);
    rc->Release();
    video = TestRenderer::Create(videoFilter.Receive());
    // Lossy codecs do not keep the first four bytes, so frame numbers are read from the block
    // pattern in the picture instead.
    video->decode = [](const BYTE* p, LONG n, const CMediaType& mt) { return ReadFrameNumber(p, n, mt); };
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               audioFilter.ReceiveVoid()),
              S_OK);
  }
  // The graph is stopped before the interfaces and filters are released, and the clock's own
  // reference goes last, after the graph that used it.
  void TearDown() override {
    if (control) control->Stop();
    control.Reset();
    events.Reset();
    seeking.Reset();
    graph.Reset();
    videoFilter.Reset();
    audioFilter.Reset();
    clock->NonDelegatingRelease();
    if (saved_pulse.empty()) unsetenv("PULSE_SERVER");
    else setenv("PULSE_SERVER", saved_pulse.c_str(), 1);
  }

  // The renderers are added before RenderFile, so the file's streams are connected to them rather
  // than to other renderers.
  HRESULT Open(const std::string& path) {
    graph->AddFilter(videoFilter.Get(), "Video Renderer");
    graph->AddFilter(audioFilter.Get(), "Audio Renderer");
    return graph->RenderFile(path.c_str(), nullptr);
  }

  bool Connected(IBaseFilter* f) {
    // Attach adopts the returned reference so it is released; a null result makes the filter count
    // as not connected.
    ComPtr<IPin> in = ComPtr<IPin>::Attach(FindFilterPin(f, PINDIR_INPUT, true, false));
    return static_cast<bool>(in);
  }

  void PauseAndWait() {
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFilterState s;
    // Waits up to 5 seconds; only S_OK, meaning the pause transition finished with the renderers
    // cued, is accepted.
    ASSERT_EQ(control->GetState(5000, &s), S_OK);
  }

  // Moves the clock one frame at a time (from the cued frame's time; muxers may start a stream
  // a little late) and waits for each frame due by then.
  void PlayFrames(int from, int to) {
    // CuedStart is -1 while nothing is cued, so it is clamped to 0.
    REFERENCE_TIME first = std::max<REFERENCE_TIME>(video->CuedStart(), 0);
    REFERENCE_TIME base = clock->GetPrivateTime();
    for (int k = from; k < to; ++k) {
      // Frame k's target is base + 100000 + first + (k − from) frames + 10000; for from = 0 and k
      // = 2 that is base + first + 2 × kFrame + 110000, slightly past the frame's start.
      clock->Set(base + 100000 + first + (k - from) * kFrame + 10000);
      // The count is absolute, so it assumes the frame list was empty when PlayFrames began.
      size_t want = static_cast<size_t>(k - from + 1);
      ASSERT_TRUE(WaitFor([&] { return video->Frames().size() >= want; })) << "frame " << k;
    }
  }

  int CountComplete(int wait_ms) {
    int n = 0;
    LONG code;
    LONG_PTR p1, p2;
    // Drains queued events, waiting up to wait_ms for each; the loop ends at the first GetEvent
    // call that does not return S_OK.
    while (events->GetEvent(&code, &p1, &p2, wait_ms) == S_OK)
      if (code == EC_COMPLETE) ++n;
    return n;
  }

  std::string saved_pulse;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  CManualReferenceClock* clock = nullptr;
  ComPtr<IBaseFilter> videoFilter;
  ComPtr<IBaseFilter> audioFilter;
  TestRenderer* video = nullptr;
};

struct FileCase {
  const char* name;
  const char* container;
  const char* video;
  const char* audio;
};

class PlaybackFormats : public PlaybackTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PlaybackFormats, EveryFrameArrivesOnceInOrderAtItsTimeAndCompleteComesOnce) {
  const FileCase& c = GetParam();
  std::string path = Movie(c.name, Spec(c.container, c.video, c.audio));
  ASSERT_EQ(Open(path), S_OK);
  EXPECT_TRUE(Connected(videoFilter.Get()));
  EXPECT_TRUE(Connected(audioFilter.Get()));
  EXPECT_EQ(video->Type().subtype, MEDIASUBTYPE_RGB24);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // The reported duration may differ from 30 frames by up to two frames.
  EXPECT_NEAR(static_cast<double>(duration), static_cast<double>(kFrames * kFrame), 2.0 * kFrame);
  PauseAndWait();
  // Pausing must cue exactly one frame, frame 0, at the video renderer.
  EXPECT_EQ(video->Cued(), std::vector<int>{0});
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  PlayFrames(0, kFrames);
  clock->Advance(kUnitsPerSecond);  // the audio may run a little longer than the last frame
  LONG code;
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  auto frames = video->Frames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    EXPECT_EQ(frames[k].frame, k);
    EXPECT_NEAR(static_cast<double>(frames[k].sample_start - frames[0].sample_start), static_cast<double>(k * kFrame),
                10000.0)
        << k;
    // Each frame must be rendered while the clock, in stream time, lies within its own frame slot:
    // not before its start and not a full frame after it.
    EXPECT_GE(frames[k].clock_at_render, frames[k].sample_start) << "frame " << k << " shown early";
    EXPECT_LT(frames[k].clock_at_render, frames[k].sample_start + kFrame) << "frame " << k << " shown late";
  }
  // Exactly one EC_COMPLETE must remain queued; a second one would mean the end was reported
  // twice.
  EXPECT_EQ(CountComplete(100), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, PlaybackFormats,
                         ::testing::Values(FileCase{"h264-aac.mp4", "mp4", "libx264", "aac"},
                                           FileCase{"mjpeg-pcm.avi", "avi", "mjpeg", "pcm_s16le"},
                                           FileCase{"wmv2-wma.wmv", "asf", "wmv2", "wmav2"}),
                         [](const auto& info) {
                           // Instances are named after the container, giving mp4, avi and asf.
                           std::string n = info.param.container;
                           return n;
                         });

TEST_F(PlaybackTest, SeekWhilePausedCuesTheFrameThereAndPlaysOnFromIt) {
  ASSERT_EQ(Open(Movie("h264-aac.mp4", Spec("mp4", "libx264", "aac"))), S_OK);
  PauseAndWait();
  // Clearing first leaves only the frame cued after the seek in Cued.
  video->Clear();
  LONGLONG pos = 15 * kFrame;
  ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0),
            S_OK);
  OAFilterState s;
  // Waits for the pause to settle again after the seek, so the new frame is cued before Cued is
  // read.
  ASSERT_EQ(control->GetState(5000, &s), S_OK);
  EXPECT_EQ(video->Cued(), std::vector<int>{15});
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  PlayFrames(15, 20);
  auto frames = video->Frames();
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].frame, 15 + static_cast<int>(i));
}

TEST_F(PlaybackTest, SeekWhileRunningContinuesFromTheNewPosition) {
  ASSERT_EQ(Open(Movie("h264-aac.mp4", Spec("mp4", "libx264", "aac"))), S_OK);
  PauseAndWait();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  PlayFrames(0, 5);
  LONGLONG pos = 20 * kFrame;
  ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // before marks where the frames after the seek start in the list; only those are checked below.
  size_t before = video->Frames().size();
  REFERENCE_TIME now = clock->GetPrivateTime();
  for (int k = 0; k < 5; ++k) {
    // The steps are counted from the clock reading taken after the seek, not from the base used
    // before it.
    clock->Set(now + 100000 + k * kFrame + 10000);
    ASSERT_TRUE(WaitFor([&] { return video->Frames().size() >= before + k + 1; })) << k;
  }
  auto frames = video->Frames();
  for (size_t i = before; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].frame, 20 + static_cast<int>(i - before)) << "after the seek";
  LONGLONG current = 0;
  seeking->GetCurrentPosition(&current);
  // After five more frames the reported position must not be earlier than the seek target.
  EXPECT_GE(current, pos);
}

TEST_F(PlaybackTest, AudioOnlyFileLeavesTheVideoRendererUnconnectedAndCompletes) {
  MovieSpec spec = Spec("mp4", "", "aac");
  spec.audio_seconds = 0.5;
  ASSERT_EQ(Open(Movie("audio-only.m4a", spec)), S_OK);
  EXPECT_FALSE(Connected(videoFilter.Get()));
  EXPECT_TRUE(Connected(audioFilter.Get()));
  PauseAndWait();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Two seconds is well past the 0.5-second tone, so the audio renderer reaches its end.
  clock->Advance(2 * kUnitsPerSecond);
  LONG code;
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(CountComplete(100), 1);
}

TEST_F(PlaybackTest, CorruptFilesFailCleanlyAndLeaveOnlyTheRenderers) {
  std::string garbage = Dir() + "/garbage.mp4";
  {
    std::ofstream f(garbage, std::ios::binary);
    // Bytes are the low byte of i × 7919, the same every run and not a valid container.
    for (int i = 0; i < 5000; ++i) f.put(static_cast<char>((i * 7919) & 0xFF));
  }
  // A real file cut short after its first bytes.
  std::string whole = Movie("h264-aac.mp4", Spec("mp4", "libx264", "aac"));
  std::string cut = Dir() + "/cut.mp4";
  {
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> head(600);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream out(cut, std::ios::binary);
    // gcount is the number of bytes actually read, so only the real head of the file is written.
    out.write(head.data(), in.gcount());
  }
  for (const std::string& path : {garbage, cut, Dir() + "/missing.mp4"}) {
    HRESULT hr = Open(path);
    EXPECT_TRUE(FAILED(hr)) << path;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.Receive());
    int count = 0;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
      ++count;
      f->Release();
    }
    // After each failed RenderFile, only the two renderers added by Open may remain in the graph.
    EXPECT_EQ(count, 2) << path << ": only the two renderers should be left";
    // Removing both renderers lets the next Open add them again to an empty graph.
    graph->RemoveFilter(videoFilter.Get());
    graph->RemoveFilter(audioFilter.Get());
  }
}

}  // namespace

namespace {

TEST_F(PlaybackTest, RenderFileWithoutRenderersFindsTheAudioRendererAndReportsAPartialRender) {
  std::string path = Movie("h264-aac.mp4", Spec("mp4", "libx264", "aac"));
  // No renderer added: the registered audio renderer takes the sound; no registered filter
  // shows video, so the render is partial.
  EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), VFW_S_PARTIAL_RENDER);
  ComPtr<IEnumFilters> e;
  graph->EnumFilters(e.Receive());
  bool audio_connected = false;
  IBaseFilter* f = nullptr;
  while (e->Next(1, &f, nullptr) == S_OK) {
    CLSID clsid{};
    f->GetClassID(&clsid);
    if (clsid == CLSID_DSoundRender) audio_connected = Connected(f);
    // Any video decoder added while rendering the file must have been taken out again, since no
    // filter accepts its output.
    EXPECT_NE(clsid, CLSID_VideoDecoder) << "a decoder whose output goes nowhere was left in the graph";
    f->Release();
  }
  EXPECT_TRUE(audio_connected);
}

}  // namespace

namespace {

// The player's way to play again: Stop, seek to 0, Run.
TEST_F(PlaybackTest, AfterTheEndStopSeekToStartAndRunPlaysItAgain) {
  ASSERT_EQ(Open(Movie("mjpeg-pcm.avi", Spec("avi", "mjpeg", "pcm_s16le"))), S_OK);
  PauseAndWait();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  PlayFrames(0, kFrames);
  clock->Advance(kUnitsPerSecond);
  LONG code;
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(CountComplete(100), 1);
  // Stop, then a seek to 0 with SeekToKeyFrame, then Clear, so Cued below shows only frame 0 cued
  // again.
  ASSERT_EQ(control->Stop(), S_OK);
  LONGLONG zero = 0;
  ASSERT_EQ(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr, 0),
            S_OK);
  video->Clear();
  PauseAndWait();
  EXPECT_EQ(video->Cued(), std::vector<int>{0});
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  PlayFrames(0, 5);
  auto frames = video->Frames();
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].frame, static_cast<int>(i));
}

}  // namespace
