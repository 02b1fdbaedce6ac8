// Layered windows without a compositing manager (shaped by their alpha), window regions,
// tooltips and message boxes, on a private X server.
#include "platform/gfx/tests/dib_canvas.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/tests/toolkit_log.h"
#include "testing/ChildProcess.h"

namespace ui_test {
namespace {

using testing_support::NearColor;
using testing_support::PumpMessages;
using testing_support::PumpUntil;
using testing_support::TakeScreenshot;
using testing_support::RunLater;
using testing_support::Xdo;

constexpr COLORREF kBackdrop = RGB(0xF6, 0xF8, 0xFB);

// Gives a 200x100 layered window at (100, 100) a picture whose columns have the premultiplied
// ARGB value pixel(x).
bool ShowLayered(HWND hwnd, uint32_t (*pixel)(int x)) {
  gdi_test::DibCanvas source(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) source.bits[y * 200 + x] = pixel(x);
  POINT position{100, 100}, origin{0, 0};
  SIZE size{200, 100};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(hwnd, nullptr, &position, &size, source.dc, &origin, 0, &blend, ULW_ALPHA);
}

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    backdrop = std::make_unique<TestWindow>(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 1024, 768}, kBackdrop);
    PumpUntil([&] { return !backdrop->paints.empty(); }, 2000);
    Xdo({"mousemove", "1010", "750"});
  }
  std::unique_ptr<TestWindow> backdrop;
};

TEST_F(Shapes, LayeredWindowIsShapedByItsAlphaAndNeverShowsBlack) {
  ASSERT_FALSE(LayeredWindowsComposited());  // Xvfb runs no compositing manager
  TestWindow w(WS_EX_LAYERED, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}, RGB(0, 0, 0));
  // Left quarter transparent, a faint band (alpha 60), a strong band (alpha 200, premultiplied
  // red 200), the rest opaque red.
  ASSERT_TRUE(ShowLayered(w.hwnd(), [](int x) -> uint32_t {
    return x < 50 ? 0u : x < 70 ? 0x3C3C0000u : x < 90 ? 0xC8C80000u : 0xFFFF0000u;
  }));
  auto shot = TakeScreenshot("ui_layered_alpha_shape");
  EXPECT_TRUE(NearColor(shot.At(120, 150), kBackdrop));       // transparent: the backdrop shows
  EXPECT_TRUE(NearColor(shot.At(160, 150), kBackdrop));       // faint: cut away, not dark
  EXPECT_TRUE(NearColor(shot.At(180, 150), RGB(255, 0, 0)));  // strong: its colour at full strength
  EXPECT_TRUE(NearColor(shot.At(250, 150), RGB(255, 0, 0)));
  // The window keeps its picture when it is covered and shown again.
  ShowWindow(w.hwnd(), SW_HIDE);
  ShowWindow(w.hwnd(), SW_SHOWNA);
  shot = TakeScreenshot("ui_layered_alpha_shape_again");
  EXPECT_TRUE(NearColor(shot.At(250, 150), RGB(255, 0, 0)));
}

TEST_F(Shapes, WindowRegionCutsRoundCorners) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{400, 300, 600, 420}, RGB(0x2D, 0x6F, 0xE0));
  ASSERT_EQ(SetWindowRgn(w.hwnd(), CreateRoundRectRgn(0, 0, 201, 121, 24, 24), TRUE), 1);
  auto shot = TakeScreenshot("ui_window_region");
  EXPECT_TRUE(NearColor(shot.At(400, 300), kBackdrop));
  EXPECT_TRUE(NearColor(shot.At(599, 419), kBackdrop));
  EXPECT_TRUE(NearColor(shot.At(500, 300), RGB(0x2D, 0x6F, 0xE0)));
  EXPECT_TRUE(NearColor(shot.At(500, 360), RGB(0x2D, 0x6F, 0xE0)));
  SetWindowRgn(w.hwnd(), nullptr, TRUE);
  shot = TakeScreenshot("ui_window_region_removed");
  EXPECT_TRUE(NearColor(shot.At(400, 300), RGB(0x2D, 0x6F, 0xE0)));
}

