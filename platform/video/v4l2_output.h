// Writing frames to a video loopback output device (v4l2loopback), which other programs then
// read as a camera.
//
// Use: Open the device by path, SetFormat with the frame size, then WriteFrame once per frame
// with exactly FrameBytes() bytes: packed BGR24, top row first, rows without padding. SetFormat
// again when the size changes. Calls that fail return false and set the last error (the errno
// value and a readable text). One thread at a time may use an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class V4l2Output {
 public:
  V4l2Output() = default;
  ~V4l2Output();
  V4l2Output(V4l2Output&& other) noexcept;
  V4l2Output& operator=(V4l2Output&& other) noexcept;
  V4l2Output(const V4l2Output&) = delete;
  V4l2Output& operator=(const V4l2Output&) = delete;

  // Opens `device_path` for writing. Refuses what is not a video device (a missing path, a plain
  // file, a folder, another character device); the last error text says why (it does not repeat
  // the path). Opening again first closes the device held so far.
  bool Open(const std::string& device_path);
  bool IsOpen() const { return m_fd >= 0; }
  void Close();

  // Sets the output format: packed BGR24 of `width` x `height` pixels, progressive, sRGB.
  bool SetFormat(int width, int height);
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Bytes of one frame in the format set; 0 before SetFormat.
  std::size_t FrameBytes() const { return static_cast<std::size_t>(m_width) * 3 * static_cast<std::size_t>(m_height); }

  // Writes one whole frame; `size` must be FrameBytes().
  bool WriteFrame(const uint8_t* data, std::size_t size);

 private:
  int m_fd = -1;
  int m_width = 0;
  int m_height = 0;
  std::string m_marker;  // the marker file while the device is open
};

// True while a V4l2Output of any process of this user has the device open: the capture side
// uses it to leave the suite's own output out of the camera list. An open output leaves a
// marker (the writer's process id) named after the device number in the runtime folder; a
// marker whose process is gone does not count.
bool IsSuiteLoopbackOutput(const std::string& device_path);

}  // namespace platform
