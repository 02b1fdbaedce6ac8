// Lists, scroll bar, slider and tab control as element trees: layout figures, input and events,
// and the cases where the thumb has nowhere to go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxList.h"
#include "app/toolkit/dxScrollBar.h"
#include "app/toolkit/dxTabControl.h"
#include "app/toolkit/dxWindow.h"
#include "app/toolkit/tests/skin_test_support.h"

using namespace platform;
using namespace skin_test;

namespace {

// Records the events of the controls it listens to, in order.
struct Events {
  void On(dxControl* c) { got.push_back(Name(c) + std::to_string(current)); }
  template <int Id>
  void Raised(dxControl* c) {
    current = Id;
    On(c);
  }
  void Listen(dxControl* c, std::string name, std::initializer_list<int> ids) {
    names.emplace_back(c, std::move(name));
    for (int id : ids) {
      switch (id) {
        case 0: c->SetHandler(0, this, &Events::Raised<0>); break;
        case 1: c->SetHandler(1, this, &Events::Raised<1>); break;
        case 6: c->SetHandler(6, this, &Events::Raised<6>); break;
        case 7: c->SetHandler(7, this, &Events::Raised<7>); break;
        case 8: c->SetHandler(8, this, &Events::Raised<8>); break;
      }
    }
  }
  std::string Name(dxControl* c) const {
    for (auto& [control, name] : names)
      if (control == c) return name;
    return "?";
  }
  std::vector<std::pair<dxControl*, std::string>> names;
  std::vector<std::string> got;
  int current = -1;
};

dxInput In(int code, int x, int y, int extra = 0) { return dxInput{code, x, y, extra}; }

// A skin with the default scroll bar (12 x 12 arrows) and slider (a 16 x 16 thumb).
struct SkinnedTest : ::testing::Test {
  void SetUp() override {
    const std::string bar =
        "<Style><Config t=\"ScrollBar\"><Prop upArrowUpSkin=\"a.png\" downArrowUpSkin=\"a.png\" "
        "thumbUpSkin=\"t.png\"/></Config></Style>";
    const std::string slider = "<Style><Config t=\"Slider\"><Prop thumbUpSkin=\"k.png\"/></Config></Style>";
    ASSERT_TRUE(OpenSkin(WriteArchive("lists.rdb", {{"a.png", SolidPng(12, 12, 90, 90, 90)},
                                                    {"t.png", SolidPng(12, 20, 120, 120, 120)},
                                                    {"k.png", SolidPng(16, 16, 61, 139, 255)},
                                                    {"vscrollbar", Bytes(bar)},
                                                    {"slider", Bytes(slider)}})));
  }
  void TearDown() override { CloseSkin(); }
};

}  // namespace

// ---- list box ------------------------------------------------------------------------------

TEST(ListBox, FiveItemsInAHundredPixelsScrollByTheWheelAndStopAtTheEnd) {
  dxListBox list;
  for (int i = 0; i < 5; ++i) list.AddItem("item " + std::to_string(i), 100 + i);
  list.Arrange(0, RECT{0, 0, 220, 100});
  dxScrollBar* bar = list.ScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetRange(), 150);
  EXPECT_EQ(bar->GetPage(), 100);
  // The bar takes a 20-pixel strip at the right; the items the rest.
  EXPECT_EQ(bar->m_rc.left, 200);
  EXPECT_EQ(list.GetItem(0)->m_rc.right, 200);
  EXPECT_EQ(list.GetItem(3)->m_rc.top, 90);

  // A notch down would move 84 pixels; the position stops at range - page.
  list.OnInput(In(DXI_WHEEL, 50, 50, -120));
  EXPECT_EQ(list.GetScrollPosition(), 50);
  EXPECT_EQ(list.GetItem(2)->m_rc.top, 10);  // the body moved with the bar
  EXPECT_EQ(list.GetItem(4)->m_rc.bottom, 100);
  list.OnInput(In(DXI_WHEEL, 50, 50, 120));
  EXPECT_EQ(list.GetScrollPosition(), 0);
  list.SetScrollPosition(1000);
  EXPECT_EQ(list.GetScrollPosition(), 50);

  // With more content each notch is 84 pixels.
  for (int i = 5; i < 10; ++i) list.AddItem("item " + std::to_string(i), 100 + i);
  list.Arrange(0, RECT{0, 0, 220, 100});
  list.SetScrollPosition(0);
  list.OnInput(In(DXI_WHEEL, 50, 50, -120));
  EXPECT_EQ(list.GetScrollPosition(), 84);
  EXPECT_EQ(list.GetItem(2)->m_rc.top, 60 - 84);
  EXPECT_EQ(list.GetItem(5)->m_rc.top, 150 - 84);
  list.OnInput(In(DXI_WHEEL, 50, 50, -240));  // two notches at once
  EXPECT_EQ(list.GetScrollPosition(), 200);
}

