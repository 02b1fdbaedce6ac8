// Real input through xdotool: mouse moves, buttons, double-clicks, the wheel, leave and hover
// tracking, capture, the keyboard, disabled windows, and the drags that move and resize.
#include "platform/ui/tests/test_window.h"

namespace ui_test {
namespace {

using testing_support::PumpMessages;
using testing_support::PumpUntil;
using testing_support::Xdo;
using testing_support::XdoDrag;

constexpr COLORREF kGrey = RGB(90, 90, 96);

// Moves the pointer to screen point (x, y) through xdotool and returns what Xdo reports; the tests
// assert it only where a later check depends on the pointer having arrived.
bool Move(int x, int y) { return Xdo({"mousemove", Num(x), Num(y)}); }

// Every test in this fixture needs the private desktop; when StartDesktop fails, the reason it
// wrote is reported and the test is skipped rather than failed.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    // Start every test with the pointer parked outside the windows and no buttons down.
    Move(1000, 740);
    // Pumping lets the parking move be handled before the test creates its windows, so that move
    // is not recorded by them.
    PumpMessages(20);
  }
};

// The window spans screen (100,100)-(400,300) and, as a frameless popup, its client origin is
// (100,100); screen (150,160) is therefore client (50,60) for moves and presses, while the wheel
// reports the raw screen point.
TEST_F(Input, ButtonsMovesDoubleClicksAndWheelArriveInClientCoordinates) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300}, kGrey);
  PumpMessages(50);
  // Clear drops the creation and paint messages, so the counts below start from zero.
  w.Clear();
  ASSERT_TRUE(Move(150, 160));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEMOVE) > 0; }, 2000));
  // back() takes the latest move, since several may be recorded while the pointer travels.
  auto move = w.With(WM_MOUSEMOVE).back();
  EXPECT_EQ(GET_X_LPARAM(move.lparam), 50);
  EXPECT_EQ(GET_Y_LPARAM(move.lparam), 60);

  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 1; }, 2000));
  auto down = w.With(WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(down[0].lparam), 50);
  EXPECT_TRUE(down[0].wparam & MK_LBUTTON);
  PumpMessages(600);  // well past the double-click time

  w.Clear();
  // Two clicks 80 apart fall inside the double-click time, and TestWindow gives its class
  // CS_DBLCLKS unless told otherwise.
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 2; }, 2000));
  // down, up, double-click, up: the second press is reported as the double-click.
  EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 1u);
  // With CS_DBLCLKS the second press arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN, which
  // is why only one plain press is counted.
  EXPECT_EQ(w.Count(WM_LBUTTONDBLCLK), 1u);
  PumpMessages(600);

  w.Clear();
  // X buttons 4 and 5 are wheel up and wheel down; each gives one WM_MOUSEWHEEL, +WHEEL_DELTA and
  // then -WHEEL_DELTA, in that order.
  ASSERT_TRUE(Xdo({"click", "4"}));
  ASSERT_TRUE(Xdo({"click", "5"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEWHEEL) == 2; }, 2000));
  auto wheel = w.With(WM_MOUSEWHEEL);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wparam), WHEEL_DELTA);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].wparam), -WHEEL_DELTA);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].lparam), 150);  // screen coordinates
  EXPECT_EQ(GET_Y_LPARAM(wheel[0].lparam), 160);
}

TEST_F(Input, WithoutDoubleClickClassStyleTheSecondPressIsAPress) {
  // A class_style of 0 drops CS_DBLCLKS, so the same quick pair of clicks yields two plain
  // presses.
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, kGrey, nullptr, 0);
  PumpMessages(30);
  Move(150, 150);
  w.Clear();
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 2; }, 2000));
  EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 2u);
  EXPECT_EQ(w.Count(WM_LBUTTONDBLCLK), 0u);
  PumpMessages(600);
}

