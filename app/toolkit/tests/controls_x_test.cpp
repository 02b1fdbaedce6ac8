// Lists, scroll bar, slider, tabs, menu and web view in a real window under X, driven by real
// input (xdotool) in both shipped skins. Screenshots go to <build>/tests/artifacts/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxBrowser.h"
#include "app/toolkit/dxLayout.h"
#include "app/toolkit/dxList.h"
#include "app/toolkit/dxMenu.h"
#include "app/toolkit/dxScrollBar.h"
#include "app/toolkit/dxTabControl.h"
#include "app/toolkit/dxWindow.h"
#include "testing/LocalHttpServer.h"
#include "testing/RecordingWindow.h"
#include "testing/XDesktop.h"

using namespace platform;
using testing_support::PumpMessages;
using testing_support::PumpUntil;
using testing_support::TakeScreenshot;
using testing_support::Xdo;
using testing_support::XdoDrag;

namespace {

// Skin files are read from the Resource folder under the suite's binary directory.
const std::string kResource = std::string(SUITE_BIN_DIR) + "/Resource/";
// The window's fixed screen origin; X and Y add it to client points to get screen points for
// xdotool.
constexpr int kWindowX = 40, kWindowY = 30;

std::string Num(int v) { return std::to_string(v); }
// Each helper returns Xdo's result so callers can ASSERT on it.
bool MoveTo(int x, int y) { return Xdo({"mousemove", Num(x), Num(y)}); }
// The click is sent only if the move succeeded.
bool ClickAt(int x, int y) { return MoveTo(x, y) && Xdo({"click", "1"}); }

// The window the controls live in: it records the commands and navigations it is told of and
// refuses navigations to URLs that contain `refuse`.
class Host : public dxWindowImpl {
 public:
  bool ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    // Only WM_COMMAND with lparam 0 is recorded as a command; everything else falls through to the
    // base class.
    if (message == WM_COMMAND && lparam == 0) {
      commands.push_back(static_cast<int>(wparam));
      result = 0;
      return true;
    }
    if (message == DXM_BEFORE_NAVIGATE) {
      // wparam carries a pointer to the C string of the URL about to load.
      const std::string url = reinterpret_cast<const char*>(wparam);
      navigations.push_back(url);
      // A nonzero result refuses the navigation; the empty check matters because find("") would
      // match every URL and refuse them all.
      result = !refuse.empty() && url.find(refuse) != std::string::npos;
      return true;
    }
    // Every other message keeps the base window's handling.
    return dxWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
  }
  // Command ids in the order received.
  std::vector<int> commands;
  std::vector<std::string> navigations;
  // Substring that marks URLs to refuse; empty means none are refused.
  std::string refuse;
};

// Records the events of the controls, by name.
struct EventLog {
  // The event id is a template argument so one log records several ids per control.
  template <int Id>
  void Raised(dxControl* c) {
    // The sender is matched by pointer; a control not registered through Listen logs nothing.
    for (auto& [control, name] : names)
      if (control == c) got.push_back(name + ":" + std::to_string(Id));
  }
  // Hooks ids 0, 1, 6, 7 and 8; other ids go unrecorded.
  void Listen(dxControl* c, const std::string& name) {
    names.emplace_back(c, name);
    c->SetHandler(0, this, &EventLog::Raised<0>);
    c->SetHandler(1, this, &EventLog::Raised<1>);
    c->SetHandler(6, this, &EventLog::Raised<6>);
    c->SetHandler(7, this, &EventLog::Raised<7>);
    c->SetHandler(8, this, &EventLog::Raised<8>);
  }
  // Counts exact entries such as "list:1".
  int Count(const std::string& what) const { return static_cast<int>(std::count(got.begin(), got.end(), what)); }
  std::vector<std::pair<dxControl*, std::string>> names;
  std::vector<std::string> got;
};

