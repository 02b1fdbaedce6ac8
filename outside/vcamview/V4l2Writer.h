// Feeding a v4l2loopback device, through which browsers and video-call programs get the
// camera. Those programs take YUYV (and I420) rather than 24-bit RGB, so frames go out as YUYV
// unless I420 or RGB24 is asked for.
//
// Colour conversion for YUYV and I420: BT.601 limited range ("studio swing"), as announced to
// the device, from the 8-bit blue-green-red pixels of the channel:
//   L  = 0.299 R + 0.587 G + 0.114 B
//   Y  = 16  + 219/255 * L
//   Cb = 128 + 224/255 * (B - L) / 1.772
//   Cr = 128 + 224/255 * (R - L) / 1.402
// each rounded to the nearest integer (halves up), computed exactly in integers. A chroma sample
// of YUYV is the rounded mean of its two pixels', one of I420 the rounded mean of its 2x2 block.
// Both formats pair pixels up, so an odd last column (and for I420 row) is left out.
//
// While the engine pauses no new frames come; the last one is written again at the channel's
// rate so receiving programs keep a live device instead of a stalled one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/vcamview/FrameOutputs.h"
#include "platform/video/v4l2_output.h"

// The engine composes about 15 frames per second (one every 66 ms).
inline constexpr int kVCamFramesPerSecond = 15;

YuvPixel BgrToStudioYuv(uint8_t blue, uint8_t green, uint8_t red);

// Converts a frame into the device layout at `out` (layout.frame_bytes bytes; padding is
// zeroed). The frame must be at least layout.width x layout.height pixels.
void ConvertForV4l2(const VCamFrame& frame, const platform::V4l2FrameLayout& layout, uint8_t* out);

class CV4l2Writer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CV4l2Writer(platform::V4l2PixelFormat format = platform::V4l2PixelFormat::Yuyv,
                       int frames_per_second = kVCamFramesPerSecond)
      : m_format(format), m_fps(frames_per_second) {}

  // The device node at `path`, or any device (a test's fake). Failures print the reason.
  bool Open(const std::string& path);
  bool Attach(std::unique_ptr<platform::IV4l2OutputDevice> device);

  // Converts and writes a new frame, setting the device's format first when the size changed.
  bool Write(const VCamFrame& frame, Clock::time_point now);
  // Writes the last frame again when a frame period has passed since the last write; false when
  // nothing was due or there is no frame yet.
  bool RepeatIfDue(Clock::time_point now);

  const platform::V4l2Output& Device() const { return m_device; }
  Clock::duration Period() const { return std::chrono::microseconds(1000000 / m_fps); }

 private:
  bool Negotiate(int width, int rows);
  bool Send(Clock::time_point now);

  platform::V4l2PixelFormat m_format;
  int m_fps;
  platform::V4l2Output m_device;
  std::vector<uint8_t> m_buffer;  // the last converted frame, reused for every frame
  bool m_have_frame = false;
  Clock::time_point m_last_write{};
  int m_refused_width = -1;  // a size the device refused, not asked again frame after frame
  int m_refused_rows = -1;
};
