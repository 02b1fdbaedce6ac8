// A window of 1000 elements (25 rows of 40 tiles in stack panels): a full relayout and repaint
// into a back buffer must stay under 2 ms; a hover change repaints two tiles' rectangles.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"

namespace {

using namespace platform;

class Tile : public dxControl {
 public:
  void Paint(HDC hdc, const RECT&) override {
    RECT r = m_rc;
    FillRect(hdc, &r, HasState(DXS_HOVER) ? hover : normal);
  }
  static HBRUSH normal;
  static HBRUSH hover;
};
HBRUSH Tile::normal = nullptr;
HBRUSH Tile::hover = nullptr;

struct Tree {
  Tree() {
    Tile::normal = CreateSolidBrush(RGB(0x34, 0x37, 0x3D));
    Tile::hover = CreateSolidBrush(RGB(0x3D, 0x8B, 0xFF));
    auto* rows = new dxStackPanel;
    window.AddRootChild(rows);
    for (int row = 0; row < 25; ++row) {
      auto* line = new dxStackPanel;
      line->m_bHorizontal = true;
      line->m_nHeight = 28;
      line->m_margin[1] = 4;
      rows->AddChild(line);
      for (int col = 0; col < 40; ++col) {
        auto* tile = new Tile;
        tile->m_nWidth = 28;
        tile->m_margin[0] = 4;
        line->AddChild(tile);
        tiles.push_back(tile);
      }
    }
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    SelectObject(dc, bitmap);
  }
  ~Tree() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  static constexpr int kWidth = 1290;
  static constexpr int kHeight = 810;
  dxWindowImpl window;  // no window on the screen: only its tree and painting are measured
  std::vector<Tile*> tiles;
  HDC dc;
  HBITMAP bitmap;
};

void BM_RelayoutAndFullRepaint1000(benchmark::State& state) {
  Tree tree;
  const RECT client{0, 0, Tree::kWidth, Tree::kHeight};
  for (auto _ : state) {
    tree.window.ArrangeWindow(0, client);
    tree.window.Paint(tree.dc, client);
  }
  if (tree.tiles.back()->m_rc.right == 0) state.SkipWithError("the last tile was not laid out");
}
BENCHMARK(BM_RelayoutAndFullRepaint1000)->Unit(benchmark::kMicrosecond);

void BM_HoverChangeRepaintsTwoTiles(benchmark::State& state) {
  Tree tree;
  const RECT client{0, 0, Tree::kWidth, Tree::kHeight};
  tree.window.ArrangeWindow(0, client);
  tree.window.Paint(tree.dc, client);
  size_t i = 0;
  for (auto _ : state) {
    Tile* from = tree.tiles[i % tree.tiles.size()];
    Tile* to = tree.tiles[(i + 1) % tree.tiles.size()];
    from->m_bState &= ~DXS_HOVER;
    to->m_bState |= DXS_HOVER;
    // What the two invalidations lead to: one paint per changed rectangle.
    tree.window.Paint(tree.dc, from->m_rc);
    tree.window.Paint(tree.dc, to->m_rc);
    ++i;
  }
}
BENCHMARK(BM_HoverChangeRepaintsTwoTiles)->Unit(benchmark::kMicrosecond);

}  // namespace