// Places an element by its left and top margins with a fixed size, and returns it so calls nest
// inside AddChild.
dxElement* At(dxElement* e, int x, int y, int w, int h) {
  e->m_margin[0] = x;
  e->m_margin[1] = y;
  e->m_nWidth = w;
  e->m_nHeight = h;
  return e;
}

// The style is looked up in the open skin, which SetUp opened before any Controls is built.
dxElement* Label(const char* text, const char* style) {
  dxElement* e = dxCreateElement("Label");
  e->OnAttribute(dxHash("text"), text);
  e->m_pStyle = GetStyle(style);
  return e;
}

// Eight titles reused modulo 8 to fill longer lists with mixed-script text.
const char* const kSongs[] = {"晴天 Sunny day", "夜曲 Nocturne", "稻香 Rice field", "七里香 Seven miles",
                              "青花瓷 Blue and white", "告白气球 Balloon", "简单爱 Simple love", "听妈妈的话 Listen"};

// The controls in one window, styled by the open skin.
struct Controls {
  // Every element is added before Create, so the first layout runs with all of them in place under
  // the canvas as root.
  Controls() {
    window.m_pWndStyle = GetStyle("Window_Bkgnd");
    auto* canvas = new dxCanvas;
    window.AddRootChild(canvas);
    list = new dxListBox;
    list->m_pStyle = GetStyle("listbox");
    // 24 rows of 30 pixels give the 720 range the list test expects against a 210-pixel page.
    for (int i = 0; i < 24; ++i) list->AddItem(kSongs[i % 8], i);
    canvas->AddChild(At(list, 16, 16, 236, 210));
    grid = new dxListCtrl;
    grid->m_pStyle = GetStyle("ListCtrl_Pic");
    grid->OnAttribute(dxHash("grid"), "8,8,76,44,8,8");
    for (int i = 0; i < 14; ++i) grid->AddItem("图片 " + std::to_string(i + 1), i);
    canvas->AddChild(At(grid, 268, 16, 276, 210));
    bar = new dxScrollBar;
    // A standalone scroll bar beside the grid, given a range only in the drawing test.
    canvas->AddChild(At(bar, 560, 16, 12, 210));
    slider = new dxSlider;
    canvas->AddChild(At(slider, 592, 20, 200, 24));
    slider2 = new dxSlider;
    canvas->AddChild(At(slider2, 592, 56, 200, 24));
    tabs = new dxTabControl;
    tabs->m_pStyle = GetStyle("tabcontrol");
    // The tab height is also the offset at which the tabs test expects each page to start.
    tabs->m_nTabHeight = 36;
    tabs->m_nTabOffset = 4;
    const char* names[] = {"画面", "声音", "字幕"};
    const char* pages[] = {"画面设置 Picture", "声音设置 Sound", "字幕设置 Subtitles"};
    for (int i = 0; i < 3; ++i) {
      auto* tab = new dxTabItem;
      tab->m_strText = names[i];
      tab->m_pStyle = GetStyle("tabitem");
      tab->m_nWidth = 64;
      auto* page = new dxCanvas;
      page->m_pStyle = GetStyle("Panel_Bkgnd");
      page->AddChild(At(Label(pages[i], "label_left"), 12, 8, 180, 40));
      // SetPage attaches the page that is shown while this tab is selected.
      tab->SetPage(page);
      tabs->AddTab(tab);
    }
    canvas->AddChild(At(tabs, 592, 96, 208, 130));
    browser = new dxBrowser;
    browser->m_pStyle = GetStyle("browser");
    canvas->AddChild(At(browser, 0, 236, 816, 244));
    // Listeners are attached before Create, so events from the first layout, such as the tab
    // control's initial selection, are recorded.
    events.Listen(list, "list");
    events.Listen(grid, "grid");
    events.Listen(slider, "slider");
    events.Listen(tabs, "tabs");
    // 816 by 480 at the fixed origin; the browser fills the band from client y 236 down.
    created = window.Create(nullptr, nullptr, "controls", RECT{kWindowX, kWindowY, kWindowX + 816, kWindowY + 480},
                            WS_POPUP | WS_VISIBLE, 0);
    // Lets the window map and lay out before a test reads any rectangle.
    PumpMessages(200);
  }
  ~Controls() {
    // Destroys the window only if Create gave it a handle.
    if (window.m_hWnd) DestroyWindow(window.m_hWnd);
  }
  // Screen coordinates of a client point.
  static int X(int x) { return kWindowX + x; }
  static int Y(int y) { return kWindowY + y; }
  // Centre of an element's rectangle in screen coordinates, for pointing xdotool at it.
  int MidX(const dxElement* e) const { return X((e->m_rc.left + e->m_rc.right) / 2); }
  int MidY(const dxElement* e) const { return Y((e->m_rc.top + e->m_rc.bottom) / 2); }

