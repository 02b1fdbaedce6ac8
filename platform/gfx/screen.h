// Copying a rectangle of the screen (the root window of the X display) into 24-bit pixels, the
// way a screen device context copied with a plain source copy reads it: what the server shows,
// without the mouse pointer.
//
// Each ScreenCapture keeps its own connection to the X server, opened on first use, and reads
// through shared memory (MIT-SHM) when the server offers it and can reach our segment, else
// through ordinary image requests. An X error or a lost connection on that connection never ends
// the process: the capture reports failure, and a lost connection is opened again on a later
// call (at most once a second). Errors on other connections of the process still reach the
// handlers that were installed before (a toolkit's own handlers, say).
//
// Thread: a ScreenCapture is used by one thread at a time (its owner serialises calls); several
// objects may be used on different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/types.h"

namespace platform {

enum class RowOrder {
  TopDown,   // row 0 of the buffer is the top of the rectangle
  BottomUp,  // row 0 of the buffer is the bottom of the rectangle
};

class ScreenCapture {
 public:
  // `display_name`: an X display such as ":1"; empty means $DISPLAY. Nothing is opened yet.
  explicit ScreenCapture(std::string display_name = {});
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // Copies the screen area `rect` (screen pixels; it may reach beyond the screen, and the parts
  // outside are black) into `bits`: (rect.bottom - rect.top) rows of (rect.right - rect.left)
  // pixels in the order blue, green, red, each row `stride` bytes apart; bytes past a row's
  // pixels are left alone. False (nothing written) for an empty rectangle, a stride shorter than
  // a row, or when the screen cannot be read.
  bool Capture(const RECT& rect, uint8_t* bits, size_t stride, RowOrder order);

  // The screen's size in pixels; false when the display cannot be reached.
  bool GetScreenSize(int* width, int* height);

  // Whether the last successful capture read through shared memory (for tests and diagnostics).
  bool UsedSharedMemory() const;

 private:
  struct Connection;
  bool Connect();
  void Disconnect();

  std::string m_display_name;
  std::unique_ptr<Connection> m_connection;
  uint64_t m_next_connect_ms = 0;  // steady-clock time before which no new connection is tried
  bool m_used_shm = false;
};

}  // namespace platform
