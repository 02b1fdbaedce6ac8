// Converting one camera or video frame into the frame sink's 24-bit BGR picture: this runs for
// every frame a camera delivers. The same frame is converted by the sink's own code and by
// libswscale (one thread; its fast path and its accurate-rounding path) into the same rows, as
// the yardstick. Report the ratio.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "Common/MyBmpData.h"
#include "filters/sinkwell/FrameConvert.h"

using namespace platform;
using namespace sinkwell;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Frame {
  FrameLayout layout;
  std::vector<uint8_t> bytes;
};

Frame MakeFrame(int kind) {
  CMediaType mt = kind == kKindYuy2
                      ? MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, MakeFourcc('Y', 'U', 'Y', '2'), 333333)
                      : MakeVideoInfoType(MEDIASUBTYPE_I420, kWidth, kHeight, 12, MakeFourcc('I', '4', '2', '0'), 333333);
  Frame f;
  LayoutOf(mt, &f.layout);
  f.bytes.resize(static_cast<size_t>(f.layout.FrameBytes()));
  uint32_t seed = 1;
  for (auto& b : f.bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return f;
}

void Sinkwell(benchmark::State& state, int kind) {
  Frame f = MakeFrame(kind);
  CMyBmpData record;
  record.Alloc(f.layout.width, f.layout.height);
  for (auto _ : state) {
    ConvertFrame(f.layout, f.bytes.data(), static_cast<int64_t>(f.bytes.size()), record.Bits(), record.Stride());
    benchmark::DoNotOptimize(record.Bits());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Swscale(benchmark::State& state, int kind, int flags) {
  Frame f = MakeFrame(kind);
  CMyBmpData record;
  record.Alloc(f.layout.width, f.layout.height);
  const AVPixelFormat from = kind == kKindYuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_YUV420P;
  SwsContext* sws = sws_getContext(kWidth, kHeight, from, kWidth, kHeight, AV_PIX_FMT_BGR24,
                                   flags, nullptr, nullptr, nullptr);
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU601), 0, sws_getCoefficients(SWS_CS_ITU601), 1, 0,
                           1 << 16, 1 << 16);
  const uint8_t* planes[3] = {f.bytes.data(), nullptr, nullptr};
  int strides[3] = {static_cast<int>(f.layout.src_stride), 0, 0};
  if (kind == kKindI420) {
    planes[1] = f.bytes.data() + f.layout.src_stride * f.layout.src_rows;
    planes[2] = planes[1] + f.layout.chroma_stride * f.layout.chroma_rows;
    strides[1] = strides[2] = static_cast<int>(f.layout.chroma_stride);
  }
  // The same row order as the sink's picture: planar pictures are stored bottom-up.
  uint8_t* out = record.Bits();
  int out_stride = static_cast<int>(record.Stride());
  if (!record.IsTopDown()) {
    out += static_cast<ptrdiff_t>(out_stride) * (kHeight - 1);
    out_stride = -out_stride;
  }
  for (auto _ : state) {
    sws_scale(sws, planes, strides, 0, kHeight, &out, &out_stride);
    benchmark::DoNotOptimize(record.Bits());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  sws_freeContext(sws);
}

}  // namespace

BENCHMARK_CAPTURE(Sinkwell, Yuy2_720p, kKindYuy2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Swscale, Yuy2_720p_fast, kKindYuy2, SWS_BILINEAR)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Swscale, Yuy2_720p_accurate, kKindYuy2, SWS_BILINEAR | SWS_ACCURATE_RND)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sinkwell, I420_720p, kKindI420)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Swscale, I420_720p_fast, kKindI420, SWS_BILINEAR)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Swscale, I420_720p_accurate, kKindI420, SWS_BILINEAR | SWS_ACCURATE_RND)->Unit(benchmark::kMicrosecond);