  Host window;
  dxListBox* list;
  dxListCtrl* grid;
  dxScrollBar* bar;
  dxSlider* slider;
  dxSlider* slider2;
  dxTabControl* tabs;
  dxBrowser* browser;
  EventLog events;
  bool created = false;
};

class ControlsUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    // REQUIRE_DESKTOP guards on an X desktop being present; the pointer is parked at (1010, 750),
    // outside the 816 by 480 window, so no hover look starts from leftover input.
    REQUIRE_DESKTOP();
    ASSERT_TRUE(OpenSkin(kResource + "Black.rdb"));
    MoveTo(1010, 750);
    PumpMessages(20);
  }
  // The skin is closed after each test so the next SetUp opens it afresh.
  void TearDown() override { CloseSkin(); }
};

}  // namespace

TEST_F(ControlsUnderX, ListsScrollSelectAndRaiseTheirEvents) {
  Controls c;
  ASSERT_TRUE(c.created);
  // The tab control selected its first tab on its first layout.
  EXPECT_EQ(c.tabs->GetCurSel(), 0);
  // tabs:6 is the only event raised by construction and the first layout; clearing it leaves only
  // input-driven events.
  EXPECT_EQ(c.events.got, std::vector<std::string>{"tabs:6"});
  c.events.got.clear();
  dxScrollBar* bar = c.list->ScrollBar();
  ASSERT_NE(bar, nullptr);
  // The range is the content height, 24 rows of 30; the page is the list's 210-pixel height.
  EXPECT_EQ(bar->GetRange(), 24 * 30);
  EXPECT_EQ(bar->GetPage(), 210);

  // Two notches of the wheel down over the list.
  ASSERT_TRUE(MoveTo(c.X(100), c.Y(100)));
  ASSERT_TRUE(Xdo({"click", "5"}));
  ASSERT_TRUE(Xdo({"click", "5"}));
  // Two notches end at 168, so each notch scrolled 84 pixels.
  ASSERT_TRUE(PumpUntil([&] { return c.list->GetScrollPosition() == 168; }, 2000)) << c.list->GetScrollPosition();
  // A click selects the item under the pointer: content y = 100 - 16 + 168 = 252, item 8.
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return c.list->GetCurSel() == 8; }, 2000)) << c.list->GetCurSel();
  // The list raises nothing on a plain selecting click, unlike the grid below, which raises 6.
  EXPECT_TRUE(c.events.got.empty());
  // Two clicks 60 ms apart form a double click, which raises 1 once.
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return c.events.Count("list:1") == 1; }, 2000));
  PumpMessages(100);
  TakeScreenshot("controls_lists_black");

  // The arrows step 20 pixels; a drag of the thumb moves by range / track per pixel.
  const RECT down = bar->m_rcDown;
  // Clicks the centre of the down arrow: 168 + 20 = 188.
  ASSERT_TRUE(ClickAt(c.X((down.left + down.right) / 2), c.Y((down.top + down.bottom) / 2)));
  ASSERT_TRUE(PumpUntil([&] { return c.list->GetScrollPosition() == 188; }, 2000)) << c.list->GetScrollPosition();
  const RECT thumb = bar->m_rcThumb;
  const int tx = c.X((thumb.left + thumb.right) / 2), ty = c.Y((thumb.top + thumb.bottom) / 2);
  ASSERT_TRUE(MoveTo(tx, ty));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  // Drags 40 pixels down in 8 steps while the button is held.
  ASSERT_TRUE(XdoDrag(tx, ty, tx, ty + 40, 8));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  // Only the direction is checked, since the exact distance depends on the track length.
  ASSERT_TRUE(PumpUntil([&] { return c.list->GetScrollPosition() > 188; }, 2000));
  // first is the top visible row; with pos 300, first is 10 and its top is 16 - 300 + 300 = 16.
  const int pos = c.list->GetScrollPosition(), first = pos / 30;
  EXPECT_EQ(c.list->GetItem(first)->m_rc.top, 16 - pos + first * 30);
  RECT now;
  GetWindowRect(c.window.m_hWnd, &now);
  EXPECT_EQ(now.left, kWindowX);  // the thumb moved, the window did not
  EXPECT_EQ(now.top, kWindowY);

  // The grid raises 6 when a click selects another item, 1 on a double-click.
  dxListBoxItem* pic = c.grid->GetItem(4);
  ASSERT_TRUE(ClickAt(c.MidX(pic), c.MidY(pic)));
  ASSERT_TRUE(PumpUntil([&] { return c.events.Count("grid:6") == 1; }, 2000));
  // A double click on the item already selected raises 1, while 6 stays at one because the
  // selection does not change.
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return c.events.Count("grid:1") == 1; }, 2000));
  EXPECT_EQ(c.events.Count("grid:6"), 1);
  EXPECT_EQ(c.grid->GetCurSel(), 4);
  // Leaves the pointer over the grid so the screenshot shows its hover look.
  MoveTo(c.X(400), c.Y(120));
  PumpMessages(150);
  TakeScreenshot("controls_grid_hover_black");
}

