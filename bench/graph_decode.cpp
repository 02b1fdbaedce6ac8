// Per-frame cost of decoding a 720p H.264 file and converting it to RGB24 through the graph
// (async reader, splitter, video decoder, a renderer that only counts), with no clock so the
// graph runs as fast as it can; and, in the same run, the ffmpeg command line decoding the same
// file single-threaded to the null muxer. Compare the two "per_frame_ms" counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/base/process.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/tests/media_fixture.h"
#include "platform/graph/tests/test_filters.h"

using namespace platform;

namespace {

constexpr int kFrames = 90;

const std::string& File() {
  static const std::string path = [] {
    std::string p = std::filesystem::temp_directory_path().string() + "/graph-bench-720p-" +
                    std::to_string(getpid()) + ".mp4";
    graph_test::MovieSpec spec;
    spec.container = "mp4";
    spec.video_codec = "libx264";
    spec.audio_codec = "";
    spec.frames = kFrames;
    spec.fps = 30;
    spec.width = 1280;
    spec.height = 720;
    std::string error;
    if (!graph_test::WriteTestMovie(p, spec, &error)) p.clear();
    std::atexit([] { std::filesystem::remove(File()); });
    return p;
  }();
  return path;
}

// Wall time per decoded frame over the whole run, in milliseconds.
void Report(benchmark::State& state, int64_t frames, std::chrono::steady_clock::time_point started) {
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (frames > 0) state.counters["per_frame_ms"] = ms / static_cast<double>(frames);
  state.SetItemsProcessed(frames);
}

void BM_GraphDecodeToRgb24(benchmark::State& state) {
  if (File().empty()) {
    state.SkipWithError("cannot make the test file");
    return;
  }
  int64_t frames = 0;
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid());
    ComPtr<IMediaFilter> mf;
    graph.As(IID_IMediaFilter, &mf);
    mf->SetSyncSource(nullptr);
    ComPtr<IBaseFilter> sinkFilter;
    graph_test::TestRenderer* sink = graph_test::TestRenderer::Create(sinkFilter.Receive());
    graph->AddFilter(sinkFilter.Get(), "Sink");
    if (FAILED(graph->RenderFile(File().c_str(), nullptr))) {
      state.SkipWithError("RenderFile failed");
      return;
    }
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEvent, &events);
    control->Run();
    LONG code;
    events->WaitForCompletion(60000, &code);
    control->Stop();
    frames += static_cast<int64_t>(sink->Frames().size());
  }
  Report(state, frames, started);
}

void BM_FfmpegNullDecode(benchmark::State& state) {
  if (File().empty()) {
    state.SkipWithError("cannot make the test file");
    return;
  }
  int64_t frames = 0;
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ChildProcess ffmpeg;
    ChildOptions options;
    options.stdout_path = "/dev/null";
    options.stderr_path = "/dev/null";
    if (!ffmpeg.Start("ffmpeg", {"-nostdin", "-threads", "1", "-i", File(), "-f", "null", "-"}, options)) {
      state.SkipWithError("ffmpeg not found");
      return;
    }
    ChildStatus s = ffmpeg.Wait();
    if (s.state != ChildState::Exited || s.exit_code != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    frames += kFrames;
  }
  Report(state, frames, started);
}

BENCHMARK(BM_GraphDecodeToRgb24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FfmpegNullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
