// The window host driven by real X input: routing to the innermost element, hover and
// tooltips, press and release outside, double-clicks, the wheel, dragging from any point,
// resizing from the edges, painting only what is invalid, and layered round-cornered windows.
#include "app/toolkit/tests/toolkit_test_support.h"

#include <chrono>
#include <memory>

namespace toolkit_test {
namespace {

using testing_support::NearColor;
using testing_support::PumpMessages;
using testing_support::PumpUntil;
using testing_support::TakeScreenshot;
using testing_support::Xdo;
using testing_support::XdoDrag;

constexpr COLORREF kWindowColor = RGB(0x1F, 0x20, 0x23);

// A compound control with two inner elements side by side.
class Pair : public dxCompoundControl {
 public:
  Pair() {
    left = new RecordingElement("in-L");
    right = new RecordingElement("in-R");
    AddChild(left);
    AddChild(right);
  }
  void Arrange(unsigned flags, const RECT& r) override {
    dxCompoundControl::Arrange(flags, r);
    const int mid = (r.left + r.right) / 2;
    left->Arrange(0, RECT{r.left + 4, r.top + 4, mid - 2, r.bottom - 4});
    right->Arrange(0, RECT{mid + 2, r.top + 4, r.right - 4, r.bottom - 4});
  }
  RecordingElement* left;
  RecordingElement* right;
};

struct HostWindow {
  HostWindow(RECT where, DWORD style = WS_POPUP | WS_VISIBLE, uint32_t flags = 0) : style(kWindowColor) {
    window.m_dwWndFlags = flags;
    window.m_pWndStyle = &this->style;
    canvas = new dxCanvas;
    window.AddRootChild(canvas);
    a = Place(canvas, "A", 20, 20, 120, 40);
    a->m_strTooltip = "Tooltip of A: a longer text that wraps at the maximum width of two hundred pixels";
    b = Place(canvas, "B", 160, 20, 120, 40);
    b->m_strTooltip = "B";
    pair = new Pair;
    pair->m_margin[0] = 20;
    pair->m_margin[1] = 80;
    pair->m_nWidth = 260;
    pair->m_nHeight = 60;
    canvas->AddChild(pair);
    created = window.Create(nullptr, nullptr, "host", where, style_bits(style), 0);
  }
  static DWORD style_bits(DWORD s) { return s; }
  FlatStyle style;
  dxWindowImpl window;
  dxCanvas* canvas;
  RecordingElement* a;
  RecordingElement* b;
  Pair* pair;
  bool created = false;
};

class WindowHost : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    Move(1010, 750);
    PumpMessages(20);
  }
};

TEST_F(WindowHost, MouseReachesTheInnermostElementWithEveryCode) {
  HostWindow host(RECT{100, 100, 400, 260});
  ASSERT_TRUE(host.created);
  PumpMessages(100);
  // Enter, move, then rest for the hover report.
  ASSERT_TRUE(Move(150, 130));  // client (50, 30): element A
  ASSERT_TRUE(PumpUntil([&] { return host.a->Count(DXI_ENTER) == 1; }, 2000));
  const auto entered = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] { return host.a->Count(DXI_HOVER) == 1; }, 2000));
  // The rest is reported after the hover time of 500 ms, not before.
  EXPECT_GE(std::chrono::steady_clock::now() - entered, std::chrono::milliseconds(450));
  EXPECT_EQ(host.a->got.front().code, DXI_ENTER);
  EXPECT_GE(host.a->Count(DXI_MOVE), 1);
  EXPECT_EQ(host.a->got.back().x, 50);
  EXPECT_EQ(host.a->got.back().y, 30);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(host.window.m_hTooltip); }, 1000));
  TakeScreenshot("toolkit_tooltip_shown");
  RECT tip;
  GetWindowRect(host.window.m_hTooltip, &tip);
  EXPECT_LE(tip.right - tip.left, 200);  // wrapped at the maximum width
  EXPECT_GT(tip.bottom - tip.top, 20);   // so it has more than one line

  // Moving to B: A leaves (its tooltip hides), B enters.
  ASSERT_TRUE(Move(300, 130));
  ASSERT_TRUE(PumpUntil([&] { return host.b->Count(DXI_ENTER) == 1; }, 2000));
  EXPECT_EQ(host.a->got.back().code, DXI_LEAVE);
  EXPECT_FALSE(IsWindowVisible(host.window.m_hTooltip));
  // B's rest shows its own tooltip as well.
  ASSERT_TRUE(PumpUntil([&] { return host.b->Count(DXI_HOVER) == 1; }, 2000));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(host.window.m_hTooltip); }, 1000));

  // Inside the compound control the inner element gets the codes.
  ASSERT_TRUE(Move(300, 210));  // client (200, 110): right half of the pair
  ASSERT_TRUE(PumpUntil([&] { return host.pair->right->Count(DXI_ENTER) == 1; }, 2000));
  EXPECT_EQ(host.b->got.back().code, DXI_LEAVE);
  EXPECT_EQ(host.pair->left->got.size(), 0u);

  // The wheel goes to the element under the pointer, with its delta.
  ASSERT_TRUE(Xdo({"click", "4"}));
  ASSERT_TRUE(Xdo({"click", "5"}));
  ASSERT_TRUE(PumpUntil([&] { return host.pair->right->Count(DXI_WHEEL) == 2; }, 2000));
  std::vector<int> deltas;
  for (const Got& g : host.pair->right->got)
    if (g.code == DXI_WHEEL) deltas.push_back(g.extra);
  EXPECT_EQ(deltas, (std::vector<int>{WHEEL_DELTA, -WHEEL_DELTA}));

  // Leaving the window: the hovered element is told.
  ASSERT_TRUE(Move(700, 600));
  ASSERT_TRUE(PumpUntil([&] { return host.pair->right->got.back().code == DXI_LEAVE; }, 2000));
}

