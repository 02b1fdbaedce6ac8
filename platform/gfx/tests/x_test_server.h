// A private X server for screen tests: Xvfb started by the test on a display number it picks
// itself, so other tests that map windows on the shared display cannot cover what a test
// painted, and a test may stop its server to see what a lost connection does. When Xvfb cannot
// be started, the display of $DISPLAY is used instead (shared with others); without either, the
// tests skip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform_test {

struct XServerOptions {
  int width = 640;
  int height = 480;
  bool shared_memory = true;  // false starts the server without the MIT-SHM extension
  bool own_ipc_namespace = false;  // true: the server cannot reach our shared-memory segments
  int display_number = -1;    // -1 lets the server choose a free one
};

class XTestServer {
 public:
  XTestServer() = default;
  ~XTestServer();
  XTestServer(const XTestServer&) = delete;
  XTestServer& operator=(const XTestServer&) = delete;

  // Starts a private server; false (with `why` set) when that is not possible here.
  bool StartPrivate(const XServerOptions& options, std::string* why);
  // Uses $DISPLAY; false when it is not set or cannot be opened.
  bool UseShared(std::string* why);
  // StartPrivate, else UseShared.
  bool Start(const XServerOptions& options, std::string* why);

  // Ends the private server (SIGTERM, then waits for it); nothing for a shared display.
  void Stop();
  bool IsPrivate() const { return m_pid > 0; }
  int DisplayNumber() const { return m_number; }
  const std::string& Name() const { return m_name; }  // ":N"
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Paints a rectangle of the root window in one colour (red, green, blue) and waits until the
  // server has drawn it.
  bool Fill(int x, int y, int width, int height, uint8_t red, uint8_t green, uint8_t blue);

 private:
  void CloseDisplay();
  int m_pid = -1;
  int m_number = -1;
  std::string m_name;
  int m_width = 0;
  int m_height = 0;
  void* m_display = nullptr;  // Display* of the painter
};

}  // namespace platform_test
