// What program windows need of the controls under a real X server: a long combo list that
// scrolls by wheel and keys and stays on the screen, drags that end when the grab is lost,
// dock panels that place their children, children shown later that get their place, lists
// filled in one layout, tabs that slide without holding the window, the default look of
// controls made in code.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxBind.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "app/toolkit/tests/skin_test_support.h"
#include "app/toolkit/tests/toolkit_test_support.h"
#include "testing/XDesktop.h"

namespace toolkit_test {
namespace {

using testing_support::PumpMessages;
using testing_support::Xdo;
using namespace skin_test;

const char* kCombo = R"(<Style><Config t="ComboBox"><Prop upSkin="up.png" itemHeight="20"/></Config></Style>)";
const char* kEdit = R"(<Style><Config t="Edit"><Prop upSkin="up.png"/></Config></Style>)";
const char* kCheck = R"(<Style><Config t="CheckButton"><Prop upIcon="up.png"/></Config></Style>)";

class ProgramWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    ASSERT_TRUE(OpenSkin(WriteArchive("windows.rdb", {{"up.png", SolidPng(4, 4, 0x34, 0x37, 0x3D)},
                                                      {"combobox", Bytes(kCombo)},
                                                      {"edit", Bytes(kEdit)},
                                                      {"checkbox", Bytes(kCheck)},
                                                      {"radiobutton", Bytes(kCheck)}})));
    style = std::make_unique<FlatStyle>(RGB(0x1F, 0x20, 0x23));
    window.m_pWndStyle = style.get();
    canvas = new dxCanvas;
    window.AddRootChild(canvas);
    // Each test places its controls and only then calls Show, so the window is created with its
    // children already in the canvas.
    Move(1010, 750);
  }
  void TearDown() override { CloseSkin(); }
  // Messages are pumped after creation so the first layout has run before a test reads any
  // rectangle.
  void Show(const RECT& r) {
    ASSERT_TRUE(window.Create(nullptr, nullptr, "program windows", r, WS_POPUP | WS_VISIBLE, 0));
    PumpMessages(120);
  }
  template <class T>
  T* Place(T* e, int x, int y, int w, int h) {
    e->m_margin[0] = x;
    e->m_margin[1] = y;
    e->m_nWidth = w;
    e->m_nHeight = h;
    canvas->AddChild(e);
    return e;
  }
  // Xdo moves the real X pointer, which needs screen coordinates, so client points go through
  // ClientToScreen.
  POINT Screen(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(window.m_hWnd, &p);
    return p;
  }
  // style is declared before window, so it is destroyed after it, and window.m_pWndStyle never
  // outlives what it points at.
  std::unique_ptr<FlatStyle> style;
  dxWindowImpl window;
  dxCanvas* canvas = nullptr;
};

TEST_F(ProgramWindows, ALongComboListScrollsByWheelAndKeysAndStaysOnTheScreen) {
  auto* combo = Place(new dxComboBox, 20, 20, 240, 28);
  for (int i = 0; i < 300; ++i) combo->AddItem("item " + std::to_string(i), static_cast<uint32_t>(i));
  // The item is chosen before the handler is subscribed, so this selection does not count in
  // picks.
  combo->SetCurSel(150);
  int picks = 0;
  combo->Subscribe(dxEventId(dxEvent::SelectionChanged), [&](dxControl*) { ++picks; });
  Show(RECT{100, 100, 500, 300});
  ASSERT_TRUE(combo->DropDown());
  PumpMessages(150);
  auto* list = dynamic_cast<dxComboListBox*>(combo->ListOf());
  ASSERT_NE(list, nullptr);
  HWND popup = combo->PopupWindow();
  ASSERT_NE(popup, nullptr);
  RECT pr;
  GetWindowRect(popup, &pr);
  EXPECT_LE(pr.bottom, testing_support::kDesktopHeight) << "the pop-up runs off the screen";
  // The full list would be 300 items of 20 pixels, 6000 in all; a shorter pop-up means the list
  // has to scroll.
  EXPECT_LT(pr.bottom - pr.top, 300 * 20);
  // It opens on the chosen item.
  const int view = list->m_rc.bottom - list->m_rc.top;
  // Item 150 spans pixels 3000 to 3020. A scroll position at most 3000 with position plus view at
  // least 3020 means the whole item is in view.
  EXPECT_LE(list->ScrollPosition(), 150 * 20);
  EXPECT_GE(list->ScrollPosition() + view, 151 * 20);

  // The wheel over the list scrolls it, three items a notch.
  const int before = list->ScrollPosition();
  // The pointer goes to the pop-up's centre so the wheel event reaches the list and not the window
  // below it.
  Xdo({"mousemove", std::to_string((pr.left + pr.right) / 2), std::to_string((pr.top + pr.bottom) / 2)});
  PumpMessages(60);
  // In X, button 5 is one wheel notch downward.
  Xdo({"click", "5"});
  PumpMessages(120);
  // Three items of the 20-pixel item height from kCombo give 60.
  EXPECT_EQ(list->ScrollPosition(), before + 60);

  // Keys: End goes to the last item, Up moves one back, Enter picks it and closes the list.
  Xdo({"key", "End"});
  PumpMessages(60);
  EXPECT_EQ(list->ScrollPosition(), list->MaxScroll());
  Xdo({"key", "Up"});
  Xdo({"key", "Return"});
  PumpMessages(200);
  // End lands on item 299 and Up moves to 298, which Return then picks.
  EXPECT_EQ(combo->GetCurSel(), 298);
  EXPECT_EQ(picks, 1);
  EXPECT_FALSE(combo->IsDropped());
}

