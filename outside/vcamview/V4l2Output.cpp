// The v4l2loopback output: kept apart because it needs a loopback device, which test machines
// do not have. Frames go out as packed BGR24 (the rows lose their 4-byte padding).
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "outside/vcamview/FrameOutputs.h"

CV4l2Output::~CV4l2Output() {
  if (m_fd >= 0) close(m_fd);
}

bool CV4l2Output::Open(const std::string& device) {
  m_fd = open(device.c_str(), O_RDWR);
  if (m_fd < 0) {
    std::fprintf(stderr, "vcamview: cannot open %s: %s\n", device.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool CV4l2Output::Write(const VCamFrame& frame) {
  if (m_fd < 0) return false;
  const int rows = frame.height < 0 ? -frame.height : frame.height;
  if (frame.width != m_width || rows != m_rows) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = static_cast<uint32_t>(frame.width);
    format.fmt.pix.height = static_cast<uint32_t>(rows);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = static_cast<uint32_t>(frame.width) * 3;
    format.fmt.pix.sizeimage = format.fmt.pix.bytesperline * static_cast<uint32_t>(rows);
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    if (ioctl(m_fd, VIDIOC_S_FMT, &format) < 0) {
      std::fprintf(stderr, "vcamview: VIDIOC_S_FMT %dx%d failed: %s\n", frame.width, rows, std::strerror(errno));
      return false;
    }
    m_width = frame.width;
    m_rows = rows;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(m_width) * 3;
  m_packed.resize(row_bytes * m_rows);
  for (int r = 0; r < m_rows; ++r) std::memcpy(m_packed.data() + r * row_bytes, FrameRowTopDown(frame, r), row_bytes);
  return write(m_fd, m_packed.data(), m_packed.size()) == static_cast<ssize_t>(m_packed.size());
}
