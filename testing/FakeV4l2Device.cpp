/*
 * Stands in for a video output device. Ioctl answers the capability query, the format set and the
 * stream parameters the way the driver does, and Write keeps each frame once a format has been
 * accepted. Both hold the lock of the state shared with the test, so the test can read
 * formats_set, rates_set and frames from its own thread. Any other request fails with ENOTTY.
 */
#include "testing/FakeV4l2Device.h"

#include <cerrno>
#include <cstring>

namespace testing_support {
namespace {

// The driver's bits per pixel for its line length; planar 4:2:0 counts the Y plane only.
uint32_t LineBytes(uint32_t fourcc, uint32_t width) {
  // Example: YUYV at width 640 gives 1280 bytes, YUV420 gives 640, and any other format three
  // bytes a pixel, 1920.
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return width * 2;
    case V4L2_PIX_FMT_YUV420: return width;
    default: return width * 3;
  }
}

}  // namespace

int FakeV4l2Device::Ioctl(unsigned long request, void* arg) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  if (request == VIDIOC_QUERYCAP) {
    auto* caps = static_cast<v4l2_capability*>(arg);
    std::memset(caps, 0, sizeof *caps);
    std::strcpy(reinterpret_cast<char*>(caps->driver), "v4l2 loopback");
    std::strcpy(reinterpret_cast<char*>(caps->card), "Fake loopback");
    caps->capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    caps->device_caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
    return 0;
  }
  if (request == VIDIOC_S_FMT) {
    auto* format = static_cast<v4l2_format*>(arg);
    // A format failure set by the test wins over a wrong buffer type, so it reports EBUSY even for
    // a bad request.
    if (m_state->fails_format || format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) {
      errno = m_state->fails_format ? EBUSY : EINVAL;
      return -1;
    }
    v4l2_pix_format& pix = format->fmt.pix;
    // Like the driver: an unknown format becomes its default, sizes are clamped, and the line
    // length and frame size are its own.
    if (!m_state->pixel_formats.count(pix.pixelformat)) pix.pixelformat = *m_state->pixel_formats.begin();
    if (pix.width > m_state->max_width) pix.width = m_state->max_width;
    const uint32_t a = m_state->line_alignment;
    // Rounds up to a multiple of line_alignment: YUYV at width 100 with alignment 64 gives 200,
    // then (200 + 63) / 64 * 64 = 256.
    pix.bytesperline = (LineBytes(pix.pixelformat, pix.width) + a - 1) / a * a;
    // YUV420 adds two chroma planes of half the line length and half the height: 640 x 480 with
    // alignment 1 gives 307200 + 2 * 320 * 240 = 460800.
    pix.sizeimage = pix.pixelformat == V4L2_PIX_FMT_YUV420
                        ? pix.bytesperline * pix.height + 2 * (pix.bytesperline / 2) * (pix.height / 2)
                        : pix.bytesperline * pix.height;
    // The format is recorded as adjusted, so a test sees the same values the writer got back.
    m_state->formats_set.push_back(*format);
    return 0;
  }
  if (request == VIDIOC_S_PARM) {
    if (!m_state->takes_frame_rate) {
      errno = ENOTTY;
      return -1;
    }
    m_state->rates_set.push_back(*static_cast<v4l2_streamparm*>(arg));
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

long FakeV4l2Device::Write(const void* data, std::size_t size) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  // A write before any accepted S_FMT fails with EINVAL, as no format has been set.
  if (m_state->formats_set.empty()) {
    errno = EINVAL;
    return -1;
  }
  m_state->frames.emplace_back(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

}  // namespace testing_support
