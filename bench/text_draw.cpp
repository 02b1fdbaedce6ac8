// The text processor's work on each output frame at 640 x 480, as the engine's tick does it:
// canvas in (SetImage), the scrolling subtitle (DrawText), two outlined CJK lyric lines with the
// karaoke wipe (DrawLrc), canvas out (GetImage). One thread:
//   taskset -c 0 build/bench/bench_text --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Common/LogWriter.h"
#include "Common/MyBmpData.h"
#include "engine/imagecore/text/FontSetup.h"
#include "engine/imagecore/text/GraphicsOnBmp.h"

namespace {

constexpr int kW = 640, kH = 480;

const bool kFontsLoaded = [] {
  CLogWriter::Instance().SetOutputs(CLogWriter::kOutputDebugger);
  if (!pictoria::text::LoadFontConfiguration(std::string(SUITE_BIN_DIR) + "/Resource/fonts.conf")) {
    std::fprintf(stderr, "font configuration not loaded: build the suite_resources target\n");
  }
  return true;
}();

void Put(char (&field)[kLyricTextBytes], const char* text) {
  std::strncpy(field, text, kLyricTextBytes - 1);
  field[kLyricTextBytes - 1] = '\0';
}

std::unique_ptr<CMyBmpData> Frame() {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(kW, -kH);
  for (uint32_t i = 0; i < bmp->ImageSize(); ++i) bmp->Bits()[i] = static_cast<uint8_t>(i * 7 + i / 1920);
  return bmp;
}

constexpr const char* kSong[] = {
    "月亮代表我的心 你问我爱你有多深", "我爱你有几分 我的情也真",     "我的爱也真 月亮代表我的心",
    "轻轻的一个吻 已经打动我的心",     "深深的一段情 教我思念到如今", "你去想一想 你去看一看",
    "还记得那一天 我们在海边",         "微风吹过你的脸 the moon and me",
};
constexpr int kLines = sizeof kSong / sizeof kSong[0];

// The first `chars` characters of `text` (UTF-8), as the sung parts of a line grow word by word.
void PutPrefix(char (&field)[kLyricTextBytes], const char* text, int chars) {
  const char* p = text;
  for (int i = 0; i < chars && *p != '\0'; ++i) {
    ++p;
    while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(p - text), kLyricTextBytes - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Arguments: lyric size, subtitle size and outline width (the program's styles: 40, 24, 5 at
// 640 x 480; 20, 14, 3 at 320 x 240), and how many frames each lyric line is sung for (45 frames
// = 3 s at 15 frames per second; 1 = a new line on every frame, the worst case).
//
// The record follows the lyric model: line A is being sung in its own slot (sentences alternate
// between the upper and the lower slot), its sung parts grow one character every few frames, and
// line B is the next sentence coming in the other slot.
void BM_TextFrame(benchmark::State& state) {
  const uint32_t lyricSize = static_cast<uint32_t>(state.range(0));
  const uint32_t subtitleSize = static_cast<uint32_t>(state.range(1));
  const uint32_t pen = static_cast<uint32_t>(state.range(2));
  const int framesPerLine = static_cast<int>(state.range(3));

  CGraphicsOnBmp* tp = new CGraphicsOnBmp();
  tp->Init(kW, -kH);
  const TextColor text{255, 0xD9, 0xE9, 0xED}, roll{255, 0xCE, 0x37, 0x2B};
  const TextColor outline{220, 0, 0, 0}, fourth{220, 228, 244, 255};
  const TextColor subText{255, 255, 0, 0}, subBack{160, 255, 255, 255};
  if (!tp->SetLrcStyle("黑体", lyricSize, 1, &text, &roll, pen, &outline, &fourth) ||
      !tp->SetTextStyle("黑体", subtitleSize, 0, &subText, &subBack)) {
    state.SkipWithError("styles not set");
    tp->Release();
    return;
  }
  tp->SetText("欢迎来到我的直播间 Welcome to the live show", 0.02f, -3, 1);

  auto frame = Frame();
  LyricDisplayRecord record{};
  int64_t i = 0;
  for (auto _ : state) {
    const int line = static_cast<int>((i / framesPerLine) % kLines);
    const int inLine = static_cast<int>(i % framesPerLine);
    const bool upper = line % 2 == 0;
    record.flagsA = 0x03 | (upper ? 0x10 : 0x20);
    record.flagsB = 0x09 | (upper ? 0x20 : 0x10);
    Put(record.textA, kSong[line]);
    Put(record.textB, kSong[(line + 1) % kLines]);
    const int word = inLine / 3;  // a character every 3 frames
    PutPrefix(record.sungBefore, kSong[line], word);
    PutPrefix(record.sungThrough, kSong[line], word + 1);
    record.progress = static_cast<float>(inLine % 3) / 3.0f;
    tp->SetImage(frame.get());
    tp->DrawText();
    tp->DrawLrc(&record);
    tp->GetImage(frame.get());
    ++i;
  }
  tp->Release();
}
BENCHMARK(BM_TextFrame)
    ->ArgNames({"lyric", "subtitle", "pen", "framesPerLine"})
    ->Args({40, 24, 5, 45})
    ->Args({20, 14, 3, 45})
    ->Args({40, 24, 5, 1})
    ->Unit(benchmark::kMillisecond);

// The canvas copies alone, for comparison.
void BM_CanvasCopiesOnly(benchmark::State& state) {
  CGraphicsOnBmp* tp = new CGraphicsOnBmp();
  tp->Init(kW, -kH);
  auto frame = Frame();
  for (auto _ : state) {
    tp->SetImage(frame.get());
    tp->GetImage(frame.get());
  }
  tp->Release();
}
BENCHMARK(BM_CanvasCopiesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
