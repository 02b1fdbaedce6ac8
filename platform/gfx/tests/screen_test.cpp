// Screen copies against a private X server whose root window the test paints with known colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/gfx/screen.h"
#include "platform/gfx/tests/x_test_server.h"

// After gtest: Xlib defines macros (None, Bool) that collide with gtest's names.
#include <X11/Xlib.h>

namespace {

using platform::RECT;
using platform::RowOrder;
using platform::ScreenCapture;
using platform_test::XServerOptions;
using platform_test::XTestServer;

constexpr int kCell = 40;

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// The colour the test paints at screen position (x, y): one colour per 40 x 40 cell, every cell
// different, none black.
Bgr CellColour(int x, int y) {
  const int column = x / kCell, row = y / kCell;
  return Bgr{200, static_cast<uint8_t>(15 + 20 * row), static_cast<uint8_t>(15 + 15 * column)};
}

Bgr Expected(int x, int y, int screen_width, int screen_height) {
  if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return Bgr{0, 0, 0};
  return CellColour(x, y);
}

bool PaintCells(XTestServer& server) {
  for (int y = 0; y < server.Height(); y += kCell) {
    for (int x = 0; x < server.Width(); x += kCell) {
      const Bgr c = CellColour(x, y);
      if (!server.Fill(x, y, kCell, kCell, c.r, c.g, c.b)) return false;
    }
  }
  return true;
}

// Start a private server (or use $DISPLAY) and paint it, or skip the test.
#define START_PAINTED_SERVER(server, options)                      \
  do {                                                             \
    std::string why_;                                              \
    if (!(server).Start((options), &why_)) GTEST_SKIP() << why_;   \
    ASSERT_TRUE(PaintCells(server));                               \
  } while (0)

struct Capture {
  std::vector<uint8_t> bits;
  size_t stride = 0;
};

// Captures `rect` with rows padded to a multiple of 4 bytes; the padding is pre-filled with a
// marker that must survive.
Capture Grab(ScreenCapture& capture, const RECT& rect, RowOrder order, bool* ok) {
  Capture out;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  out.stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  out.bits.assign(out.stride * static_cast<size_t>(height), 0xAB);
  *ok = capture.Capture(rect, out.bits.data(), out.stride, order);
  return out;
}

// Number of pixels that differ from the painted screen, and whether the row padding survived.
int CountWrongPixels(const Capture& c, const RECT& rect, RowOrder order, int sw, int sh, bool* padding_kept) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int wrong = 0;
  *padding_kept = true;
  for (int r = 0; r < height; ++r) {
    const int memory_row = order == RowOrder::TopDown ? r : height - 1 - r;
    const uint8_t* row = c.bits.data() + static_cast<size_t>(memory_row) * c.stride;
    for (int i = 0; i < width; ++i) {
      const Bgr got{row[3 * i], row[3 * i + 1], row[3 * i + 2]};
      if (!(got == Expected(rect.left + i, rect.top + r, sw, sh))) ++wrong;
    }
    for (size_t p = static_cast<size_t>(width) * 3; p < c.stride; ++p) {
      if (row[p] != 0xAB) *padding_kept = false;
    }
  }
  return wrong;
}

struct RectCase {
  const char* name;
  RECT rect;
};

// Rectangles relative to a 640 x 480 screen.
const RectCase kRects[] = {
    {"inside", {50, 30, 370, 270}},
    {"odd width inside", {1, 1, 8, 6}},
    {"crossing the right and bottom edges", {600, 440, 700, 520}},
    {"crossing the left and top edges", {-30, -17, 45, 50}},
    {"larger than the screen", {-10, -10, 650, 490}},
    {"last pixel", {639, 479, 640, 480}},
    {"wholly off the screen", {700, 10, 720, 30}},
    {"wholly above the screen", {10, -50, 30, -10}},
};