TEST_F(ProgramWindows, ASliderDragEndsWhenTheGrabIsLost) {
  auto* slider = Place(new dxSlider, 20, 40, 300, 24);
  int moves = 0, releases = 0;
  slider->Subscribe(dxEventId(dxEvent::ValueChanged), [&](dxControl*) { ++moves; });
  slider->Subscribe(dxEventId(dxEvent::ValueCommitted), [&](dxControl*) { ++releases; });
  Show(RECT{100, 100, 500, 300});
  // A y of 52 is the slider's top margin of 40 plus half its height of 24.
  const POINT thumb = Screen((slider->m_rcThumb.left + slider->m_rcThumb.right) / 2, 52);
  Xdo({"mousemove", std::to_string(thumb.x), std::to_string(thumb.y)});
  PumpMessages(50);
  Xdo({"mousedown", "1"});
  PumpMessages(50);
  testing_support::XdoDrag(thumb.x, thumb.y, thumb.x + 100, thumb.y, 5);
  const int dragged_to = slider->GetPosition();
  EXPECT_GT(dragged_to, 0);
  // Another program takes the pointer (Alt+Tab, a pop-up): the window loses its capture.
  ReleaseCapture();
  PumpMessages(50);
  EXPECT_EQ(releases, 1) << "a lost drag ends as a release does";
  // This drag continues with the button still down, so the position should only stay put if the
  // capture loss ended the drag.
  testing_support::XdoDrag(thumb.x + 100, thumb.y, thumb.x + 200, thumb.y, 5);
  EXPECT_EQ(slider->GetPosition(), dragged_to) << "the thumb stayed stuck to the pointer";
  Xdo({"mouseup", "1"});
  PumpMessages(50);
  // The real button-up after a lost drag must not commit a second time.
  EXPECT_EQ(releases, 1);
  EXPECT_GT(moves, 0);
}

TEST_F(ProgramWindows, DockPanelsPlaceTheirChildrenAndShownChildrenGetTheirPlace) {
  auto* dock = Place(new dxDockPanel, 0, 0, 400, 200);
  auto add = [&](uint32_t side, int w, int h) {
    auto* e = new RecordingElement("", w, h);
    // The dock side replaces both layout masks; side 0 clears them, which makes the last child
    // fill what is left.
    e->m_dwLayout = (e->m_dwLayout & ~(DXL_HMASK | DXL_VMASK)) | side;
    dock->AddChild(e);
    return e;
  };
  auto* top = add(DXL_DOCK_TOP, 0, 30);
  auto* left = add(DXL_DOCK_LEFT, 80, 0);
  auto* fill = add(0, 0, 0);
  auto* stack = Place(new dxStackPanel, 0, 210, 400, 90);
  auto* first = new RecordingElement("first", 0, 20);
  auto* later = new RecordingElement("later", 0, 20);
  auto* last = new RecordingElement("last", 0, 20);
  later->m_dwLayout &= ~DXL_VISIBLE;
  for (auto* e : {first, later, last}) stack->AddChild(e);
  Show(RECT{100, 100, 500, 400});
  // Top takes the full 400 width and 30 rows. Left is 80 wide below it down to 200. Fill starts at
  // x 80, y 30.
  EXPECT_EQ(top->m_rc.left, 0);
  EXPECT_EQ(top->m_rc.bottom, 30);
  EXPECT_EQ(top->m_rc.right, 400);
  EXPECT_EQ(left->m_rc.top, 30);
  EXPECT_EQ(left->m_rc.right, 80);
  EXPECT_EQ(left->m_rc.bottom, 200);
  EXPECT_EQ(fill->m_rc.left, 80);
  EXPECT_EQ(fill->m_rc.top, 30);
  EXPECT_EQ(fill->m_rc.right, 400);
  // First spans y 210 to 230 inside the stack at y 210. With later hidden, last follows directly
  // at 230.
  EXPECT_EQ(last->m_rc.top, 230) << "a hidden child takes no place";
  // Showing the child must by itself trigger a new layout. The pump lets it run, moving later to
  // 230..250 and pushing last to 250.
  later->SetVisible(true);
  PumpMessages(50);
  EXPECT_EQ(later->m_rc.top, 230);
  EXPECT_EQ(later->m_rc.bottom, 250);
  EXPECT_EQ(last->m_rc.top, 250);
}