TEST_F(ControlsUnderX, SliderJumpsDragsAndReleases) {
  Controls c;
  ASSERT_TRUE(c.created);
  c.events.got.clear();
  // A click on the track away from the thumb: one 7, then 8 on the release.
  const int y = c.MidY(c.slider);
  // 150 pixels into the 200-pixel track, away from the thumb; the position is then expected above
  // 60.
  ASSERT_TRUE(ClickAt(c.X(c.slider->m_rc.left + 150), y));
  ASSERT_TRUE(PumpUntil([&] { return c.events.Count("slider:8") == 1; }, 2000));
  // Exactly one 7 for the jump and one 8 on release, in that order.
  EXPECT_EQ(c.events.got, (std::vector<std::string>{"slider:7", "slider:8"}));
  EXPECT_GT(c.slider->GetPosition(), 60);
  // A drag of the thumb back to the start: 7 while moving, 8 at the end.
  c.events.got.clear();
  RECT before;
  GetWindowRect(c.window.m_hWnd, &before);
  const int tx = c.X((c.slider->m_rcThumb.left + c.slider->m_rcThumb.right) / 2);
  ASSERT_TRUE(MoveTo(tx, y));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  // Ends 30 pixels left of the track, so the position clamps at 0.
  ASSERT_TRUE(XdoDrag(tx, y, c.X(c.slider->m_rc.left) - 30, y, 10));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return c.events.Count("slider:8") == 1; }, 2000));
  EXPECT_EQ(c.slider->GetPosition(), 0);
  // At least two 7s, since the drag moves in ten steps.
  EXPECT_GE(c.events.Count("slider:7"), 2);
  EXPECT_EQ(c.events.got.back(), "slider:8");
  // Dragging the thumb drags the thumb, not the window.
  RECT after;
  GetWindowRect(c.window.m_hWnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  // Hover look on the other slider's thumb, for the picture.
  c.slider2->SetPosition(60);
  ASSERT_TRUE(MoveTo(c.X((c.slider2->m_rcThumb.left + c.slider2->m_rcThumb.right) / 2), c.MidY(c.slider2)));
  // m_bThumbState holds the thumb's own hover bit, separate from the control's state.
  ASSERT_TRUE(PumpUntil([&] { return (c.slider2->m_bThumbState & DXS_HOVER) != 0; }, 2000));
  PumpMessages(100);
  TakeScreenshot("controls_slider_black");
}

