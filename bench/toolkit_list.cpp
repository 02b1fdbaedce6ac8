// A list of 10,000 items scrolled by the wheel: each notch relayouts the list and repaints it
// into a back buffer; only the items in view are drawn, so a step stays under 2 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "app/toolkit/dxList.h"
#include "app/toolkit/dxWindow.h"

namespace {

using namespace platform;

struct LongList {
  LongList() {
    list = new dxListBox;
    for (int i = 0; i < kItems; ++i) list->AddItem("歌曲 Song " + std::to_string(i + 1), static_cast<uint32_t>(i));
    window.AddRootChild(list);
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    SelectObject(dc, bitmap);
    window.ArrangeWindow(0, client);
  }
  ~LongList() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  static constexpr int kItems = 10000;
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 600;
  const RECT client{0, 0, kWidth, kHeight};
  dxWindowImpl window;  // no window on the screen: only layout and painting are measured
  dxListBox* list;
  HDC dc;
  HBITMAP bitmap;
};

void BM_WheelStepRelayoutAndRepaint10000(benchmark::State& state) {
  LongList l;
  int delta = -WHEEL_DELTA;
  for (auto _ : state) {
    // One notch: the list scrolls (and lays itself out again), then the window repaints it.
    l.list->OnInput(dxInput{DXI_WHEEL, 100, 100, delta});
    l.window.Paint(l.dc, l.client);
    const int pos = l.list->GetScrollPosition();
    if (pos == 0 || pos == l.list->ScrollBar()->GetRange() - l.list->ScrollBar()->GetPage()) delta = -delta;
  }
  if (l.list->ScrollBar()->GetRange() != LongList::kItems * 30) state.SkipWithError("the list was not laid out");
}
BENCHMARK(BM_WheelStepRelayoutAndRepaint10000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Filling a 10,000-item list in one update: one layout at the end, whatever the count. The
// same fill item by item (a layout per item) is measured beside it at 2,000 items, where it
// still ends in reasonable time; the ratio says what batching saves.
struct FillTarget {
  FillTarget() {
    list = new dxListBox;
    window.AddRootChild(list);
    window.ArrangeWindow(0, RECT{0, 0, 360, 600});
  }
  dxWindowImpl window;
  dxListBox* list;
};

void Fill(dxListBox& list, int count) {
  for (int i = 0; i < count; ++i) list.AddItem("歌曲 Song " + std::to_string(i + 1), static_cast<uint32_t>(i));
}

void BM_Fill10000InOneUpdate(benchmark::State& state) {
  for (auto _ : state) {
    FillTarget t;
    {
      dxListUpdate update(*t.list);
      Fill(*t.list, 10000);
    }
    if (t.list->ScrollBar() && t.list->ScrollBar()->GetRange() != 10000 * 30) state.SkipWithError("not laid out");
  }
}
BENCHMARK(BM_Fill10000InOneUpdate)->Unit(benchmark::kMillisecond);

void BM_Fill2000ItemByItem(benchmark::State& state) {
  for (auto _ : state) {
    FillTarget t;
    Fill(*t.list, 2000);
  }
}
BENCHMARK(BM_Fill2000ItemByItem)->Unit(benchmark::kMillisecond);

void BM_Fill2000InOneUpdate(benchmark::State& state) {
  for (auto _ : state) {
    FillTarget t;
    dxListUpdate update(*t.list);
    Fill(*t.list, 2000);
  }
}
BENCHMARK(BM_Fill2000InOneUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