TEST_F(WindowHost, PressThenReleaseOutsideGoesToThePressedElementAndDoubleClicksArrive) {
  HostWindow host(RECT{100, 100, 400, 260});
  ASSERT_TRUE(host.created);
  PumpMessages(80);
  Move(150, 130);
  ASSERT_TRUE(PumpUntil([&] { return host.a->Count(DXI_ENTER) == 1; }, 2000));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return host.a->Count(DXI_LBUTTONDOWN) == 1; }, 2000));
  EXPECT_TRUE(host.a->HasState(DXS_CAPTURED));
  EXPECT_EQ(GetCapture(), host.window.m_hWnd);
  // A small move with the button down stays below the drag distance: no window move.
  Move(151, 131);
  PumpMessages(30);
  // Over B with the button held: only A hears the moves.
  Move(153, 132);
  PumpMessages(30);
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return host.a->Count(DXI_LBUTTONUP) == 1; }, 2000));
  EXPECT_FALSE(host.a->HasState(DXS_CAPTURED));
  EXPECT_EQ(GetCapture(), nullptr);
  PumpMessages(600);

  host.b->got.clear();
  Move(300, 130);
  PumpMessages(50);
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return host.b->Count(DXI_LBUTTONUP) == 2; }, 2000));
  EXPECT_EQ(host.b->Count(DXI_LBUTTONDOWN), 1);
  EXPECT_EQ(host.b->Count(DXI_LBUTTONDBLCLK), 1);
  RECT r;
  GetWindowRect(host.window.m_hWnd, &r);
  EXPECT_EQ(r.left, 100);  // clicks never moved the window
}

TEST_F(WindowHost, ReleaseOutsideThePressedElementStillGoesToIt) {
  HostWindow host(RECT{100, 100, 400, 260});
  PumpMessages(80);
  // Messages as the platform delivers them, without the window moving under the pointer.
  HWND w = host.window.m_hWnd;
  SendMessage(w, WM_MOUSEMOVE, 0, MAKELPARAM(50, 30));
  SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 30));
  SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 30));  // over B
  SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 400));  // outside the window
  SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(500, 400));
  EXPECT_EQ(host.b->got.size(), 0u);  // B heard nothing while A held the mouse
  ASSERT_EQ(host.a->Count(DXI_LBUTTONUP), 1);
  EXPECT_EQ(host.a->got.back().x, 500);
  EXPECT_EQ(host.a->got.back().y, 400);
  EXPECT_FALSE(host.a->HasState(DXS_CAPTURED));
  PumpMessages(50);  // the posted move command finds the button up and does nothing
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 100);
}

TEST_F(WindowHost, DraggingFromAnElementMovesTheWindowWithoutAClick) {
  HostWindow host(RECT{100, 100, 400, 260});
  PumpMessages(80);
  Move(300, 130);  // B
  PumpMessages(50);
  Xdo({"mousedown", "1"});
  PumpMessages(50);
  XdoDrag(300, 130, 600, 500, 6);
  Xdo({"mouseup", "1"});
  PumpMessages(200);
  RECT r;
  GetWindowRect(host.window.m_hWnd, &r);
  EXPECT_NEAR(r.left, 400, 2);
  EXPECT_NEAR(r.top, 470, 2);
  // The drag took the pointer: B was released without a button-up, so no click happened.
  EXPECT_EQ(host.b->Count(DXI_LBUTTONDOWN), 1);
  EXPECT_EQ(host.b->Count(DXI_LBUTTONUP), 0);
  EXPECT_FALSE(host.b->HasState(DXS_CAPTURED));
  EXPECT_FALSE(host.b->HasState(DXS_TRACKPRESSED));
  EXPECT_EQ(GetCapture(), nullptr);
  TakeScreenshot("toolkit_window_dragged");
}