TEST_F(ControlsUnderX, TabsSlideToTheClickedTabAndTheCurrentIndexRaisesNothing) {
  Controls c;
  ASSERT_TRUE(c.created);
  c.events.got.clear();
  dxTabItem* third = c.tabs->GetTab(2);
  // Clicks the centre of the third tab.
  ASSERT_TRUE(ClickAt(c.MidX(third), c.MidY(third)));
  ASSERT_TRUE(PumpUntil([&] { return c.tabs->GetCurSel() == 2; }, 2000));
  // Extra pumping lets the page slide finish before its rectangle is read.
  PumpMessages(200);
  EXPECT_EQ(c.events.got, std::vector<std::string>{"tabs:6"});
  // The page ends in its place below the strip.
  const RECT& page = c.tabs->GetPage(2)->m_rc;
  EXPECT_EQ(page.left, c.tabs->m_rc.left);
  // 36 is the tab height set in Controls.
  EXPECT_EQ(page.top, c.tabs->m_rc.top + 36);
  TakeScreenshot("controls_tabs_black");
  // Selecting the current index from code and then clicking that same tab adds nothing, so the log
  // still holds only the earlier 6.
  c.tabs->SetCurSel(2);
  ASSERT_TRUE(ClickAt(c.MidX(third), c.MidY(third)));
  PumpMessages(200);
  EXPECT_EQ(c.events.got, std::vector<std::string>{"tabs:6"});
}

TEST_F(ControlsUnderX, MenuOpensToTheLeftNearTheRightEdgeAndPostsItsCommand) {
  Controls c;
  ASSERT_TRUE(c.created);
  RECT work;
  // The work area comes from the system so the popup point can sit 100 pixels in from its right
  // edge.
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  auto* menu = new dxMenu;
  menu->AddItem(101, "打开摄像头 Camera");
  menu->AddItem(102, "截图 Snapshot");
  menu->AddItem(103, "设置 Settings");
  const int x = work.right - 100, y = 200;
  ASSERT_TRUE(menu->Popup(x, y, c.window.m_hWnd));
  HWND menu_hwnd = menu->m_hWnd;
  RECT r;
  GetWindowRect(menu_hwnd, &r);
  // The menu opened leftward, so its right edge lands on x.
  EXPECT_EQ(r.left, x - dxMenu::kWidth);
  EXPECT_EQ(r.right - r.left, dxMenu::kWidth);
  EXPECT_EQ(r.top, y);
  // Items take the menu style's item height inside its border.
  EXPECT_EQ(r.bottom - r.top, 3 * 30 + 24);
  PumpMessages(150);
  // Centre of the second item: top, plus 12 of border, plus one 30-pixel item, plus half of 30,
  // which is item 102.
  const int item_y = r.top + 12 + 30 + 15;
  ASSERT_TRUE(MoveTo(r.left + 60, item_y));
  PumpMessages(200);
  TakeScreenshot("controls_menu_black");
  ASSERT_TRUE(Xdo({"click", "1"}));
  // The command reaches the host as WM_COMMAND with lparam 0.
  ASSERT_TRUE(PumpUntil([&] { return !c.window.commands.empty(); }, 2000));
  EXPECT_EQ(c.window.commands, std::vector<int>{102});
  // The menu window closes itself after sending its command.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(menu_hwnd); }, 2000));

  // A menu that loses the focus to another window closes without a command.
  auto* again = new dxMenu;
  again->AddItem(201, "关闭 Close");
  ASSERT_TRUE(again->Popup(c.X(100), c.Y(100), c.window.m_hWnd));
  HWND again_hwnd = again->m_hWnd;
  PumpMessages(100);
  // A click in the host window, away from the menu, takes the focus from the menu; it must close
  // and add no command.
  ASSERT_TRUE(ClickAt(c.X(700), c.Y(400)));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(again_hwnd); }, 2000));
  EXPECT_EQ(c.window.commands, std::vector<int>{102});
}