TEST_F(Input, TrackingReportsHoverAfterTheHoverTimeAndLeaveOnExit) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, kGrey);
  PumpMessages(30);
  ASSERT_TRUE(Move(150, 150));
  // Tracking is armed only after the first move is seen, so the pointer is already inside the
  // window when the hover timer starts.
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEMOVE) > 0; }, 2000));
  TRACKMOUSEEVENT t;
  t.dwFlags = TME_LEAVE | TME_HOVER;
  t.hwndTrack = w.hwnd();
  // With a hover time of 300, nothing has arrived after 150, but one WM_MOUSEHOVER is due well
  // before the 2000 timeout.
  t.dwHoverTime = 300;
  ASSERT_TRUE(TrackMouseEvent(&t));
  PumpMessages(150);
  EXPECT_EQ(w.Count(WM_MOUSEHOVER), 0u);  // not yet
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEHOVER) == 1; }, 2000));
  // The hover point is in client coordinates: screen x 150 minus the window's left edge 100 gives
  // 50.
  EXPECT_EQ(GET_X_LPARAM(w.With(WM_MOUSEHOVER)[0].lparam), 50);
  PumpMessages(400);
  EXPECT_EQ(w.Count(WM_MOUSEHOVER), 1u);  // one report per arming

  // (500,500) lies outside the 200x200 window, so the leave armed above is reported once.
  ASSERT_TRUE(Move(500, 500));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSELEAVE) == 1; }, 2000));
  // Arming while outside reports the leave at once.
  t.dwFlags = TME_LEAVE;
  // The return value is not checked; the wait below for a second leave is the check.
  TrackMouseEvent(&t);
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSELEAVE) == 2; }, 2000));
}

TEST_F(Input, CaptureKeepsThePointerAfterItLeavesTheWindow) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, kGrey);
  TestWindow other(0, WS_POPUP | WS_VISIBLE, RECT{400, 100, 600, 300}, kGrey);
  PumpMessages(30);
  // Capture is set directly, with no button down, and holds until ReleaseCapture.
  SetCapture(w.hwnd());
  EXPECT_EQ(GetCapture(), w.hwnd());
  w.Clear();
  ASSERT_TRUE(Move(450, 150));  // over the other window
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEMOVE) > 0; }, 2000));
  // While captured, moves still reach w in its own client coordinates: screen x 450 minus left
  // edge 100 gives 350, beyond w's width of 200.
  EXPECT_EQ(GET_X_LPARAM(w.With(WM_MOUSEMOVE).back().lparam), 350);
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 1; }, 2000));
  EXPECT_EQ(other.Count(WM_LBUTTONDOWN), 0u);
  ReleaseCapture();
  // ReleaseCapture sends WM_CAPTURECHANGED synchronously, so it is counted without pumping.
  EXPECT_EQ(w.Count(WM_CAPTURECHANGED), 1u);
  // The pause keeps the next click from pairing with the previous one; with no capture the click
  // at (450,150) now lands on other.
  PumpMessages(600);
  other.Clear();
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return other.Count(WM_LBUTTONUP) == 1; }, 2000));
}

TEST_F(Input, KeysReachTheFocusWindowAndTranslateToCharacters) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, kGrey);
  PumpMessages(50);
  SetFocus(w.hwnd());
  ASSERT_EQ(GetFocus(), w.hwnd());
  w.Clear();
  ASSERT_TRUE(Xdo({"key", "a", "Escape", "Left"}));
  // The loop is written out so each message can be recorded in queue order: TranslateMessage posts
  // the WM_CHAR for a WM_KEYDOWN, which then follows it in the queue.
  MSG msg;
  std::vector<std::pair<UINT, WPARAM>> keys;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The loop stops after two seconds or eight recorded messages, whichever comes first; the five
  // expected messages need at least five.
  while (std::chrono::steady_clock::now() < end && keys.size() < 8) {
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // When the queue is empty, a 1 ms sleep keeps the wait from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    TranslateMessage(&msg);
    if (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) keys.emplace_back(msg.message, msg.wParam);
    DispatchMessage(&msg);
  }
  ASSERT_GE(keys.size(), 5u);
  // For a letter, WM_KEYDOWN carries the virtual-key code, which is the upper-case letter; WM_CHAR
  // carries the typed character.
  EXPECT_EQ(keys[0], std::make_pair(WM_KEYDOWN, static_cast<WPARAM>('A')));
  EXPECT_EQ(keys[1], std::make_pair(WM_CHAR, static_cast<WPARAM>('a')));
  EXPECT_EQ(keys[2], std::make_pair(WM_KEYDOWN, VK_ESCAPE));
  EXPECT_EQ(keys[3], std::make_pair(WM_CHAR, static_cast<WPARAM>(0x1B)));
  EXPECT_EQ(keys[4], std::make_pair(WM_KEYDOWN, VK_LEFT));  // no character for arrows

  // Holding a key: the repeated WM_KEYDOWN says the key was already down (bit 30).
  w.Clear();
  // Pressing without releasing lets the X server's autorepeat send further presses.
  ASSERT_TRUE(Xdo({"keydown", "x"}));
  PumpMessages(900);  // past the server's autorepeat delay
  ASSERT_TRUE(Xdo({"keyup", "x"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_KEYUP) >= 1; }, 2000));
  auto downs = w.With(WM_KEYDOWN);
  ASSERT_GE(downs.size(), 2u);
  // downs[0] is the real press, with bit 30 clear; downs[1] is an autorepeat, with it set.
  EXPECT_EQ(downs[0].lparam & 0x40000000, 0);
  EXPECT_NE(downs[1].lparam & 0x40000000, 0);
}

