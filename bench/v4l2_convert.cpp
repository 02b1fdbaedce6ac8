// Converting one engine frame for a loopback device, per pixel format, at the usual output
// sizes: this runs 15 times a second for as long as another program watches the camera. The
// layout comes from negotiating with a fake device; the loop converts into one reused buffer, as
// the writer does.
#include <benchmark/benchmark.h>

#include "outside/vcamview/V4l2Writer.h"
#include "testing/FakeV4l2Device.h"

namespace {

VCamFrame TestFrame(int width, int rows) {
  VCamFrame f;
  f.width = width;
  f.height = -rows;
  f.stride = (width * 3 + 3) & ~3;
  f.pixels.resize(static_cast<std::size_t>(f.stride) * rows);
  for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 + i / 3);
  return f;
}

void Convert(benchmark::State& state, platform::V4l2PixelFormat format) {
  const VCamFrame frame = TestFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  platform::V4l2FrameLayout layout;
  {
    auto fake = std::make_shared<testing_support::FakeV4l2State>();
    platform::V4l2Output out;
    out.Attach(std::make_unique<testing_support::FakeV4l2Device>(fake));
    out.SetFormat(frame.width, -frame.height, format, kVCamFramesPerSecond);
    layout = out.Layout();
  }
  std::vector<uint8_t> buffer(layout.frame_bytes);
  for (auto _ : state) {
    ConvertForV4l2(frame, layout, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * frame.width * -frame.height);
}

}  // namespace

BENCHMARK_CAPTURE(Convert, Yuyv, platform::V4l2PixelFormat::Yuyv)->Args({640, 480})->Args({1280, 720});
BENCHMARK_CAPTURE(Convert, I420, platform::V4l2PixelFormat::I420)->Args({640, 480})->Args({1280, 720});
BENCHMARK_CAPTURE(Convert, Rgb24, platform::V4l2PixelFormat::Rgb24)->Args({640, 480})->Args({1280, 720});
