// A desktop for window tests: a private X server for the whole test program (GTK binds to one
// display per process, so the server is started before the first window and kept until exit),
// real input through xdotool, and screenshots saved as test artefacts under
// <build>/tests/artifacts/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gdi.h"
#include "platform/win/message.h"

namespace testing_support {

inline constexpr int kDesktopWidth = 1024;
inline constexpr int kDesktopHeight = 768;

// Starts the private server (once) and points $DISPLAY at it. False (with `why`) when no X
// server can be started here; window tests skip then.
bool StartDesktop(std::string* why);

// Runs xdotool with the arguments (for example {"mousemove", "10", "20"}) and waits for it.
bool Xdo(const std::vector<std::string>& args);
// Moves the pointer in steps, as a hand does, so the window sees intermediate moves.
bool XdoDrag(int from_x, int from_y, int to_x, int to_y, int steps);

// What the screen shows: 24-bit pixels of the whole root window.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
  platform::COLORREF At(int x, int y) const;
};
// Lets the server finish drawing, reads the screen and saves it as artifacts/<name>.png.
Screenshot TakeScreenshot(const std::string& name);

// Dispatches messages of this thread for `ms` milliseconds (painting included).
void PumpMessages(int ms);

// Runs `action` from the calling thread's message loop after `ms` milliseconds: inside a modal
// loop or a message box too.
void RunLater(platform::UINT ms, std::function<void()> action);

// Whether two colours differ by at most `tolerance` in every channel.
bool NearColor(platform::COLORREF a, platform::COLORREF b, int tolerance = 8);

}  // namespace testing_support

// Skips a window test when no X server can be started here.
#define REQUIRE_DESKTOP()                                           \
  do {                                                              \
    std::string why_no_desktop;                                     \
    if (!testing_support::StartDesktop(&why_no_desktop)) GTEST_SKIP() << why_no_desktop; \
  } while (0)