TEST_F(Shapes, TooltipShowsNearThePointerLetsClicksThroughAndHides) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, RGB(0x1F, 0x20, 0x23));
  HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, w.hwnd(), nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  TOOLINFO ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = w.hwnd();
  ti.uId = reinterpret_cast<UINT_PTR>(w.hwnd());
  ti.lpszText = "";
  ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
  SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 200);
  Xdo({"mousemove", "200", "200"});
  PumpMessages(30);
  ti.lpszText = "开始录制 (Start recording)";
  SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessage(tip, TTM_POPUP, 0, 0);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(GetActiveWindow(), w.hwnd());  // showing a tip activates nothing
  RECT r;
  GetWindowRect(tip, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_GE(r.top, 215);
  EXPECT_LE(r.right - r.left, 200);
  auto shot = TakeScreenshot("ui_tooltip");
  EXPECT_TRUE(NearColor(shot.At(r.left + 4, (r.top + r.bottom) / 2), RGB(0x2A, 0x2C, 0x31)));
  // A click on the tip reaches the window below it.
  Xdo({"mousemove", Num(r.left + 10), Num(r.top + 5)});
  w.Clear();
  Xdo({"click", "1"});
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) == 1; }, 2000));
  SendMessage(tip, TTM_POP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip));
  DestroyWindow(tip);
}

TEST_F(Shapes, MessageBoxAnswersFromTheKeyboardWhileItsOwnerIsDisabled) {
  TestWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, RGB(0x1F, 0x20, 0x23));
  PumpMessages(50);
  // A box the toolkit destroyed by itself (Escape closes a dialog) and then again by us is a
  // critical warning about a freed widget: fatal here.
  const FatalToolkitCriticals fatal;
  struct Case {
    UINT type;
    const char* key;
    int expected;
  };
  for (const Case& c : {Case{MB_YESNO | MB_ICONQUESTION, "Return", IDYES}, Case{MB_YESNO, "Escape", IDNO},
                        Case{MB_OK | MB_ICONINFORMATION, "Return", IDOK}}) {
    bool owner_disabled = false;
    RunLater(400, [&] {
      owner_disabled = !IsWindowEnabled(owner.hwnd());
      if (c.expected == IDYES) TakeScreenshot("ui_message_box");
      Xdo({"key", c.key});
    });
    EXPECT_EQ(MessageBox(owner.hwnd(), "删除这个作品吗？ Delete this work?", "Lumaview", c.type), c.expected) << c.key;
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
  }
  // A quit that arrives while the box is open closes it and stays for the program's loop.
  RunLater(300, [] { PostQuitMessage(4); });
  MessageBox(owner.hwnd(), "quit", "quit", MB_OK);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 4u);
}

// Last in this file: it starts a compositing manager, which the tests above must not see.
TEST_F(Shapes, WithACompositingManagerLayeredPixelsBlendWithWhatLiesBehind) {
  testing_support::ChildProcess compositor("xcompmgr", {});
  if (!compositor.Started()) GTEST_SKIP() << "xcompmgr is not installed";
  if (!PumpUntil([] { return LayeredWindowsComposited(); }, 3000)) GTEST_SKIP() << "no compositing on this server";
  TestWindow w(WS_EX_LAYERED, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}, RGB(0, 0, 0));
  // Left half red at half alpha, right half opaque red.
  ASSERT_TRUE(ShowLayered(w.hwnd(), [](int x) -> uint32_t { return x < 100 ? 0x80800000u : 0xFFFF0000u; }));
  PumpMessages(300);  // the compositor paints on its own time
  auto shot = TakeScreenshot("ui_layered_composited");
  // Half red over the light backdrop: red stays high, green and blue halve.
  const COLORREF mixed = RGB(0x80 + 0xF6 / 2, 0xF8 / 2, 0xFB / 2);
  EXPECT_TRUE(NearColor(shot.At(150, 150), mixed, 12)) << std::hex << shot.At(150, 150);
  EXPECT_TRUE(NearColor(shot.At(250, 150), RGB(255, 0, 0)));
  compositor.Kill();
}

}  // namespace
}  // namespace ui_test
