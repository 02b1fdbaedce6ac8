// The image core's per-frame operations at the default output size (640 x 480), on one thread
// as the engine runs them:
//   build/bench/bench_imagecore --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/imagecore/ImageEffects.h"

namespace {

constexpr int kW = 640, kH = 480;

const bool kOneThread = [] {
  cv::setNumThreads(1);
  return true;
}();

// A frame with some structure (the effects do not care, the codecs and filters might).
std::unique_ptr<CMyBmpData> Frame(int w, int h, int seed) {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(w, -h);
  cv::Mat view = pictoria::View(bmp.get());
  cv::randu(view, cv::Scalar::all(0), cv::Scalar::all(256));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += 7) view.at<cv::Vec3b>(y, x)[seed % 3] = static_cast<uint8_t>(x + y);
  }
  return bmp;
}

void BM_FlipVertical(benchmark::State& state) {
  auto a = Frame(kW, kH, 1);
  for (auto _ : state) pictoria::FlipVertical(a.get());
}
BENCHMARK(BM_FlipVertical);

// CopyImage from a 1280 x 720 camera frame into the output, per fit mode.
void BM_CopyImage720To480(benchmark::State& state) {
  auto src = Frame(1280, 720, 1);
  auto dst = Frame(kW, kH, 2);
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) pictoria::CopyImage(dst.get(), src.get(), mode);
}
BENCHMARK(BM_CopyImage720To480)->Arg(0)->Arg(1)->Arg(2);

void BM_CopyImage720To480Flipped(benchmark::State& state) {
  auto src = Frame(1280, 720, 1);
  src->bmiHeader.biHeight = 720;  // bottom-up source, as a capture filter delivers it
  auto dst = Frame(kW, kH, 2);
  for (auto _ : state) pictoria::CopyImage(dst.get(), src.get(), 0);
}
BENCHMARK(BM_CopyImage720To480Flipped);

void BM_CopyImageSameSizeFlipped(benchmark::State& state) {
  auto src = Frame(kW, kH, 1);
  src->bmiHeader.biHeight = kH;
  auto dst = Frame(kW, kH, 2);
  for (auto _ : state) pictoria::CopyImage(dst.get(), src.get(), 0);
}
BENCHMARK(BM_CopyImageSameSizeFlipped);

void BM_DrawPIP(benchmark::State& state) {
  auto frame = Frame(kW, kH, 1);
  auto pip = Frame(160, 120, 2);
  const platform::RECT box{460, 340, 620, 460};
  for (auto _ : state) pictoria::DrawPIP(frame.get(), &box, pip.get(), 1);
}
BENCHMARK(BM_DrawPIP);

void BM_CropZoom(benchmark::State& state) {
  auto src = Frame(kW, kH, 1);
  auto dst = Frame(kW, kH, 2);
  const platform::RECT rect{0, 48, kW, kH - 48};
  for (auto _ : state) pictoria::CropZoom(dst.get(), src.get(), &rect);
}
BENCHMARK(BM_CropZoom);

void BM_AddColor(benchmark::State& state) {
  auto a = Frame(kW, kH, 1);
  for (auto _ : state) pictoria::AddColor(a.get(), 3, -2, 1);
}
BENCHMARK(BM_AddColor);

void BM_OverlayNonBlack(benchmark::State& state) {
  auto dst = Frame(kW, kH, 1);
  auto overlay = Frame(kW, kH, 2);
  // An effect picture is mostly black with a drawing on it.
  cv::Mat o = pictoria::View(overlay.get());
  o.rowRange(0, kH * 3 / 4).setTo(cv::Scalar::all(0));
  for (auto _ : state) pictoria::OverlayNonBlack(dst.get(), overlay.get());
}
BENCHMARK(BM_OverlayNonBlack);

void BM_AddImage(benchmark::State& state) {
  auto dst = Frame(kW, kH, 1);
  auto src = Frame(kW, kH, 2);
  for (auto _ : state) pictoria::AddImage(dst.get(), src.get());
}
BENCHMARK(BM_AddImage);

void BM_TintImage(benchmark::State& state) {
  auto dst = Frame(kW, kH, 1);
  auto src = Frame(kW, kH, 2);
  for (auto _ : state) pictoria::TintImage(dst.get(), src.get(), 250, 200, 220);
}
BENCHMARK(BM_TintImage);

void BM_MakeGammaTable(benchmark::State& state) {
  uint8_t table[256];
  for (auto _ : state) {
    pictoria::MakeGammaTable(table, 1.6f);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_MakeGammaTable);

// Transitions at a middle step; argument 0 fade, 1 slide, 2 blinds, 3 quadrants, 4 mask.
void BM_TransitionStep(benchmark::State& state) {
  auto from = Frame(kW, kH, 1);
  auto to = Frame(kW, kH, 2);
  auto out = Frame(kW, kH, 3);
  auto mask = Frame(kW, kH, 0);
  cv::Mat m = pictoria::View(mask.get());
  m.setTo(cv::Scalar::all(0));
  cv::circle(m, cv::Point(kW / 2, kH / 2), kH / 3, cv::Scalar::all(255), -1);
  pictoria::MaskScratch scratch;
  const int kind = static_cast<int>(state.range(0));
  int step = 1;
  for (auto _ : state) {
    switch (kind) {
      case 0: pictoria::TransitionFade(out.get(), from.get(), to.get(), step); break;
      case 1: pictoria::TransitionSlide(out.get(), from.get(), to.get(), step, 1, 4); break;
      case 2: pictoria::TransitionBlinds(out.get(), from.get(), to.get(), step, 4); break;
      case 3: pictoria::TransitionQuadrants(out.get(), from.get(), to.get(), step, 1, 0); break;
      default: pictoria::TransitionMask(out.get(), from.get(), to.get(), step, 1, mask.get(), scratch); break;
    }
    step = step % 29 + 1;  // every intermediate step in turn
  }
}
BENCHMARK(BM_TransitionStep)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

// The whole whitening chain as the engine runs it on camera frames: gamma, smoothing (1 median,
// 2 Gaussian), mask blend, brightness, contrast.
void BM_SkinWhiteningChain(benchmark::State& state) {
  auto src = Frame(kW, kH, 1);
  auto dst = Frame(kW, kH, 2);
  auto mask = Frame(kW, kH, 3);
  pictoria::View(mask.get()).setTo(cv::Scalar::all(255));
  SkinWhiteningParam param{};
  param.fGamma = 1.4f;
  param.nSmoothing = static_cast<int32_t>(state.range(0));
  param.nMaskMode = SKIN_MASK_BLEND;
  param.fFrameWeight = 0.9f;
  param.fMaskWeight = 0.1f;
  param.fOffset = 0.0f;
  param.byRed = 6;
  param.byGreen = 4;
  param.byBlue = 2;
  param.fContrast = 0.1f;
  uint8_t table[256];
  pictoria::MakeGammaTable(table, param.fGamma);
  for (auto _ : state) pictoria::SkinWhitening(dst.get(), src.get(), &param, table, mask.get());
}
BENCHMARK(BM_SkinWhiteningChain)->Arg(1)->Arg(2);

}  // namespace
