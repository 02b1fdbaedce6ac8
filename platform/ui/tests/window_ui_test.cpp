// Visible windows: creation messages, geometry, painting with update regions, showing,
// activation and enabling, on a private X server.
#include "platform/ui/tests/test_window.h"

namespace ui_test {
namespace {

using testing_support::NearColor;
using testing_support::PumpMessages;
using testing_support::TakeScreenshot;

constexpr COLORREF kRed = RGB(220, 40, 40);
constexpr COLORREF kBlue = RGB(40, 60, 220);

TEST(VisibleWindow, CreationSendsSizeMoveAndShowsWhatItPaints) {
  REQUIRE_DESKTOP();
  // The rectangle spans 100..300 by 120..270, so the frameless popup's first WM_SIZE reports a
  // client area of 200x150.
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 120, 300, 270}, kRed);
  ASSERT_TRUE(IsWindow(w.hwnd()));
  ASSERT_EQ(w.Count(WM_CREATE), 1u);
  auto sizes = w.With(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(GET_X_LPARAM(sizes.front().lparam), 200);
  EXPECT_EQ(GET_Y_LPARAM(sizes.front().lparam), 150);
  // Exactly one WM_NCCALCSIZE is expected during creation.
  EXPECT_EQ(w.Count(WM_NCCALCSIZE), 1u);
  EXPECT_TRUE(IsWindowVisible(w.hwnd()));

  RECT r;
  ASSERT_TRUE(GetWindowRect(w.hwnd(), &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 270);
  ASSERT_TRUE(GetClientRect(w.hwnd(), &r));
  EXPECT_EQ(r.right, 200);
  POINT p{10, 20};
  // The client origin equals the window origin, so (10,20) maps to (110,140) and back again.
  ClientToScreen(w.hwnd(), &p);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 140);
  ScreenToClient(w.hwnd(), &p);
  EXPECT_EQ(p.x, 10);

  // Painting comes through the message loop, so it is awaited before the screenshot.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !w.paints.empty(); }, 3000));
  auto shot = TakeScreenshot("ui_window_painted");
  EXPECT_TRUE(NearColor(shot.At(200, 200), kRed)) << std::hex << shot.At(200, 200);
  EXPECT_FALSE(NearColor(shot.At(90, 200), kRed));
  // (90,200) and (301,200) lie just outside the left and right edges; the right edge 300 itself is
  // excluded.
  EXPECT_FALSE(NearColor(shot.At(301, 200), kRed));
}

TEST(VisibleWindow, InvalidatedRectangleIsTheNextUpdateRegionAndPaintsOnce) {
  REQUIRE_DESKTOP();
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{50, 50, 250, 250}, kBlue);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !w.paints.empty(); }, 3000));
  // The extra pump lets any remaining paint finish before the record is cleared.
  PumpMessages(50);
  w.paints.clear();
  RECT a{10, 10, 30, 40}, b{20, 20, 60, 50};
  // FALSE leaves the background unerased; the two rectangles overlap, and their bounding box is
  // (10,10)-(60,50).
  InvalidateRect(w.hwnd(), &a, FALSE);
  InvalidateRect(w.hwnd(), &b, FALSE);
  RECT update;
  // Before painting, the update rectangle is the bounding box of both invalidations.
  ASSERT_TRUE(GetUpdateRect(w.hwnd(), &update, FALSE));
  EXPECT_EQ(update.left, 10);
  EXPECT_EQ(update.bottom, 50);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !w.paints.empty(); }, 3000));
  PumpMessages(30);
  ASSERT_EQ(w.paints.size(), 1u);  // both invalidations in one WM_PAINT
  EXPECT_EQ(w.paints[0].left, 10);
  EXPECT_EQ(w.paints[0].top, 10);
  EXPECT_EQ(w.paints[0].right, 60);
  EXPECT_EQ(w.paints[0].bottom, 50);
  // After WM_PAINT validates the window, nothing is left to update, so FALSE is returned.
  EXPECT_FALSE(GetUpdateRect(w.hwnd(), &update, FALSE));

  // UpdateWindow paints at once, without the loop.
  w.paints.clear();
  InvalidateRect(w.hwnd(), nullptr, TRUE);
  // UpdateWindow sends WM_PAINT directly, so paints is filled without pumping; right is the client
  // width of 200.
  UpdateWindow(w.hwnd());
  EXPECT_EQ(w.paints.size(), 1u);
  EXPECT_EQ(w.paints[0].right, 200);
}