TEST(ListBox, ALongListScrolledFarHitsTheRowInViewNotOneLaidOutEarlier) {
  dxListBox list;
  for (int i = 0; i < 10000; ++i) list.AddItem("song", i);
  list.Arrange(0, RECT{0, 0, 220, 300});
  EXPECT_EQ(list.ScrollBar()->GetRange(), 300000);
  list.OnInput(In(DXI_LBUTTONDOWN, 30, 10));  // row 0, laid out at the top before scrolling
  EXPECT_EQ(list.GetCurSel(), 0);
  list.SetScrollPosition(3000 * 30 + 5);
  list.OnInput(In(DXI_LBUTTONDOWN, 30, 10));
  EXPECT_EQ(list.GetCurSel(), 3000);
  list.OnInput(In(DXI_LBUTTONDOWN, 30, 299));
  EXPECT_EQ(list.GetCurSel(), 3010);  // (90005 + 299) / 30
  list.SetScrollPosition(1 << 30);  // the end: the last row ends at the body's bottom
  EXPECT_EQ(list.GetItem(9999)->m_rc.bottom, 300);
}

TEST(ListBox, ClicksSelectDoubleClicksRaiseOneAndTheBarOrBackgroundSelectNothing) {
  dxListBox list;
  Events events;
  events.Listen(&list, "list", {1, 6});
  for (int i = 0; i < 3; ++i) list.AddItem("item", i);
  list.Arrange(0, RECT{0, 0, 220, 200});
  list.OnInput(In(DXI_LBUTTONDOWN, 30, 45));
  list.OnInput(In(DXI_LBUTTONUP, 30, 45));
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_TRUE(list.GetItem(1)->HasState(DXS_CHECKED));
  list.OnInput(In(DXI_LBUTTONDOWN, 30, 150));  // below the last item: background
  list.OnInput(In(DXI_LBUTTONUP, 30, 150));
  list.OnInput(In(DXI_LBUTTONDOWN, 210, 10));  // the scroll bar
  list.OnInput(In(DXI_LBUTTONUP, 210, 10));
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_TRUE(events.got.empty());  // the one-column list has no selection event
  list.OnInput(In(DXI_LBUTTONDBLCLK, 30, 75));
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_FALSE(list.GetItem(1)->HasState(DXS_CHECKED));
  EXPECT_EQ(events.got, std::vector<std::string>{"list1"});
}

TEST(ListBox, OperationsKeepTheSelectionOnTheSameItem) {
  dxListBox list;
  for (int i = 0; i < 4; ++i) list.AddItem(std::to_string(i), i);
  list.SetCurSel(2);
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(list.GetItem(1)->m_uValue, 2u);
  EXPECT_TRUE(list.DeleteItem(1));
  EXPECT_EQ(list.GetCurSel(), -1);
  EXPECT_FALSE(list.DeleteItem(7));
  list.SetCurSel(9);
  EXPECT_EQ(list.GetCurSel(), -1);
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
}

// A list that measures its own items: the heights it gives make the scroll range.
class TallEvenRows : public dxListBox {
 public:
  TallEvenRows() { m_bOwnerMeasure = true; }
  void MeasureItem(dxMeasureItem& m) override { m.height = (m.value % 2 == 0) ? 50 : m.height; }
};

TEST(ListBox, MeasuredItemsTakeTheHeightsTheListGives) {
  TallEvenRows list;
  for (uint32_t i = 0; i < 4; ++i) list.AddItem("row", i);
  list.Arrange(0, RECT{0, 0, 120, 60});
  EXPECT_EQ(list.ScrollBar()->GetRange(), 50 + 30 + 50 + 30);
  EXPECT_EQ(list.GetItem(1)->m_rc.top, 50);
  EXPECT_EQ(list.GetItem(2)->m_rc.bottom, 130);
}

