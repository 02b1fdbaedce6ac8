/*
 * Converts channel frames into the loopback device's pixel format, writes them, and repeats the
 * last frame while no new one comes. Write works out the output size and calls Negotiate when it
 * differs from the device's size. It then converts into m_buffer through ConvertForV4l2 and hands
 * the buffer to Send. RepeatIfDue sends the same buffer again once a period has passed. Negotiate
 * sizes m_buffer to the device's frame on success; on a refusal it remembers the size so that size
 * is not asked again on every frame.
 */
#include "outside/vcamview/V4l2Writer.h"

#include <cstdio>
#include <cstring>

#include "platform/base/error.h"

using platform::V4l2FrameLayout;
using platform::V4l2PixelFormat;

namespace {

// Rounds num / den to the nearest integer, halves up; num >= 0. Every numerator below stays
// under 2^27, so 32-bit unsigned arithmetic is exact (and divides by a constant quickly).
inline uint32_t RoundDiv(int32_t num, uint32_t den) { return (2 * static_cast<uint32_t>(num) + den) / (2 * den); }

// Uses the same rounding as RoundDiv: a Cb pair of 100 and 103 gives (406 + 2) / 4 = 102.
inline uint8_t Mean(int sum, int count) { return static_cast<uint8_t>((2 * sum + count) / (2 * count)); }

void ToYuyv(const VCamFrame& frame, const V4l2FrameLayout& layout, uint8_t* out) {
  for (int r = 0; r < layout.height; ++r) {
    const uint8_t* src = FrameRowTopDown(frame, r);
    uint8_t* dst = out + static_cast<std::size_t>(r) * layout.bytes_per_line;
    // Each step takes two source pixels (6 bytes) and writes one Y0 Cb Y1 Cr group (4 bytes).
    for (int c = 0; c < layout.width; c += 2, src += 6, dst += 4) {
      const YuvPixel a = BgrToStudioYuv(src[0], src[1], src[2]);
      const YuvPixel b = BgrToStudioYuv(src[3], src[4], src[5]);
      dst[0] = a.y;
      dst[1] = Mean(a.cb + b.cb, 2);
      dst[2] = b.y;
      dst[3] = Mean(a.cr + b.cr, 2);
    }
  }
}

void ToI420(const VCamFrame& frame, const V4l2FrameLayout& layout, uint8_t* out) {
  const std::size_t y_line = layout.bytes_per_line;
  const std::size_t c_line = y_line / 2;
  uint8_t* y_plane = out;
  uint8_t* cb_plane = y_plane + y_line * static_cast<std::size_t>(layout.height);
  // The planes follow each other: Y has height lines, then Cb and Cr each have height / 2 lines,
  // each half a Y line long.
  uint8_t* cr_plane = cb_plane + c_line * static_cast<std::size_t>(layout.height / 2);
  for (int r = 0; r < layout.height; r += 2) {
    const uint8_t* top = FrameRowTopDown(frame, r);
    // Rows go in pairs, and each 2x2 block gives four Y samples plus one Cb and one Cr.
    const uint8_t* bottom = FrameRowTopDown(frame, r + 1);
    uint8_t* y0 = y_plane + y_line * static_cast<std::size_t>(r);
    uint8_t* y1 = y0 + y_line;
    uint8_t* cb = cb_plane + c_line * static_cast<std::size_t>(r / 2);
    uint8_t* cr = cr_plane + c_line * static_cast<std::size_t>(r / 2);
    for (int c = 0; c < layout.width; c += 2) {
      const uint8_t* t = top + 3 * c;
      const uint8_t* b = bottom + 3 * c;
      const YuvPixel p[4] = {BgrToStudioYuv(t[0], t[1], t[2]), BgrToStudioYuv(t[3], t[4], t[5]),
                             BgrToStudioYuv(b[0], b[1], b[2]), BgrToStudioYuv(b[3], b[4], b[5])};
      y0[c] = p[0].y;
      y0[c + 1] = p[1].y;
      y1[c] = p[2].y;
      y1[c + 1] = p[3].y;
      cb[c / 2] = Mean(p[0].cb + p[1].cb + p[2].cb + p[3].cb, 4);
      cr[c / 2] = Mean(p[0].cr + p[1].cr + p[2].cr + p[3].cr, 4);
    }
  }
}

void ToRgb24(const VCamFrame& frame, const V4l2FrameLayout& layout, uint8_t* out) {
  for (int r = 0; r < layout.height; ++r) {
    const uint8_t* src = FrameRowTopDown(frame, r);
    uint8_t* dst = out + static_cast<std::size_t>(r) * layout.bytes_per_line;
    for (int c = 0; c < layout.width; ++c, src += 3, dst += 3) {
      // The device takes red first while the channel stores blue first, so the outer bytes swap.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

}  // namespace

YuvPixel BgrToStudioYuv(uint8_t blue, uint8_t green, uint8_t red) {
  // L in thousandths: 299 R + 587 G + 114 B. The denominators fold in 255 and the 1.772 / 1.402.
  const int32_t l = 299 * red + 587 * green + 114 * blue;
  // White (l = 255000) gives 16 + 219 = 235, and black gives 16.
  const uint32_t y = RoundDiv(16 * 255000 + 219 * l, 255000);
  // Pure blue gives l = 29070 and 1000 * 255 - l = 225930, so Cb = 128 + 112 = 240. The numerator
  // is never negative: at its lowest, with blue 0 and red and green 255, it is 16 * 225930.
  const uint32_t cb = RoundDiv(128 * 225930 + 112 * (1000 * blue - l), 225930);  // 255 * 886
  // At its lowest, with red 0 and green and blue 255, the numerator is 16 * 178755, so it stays
  // non-negative too.
  const uint32_t cr = RoundDiv(128 * 178755 + 112 * (1000 * red - l), 178755);   // 255 * 701
  return {static_cast<uint8_t>(y), static_cast<uint8_t>(cb), static_cast<uint8_t>(cr)};
}

void ConvertForV4l2(const VCamFrame& frame, const V4l2FrameLayout& layout, uint8_t* out) {
  // Zeroes everything first, so any padding past a line's pixels goes out as zero.
  std::memset(out, 0, layout.frame_bytes);
  switch (layout.format) {
    case V4l2PixelFormat::Yuyv: ToYuyv(frame, layout, out); break;
    case V4l2PixelFormat::I420: ToI420(frame, layout, out); break;
    case V4l2PixelFormat::Rgb24: ToRgb24(frame, layout, out); break;
  }
}

bool CV4l2Writer::Open(const std::string& path) {
  if (!m_device.Open(path)) {
    std::fprintf(stderr, "vcamview: cannot open %s: %s\n", path.c_str(), platform::GetLastErrorText().c_str());
    return false;
  }
  return true;
}

bool CV4l2Writer::Attach(std::unique_ptr<platform::IV4l2OutputDevice> device) {
  if (!m_device.Attach(std::move(device))) {
    std::fprintf(stderr, "vcamview: %s\n", platform::GetLastErrorText().c_str());
    return false;
  }
  return true;
}

bool CV4l2Writer::Negotiate(int width, int rows) {
  // A size the device already refused fails at once; only a different size is asked again.
  if (width == m_refused_width && rows == m_refused_rows) return false;
  if (!m_device.SetFormat(width, rows, m_format, m_fps)) {
    std::fprintf(stderr, "vcamview: the device refused %s %dx%d: %s\n", platform::V4l2PixelFormatName(m_format),
                 width, rows, platform::GetLastErrorText().c_str());
    m_refused_width = width;
    m_refused_rows = rows;
    // Stops RepeatIfDue from sending the earlier frame again after this refusal.
    m_have_frame = false;
    return false;
  }
  m_refused_width = m_refused_rows = -1;
  if (!m_device.FrameRateAnnounced())
    std::fprintf(stderr, "vcamview: the device took no frame rate; frames still go out at %d per second\n", m_fps);
  // ConvertForV4l2 writes layout.frame_bytes bytes into the buffer, so it takes the device's frame
  // size.
  m_buffer.resize(m_device.FrameBytes());
  return true;
}

bool CV4l2Writer::Write(const VCamFrame& frame, Clock::time_point now) {
  if (!m_device.IsOpen()) return false;
  // YUYV and I420 pair pixels up; an odd last column or row does not go out.
  const bool pairs_columns = m_format != V4l2PixelFormat::Rgb24;
  const bool pairs_rows = m_format == V4l2PixelFormat::I420;
  const int rows = frame.height < 0 ? -frame.height : frame.height;
  // Clearing bit 0 drops an odd last column or row: 641 becomes 640.
  const int out_width = pairs_columns ? frame.width & ~1 : frame.width;
  const int out_rows = pairs_rows ? rows & ~1 : rows;
  // Negotiation runs only when the output size differs from the device's current size.
  if ((out_width != m_device.Width() || out_rows != m_device.Height()) && !Negotiate(out_width, out_rows)) return false;
  ConvertForV4l2(frame, m_device.Layout(), m_buffer.data());
  m_have_frame = true;
  return Send(now);
}

bool CV4l2Writer::RepeatIfDue(Clock::time_point now) {
  // At 15 frames per second the period is 1000000 / 15 = 66666 microseconds.
  if (!m_have_frame || now - m_last_write < Period()) return false;
  return Send(now);
}

bool CV4l2Writer::Send(Clock::time_point now) {
  // Set before the write, so after a failed write RepeatIfDue still waits a full period before
  // trying again.
  m_last_write = now;
  if (m_device.WriteFrame(m_buffer.data(), m_buffer.size())) return true;
  std::fprintf(stderr, "vcamview: writing a frame failed: %s\n", platform::GetLastErrorText().c_str());
  return false;
}
