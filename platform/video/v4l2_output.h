// Writing frames to a video loopback output device (v4l2loopback), which other programs then
// read as a camera.
//
// Use: Open the device by path (or Attach any device, such as a test's fake), SetFormat with the
// frame size, the pixel format and the frame rate, then WriteFrame once per frame with exactly
// FrameBytes() bytes laid out as Layout() says. SetFormat again when the size changes. Calls
// that fail return false and set the last error (the errno value and a readable text). One
// thread at a time may use an object.
//
// Negotiation: the format is set on the device (VIDIOC_S_FMT) and the device's answer is the
// layout: its line length and frame size are used as given (a device may pad lines), but a
// device that changes the size or the pixel format is refused, since the frames would no longer
// fit what receiving programs were told. The frame rate is announced through the stream
// parameters (VIDIOC_S_PARM); a device that takes no frame rate is still used
// (FrameRateAnnounced() tells).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Pixel formats receiving programs take from a camera:
//   Yuyv   packed 4:2:2, Y0 Cb Y1 Cr per two pixels (V4L2_PIX_FMT_YUYV); the width is even
//   I420   planar 4:2:0, the Y plane then Cb then Cr at half width and height
//          (V4L2_PIX_FMT_YUV420); width and height are even
//   Rgb24  packed red, green, blue (V4L2_PIX_FMT_RGB24)
// The YUV formats are announced as BT.601 (SMPTE 170M) limited range, RGB24 as sRGB.
enum class V4l2PixelFormat { Yuyv, I420, Rgb24 };
const char* V4l2PixelFormatName(V4l2PixelFormat format);  // "YUYV", "I420", "RGB24"

struct V4l2FrameLayout {
  int width = 0;
  int height = 0;
  V4l2PixelFormat format = V4l2PixelFormat::Yuyv;
  uint32_t bytes_per_line = 0;  // of the packed frame, or of the Y plane (I420: chroma lines are half)
  uint32_t frame_bytes = 0;     // bytes the device takes per frame
};

// The calls the output makes on a device. The real one is a device node; a fake answers like
// the loopback driver. Both follow the system calls: 0 / a byte count, or -1 with errno set.
class IV4l2OutputDevice {
 public:
  virtual ~IV4l2OutputDevice() = default;
  virtual int Ioctl(unsigned long request, void* arg) = 0;
  virtual long Write(const void* data, std::size_t size) = 0;
};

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
  // Uses `device` instead of a device node; false when it does not answer VIDIOC_QUERYCAP.
  bool Attach(std::unique_ptr<IV4l2OutputDevice> device);
  bool IsOpen() const { return m_device != nullptr; }
  void Close();

  // Sets the output format and announces `frames_per_second`. False (and no format kept) when
  // the size is unusable for the format, the device refuses, or it answers with another size or
  // pixel format.
  bool SetFormat(int width, int height, V4l2PixelFormat format, int frames_per_second);
  const V4l2FrameLayout& Layout() const { return m_layout; }
  int Width() const { return m_layout.width; }
  int Height() const { return m_layout.height; }
  bool FrameRateAnnounced() const { return m_rate_announced; }
  // Bytes of one frame in the format set; 0 before SetFormat.
  std::size_t FrameBytes() const { return m_layout.frame_bytes; }

  // Writes one whole frame; `size` must be FrameBytes().
  bool WriteFrame(const uint8_t* data, std::size_t size);

 private:
  std::unique_ptr<IV4l2OutputDevice> m_device;
  V4l2FrameLayout m_layout;
  bool m_rate_announced = false;
  std::string m_marker;  // the marker file while a device node is open
};

// True while a V4l2Output of any process of this user has the device open: the capture side
// uses it to leave the suite's own output out of the camera list. An open output leaves a
// marker (the writer's process id) named after the device number in the runtime folder; a
// marker whose process is gone does not count.
bool IsSuiteLoopbackOutput(const std::string& device_path);

}  // namespace platform