// ---- grid list -----------------------------------------------------------------------------

TEST(ListCtrl, ItemsFlowIntoRowsAndOneThatDoesNotFitStartsTheNext) {
  struct Case {
    int body_width;  // the list is 20 px wider (its scroll bar)
    std::vector<POINT> want;
    int range;  // the top margin and the rows with their gaps
  };
  // Margins 10 / 6, items 64 x 48, gaps 8 / 4.
  const Case cases[] = {
      {300, {{10, 6}, {82, 6}, {154, 6}, {226, 6}, {10, 58}}, 106},  // 226 + 64 = 290 fits in 300
      {289, {{10, 6}, {82, 6}, {154, 6}, {10, 58}, {82, 58}}, 106},  // 290 would pass 289
      {40, {{10, 6}, {10, 58}, {10, 110}, {10, 162}, {10, 214}}, 262},  // each row holds one even when too narrow
  };
  for (const Case& c : cases) {
    dxListCtrl grid;
    ASSERT_NE(grid.Grid(), nullptr);
    grid.OnAttribute(dxHash("grid"), "10,6,64,48,8,4");
    for (int i = 0; i < 5; ++i) grid.AddItem("pic", i);
    grid.Arrange(0, RECT{0, 0, c.body_width + 20, 100});
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(grid.GetItem(i)->m_rc.left, c.want[i].x) << c.body_width << " item " << i;
      EXPECT_EQ(grid.GetItem(i)->m_rc.top, c.want[i].y) << c.body_width << " item " << i;
    }
    EXPECT_EQ(grid.ScrollBar()->GetRange(), c.range) << c.body_width;
  }
}

TEST(ListCtrl, AClickOnAnotherItemRaisesSixOnlyWhenTheSelectionChanges) {
  dxListCtrl grid;
  Events events;
  events.Listen(&grid, "grid", {1, 6});
  grid.OnAttribute(dxHash("grid"), "0,0,50,50,0,0");
  for (int i = 0; i < 3; ++i) grid.AddItem("pic", i);
  grid.Arrange(0, RECT{0, 0, 220, 100});
  grid.OnInput(In(DXI_LBUTTONDOWN, 75, 25));
  grid.OnInput(In(DXI_LBUTTONUP, 75, 25));
  grid.OnInput(In(DXI_LBUTTONDOWN, 75, 25));  // the selected one again
  grid.OnInput(In(DXI_LBUTTONUP, 75, 25));
  grid.OnInput(In(DXI_LBUTTONDBLCLK, 75, 25));
  grid.OnInput(In(DXI_LBUTTONDOWN, 190, 25));  // past the last item
  EXPECT_EQ(events.got, (std::vector<std::string>{"grid6", "grid1"}));
  EXPECT_EQ(grid.GetCurSel(), 1);
}

// ---- scroll bar ----------------------------------------------------------------------------

TEST_F(SkinnedTest, ScrollBarThumbIsAtLeast26PixelsAndTracksThePosition) {
  dxScrollBar bar;
  // Arrows of 12 px, 1 px from each end: a 150-pixel track in a 176-pixel bar.
  bar.Arrange(0, RECT{0, 0, 16, 176});
  bar.SetRange(1000, 100);
  EXPECT_EQ(bar.m_rcUp.bottom, 13);
  EXPECT_EQ(bar.m_rcDown.top, 163);
  RECT thumb;
  uint8_t state = 0;
  ASSERT_TRUE(bar.StylePart(dxStyleSubject::kThumb, &thumb, &state));
  EXPECT_EQ(thumb.bottom - thumb.top, 26);
  EXPECT_EQ(thumb.top, 13);
  EXPECT_EQ(thumb.left, 1);
  EXPECT_EQ(thumb.right, 15);
  bar.SetPosition(450);  // half way: (150 - 26) / 2 down the track
  EXPECT_EQ(bar.m_rcThumb.top, 13 + 62);
  bar.SetPosition(5000);
  EXPECT_EQ(bar.GetPosition(), 900);
  EXPECT_EQ(bar.m_rcThumb.bottom, 163);
  // A large page gives a proportional thumb.
  bar.SetRange(300, 200);
  EXPECT_EQ(bar.m_rcThumb.bottom - bar.m_rcThumb.top, 200 * 150 / 300 + 1);
}