TEST_F(ProgramWindows, ControlsMadeInCodeGetTheSkinsDefaultLook) {
  auto* check = Place(new dxCheckBox, 10, 10, 100, 20);
  auto* radio = Place(new dxRadioButton, 10, 40, 100, 20);
  auto* edit = Place(new dxEdit, 10, 70, 100, 24);
  auto* combo = Place(new dxComboBox, 10, 100, 100, 24);
  Show(RECT{100, 100, 300, 300});
  CRescManager* m = CRescManager::Instance();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(check->m_pStyle, m->DefaultStyle("checkbox"));
  EXPECT_EQ(radio->m_pStyle, m->DefaultStyle("radiobutton"));
  EXPECT_EQ(edit->m_pStyle, m->DefaultStyle("edit"));
  EXPECT_EQ(combo->m_pStyle, m->DefaultStyle("combobox"));
  // Without this check, a missing style and a missing default would both be null and still compare
  // equal.
  EXPECT_NE(check->m_pStyle, nullptr);
}

TEST_F(ProgramWindows, AListFilledInOneUpdateIsLaidOutOnce) {
  struct CountingList : dxListBox {
    // Each Arrange call is counted before being passed on, so the test sees every layout of the
    // list.
    void Arrange(unsigned flags, const RECT& rect) override {
      ++layouts;
      dxListBox::Arrange(flags, rect);
    }
    int layouts = 0;
  };
  auto* list = Place(new CountingList, 10, 10, 300, 200);
  Show(RECT{100, 100, 420, 320});
  // The layouts done while the window was shown are not counted.
  list->layouts = 0;
  {
    // All 2000 adds happen while the update object lives. One layout in total shows they were not
    // laid out one by one.
    dxListUpdate update(*list);
    for (int i = 0; i < 2000; ++i) list->AddItem("song " + std::to_string(i), static_cast<uint32_t>(i));
  }
  EXPECT_EQ(list->layouts, 1);
  EXPECT_EQ(list->GetCount(), 2000);
  ASSERT_NE(list->ScrollBar(), nullptr);
  // The expected range assumes 30 pixels per list item.
  EXPECT_EQ(list->ScrollBar()->GetRange(), 2000 * 30);
}

TEST_F(ProgramWindows, ATabSlidesInWhileTheWindowKeepsAnswering) {
  auto* tabs = Place(new dxTabControl, 0, 0, 400, 240);
  for (const char* name : {"one", "two"}) {
    auto* tab = new dxTabItem;
    // With 80-pixel tabs, the second header spans x 80 to 160, so the click at x 120 lands on it.
    tab->m_nWidth = 80;
    tab->SetText(name);
    tab->SetPage(new RecordingElement(name));
    tabs->AddTab(tab);
  }
  // A 40 ms frame keeps the slide running across several of the 15-unit pumps below.
  tabs->m_nSlideFrameMs = 40;
  Show(RECT{100, 100, 500, 340});
  ASSERT_EQ(tabs->GetCurSel(), 0);
  int answered = 0;
  window.OnMessage(WM_APP + 5, [&](WPARAM, LPARAM, LRESULT&) {
    ++answered;
    return true;
  });
  const POINT second = Screen(120, 15);
  Xdo({"mousemove", std::to_string(second.x), std::to_string(second.y)});
  PumpMessages(40);
  Xdo({"mousedown", "1"});
  // While the page is on its way, messages are handled between its frames.
  for (int i = 0; i < 3; ++i) {
    // Each message is posted while the button is held and the slide is under way. All three being
    // counted shows the slide does not block the message loop.
    PostMessage(window.m_hWnd, WM_APP + 5, 0, 0);
    PumpMessages(15);
  }
  // Sampled mid-slide: a left edge above 0 shows the page was still travelling toward its final
  // left of 0.
  const int page_left_meanwhile = tabs->GetPage(1)->m_rc.left;
  Xdo({"mouseup", "1"});
  PumpMessages(600);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_EQ(answered, 3);
  EXPECT_GT(page_left_meanwhile, 0) << "the page was not on its way in";
  EXPECT_EQ(tabs->GetPage(1)->m_rc.left, 0) << "the page ends in its place";
}

}  // namespace
}  // namespace toolkit_test