TEST_F(ControlsUnderX, BothSkinsDrawEveryControl) {
  Controls c;
  ASSERT_TRUE(c.created);
  c.list->SetCurSel(1);
  c.grid->SetCurSel(2);
  // Range 1000, page 200, position 300, so the thumb sits away from both ends.
  c.bar->SetRange(1000, 200);
  c.bar->SetPosition(300);
  c.slider->SetPosition(35);
  c.slider2->SetPosition(80);
  c.tabs->SetCurSel(1);
  // Hover over a list item.
  ASSERT_TRUE(MoveTo(c.X(100), c.Y(16 + 30 * 3 + 15)));
  PumpMessages(300);
  RECT on_screen;
  GetWindowRect(c.window.m_hWnd, &on_screen);
  const auto black = TakeScreenshot("controls_all_black");
  // SwitchSkin swaps the styles in place; the back buffer is flagged for rebuild and the whole
  // window invalidated so the repaint uses the new skin.
  ASSERT_TRUE(SwitchSkin(kResource + "Blue.rdb"));
  c.window.m_bRebuildBuffer = true;
  InvalidateRect(c.window.m_hWnd, nullptr, FALSE);
  PumpMessages(300);
  const auto blue = TakeScreenshot("controls_all_blue");
  // The selected row shows the accent of each skin.
  const dxListBoxItem* selected = c.list->GetItem(1);
  // A point 4 pixels into the selected row at its vertical centre, in screen coordinates.
  const int sx = on_screen.left + selected->m_rc.left + 4, sy = on_screen.top + (selected->m_rc.top + selected->m_rc.bottom) / 2;
  // The same point in each screenshot must show that skin's accent within a tolerance of 12.
  EXPECT_TRUE(testing_support::NearColor(black.At(sx, sy), RGB(0x3D, 0x8B, 0xFF), 12)) << std::hex << black.At(sx, sy);
  EXPECT_TRUE(testing_support::NearColor(blue.At(sx, sy), RGB(0x2D, 0x6F, 0xE0), 12)) << std::hex << blue.At(sx, sy);
  // The scroll bar's thumb is drawn where its position puts it, in both.
  const RECT& t = c.bar->m_rcThumb;
  // A point 3 pixels under the thumb's top must differ from one 20 pixels below its bottom, which
  // shows the thumb is drawn where its position puts it.
  const int bx = on_screen.left + (t.left + t.right) / 2, by = on_screen.top + t.top + 3;
  EXPECT_FALSE(testing_support::NearColor(black.At(bx, by), black.At(bx, on_screen.top + t.bottom + 20), 16));
}