TEST_F(SkinnedTest, ScrollBarArrowsMoveByTheLineStepAndTheTrackByAPage) {
  dxScrollBar bar;
  bar.Arrange(0, RECT{0, 0, 16, 176});
  bar.SetRange(1000, 100);
  EXPECT_EQ(bar.GetLineStep(), 20);
  auto click = [&](int y) {
    bar.OnInput(In(DXI_LBUTTONDOWN, 8, y));
    bar.OnInput(In(DXI_LBUTTONUP, 8, y));
  };
  click(170);  // down arrow
  EXPECT_EQ(bar.GetPosition(), 20);
  click(5);  // up arrow
  EXPECT_EQ(bar.GetPosition(), 0);
  bar.SetLineStep(7);
  click(170);
  EXPECT_EQ(bar.GetPosition(), 7);
  click(150);  // the track below the thumb: a page
  EXPECT_EQ(bar.GetPosition(), 107);
  // Dragging the thumb 30 px moves 30 x 1000 / 150.
  const int y = (bar.m_rcThumb.top + bar.m_rcThumb.bottom) / 2;
  bar.OnInput(In(DXI_LBUTTONDOWN, 8, y));
  EXPECT_TRUE(bar.m_bThumbState & DXS_PRESSED);
  bar.OnInput(In(DXI_MOVE, 8, y + 30));
  bar.OnInput(In(DXI_LBUTTONUP, 8, y + 30));
  EXPECT_EQ(bar.GetPosition(), 107 + 200);
  EXPECT_FALSE(bar.m_bThumbState & DXS_PRESSED);
}

TEST_F(SkinnedTest, ScrollBarThatCannotScrollResetsEverythingButItsLineStep) {
  dxScrollBar bar;
  bar.Arrange(0, RECT{0, 0, 16, 176});
  bar.SetRange(1000, 100);
  bar.SetPosition(300);
  bar.SetRange(80, 100);
  EXPECT_FALSE(bar.CanScroll());
  EXPECT_EQ(bar.GetRange(), 0);
  EXPECT_EQ(bar.GetPage(), 0);
  EXPECT_EQ(bar.GetPosition(), 0);
  RECT thumb;
  uint8_t state;
  EXPECT_FALSE(bar.StylePart(dxStyleSubject::kThumb, &thumb, &state));
  bar.OnInput(In(DXI_LBUTTONDOWN, 8, 170));
  bar.OnInput(In(DXI_LBUTTONUP, 8, 170));
  EXPECT_EQ(bar.GetPosition(), 0);
  // Content long enough again: the arrows scroll by the same step as before.
  bar.SetRange(1000, 100);
  bar.OnInput(In(DXI_LBUTTONDOWN, 8, 170));
  EXPECT_EQ(bar.GetPosition(), 20);
}

TEST_F(SkinnedTest, ScrollBarWithAnEmptyTrackMovesNothing) {
  // Bars too short for a track (arrows meet or overlap): arrows still step, the thumb has
  // nowhere to be, and a press and drag in the bar moves nothing.
  for (int height : {26, 20, 4}) {
    dxScrollBar bar;
    bar.Arrange(0, RECT{0, 0, 16, height});
    bar.SetRange(1000, 100);
    EXPECT_TRUE(IsRectEmpty(&bar.m_rcThumb)) << height;
    bar.OnInput(In(DXI_LBUTTONDOWN, 8, height / 2));
    bar.OnInput(In(DXI_MOVE, 8, height / 2 + 40));
    bar.OnInput(In(DXI_LBUTTONUP, 8, height / 2 + 40));
    EXPECT_GE(bar.GetPosition(), 0) << height;
    EXPECT_LE(bar.GetPosition(), 20) << height;  // at most the one arrow step of the press
  }
}

// ---- slider --------------------------------------------------------------------------------