TEST_F(Input, DisabledWindowGetsNoInput) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, kGrey);
  PumpMessages(30);
  // EnableWindow returns the earlier disabled state: FALSE here because w was enabled, TRUE below
  // because it was disabled. WM_ENABLE is sent synchronously.
  EXPECT_FALSE(EnableWindow(w.hwnd(), FALSE));
  EXPECT_FALSE(IsWindowEnabled(w.hwnd()));
  EXPECT_EQ(w.Count(WM_ENABLE), 1u);
  w.Clear();
  Move(150, 150);
  Xdo({"click", "1"});
  // A fixed pump rather than PumpUntil, because the expected outcome is that nothing arrives.
  PumpMessages(200);
  EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(w.Count(WM_MOUSEMOVE), 0u);
  EXPECT_TRUE(EnableWindow(w.hwnd(), TRUE));
  PumpMessages(600);
  Xdo({"click", "1"});
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 1; }, 2000));
}

TEST_F(Input, SizingHitTestAnswersStartAResizeDragFromTheEdge) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE | WS_THICKFRAME, RECT{100, 100, 300, 250}, kGrey);
  // The hook answers WM_NCHITTEST itself. In the 200x150 window, client points with x >= 196 and y
  // >= 146 (the last four columns and rows) report HTBOTTOMRIGHT, and all others report HTCLIENT.
  // Returning true keeps DefWindowProc from answering.
  w.SetHook([&](UINT m, WPARAM, LPARAM lp, LRESULT* result) {
    if (m != WM_NCHITTEST) return false;
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // WM_NCHITTEST carries a screen point, so it is converted before the comparison.
    ScreenToClient(w.hwnd(), &p);
    *result = (p.x >= 196 && p.y >= 146) ? HTBOTTOMRIGHT : HTCLIENT;
    return true;
  });
  PumpMessages(30);
  // From inside the client area nothing resizes.
  Move(200, 180);
  Xdo({"mousedown", "1"});
  XdoDrag(200, 180, 260, 220, 6);
  Xdo({"mouseup", "1"});
  PumpMessages(100);
  RECT r;
  GetWindowRect(w.hwnd(), &r);
  // A drag that starts on HTCLIENT leaves the window at its created right edge 300 and bottom edge
  // 250.
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 250);
  PumpMessages(600);
  // From the corner the window follows the pointer.
  Move(298, 248);
  PumpMessages(30);
  Xdo({"mousedown", "1"});
  // Pumping between the press and the drag lets the press start the sizing before the pointer
  // moves.
  PumpMessages(30);
  XdoDrag(298, 248, 378, 318, 8);
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(w.hwnd(), &r);
    return r.right >= 375;
  }, 3000));
  // The grab point sat 2 px inside the corner, so ending the drag at (378,318) puts the edges near
  // 380 and 320.
  EXPECT_NEAR(r.right, 380, 3);
  EXPECT_NEAR(r.bottom, 320, 3);
  EXPECT_EQ(r.left, 100);
  // The last WM_SIZE reports the final width, r.right - r.left.
  EXPECT_EQ(GET_X_LPARAM(w.With(WM_SIZE).back().lparam), r.right - r.left);
  testing_support::TakeScreenshot("ui_window_resized");
}