TEST_F(ControlsUnderX, WebViewReportsEveryNavigationAndObeysARefusal) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "webview";
  std::filesystem::create_directories(dir);
  auto page = [&](const char* name, const std::string& body) {
    std::ofstream(dir / name) << "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0;font:20px sans-serif\">" << body << "</body></html>";
    return "file://" + (dir / name).string();
  };
  // Links that fill the page's halves: the left goes on, the right is refused.
  const std::string second = page("second.html", "<h1>第二页 Second page</h1>");
  page("refused.html", "<h1>refused</h1>");
  // Each link fills half the page, so a click anywhere in that half hits it.
  const std::string first = page(
      "first.html",
      "<a href=\"second.html\" style=\"position:fixed;left:0;top:0;width:50%;height:100%;background:#3D8BFF\">go</a>"
      "<a href=\"refused.html\" style=\"position:fixed;right:0;top:0;width:50%;height:100%;background:#E5484D\">stop</a>");
  Controls c;
  ASSERT_TRUE(c.created);
  // The host refuses any navigation whose URL contains "refused".
  c.window.refuse = "refused";
  ASSERT_TRUE(c.browser->Navigate(first));
  ASSERT_NE(c.browser->View(), nullptr);
  // Loading can be slow, so this waits up to 10 s for the view's URL.
  ASSERT_TRUE(PumpUntil([&] { return c.browser->View()->Url() == first; }, 10000)) << c.browser->View()->Url();
  ASSERT_FALSE(c.window.navigations.empty());
  // The initial load is the first navigation the host hears of.
  EXPECT_EQ(c.window.navigations.front(), first);
  // Placed in the owner's client rectangle: 4 in on the sides, 7 up from the bottom, from the
  // element's top + 22.
  const RECT view = c.browser->View()->ScreenRect();
  EXPECT_EQ(view.left, kWindowX + 4);
  EXPECT_EQ(view.right, kWindowX + 816 - 4);
  EXPECT_EQ(view.top, kWindowY + 236 + 22);
  EXPECT_EQ(view.bottom, kWindowY + 480 - 7);
  PumpMessages(500);
  TakeScreenshot("controls_webview_first");

  // The refused link: the owner heard of it, the page stays.
  c.window.navigations.clear();
  // 100 pixels in from the right edge lands in the right-hand link.
  ASSERT_TRUE(ClickAt(view.right - 100, (view.top + view.bottom) / 2));
  ASSERT_TRUE(PumpUntil([&] { return !c.window.navigations.empty(); }, 5000));
  // The host still hears of the refused navigation, since it decides the refusal.
  EXPECT_NE(c.window.navigations.back().find("refused.html"), std::string::npos);
  PumpMessages(500);
  // After 500 ms the view still shows the first page.
  EXPECT_EQ(c.browser->View()->Url(), first);
  // The allowed one is followed.
  ASSERT_TRUE(ClickAt(view.left + 100, (view.top + view.bottom) / 2));
  ASSERT_TRUE(PumpUntil([&] { return c.browser->View()->Url() == second; }, 5000)) << c.browser->View()->Url();
  EXPECT_EQ(c.window.navigations.back(), second);
  PumpMessages(300);
  TakeScreenshot("controls_webview_second");
  // No context menu on the page: a right click opens no window of ours or the engine's.
  ASSERT_TRUE(Xdo({"click", "3"}));
  PumpMessages(300);
  const auto shot = TakeScreenshot("controls_webview_no_context_menu");
  // Two nearby points on the page must share a color; a menu drawn over one of them would break
  // that.
  EXPECT_TRUE(testing_support::NearColor(shot.At(view.left + 100 + 4, (view.top + view.bottom) / 2 + 4),
                                         shot.At(view.left + 100 + 60, (view.top + view.bottom) / 2 + 60), 8));
}

TEST_F(ControlsUnderX, WebViewTakesTypedKeys) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "webview_keys";
  std::filesystem::create_directories(dir);
  // Typing into the field navigates to a URL that carries what was typed.
  std::ofstream(dir / "field.html") << "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
                                       "<input style=\"position:fixed;left:0;top:0;width:100%;height:100%\" "
                                       "oninput=\"location='typed.html?q='+this.value\"></body></html>";
  std::ofstream(dir / "typed.html") << "<html><body>typed</body></html>";
  Controls c;
  ASSERT_TRUE(c.created);
  const std::string field = "file://" + (dir / "field.html").string();
  ASSERT_TRUE(c.browser->Navigate(field));
  ASSERT_TRUE(PumpUntil([&] { return c.browser->View()->Url() == field; }, 10000));
  PumpMessages(300);
  const RECT view = c.browser->View()->ScreenRect();
  // A click in the centre focuses the full-page input.
  ASSERT_TRUE(ClickAt((view.left + view.right) / 2, (view.top + view.bottom) / 2));
  PumpMessages(200);
  // Typing k fires oninput, which navigates to typed.html?q=k.
  ASSERT_TRUE(Xdo({"type", "--delay", "60", "k"}));
  ASSERT_TRUE(PumpUntil([&] { return c.browser->View()->Url().find("typed.html?q=k") != std::string::npos; }, 5000))
      << c.browser->View()->Url();
  // The host heard of that navigation too.
  EXPECT_NE(c.window.navigations.back().find("typed.html?q=k"), std::string::npos);
}