TEST_F(SkinnedTest, SliderJumpRaisesSevenOnceAndTheReleaseEight) {
  dxSlider slider;
  Events events;
  events.Listen(&slider, "slider", {7, 8});
  slider.Arrange(0, RECT{0, 0, 216, 20});  // 200 px of travel for a 16-pixel thumb
  EXPECT_EQ(slider.m_rcThumb.left, 0);
  slider.OnInput(In(DXI_LBUTTONDOWN, 108, 10));  // thumb centre at 108: position 50
  EXPECT_EQ(slider.GetPosition(), 50);
  EXPECT_EQ(slider.m_rcThumb.left, 100);
  EXPECT_EQ(events.got, std::vector<std::string>{"slider7"});
  slider.OnInput(In(DXI_LBUTTONUP, 108, 10));
  EXPECT_EQ(events.got, (std::vector<std::string>{"slider7", "slider8"}));
  // A drag from the thumb: every move that changes the position raises 7.
  events.got.clear();
  slider.OnInput(In(DXI_LBUTTONDOWN, 105, 10));
  EXPECT_TRUE(events.got.empty());
  slider.OnInput(In(DXI_MOVE, 145, 10));
  EXPECT_EQ(slider.GetPosition(), 70);
  slider.OnInput(In(DXI_MOVE, 900, 10));
  EXPECT_EQ(slider.GetPosition(), 100);
  slider.OnInput(In(DXI_MOVE, 950, 10));  // already at the end
  slider.OnInput(In(DXI_LBUTTONUP, 950, 10));
  EXPECT_EQ(events.got, (std::vector<std::string>{"slider7", "slider7", "slider8"}));
  EXPECT_EQ(slider.m_rcThumb.right, 216);
  // Set from code: clamped, no events.
  events.got.clear();
  slider.SetPosition(-5);
  slider.SetRange(40);
  slider.SetPosition(90);
  EXPECT_EQ(slider.GetPosition(), 40);
  EXPECT_TRUE(events.got.empty());
}

TEST_F(SkinnedTest, SliderWithNothingToTravelMovesNothing) {
  struct Case {
    const char* what;
    int width, maximum;
  };
  const Case cases[] = {{"maximum 0", 216, 0}, {"track as long as the thumb", 16, 100},
                        {"track shorter than the thumb", 10, 100}};
  for (const Case& c : cases) {
    dxSlider slider;
    Events events;
    events.Listen(&slider, "slider", {7, 8});
    slider.SetRange(c.maximum);
    slider.Arrange(0, RECT{0, 0, c.width, 20});
    slider.SetPosition(c.maximum);
    slider.Arrange(0, RECT{0, 0, c.width, 20});
    slider.OnInput(In(DXI_LBUTTONDOWN, c.width - 1, 10));
    slider.OnInput(In(DXI_MOVE, c.width + 30, 10));
    slider.OnInput(In(DXI_LBUTTONUP, c.width + 30, 10));
    EXPECT_TRUE(events.got.empty()) << c.what;
    EXPECT_EQ(slider.m_rcThumb.left, 0) << c.what;
  }
}

TEST_F(SkinnedTest, DisabledSliderIgnoresInput) {
  dxSlider slider;
  Events events;
  events.Listen(&slider, "slider", {7, 8});
  slider.Arrange(0, RECT{0, 0, 216, 20});
  slider.m_bState |= DXS_DISABLED;
  slider.OnInput(In(DXI_LBUTTONDOWN, 150, 10));
  slider.OnInput(In(DXI_LBUTTONUP, 150, 10));
  EXPECT_EQ(slider.GetPosition(), 0);
  EXPECT_TRUE(events.got.empty());
}

// ---- tab control ---------------------------------------------------------------------------

namespace {
dxTabItem* Tab(int width, int height) {
  auto* tab = new dxTabItem;
  tab->m_nWidth = width;
  tab->m_nHeight = height;
  tab->SetPage(new dxStackPanel);
  return tab;
}
}  // namespace

TEST(TabControl, FirstLayoutSelectsTabZeroAndTheCurrentIndexRaisesNothing) {
  dxTabControl tabs;
  Events events;
  events.Listen(&tabs, "tabs", {6});
  tabs.m_nTabOffset = 10;
  tabs.m_nTabHeight = 36;
  for (int i = 0; i < 4; ++i) tabs.AddTab(Tab(80, 0));
  EXPECT_EQ(tabs.GetCurSel(), -1);
  tabs.Arrange(0, RECT{0, 0, 300, 200});
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(events.got, std::vector<std::string>{"tabs6"});
  // Left to right from the offset; the fourth would pass the right edge.
  EXPECT_EQ(tabs.GetTab(0)->m_rc.left, 10);
  EXPECT_EQ(tabs.GetTab(2)->m_rc.right, 250);
  EXPECT_EQ(tabs.GetTab(1)->m_rc.bottom, 36);
  EXPECT_TRUE(IsRectEmpty(&tabs.GetTab(3)->m_rc));
  const RECT& page = tabs.GetPage(0)->m_rc;
  EXPECT_EQ(page.top, 36);
  EXPECT_EQ(page.right, 300);
  EXPECT_TRUE(tabs.GetTab(0)->HasState(DXS_CHECKED));

  tabs.SetCurSel(0);
  tabs.SetCurSel(4);
  tabs.SetCurSel(-1);
  EXPECT_EQ(events.got.size(), 1u);
  tabs.SetCurSel(2);
  EXPECT_EQ(tabs.GetCurSel(), 2);
  EXPECT_FALSE(tabs.GetTab(0)->HasState(DXS_CHECKED));
  EXPECT_TRUE(tabs.GetTab(2)->HasState(DXS_CHECKED));
  EXPECT_EQ(events.got, (std::vector<std::string>{"tabs6", "tabs6"}));
}

