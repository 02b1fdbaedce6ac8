// Modal dialogs, centring and drop-down pop-ups on a real X server.
#include "app/toolkit/tests/toolkit_test_support.h"

namespace toolkit_test {
namespace {

using testing_support::PumpMessages;
using testing_support::PumpUntil;
using testing_support::TakeScreenshot;
using testing_support::RunLater;
using testing_support::Xdo;

// Two top-level popups share one light FlatStyle. The owner is created with main's handle as its
// parent argument, so its owner chain reaches main. The owner holds a canvas whose
// RecordingElement button counts the inputs it receives.
struct Windows {
  Windows() {
    // Both windows only point at the style held by the unique_ptr. Because style is declared
    // before main and owner, it is destroyed after them.
    style = std::make_unique<FlatStyle>(RGB(0xF6, 0xF8, 0xFB));
    main.m_pWndStyle = style.get();
    owner.m_pWndStyle = style.get();
    auto* canvas = new dxCanvas;
    owner.AddRootChild(canvas);
    button = Place(canvas, "owner button", 20, 20, 140, 32);
    main.Create(nullptr, nullptr, "main", RECT{20, 20, 620, 520}, WS_POPUP | WS_VISIBLE, 0);
    owner.Create(main.m_hWnd, nullptr, "owner", RECT{60, 60, 460, 360}, WS_POPUP | WS_VISIBLE, 0);
    // Pumps messages so both windows are created and shown before a test starts driving them.
    PumpMessages(80);
  }
  std::unique_ptr<FlatStyle> style;
  dxWindowImpl main;
  dxWindowImpl owner;
  RecordingElement* button;
};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    Move(1010, 750);
    PumpMessages(20);
  }
};

class TestDialog : public dxDialogImpl {
 public:
  TestDialog() {
    style = std::make_unique<FlatStyle>(RGB(0x1F, 0x20, 0x23));
    m_pWndStyle = style.get();
    auto* canvas = new dxCanvas;
    AddRootChild(canvas);
    Place(canvas, "OK", 110, 110, 80, 30);
  }
  bool refuse_creation = false;

 protected:
  // Answering WM_CREATE with -1 and reporting it handled makes creation fail, so DoModal has no
  // window to run.
  bool ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (message == WM_CREATE && refuse_creation) {
      result = -1;
      return true;
    }
    return dxDialogImpl::ProcessWindowMessage(message, wparam, lparam, result);
  }
  std::unique_ptr<FlatStyle> style;
};

TEST_F(Dialogs, ModalDialogBlocksItsOwnerChainAndReturnsItsResultOnClose) {
  Windows w;
  TestDialog dialog;
  dialog.m_nDialogResult = 42;
  bool owner_disabled = false, main_disabled = false;
  int presses_while_modal = -1;
  // RunLater callbacks fire from inside DoModal's loop, so they see the owner chain while the
  // dialog is up. The nested callback waits for the click to arrive, counts the button's presses,
  // then ends the dialog with WM_CLOSE.
  RunLater(200, [&] {
    owner_disabled = !IsWindowEnabled(w.owner.m_hWnd);
    main_disabled = !IsWindowEnabled(w.main.m_hWnd);
    TakeScreenshot("toolkit_modal_dialog");
    // The owner sits at screen (60, 60) and the button at (20, 20) inside it, 140 x 32. The button
    // therefore covers x 80 to 220 and y 80 to 112, and (100, 95) lands inside.
    Xdo({"mousemove", "100", "95"});  // over the owner's button
    Xdo({"click", "1"});
    RunLater(300, [&] {
      presses_while_modal = w.button->Count(DXI_LBUTTONDOWN);
      PostMessage(dialog.m_hWnd, WM_CLOSE, 0, 0);
    });
  });
  // DoModal blocks until the dialog ends and returns its m_nDialogResult, here the 42 set above.
  const int result = dialog.DoModal(w.owner.m_hWnd, "dialog", RECT{150, 150, 450, 350});
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(main_disabled);  // the top of the owner chain as well
  EXPECT_EQ(presses_while_modal, 0);
  // After the close the dialog's handle is cleared and the owner, not main, is active again.
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_TRUE(IsWindowEnabled(w.owner.m_hWnd));
  EXPECT_TRUE(IsWindowEnabled(w.main.m_hWnd));
  EXPECT_EQ(GetActiveWindow(), w.owner.m_hWnd);
  // The owner is usable again.
  PumpMessages(600);
  Xdo({"click", "1"});
  ASSERT_TRUE(PumpUntil([&] { return w.button->Count(DXI_LBUTTONUP) == 1; }, 2000));
}

TEST_F(Dialogs, DialogThatCannotBeCreatedReturnsMinusOneAndDisablesNothing) {
  Windows w;
  TestDialog dialog;
  dialog.refuse_creation = true;
  // Creation fails before anything is disabled, so DoModal returns -1 and both windows stay
  // enabled.
  EXPECT_EQ(dialog.DoModal(w.owner.m_hWnd, "dialog", RECT{150, 150, 450, 350}), -1);
  EXPECT_TRUE(IsWindowEnabled(w.owner.m_hWnd));
  EXPECT_TRUE(IsWindowEnabled(w.main.m_hWnd));
}