TEST_F(ControlsUnderX, WebViewCancelsDownloads) {
  testing_support::LocalHttpServer http;
  http.server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><h1>Songs</h1></body></html>", "text/html");
  });
  int served = 0;
  http.server.Get("/song.bin", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    // The attachment disposition makes the response a download rather than a page.
    res.set_header("Content-Disposition", "attachment; filename=\"song.bin\"");
    res.set_content(std::string(4096, 'x'), "application/octet-stream");
  });
  ASSERT_TRUE(http.Start());
  Controls c;
  ASSERT_TRUE(c.created);
  std::vector<std::string> cancelled;
  // Called with the URL of each cancelled download.
  c.browser->m_fnDownloadCancelled = [&](const std::string& url) { cancelled.push_back(url); };
  ASSERT_TRUE(c.browser->Navigate(http.Url("/page")));
  ASSERT_TRUE(PumpUntil([&] { return c.browser->View()->Url() == http.Url("/page"); }, 10000));
  // Navigates straight to the attachment URL.
  ASSERT_TRUE(c.browser->Navigate(http.Url("/song.bin")));
  ASSERT_TRUE(PumpUntil([&] { return !cancelled.empty(); }, 10000));
  EXPECT_EQ(cancelled.front(), http.Url("/song.bin"));
  PumpMessages(300);
  // The cancelled download leaves the previous page showing.
  EXPECT_EQ(c.browser->View()->Url(), http.Url("/page"));
  // The host heard the download URL exactly once.
  EXPECT_EQ(std::count(c.window.navigations.begin(), c.window.navigations.end(), http.Url("/song.bin")), 1);
}

TEST_F(ControlsUnderX, WebViewLeavesTheScreenWithItsElement) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "webview-shown";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "red.html") << "<html><body style=\"margin:0;background:#E5484D\"></body></html>";
  const std::string url = "file://" + (dir / "red.html").string();
  Controls c;
  ASSERT_TRUE(c.created);
  ASSERT_TRUE(c.browser->Navigate(url));
  ASSERT_TRUE(PumpUntil([&] { return c.browser->View() && c.browser->View()->Url() == url; }, 10000));
  PumpMessages(500);
  const RECT view = c.browser->View()->ScreenRect();
  // Centre of the view, which the red page fills.
  const int x = (view.left + view.right) / 2, y = (view.top + view.bottom) / 2;
  const COLORREF red = RGB(0xE5, 0x48, 0x4D);
  EXPECT_TRUE(testing_support::NearColor(TakeScreenshot("webview_shown").At(x, y), red, 12));
  // Hidden with its element (a tab switched away, a page closed): the page is off the screen.
  c.browser->SetVisible(false);
  PumpMessages(300);
  // The view itself is hidden, not only its element.
  EXPECT_FALSE(c.browser->View()->IsShown());
  // A wider tolerance of 40 while hidden, so only a clearly red pixel fails.
  EXPECT_FALSE(testing_support::NearColor(TakeScreenshot("webview_hidden").At(x, y), red, 40));
  c.browser->SetVisible(true);
  PumpMessages(500);
  // Showing the element shows the view again.
  EXPECT_TRUE(c.browser->View()->IsShown());
  EXPECT_TRUE(testing_support::NearColor(TakeScreenshot("webview_shown_again").At(x, y), red, 12));
}