TEST(ScreenCapture, ReadsThePaintedScreenClippedWithBlackOutsideInBothRowOrders) {
  XTestServer server;
  START_PAINTED_SERVER(server, XServerOptions{});
  ScreenCapture capture(server.Name());
  int sw = 0, sh = 0;
  ASSERT_TRUE(capture.GetScreenSize(&sw, &sh));
  EXPECT_EQ(server.Width(), sw);
  EXPECT_EQ(server.Height(), sh);
  for (const RectCase& c : kRects) {
    for (RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
      bool ok = false;
      const Capture got = Grab(capture, c.rect, order, &ok);
      ASSERT_TRUE(ok) << c.name;
      bool padding_kept = false;
      EXPECT_EQ(0, CountWrongPixels(got, c.rect, order, sw, sh, &padding_kept))
          << c.name << (order == RowOrder::TopDown ? " top-down" : " bottom-up");
      EXPECT_TRUE(padding_kept) << c.name;
    }
  }
  if (server.IsPrivate()) {
    // A private Xvfb on this machine shares our memory.
    bool ok = false;
    Grab(capture, RECT{0, 0, 64, 64}, RowOrder::TopDown, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(capture.UsedSharedMemory());
  }
}

TEST(ScreenCapture, FollowsChangesOfTheScreenBetweenFrames) {
  XTestServer server;
  START_PAINTED_SERVER(server, XServerOptions{});
  ScreenCapture capture(server.Name());
  const RECT rect{100, 100, 140, 120};
  bool ok = false;
  Capture first = Grab(capture, rect, RowOrder::TopDown, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(CellColour(100, 100).r, first.bits[2]);
  ASSERT_TRUE(server.Fill(100, 100, 40, 20, 1, 2, 3));
  Capture second = Grab(capture, rect, RowOrder::TopDown, &ok);
  ASSERT_TRUE(ok);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ((Bgr{3, 2, 1}), (Bgr{second.bits[3 * i], second.bits[3 * i + 1], second.bits[3 * i + 2]})) << i;
  }
}

TEST(ScreenCapture, ReadsTheSameWithoutTheSharedMemoryExtension) {
  XServerOptions options;
  options.shared_memory = false;
  XTestServer server;
  std::string why;
  if (!server.StartPrivate(options, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(PaintCells(server));
  ScreenCapture capture(server.Name());
  for (const RectCase& c : kRects) {
    bool ok = false;
    const Capture got = Grab(capture, c.rect, RowOrder::BottomUp, &ok);
    ASSERT_TRUE(ok) << c.name;
    bool padding_kept = false;
    EXPECT_EQ(0, CountWrongPixels(got, c.rect, RowOrder::BottomUp, server.Width(), server.Height(), &padding_kept))
        << c.name;
    EXPECT_TRUE(padding_kept) << c.name;
  }
  EXPECT_FALSE(capture.UsedSharedMemory());
}

// Errors seen by the handler a "toolkit" installs after the capture has installed its own.
std::vector<Display*> g_toolkit_errors;
int ToolkitHandler(Display* display, XErrorEvent*) {
  g_toolkit_errors.push_back(display);
  return 0;
}

TEST(ScreenCapture, AServerThatCannotReachOurMemoryAnswersWithAnErrorThatIsAbsorbed) {
  // A server in another IPC namespace cannot attach our segment and answers with an X error,
  // as a server on another machine would. Xlib's default handler would end the process here.
  XServerOptions options;
  options.own_ipc_namespace = true;
  XTestServer server;
  std::string why;
  if (!server.StartPrivate(options, &why)) GTEST_SKIP() << "cannot run Xvfb in its own IPC namespace: " << why;
  ASSERT_TRUE(PaintCells(server));
  ScreenCapture capture(server.Name());
  int sw = 0, sh = 0;
  ASSERT_TRUE(capture.GetScreenSize(&sw, &sh));  // connected, handlers installed
  // A toolkit opening its display afterwards replaces the process-wide handler.
  g_toolkit_errors.clear();
  XErrorHandler before = XSetErrorHandler(ToolkitHandler);
  const RECT rect{-20, 200, 100, 260};
  bool ok = false;
  const Capture got = Grab(capture, rect, RowOrder::TopDown, &ok);
  ASSERT_TRUE(ok);
  bool padding_kept = false;
  EXPECT_EQ(0, CountWrongPixels(got, rect, RowOrder::TopDown, sw, sh, &padding_kept));
  EXPECT_FALSE(capture.UsedSharedMemory());
  EXPECT_TRUE(g_toolkit_errors.empty()) << "our error reached the toolkit's handler";

  // The toolkit's own errors still reach the toolkit's handler.
  Display* toolkit = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(nullptr, toolkit);
  XMapWindow(toolkit, 0x7ffffff);  // no such window
  XSync(toolkit, False);
  ASSERT_EQ(1u, g_toolkit_errors.size());
  EXPECT_EQ(toolkit, g_toolkit_errors[0]);
  XCloseDisplay(toolkit);
  XSetErrorHandler(before);
}

TEST(ScreenCapture, ALostServerFailsTheCaptureAndALaterOneIsReachedAgain) {
  XTestServer server;
  std::string why;
  if (!server.StartPrivate(XServerOptions{}, &why)) GTEST_SKIP() << "needs a private Xvfb: " << why;
  ASSERT_TRUE(PaintCells(server));
  const int number = server.DisplayNumber();
  ScreenCapture capture(server.Name());
  const RECT rect{0, 0, 32, 16};
  bool ok = false;
  Grab(capture, rect, RowOrder::TopDown, &ok);
  ASSERT_TRUE(ok);

  server.Stop();
  for (int i = 0; i < 3; ++i) {
    Grab(capture, rect, RowOrder::TopDown, &ok);
    EXPECT_FALSE(ok) << i;
  }
  int sw = 0, sh = 0;
  EXPECT_FALSE(capture.GetScreenSize(&sw, &sh));

  XServerOptions again;
  again.display_number = number;
  XTestServer second;
  ASSERT_TRUE(second.StartPrivate(again, &why)) << why;
  ASSERT_TRUE(second.Fill(0, 0, 64, 64, 9, 99, 199));
  // Reconnecting is tried at most once a second.
  Capture got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = Grab(capture, rect, RowOrder::TopDown, &ok);
  } while (!ok && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(ok);
  EXPECT_EQ((Bgr{199, 99, 9}), (Bgr{got.bits[0], got.bits[1], got.bits[2]}));
}

TEST(ScreenCapture, RefusesBadArgumentsAndUnreachableDisplays) {
  uint8_t buffer[64] = {};
  ScreenCapture nowhere(":65000");
  EXPECT_FALSE(nowhere.Capture(RECT{0, 0, 4, 4}, buffer, 12, RowOrder::TopDown));
  int sw = 0, sh = 0;
  EXPECT_FALSE(nowhere.GetScreenSize(&sw, &sh));

  XTestServer server;
  std::string why;
  if (!server.Start(XServerOptions{}, &why)) GTEST_SKIP() << why;
  ScreenCapture capture(server.Name());
  std::memset(buffer, 0x5A, sizeof buffer);
  EXPECT_FALSE(capture.Capture(RECT{0, 0, 4, 4}, nullptr, 12, RowOrder::TopDown));
  EXPECT_FALSE(capture.Capture(RECT{4, 0, 4, 4}, buffer, 12, RowOrder::TopDown));   // empty
  EXPECT_FALSE(capture.Capture(RECT{0, 4, 4, 0}, buffer, 12, RowOrder::TopDown));   // upside down
  EXPECT_FALSE(capture.Capture(RECT{0, 0, 4, 4}, buffer, 11, RowOrder::TopDown));   // row too short
  for (uint8_t b : buffer) ASSERT_EQ(0x5A, b);
}

}  // namespace