TEST(VisibleWindow, MoveResizeHideAndShowSendTheirMessages) {
  REQUIRE_DESKTOP();
  TestWindow w(0, WS_POPUP, RECT{10, 10, 110, 110}, kRed);
  EXPECT_FALSE(IsWindowVisible(w.hwnd()));
  w.Clear();
  // ShowWindow returns the earlier visibility, which is FALSE for a window created hidden.
  EXPECT_FALSE(ShowWindow(w.hwnd(), SW_SHOW));
  EXPECT_EQ(w.Count(WM_SHOWWINDOW), 1u);
  EXPECT_TRUE(IsWindowVisible(w.hwnd()));
  EXPECT_EQ(GetActiveWindow(), w.hwnd());
  EXPECT_EQ(GetFocus(), w.hwnd());
  w.Clear();
  // WM_SIZE and WM_MOVE are sent synchronously; for this frameless popup WM_MOVE carries the
  // client origin, with y 60.
  MoveWindow(w.hwnd(), 40, 60, 300, 200, TRUE);
  ASSERT_EQ(w.Count(WM_SIZE), 1u);
  EXPECT_EQ(GET_X_LPARAM(w.With(WM_SIZE)[0].lparam), 300);
  ASSERT_EQ(w.Count(WM_MOVE), 1u);
  EXPECT_EQ(GET_Y_LPARAM(w.With(WM_MOVE)[0].lparam), 60);
  PumpMessages(100);
  RECT r;
  GetWindowRect(w.hwnd(), &r);
  EXPECT_EQ(r.left, 40);
  // The bottom edge is 60 + 200 = 260.
  EXPECT_EQ(r.bottom, 260);
  // Only a change is reported: the same place again sends nothing.
  w.Clear();
  MoveWindow(w.hwnd(), 40, 60, 300, 200, TRUE);
  EXPECT_EQ(w.Count(WM_SIZE), 0u);
  EXPECT_TRUE(ShowWindow(w.hwnd(), SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(w.hwnd()));
  // Hiding w, the active window, leaves no window active.
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST(VisibleWindow, ActivationMovesBetweenWindowsWithTheirMessages) {
  REQUIRE_DESKTOP();
  TestWindow a(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, kRed);
  TestWindow b(0, WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100}, kBlue);
  // b was created last, so it is the active window.
  EXPECT_EQ(GetActiveWindow(), b.hwnd());
  a.Clear();
  b.Clear();
  // Switching activation sends b WM_ACTIVATE with WA_INACTIVE and WM_KILLFOCUS, and sends a
  // WM_ACTIVATE with WA_ACTIVE, WM_SETFOCUS and WM_NCACTIVATE, all before SetActiveWindow returns.
  SetActiveWindow(a.hwnd());
  EXPECT_EQ(GetActiveWindow(), a.hwnd());
  EXPECT_EQ(GetFocus(), a.hwnd());
  ASSERT_EQ(b.Count(WM_ACTIVATE), 1u);
  EXPECT_EQ(LOWORD(b.With(WM_ACTIVATE)[0].wparam), WA_INACTIVE);
  EXPECT_EQ(b.Count(WM_KILLFOCUS), 1u);
  ASSERT_EQ(a.Count(WM_ACTIVATE), 1u);
  EXPECT_EQ(LOWORD(a.With(WM_ACTIVATE)[0].wparam), WA_ACTIVE);
  EXPECT_EQ(a.Count(WM_SETFOCUS), 1u);
  EXPECT_EQ(a.Count(WM_NCACTIVATE), 1u);
  // Destroying the active window leaves nothing active.
  DestroyWindow(a.hwnd());
  // a's destructor then finds IsWindow false and skips DestroyWindow.
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST(VisibleWindow, PropertiesOwnersChildrenAndSubclassing) {
  REQUIRE_DESKTOP();
  TestWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 200}, kRed);
  // A WS_POPUP given a parent becomes owned, not a child, so GW_OWNER finds owner and IsChild is
  // false.
  TestWindow popup(0, WS_POPUP, RECT{20, 20, 60, 60}, kBlue, owner.hwnd());
  TestWindow child(0, WS_CHILD | WS_VISIBLE, RECT{5, 6, 50, 60}, kBlue, owner.hwnd());
  EXPECT_EQ(GetWindow(popup.hwnd(), GW_OWNER), owner.hwnd());
  EXPECT_EQ(GetWindow(child.hwnd(), GW_OWNER), nullptr);
  EXPECT_EQ(GetWindow(owner.hwnd(), GW_CHILD), child.hwnd());
  EXPECT_TRUE(IsChild(owner.hwnd(), child.hwnd()));
  EXPECT_FALSE(IsChild(owner.hwnd(), popup.hwnd()));
  EXPECT_EQ(GetAncestor(child.hwnd(), GA_ROOT), owner.hwnd());
  RECT r;
  GetWindowRect(child.hwnd(), &r);
  // owner sits at (0,0), so the child's parent-client position (5,6) is also its screen position.
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);

  int marker = 0;
  EXPECT_TRUE(SetProp(owner.hwnd(), "dxwptr", &marker));
  // Property names are matched without regard to case: the upper-case lookup finds the lower-case
  // entry.
  EXPECT_EQ(GetProp(owner.hwnd(), "DXWPTR"), &marker);
  EXPECT_EQ(RemoveProp(owner.hwnd(), "dxwptr"), &marker);
  EXPECT_EQ(GetProp(owner.hwnd(), "dxwptr"), nullptr);

  // A lambda that captures nothing converts to WNDPROC, so the state it uses has to live in
  // statics.
  static WNDPROC previous = nullptr;
  static int calls = 0;
  WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 7) return 77;
    ++calls;
    return CallWindowProc(previous, h, m, wp, lp);
  };
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(owner.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  // WM_USER + 7 is answered by sub and never reaches TestWindow::Proc; WM_USER + 8 passes through,
  // so it is counted once in calls and recorded once by owner.
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER + 7, 0, 0), 77);
  SendMessage(owner.hwnd(), WM_USER + 8, 0, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(owner.Count(WM_USER + 8), 1u);
  // The original procedure is put back before owner is destroyed.
  SetWindowLongPtr(owner.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

TEST(VisibleWindow, WorkAreaAndMaximiseWithoutWindowManager) {
  REQUIRE_DESKTOP();
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // With no window manager, the work area is the whole desktop.
  EXPECT_EQ(work.right - work.left, testing_support::kDesktopWidth);
  EXPECT_EQ(work.bottom - work.top, testing_support::kDesktopHeight);
  TestWindow w(0, WS_POPUP | WS_VISIBLE | WS_THICKFRAME, RECT{30, 30, 230, 130}, kRed);
  ShowWindow(w.hwnd(), SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(w.hwnd()));
  RECT r;
  GetWindowRect(w.hwnd(), &r);
  // Maximising makes the window as wide as the work area; restoring brings back 30..230.
  EXPECT_EQ(r.right - r.left, work.right - work.left);
  EXPECT_EQ(w.With(WM_SIZE).back().wparam, SIZE_MAXIMIZED);
  ShowWindow(w.hwnd(), SW_RESTORE);
  EXPECT_FALSE(IsZoomed(w.hwnd()));
  GetWindowRect(w.hwnd(), &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 230);
  ShowWindow(w.hwnd(), SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(w.hwnd()));
  EXPECT_EQ(w.With(WM_SIZE).back().wparam, SIZE_MINIMIZED);
  ShowWindow(w.hwnd(), SW_RESTORE);
  EXPECT_FALSE(IsIconic(w.hwnd()));
}

}  // namespace
}  // namespace ui_test