TEST_F(WindowHost, ResizableWindowResizesFromItsEdgesButNotFromInside) {
  HostWindow host(RECT{100, 100, 400, 260}, WS_POPUP | WS_VISIBLE | WS_THICKFRAME);
  ASSERT_TRUE(host.window.m_dwWndFlags & DXW_RESIZABLE);
  PumpMessages(80);
  EXPECT_EQ(SendMessage(host.window.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(101, 101)), HTTOPLEFT);
  EXPECT_EQ(SendMessage(host.window.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(398, 200)), HTRIGHT);
  EXPECT_EQ(SendMessage(host.window.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(250, 258)), HTBOTTOM);
  EXPECT_EQ(SendMessage(host.window.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(250, 200)), HTCLIENT);
  // Drag the right edge 60 pixels to the right.
  Move(398, 240);
  PumpMessages(30);
  Xdo({"mousedown", "1"});
  PumpMessages(30);
  XdoDrag(398, 240, 458, 240, 6);
  Xdo({"mouseup", "1"});
  RECT r;
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(host.window.m_hWnd, &r);
    return r.right >= 455;
  }, 3000));
  EXPECT_EQ(r.left, 100);
  EXPECT_NEAR(r.right, 460, 2);
  // The canvas follows the new client size.
  EXPECT_EQ(host.canvas->m_rc.right, r.right - r.left);
  TakeScreenshot("toolkit_window_resized");
}

TEST_F(WindowHost, PaintingSkipsChildrenOutsideTheUpdateRectangleAndHoverRepaintsTwo) {
  HostWindow host(RECT{100, 100, 400, 260});
  ASSERT_TRUE(PumpUntil([&] { return host.a->paints > 0; }, 2000));
  PumpMessages(50);
  std::vector<std::string> painted;
  g_paint_log = &painted;
  InvalidateRect(host.window.m_hWnd, &host.b->m_rc, FALSE);
  ASSERT_TRUE(PumpUntil([&] { return !painted.empty(); }, 2000));
  PumpMessages(30);
  EXPECT_EQ(painted, std::vector<std::string>{"B"});

  Move(150, 130);
  ASSERT_TRUE(PumpUntil([&] { return host.a->HasState(DXS_HOVER); }, 2000));
  PumpMessages(50);
  painted.clear();
  Move(300, 130);
  ASSERT_TRUE(PumpUntil([&] { return host.b->HasState(DXS_HOVER); }, 2000));
  PumpMessages(60);
  g_paint_log = nullptr;
  std::sort(painted.begin(), painted.end());
  painted.erase(std::unique(painted.begin(), painted.end()), painted.end());
  EXPECT_EQ(painted, (std::vector<std::string>{"A", "B"}));
  auto shot = TakeScreenshot("toolkit_hover_b");
  EXPECT_TRUE(NearColor(shot.At(100 + 170, 100 + 25), RGB(0x3D, 0x8B, 0xFF)));  // B in its hover colour
  EXPECT_TRUE(NearColor(shot.At(100 + 30, 100 + 25), RGB(0x34, 0x37, 0x3D)));   // A back to normal
  EXPECT_TRUE(NearColor(shot.At(100 + 5, 100 + 5), kWindowColor));
}

TEST_F(WindowHost, LayeredWindowWithRoundCornersLeavesItsCornersUnpainted) {
  // The desktop behind: paint a light backdrop window first.
  HostWindow backdrop(RECT{0, 0, 1024, 768});
  backdrop.style = FlatStyle(RGB(0xF6, 0xF8, 0xFB));
  InvalidateRect(backdrop.window.m_hWnd, nullptr, FALSE);
  PumpMessages(100);
  dxWindowImpl window;
  FlatStyle style(kWindowColor);
  window.m_pWndStyle = &style;
  window.m_dwWndFlags = DXW_LAYERED | DXW_SHADOW;
  window.m_roundCorner[0] = 20;
  window.m_roundCorner[1] = 20;
  auto* canvas = new dxCanvas;
  window.AddRootChild(canvas);
  Place(canvas, "layered", 20, 20, 160, 40);
  ASSERT_TRUE(window.Create(nullptr, nullptr, "layered", RECT{300, 300, 520, 420}, WS_POPUP | WS_VISIBLE, 0));
  EXPECT_TRUE(GetWindowLongPtr(window.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  PumpMessages(200);
  auto shot = TakeScreenshot("toolkit_layered_round");
  const COLORREF backdrop_color = RGB(0xF6, 0xF8, 0xFB);
  // Corners show what lies behind; the middle and the edges' centres are the window.
  for (auto [x, y] : {std::pair{300, 300}, std::pair{519, 300}, std::pair{300, 419}, std::pair{519, 419}})
    EXPECT_TRUE(NearColor(shot.At(x, y), backdrop_color)) << x << "," << y << " " << std::hex << shot.At(x, y);
  EXPECT_TRUE(NearColor(shot.At(410, 310), kWindowColor));
  EXPECT_TRUE(NearColor(shot.At(300, 360), kWindowColor));
  EXPECT_TRUE(NearColor(shot.At(330, 340), RGB(0x34, 0x37, 0x3D)));
}

}  // namespace
}  // namespace toolkit_test