TEST(TabControl, StripOnTheLeftStacksTabsAndThePageFillsTheRest) {
  dxTabControl tabs;
  tabs.OnAttribute(dxHash("tabPlacement"), "left");
  tabs.OnAttribute(dxHash("tabHeight"), "90");
  tabs.OnAttribute(dxHash("tabOffset"), "4");
  for (int i = 0; i < 2; ++i) tabs.AddTab(Tab(0, 40));
  tabs.Arrange(0, RECT{0, 0, 300, 200});
  EXPECT_EQ(tabs.GetTab(1)->m_rc.top, 44);
  EXPECT_EQ(tabs.GetTab(1)->m_rc.right, 90);
  EXPECT_EQ(tabs.GetPage(0)->m_rc.left, 90);
  EXPECT_EQ(tabs.GetPage(0)->m_rc.top, 0);
  // Any other value leaves the side as it was.
  tabs.OnAttribute(dxHash("tabPlacement"), "middle");
  EXPECT_EQ(tabs.m_placement, dxTabPlacement::kLeft);
}

TEST(TabControl, WithoutTabsThereIsNoPage) {
  dxTabControl tabs;
  tabs.Arrange(0, RECT{0, 0, 300, 200});
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_EQ(tabs.GetPage(0), nullptr);
  EXPECT_EQ(tabs.HitTest(10, 10), &tabs);
  tabs.OnInput(In(DXI_LBUTTONDOWN, 10, 10));
  EXPECT_EQ(tabs.GetCurSel(), -1);
}

// ---- from a layout document ----------------------------------------------------------------

TEST(TabControlLayout, TakesOnlyTabsAndEachTabItsFirstChildAsItsPage) {
  const std::string doc =
      "<Window><TabControl id=\"1\" tabHeight=\"30\" tabPlacement=\"left\">"
      "<TabItem id=\"2\" width=\"50\" height=\"40\" text=\"a\"><Canvas id=\"3\"/><Label id=\"9\"/></TabItem>"
      "<Label id=\"8\" text=\"not a tab\"/>"
      "<TabItem id=\"4\" width=\"50\" height=\"40\"><StackPanel id=\"5\"/></TabItem>"
      "</TabControl></Window>";
  ASSERT_TRUE(OpenSkin(WriteArchive("tabs.rdb", {{"Window/tabs", Bytes(doc)}})));
  {
    dxWindowImpl window;
    ASSERT_TRUE(window.LoadLayout("tabs"));
    auto* tabs = dynamic_cast<dxTabControl*>(window.FindControl(1));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->m_placement, dxTabPlacement::kLeft);
    ASSERT_EQ(tabs->GetTabCount(), 2);
    EXPECT_EQ(tabs->GetPage(0), window.FindControl(3));
    EXPECT_EQ(tabs->GetPage(1), window.FindControl(5));
    // What the tab control and the tab do not take is not built at all.
    EXPECT_EQ(window.FindControl(8), nullptr);
    EXPECT_EQ(window.FindControl(9), nullptr);
    EXPECT_EQ(window.m_vecAllElements.size(), 5u);
    // Applying the document again walks the same elements.
    EXPECT_TRUE(window.ReloadLayout("tabs"));
    window.ArrangeWindow(0, RECT{0, 0, 300, 200});
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(tabs->GetPage(0)->m_rc.left, 30);
    EXPECT_EQ(tabs->GetTab(1)->m_rc.top, 40);
  }
  CloseSkin();
}
