/*
 * Starts one private X server per test program, points $DISPLAY at it and stops it at exit; drives
 * input by running xdotool as a child process; captures the whole root window into a
 * blue-green-red buffer and also saves it as a PNG through cairo. RunLater keeps each pending
 * action in a map keyed by its timer id; the timer callback stops its timer and takes the action
 * out of the map before running it, so each action runs at most once.
 */
#include "testing/XDesktop.h"


#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "platform/gfx/screen.h"
#include "platform/gfx/tests/x_test_server.h"
#include "platform/ui/ui.h"
#include "testing/ChildProcess.h"
#include "testing/RecordingWindow.h"

namespace testing_support {

namespace {

// StartDesktop's exit handler reaches the server through this pointer; since it is never deleted,
// that handler still finds a live object whatever the order of static destruction.
platform_test::XTestServer& Server() {
  static auto* server = new platform_test::XTestServer;  // lives until the process ends
  return *server;
}

// Called for each saved screenshot; create_directories does nothing when the folder already
// exists.
std::string ArtifactFolder() {
  std::string folder = std::string(SUITE_TEST_BIN_DIR) + "/artifacts";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

bool StartDesktop(std::string* why) {
  static bool started = false;
  static std::string failure;
  // A start that failed with a message is not retried: later calls return false with the same
  // text.
  if (!started && failure.empty()) {
    platform_test::XServerOptions options;
    options.width = kDesktopWidth;
    options.height = kDesktopHeight;
    if (Server().StartPrivate(options, &failure)) {
      started = true;
      failure.clear();
      // Overwritten so that every window created afterwards connects to the private server.
      setenv("DISPLAY", Server().Name().c_str(), 1);
      // Registered only after a successful start, so Stop is queued once and only for a running
      // server.
      std::atexit([] { Server().Stop(); });
    }
  }
  if (why) *why = failure;
  return started;
}

bool Xdo(const std::vector<std::string>& args) {
  ChildProcess xdotool("xdotool", args);
  // Success only when Wait reports 0 within ten seconds.
  return xdotool.Wait(10000) == 0;
}

bool XdoDrag(int from_x, int from_y, int to_x, int to_y, int steps) {
  // The start point is not sent: from 0 to 100 in 4 steps gives 25, 50, 75, 100 (integer
  // division). With steps of 0 or less nothing moves and the result is true.
  for (int i = 1; i <= steps; ++i) {
    const int x = from_x + (to_x - from_x) * i / steps;
    const int y = from_y + (to_y - from_y) * i / steps;
    if (!Xdo({"mousemove", std::to_string(x), std::to_string(y)})) return false;
    // Lets the window handle each move before the next one arrives.
    PumpMessages(15);
  }
  return true;
}

platform::COLORREF Screenshot::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return platform::CLR_INVALID;
  // Rows are top-down, three bytes per pixel: on a width of 4, pixel (2,1) starts at byte
  // (1*4+2)*3 = 18. The bytes are blue, green, red, hence the reversed order.
  const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
  return platform::RGB(p[2], p[1], p[0]);
}

Screenshot TakeScreenshot(const std::string& name) {
  // Pending painting must reach the server before the screen is read.
  PumpMessages(60);
  platform::GdiFlush();
  Screenshot shot;
  platform::ScreenCapture capture(Server().Name());
  // A 0x0 screenshot means the size was unknown; a failed capture below also yields one, and no
  // PNG is written.
  if (!capture.GetScreenSize(&shot.width, &shot.height)) return shot;
  shot.bgr.resize(static_cast<size_t>(shot.width) * shot.height * 3);
  platform::RECT all{0, 0, shot.width, shot.height};
  if (!capture.Capture(all, shot.bgr.data(), static_cast<size_t>(shot.width) * 3, platform::RowOrder::TopDown)) {
    shot = Screenshot{};
    return shot;
  }
  // RGB24 keeps four bytes per pixel and rows may be padded, so rows are addressed by the stride.
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, shot.width, shot.height);
  uint8_t* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const uint8_t* s = &shot.bgr[(static_cast<size_t>(y) * shot.width + x) * 3];
      uint8_t* d = data + y * stride + x * 4;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  // Required after writing the surface's bytes directly, before cairo reads them.
  cairo_surface_mark_dirty(png);
  cairo_surface_write_to_png(png, (ArtifactFolder() + "/" + name + ".png").c_str());
  cairo_surface_destroy(png);
  return shot;
}

void PumpMessages(int ms) { PumpFor(ms); }

namespace {
std::map<platform::UINT_PTR, std::function<void()>>& Later() {
  static std::map<platform::UINT_PTR, std::function<void()>> later;
  return later;
}
}  // namespace

void RunLater(platform::UINT ms, std::function<void()> action) {
  platform::UINT_PTR id =
      platform::SetTimer(nullptr, 0, ms, [](platform::HWND, platform::UINT, platform::UINT_PTR timer, platform::DWORD) {
        platform::KillTimer(nullptr, timer);
        auto node = Later().extract(timer);
        if (!node.empty()) node.mapped()();
      });
  Later()[id] = std::move(action);
}

// With tolerance 8, (100,100,100) and (108,92,100) are near; (109,100,100) is not.
bool NearColor(platform::COLORREF a, platform::COLORREF b, int tolerance) {
  return std::abs(platform::GetRValue(a) - platform::GetRValue(b)) <= tolerance &&
         std::abs(platform::GetGValue(a) - platform::GetGValue(b)) <= tolerance &&
         std::abs(platform::GetBValue(a) - platform::GetBValue(b)) <= tolerance;
}

}  // namespace testing_support
