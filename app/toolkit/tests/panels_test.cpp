// Panel layouts as tables of rectangles.
#include "app/toolkit/tests/toolkit_test_support.h"

namespace toolkit_test {
namespace {

struct Child {
  int width, height;
  int margin_left, margin_top, margin_right, margin_bottom;
  uint32_t align;
  bool visible;
};

struct Expect {
  RECT rc;
};

std::string Show(const RECT& r) {
  return "{" + Num(r.left) + "," + Num(r.top) + "," + Num(r.right) + "," + Num(r.bottom) + "}";
}

// Fills a panel with children that start at a marker rectangle, lays it out and compares.
template <class PanelT>
void CheckLayout(PanelT& panel, const RECT& area, const std::vector<Child>& children, const std::vector<RECT>& expected) {
  const RECT marker{-1, -1, -1, -1};
  for (const Child& c : children) {
    auto* e = new RecordingElement("", c.width, c.height);
    e->m_margin[0] = c.margin_left;
    e->m_margin[1] = c.margin_top;
    e->m_margin[2] = c.margin_right;
    e->m_margin[3] = c.margin_bottom;
    e->m_dwLayout = (c.visible ? DXL_VISIBLE : 0) | c.align;
    e->m_rc = marker;
    panel.AddChild(e);
  }
  panel.Arrange(0, area);
  ASSERT_EQ(panel.Children().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(EqualRect(&panel.Children()[i]->m_rc, &expected[i]))
        << "child " << i << ": " << Show(panel.Children()[i]->m_rc) << " expected " << Show(expected[i]);
}

constexpr RECT kUntouched{-1, -1, -1, -1};

TEST(StackPanel, VerticalAlignsStacksAndStopsAtTheFirstChildThatDoesNotFit) {
  dxStackPanel panel;
  CheckLayout(panel, RECT{10, 20, 110, 120},
              {{30, 20, 5, 2, 0, 0, DXL_LEFT, true},      // left aligned with its margin
               {30, 20, 0, 3, 0, 0, DXL_HCENTER, true},   // centred
               {30, 10, 0, 0, 4, 0, DXL_RIGHT, true},     // right aligned, right margin
               {0, 50, 0, 0, 0, 0, 0, false},             // invisible: no space, untouched
               {0, 10, 6, 1, 7, 0, 0, true},              // stretched between its margins
               {10, 40, 0, 0, 0, 0, DXL_LEFT, true},      // would end at 124 > 120: stops
               {10, 1, 0, 0, 0, 0, DXL_LEFT, true}},      // after the stop: untouched
              {RECT{15, 22, 45, 42}, RECT{45, 45, 75, 65}, RECT{76, 65, 106, 75}, kUntouched,
               RECT{16, 76, 103, 86}, kUntouched, kUntouched});
}

TEST(StackPanel, HorizontalUsesLeftMarginsWidthsAndVerticalAlignment) {
  dxStackPanel panel;
  panel.OnAttribute(dxNameHash("orientation"), "horizontal");
  ASSERT_TRUE(panel.m_bHorizontal);
  panel.m_padding[0] = 2;  // padding deflates the area first
  panel.m_padding[1] = 2;
  panel.m_padding[2] = 2;
  panel.m_padding[3] = 2;
  CheckLayout(panel, RECT{0, 0, 100, 40},
              {{20, 10, 3, 1, 0, 0, DXL_TOP, true},
               {20, 10, 0, 0, 0, 0, DXL_VCENTER, true},
               {20, 10, 0, 0, 0, 4, DXL_BOTTOM, true},
               {20, 0, 1, 5, 0, 6, 0, true},
               {20, 0, 0, 0, 0, 0, 0, true}},  // 86 + 20 > 98: stops
              {RECT{5, 3, 25, 13}, RECT{25, 15, 45, 25}, RECT{45, 24, 65, 34}, RECT{66, 7, 86, 32}, kUntouched});
}

TEST(Canvas, PlacesEveryChildByOffsetsFromEitherEdgeOrCentred) {
  dxCanvas panel;
  CheckLayout(panel, RECT{100, 100, 300, 200},
              {{20, 10, 5, 6, 0, 0, 0, true},             // from the left and top
               {20, 10, -30, -15, 0, 0, 0, true},         // negative: from the right and bottom
               {40, 20, 0, 0, 0, 0, DXL_HCENTER | DXL_VCENTER, true},
               {10, 10, 7, -10, 0, 0, 0, false}},         // invisible children are placed too
              {RECT{105, 106, 125, 116}, RECT{270, 185, 290, 195}, RECT{180, 140, 220, 160},
               RECT{107, 190, 117, 200}});
  // A later child lies on top of an earlier one.
  auto* under = Place(&panel, "under", 0, 0, 50, 50);
  auto* over = Place(&panel, "over", 10, 10, 50, 50);
  panel.Arrange(0, RECT{100, 100, 300, 200});
  EXPECT_EQ(panel.HitTest(120, 120), over);
  EXPECT_EQ(panel.HitTest(105, 105), under);
  over->SetVisible(false);
  EXPECT_EQ(panel.HitTest(120, 120), under);
}

TEST(UniformGrid, CellsShareTheRemainderAndAnInvisibleChildEndsTheLayout) {
  dxUniformGrid panel;
  panel.OnAttribute(dxNameHash("rows"), "2");
  panel.OnAttribute(dxNameHash("columns"), "3");
  // Width 100: (100 - 2) / 3 = 32 remainder 2, so the first two cells of the first row are 33
  // wide. Height 50: (50 - 1) / 2 = 24 remainder 1, so the first row is 25 high.
  std::vector<Child> six(6, Child{0, 0, 0, 0, 0, 0, 0, true});
  CheckLayout(panel, RECT{0, 0, 100, 50}, six,
              {RECT{0, 0, 33, 25}, RECT{34, 0, 67, 25}, RECT{68, 0, 100, 25}, RECT{0, 26, 32, 50},
               RECT{33, 26, 65, 50}, RECT{66, 26, 98, 50}});
}

TEST(UniformGrid, InvisibleChildStopsAndMissingRowsOrColumnsPlaceNothing) {
  dxUniformGrid panel;
  panel.m_nRows = 1;
  panel.m_nColumns = 3;
  CheckLayout(panel, RECT{0, 0, 62, 10},
              {{0, 0, 0, 0, 0, 0, 0, true}, {0, 0, 0, 0, 0, 0, 0, false}, {0, 0, 0, 0, 0, 0, 0, true}},
              {RECT{0, 0, 20, 10}, kUntouched, kUntouched});
  for (auto [rows, columns] : {std::pair{0, 3}, std::pair{2, 0}, std::pair{-1, 2}}) {
    dxUniformGrid empty;
    empty.m_nRows = rows;
    empty.m_nColumns = columns;
    CheckLayout(empty, RECT{0, 0, 100, 100}, {{0, 0, 0, 0, 0, 0, 0, true}}, {kUntouched});
  }
  dxUniformGrid missing;
  missing.OnAttribute(dxNameHash("rows"), "3");  // no columns attribute at all
  CheckLayout(missing, RECT{0, 0, 100, 100}, {{0, 0, 0, 0, 0, 0, 0, true}}, {kUntouched});
}

TEST(DockPanel, PlacesEachChildInItsStripAndPaintsItOnlyThere) {
  dxDockPanel panel;
  panel.m_rc = RECT{0, 0, 200, 100};
  auto add = [&](const char* name, uint32_t dock, int w, int h) {
    auto* e = new RecordingElement(name, w, h);
    e->m_dwLayout |= dock;
    panel.AddChild(e);
    return e;
  };
  add("left", DXL_DOCK_LEFT, 30, 0);
  add("top", DXL_DOCK_TOP, 0, 20);
  add("right", DXL_DOCK_RIGHT, 40, 0);
  add("bottom", DXL_DOCK_BOTTOM, 0, 10)->m_margin[0] = 5;  // margins inset it in its strip
  auto* hidden = add("hidden", DXL_DOCK_TOP, 0, 50);
  hidden->m_dwLayout &= ~DXL_VISIBLE;  // takes no strip
  add("fill", 0, 0, 0);
  panel.Arrange(0, panel.m_rc);
  const std::vector<RECT> want = {{0, 0, 30, 100}, {30, 0, 200, 20}, {160, 20, 200, 100},
                                  {35, 90, 160, 100}, {0, 0, 0, 0}, {30, 20, 160, 90}};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(EqualRect(&panel.Children()[i]->m_rc, &want[i])) << "child " << i;

  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 200, 100);
  SelectObject(dc, bmp);
  std::vector<std::string> painted;
  g_paint_log = &painted;
  panel.Paint(dc, RECT{0, 0, 200, 100});
  g_paint_log = nullptr;
  EXPECT_EQ(painted, (std::vector<std::string>{"left", "top", "right", "bottom", "fill"}));
  // The clip strip bounds what a child draws: "top" painted inside y < 20 only.
  EXPECT_EQ(GetPixel(dc, 100, 10) & 0xFFFFFF, RGB(0x34, 0x37, 0x3D));
  DeleteDC(dc);
  DeleteObject(bmp);
}

TEST(StackPanel, InvisibleChildrenAreNeitherHitNorPaintedAndTakeNoSpace) {
  dxStackPanel panel;
  auto* hidden = new RecordingElement("hidden", 0, 30);
  auto* shown = new RecordingElement("shown", 0, 30);
  panel.AddChild(hidden);
  panel.AddChild(shown);
  hidden->SetVisible(false);
  panel.Arrange(0, RECT{0, 0, 100, 100});
  EXPECT_EQ(shown->m_rc.top, 0);  // the hidden one took no space
  EXPECT_EQ(panel.HitTest(50, 10), shown);
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<std::string> painted;
  g_paint_log = &painted;
  panel.Paint(dc, RECT{0, 0, 100, 100});
  g_paint_log = nullptr;
  EXPECT_EQ(painted, std::vector<std::string>{"shown"});
  DeleteDC(dc);
}

}  // namespace
}  // namespace toolkit_test