TEST_F(Dialogs, QuitInsideTheModalLoopEndsItAndReachesTheOuterLoop) {
  Windows w;
  TestDialog dialog;
  dialog.m_nDialogResult = 3;
  // The quit posted inside the modal loop ends it with the dialog's own result 3. It must still
  // reach the outer queue, where PeekMessage finds it with exit code 7.
  RunLater(150, [] { PostQuitMessage(7); });
  EXPECT_EQ(dialog.DoModal(w.owner.m_hWnd, "dialog", RECT{150, 150, 450, 350}), 3);
  EXPECT_TRUE(IsWindowEnabled(w.owner.m_hWnd));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(Dialogs, EndDialogFromCodeAndSystemCloseEndTheLoop) {
  Windows w;
  TestDialog first;
  // EndDialog supplies the result 5 itself, while SC_CLOSE ends the second dialog with its preset
  // 9. Each dialog is a fresh object under the same owner.
  RunLater(100, [&] { first.EndDialog(5); });
  EXPECT_EQ(first.DoModal(w.owner.m_hWnd, "first", RECT{150, 150, 450, 350}), 5);
  TestDialog second;
  second.m_nDialogResult = 9;
  RunLater(100, [&] { PostMessage(second.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
  EXPECT_EQ(second.DoModal(w.owner.m_hWnd, "second", RECT{150, 150, 450, 350}), 9);
  EXPECT_TRUE(IsWindowEnabled(w.owner.m_hWnd));
}

TEST_F(Dialogs, CenterWindowOverTheOwnerOrTheWorkAreaAndStaysOnScreen) {
  dxWindowImpl owner;
  owner.Create(nullptr, nullptr, "owner", RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE, 0);
  struct Case {
    bool owner_visible;
    RECT owner_rect;
    RECT window;
    POINT expected;
  };
  // Case 1: the owner's centre (300, 250) minus half of 200 x 100 gives (200, 200). Case 2 hides
  // the owner, so the window is centred in the work area instead. Case 3: centre (50, 50) minus
  // (150, 100) is (-100, -50), clamped to (0, 0). Case 4: (950, 730) minus (150, 100) would be
  // (800, 630), so it is pulled back until its right edge is 724 + 300 and its bottom 568 + 200.
  const Case cases[] = {
      {true, RECT{100, 100, 500, 400}, RECT{0, 0, 200, 100}, POINT{200, 200}},
      {false, RECT{100, 100, 500, 400}, RECT{0, 0, 200, 100}, POINT{412, 334}},   // the work area
      {true, RECT{0, 0, 100, 100}, RECT{0, 0, 300, 200}, POINT{0, 0}},            // pushed back on screen
      {true, RECT{900, 700, 1000, 760}, RECT{0, 0, 300, 200}, POINT{724, 568}},   // right and bottom
  };
  for (const Case& c : cases) {
    MoveWindow(owner.m_hWnd, c.owner_rect.left, c.owner_rect.top, c.owner_rect.right - c.owner_rect.left,
               c.owner_rect.bottom - c.owner_rect.top, TRUE);
    // SW_SHOWNA shows the owner without activating it, so activation does not shift between cases.
    ShowWindow(owner.m_hWnd, c.owner_visible ? SW_SHOWNA : SW_HIDE);
    dxWindowImpl window;
    // Each case gets a fresh window created without WS_VISIBLE, so only CenterWindow moves it.
    ASSERT_TRUE(window.Create(owner.m_hWnd, nullptr, "centred", c.window, WS_POPUP, 0));
    window.CenterWindow();
    RECT r;
    GetWindowRect(window.m_hWnd, &r);
    EXPECT_EQ(r.left, c.expected.x);
    EXPECT_EQ(r.top, c.expected.y);
    // Centring only moves the window: its width stays the 200 or 300 asked for.
    EXPECT_EQ(r.right - r.left, c.window.right);
  }
}

TEST_F(Dialogs, DroppedPopupClosesOnEscapeAndWhenItLosesTheFocus) {
  Windows w;
  // The same check runs twice, ending the pop-up by Escape and then by activating the owner. A new
  // pop-up is made each pass because closing destroys it.
  for (bool by_escape : {true, false}) {
    dxDroppedWindowImpl popup;
    FlatStyle style(RGB(0x2A, 0x2C, 0x31));
    popup.m_pWndStyle = &style;
    ASSERT_TRUE(popup.Create(w.owner.m_hWnd, nullptr, "", RECT{0, 0, 160, 90}, WS_POPUP, WS_EX_TOOLWINDOW));
    bool dropped = false;
    // The flag passed here is set while the pop-up is dropped and cleared when it closes, as the
    // checks after ShowDropped and after closing show.
    popup.SetOwnerControl(w.button, &dropped);
    // ShowDropped puts the top-left corner at the given screen point, keeps the created 160-pixel
    // width and gives the pop-up the focus.
    popup.ShowDropped(POINT{80, 92});
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(IsWindowVisible(popup.m_hWnd));
    RECT r;
    GetWindowRect(popup.m_hWnd, &r);
    EXPECT_EQ(r.left, 80);
    EXPECT_EQ(r.right - r.left, 160);  // shown without resizing
    EXPECT_EQ(GetFocus(), popup.m_hWnd);
    if (by_escape) {
      TakeScreenshot("toolkit_dropped_popup");
      Xdo({"key", "Escape"});
    } else {
      SetActiveWindow(w.owner.m_hWnd);
    }
    // Closing destroys the pop-up and clears its handle; PumpUntil waits up to 2000 for that.
    ASSERT_TRUE(PumpUntil([&] { return popup.m_hWnd == nullptr; }, 2000)) << (by_escape ? "escape" : "focus");
    EXPECT_FALSE(dropped);
  }
}

}  // namespace
}  // namespace toolkit_test