TEST_F(Input, MoveCommandDragsTheWindowButAPlainClickStaysAClick) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 250}, kGrey);
  w.SetHook([&](UINT m, WPARAM, LPARAM, LRESULT*) {
    // The hook posts SC_MOVE on each WM_LBUTTONDOWN and returns false, so the press is still
    // recorded and handled by DefWindowProc.
    if (m == WM_LBUTTONDOWN) PostMessage(w.hwnd(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    return false;
  });
  PumpMessages(30);
  Move(150, 150);
  PumpMessages(30);
  w.Clear();
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 1; }, 2000));
  RECT r;
  GetWindowRect(w.hwnd(), &r);
  // A click releases before any motion, so the move leaves the window at left 100.
  EXPECT_EQ(r.left, 100);
  // The pause past the double-click time makes the next press a WM_LBUTTONDOWN rather than a
  // WM_LBUTTONDBLCLK, which the hook would ignore.
  PumpMessages(600);

  Xdo({"mousedown", "1"});
  // Pumping lets the posted SC_MOVE start the move before the drag begins.
  PumpMessages(50);
  XdoDrag(150, 150, 250, 210, 10);
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(w.hwnd(), &r);
    return r.left >= 195;
  }, 3000));
  // The pointer moved by (100,60), so left goes from 100 to 200 and top from 100 to 160, while the
  // width stays 200.
  EXPECT_NEAR(r.left, 200, 2);
  EXPECT_NEAR(r.top, 160, 2);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_GE(w.Count(WM_MOVE), 1u);
}

TEST_F(Input, ChildWindowsGetTheirOwnInputFocusAndPaint) {
  TestWindow parent(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300}, kGrey);
  // The child sits at parent-client (50,40), 100x60, so it covers screen (150,140)-(250,200):
  // (160,150) is inside it, and (120,120) is parent only.
  TestWindow child(0, WS_CHILD | WS_VISIBLE, RECT{50, 40, 150, 100}, RGB(0xE8, 0xE9, 0xEB), parent.hwnd());
  ASSERT_TRUE(PumpUntil([&] { return !child.paints.empty() && !parent.paints.empty(); }, 2000));
  auto shot = testing_support::TakeScreenshot("ui_child_window");
  EXPECT_TRUE(testing_support::NearColor(shot.At(160, 150), RGB(0xE8, 0xE9, 0xEB)));
  EXPECT_TRUE(testing_support::NearColor(shot.At(120, 120), kGrey));
  parent.Clear();
  child.Clear();
  Move(170, 160);  // child client (20, 20)
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return child.Count(WM_LBUTTONUP) == 1; }, 2000));
  EXPECT_EQ(GET_X_LPARAM(child.With(WM_LBUTTONDOWN)[0].lparam), 20);
  EXPECT_EQ(GET_Y_LPARAM(child.With(WM_LBUTTONDOWN)[0].lparam), 20);
  EXPECT_EQ(parent.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(GetActiveWindow(), parent.hwnd());  // a click in a child activates its top-level window
  // WindowFromPoint returns the child under the point rather than its top-level parent. (600,600)
  // lies outside both windows.
  EXPECT_EQ(WindowFromPoint(POINT{170, 160}), child.hwnd());
  EXPECT_EQ(WindowFromPoint(POINT{110, 110}), parent.hwnd());
  EXPECT_EQ(WindowFromPoint(POINT{600, 600}), nullptr);
  // Keys go to the focused child.
  SetFocus(child.hwnd());
  EXPECT_EQ(parent.Count(WM_KILLFOCUS), 1u);
  ASSERT_TRUE(Xdo({"key", "b"}));
  ASSERT_TRUE(PumpUntil([&] { return child.Count(WM_KEYDOWN) == 1; }, 2000));
  EXPECT_EQ(parent.Count(WM_KEYDOWN), 0u);
  // Moving the child sends it WM_MOVE in its parent's coordinates.
  child.Clear();
  // For a child, MoveWindow takes parent-client coordinates, so screen left is 100+10 = 110 and
  // top is 100+20 = 120.
  MoveWindow(child.hwnd(), 10, 20, 100, 60, TRUE);
  ASSERT_EQ(child.Count(WM_MOVE), 1u);
  EXPECT_EQ(GET_X_LPARAM(child.With(WM_MOVE)[0].lparam), 10);
  RECT r;
  GetWindowRect(child.hwnd(), &r);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 120);
  // Destroying the parent destroys the child.
  HWND child_hwnd = child.hwnd();
  DestroyWindow(parent.hwnd());
  // The child object's destructor later finds IsWindow false and skips DestroyWindow.
  EXPECT_FALSE(IsWindow(child_hwnd));
}

}  // namespace
}  // namespace ui_test
