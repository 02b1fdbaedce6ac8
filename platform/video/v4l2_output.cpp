#include "platform/video/v4l2_output.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <signal.h>

#include <fstream>

#include "platform/base/error.h"
#include "platform/base/paths.h"

namespace platform {
namespace {

void SetErrnoError(int err, const std::string& prefix = {}, const std::string& suffix = {}) {
  SetLastError(static_cast<uint32_t>(err), prefix + std::strerror(err) + suffix);
}

int Ioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

std::string MarkerFor(dev_t rdev) {
  return RuntimeFolder() + "/suite-v4l2-outputs/" + std::to_string(major(rdev)) + "-" + std::to_string(minor(rdev));
}

}  // namespace

bool IsSuiteLoopbackOutput(const std::string& device_path) {
  struct stat st {};
  if (stat(device_path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  std::ifstream in(MarkerFor(st.st_rdev));
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

V4l2Output::~V4l2Output() { Close(); }

V4l2Output::V4l2Output(V4l2Output&& other) noexcept
    : m_fd(other.m_fd), m_width(other.m_width), m_height(other.m_height), m_marker(std::move(other.m_marker)) {
  other.m_marker.clear();
  other.m_fd = -1;
  other.m_width = other.m_height = 0;
}

V4l2Output& V4l2Output::operator=(V4l2Output&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    m_width = other.m_width;
    m_height = other.m_height;
    m_marker = std::move(other.m_marker);
    other.m_marker.clear();
    other.m_fd = -1;
    other.m_width = other.m_height = 0;
  }
  return *this;
}

void V4l2Output::Close() {
  if (!m_marker.empty()) unlink(m_marker.c_str());
  m_marker.clear();
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_width = m_height = 0;
}

bool V4l2Output::Open(const std::string& device_path) {
  Close();
  // Non-blocking open: a path that names a FIFO or a device that blocks on open must not hang
  // us before we can tell it is not a video device. Writes block again below.
  int fd = open(device_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetErrnoError(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    SetLastError(ENODEV, "not a video device (not a character device)");
    return false;
  }
  // Any video device answers this; other character devices (/dev/null, terminals) do not. The
  // capabilities themselves are not checked: a loopback device may announce output only while
  // no writer is attached.
  v4l2_capability caps{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) {
    const int err = errno;
    close(fd);
    SetErrnoError(err, "not a video device (VIDIOC_QUERYCAP: ", ")");
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  m_fd = fd;
  // Tell the capture side of every process that this device carries our own output.
  std::string marker = MarkerFor(st.st_rdev);
  mkdir((RuntimeFolder() + "/suite-v4l2-outputs").c_str(), 0700);
  std::ofstream out(marker, std::ios::trunc);
  if (out << getpid() << '\n') m_marker = marker;
  return true;
}

bool V4l2Output::SetFormat(int width, int height) {
  if (m_fd < 0) {
    SetLastError(kErrorInvalidHandle, "no video device is open");
    return false;
  }
  // The driver takes the frame size in 32 bits.
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * 3 * static_cast<uint64_t>(height) > UINT32_MAX) {
    SetLastError(kErrorInvalidParameter, "invalid frame size " + std::to_string(width) + "x" + std::to_string(height));
    return false;
  }
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  format.fmt.pix.bytesperline = static_cast<uint32_t>(width) * 3;
  format.fmt.pix.sizeimage = format.fmt.pix.bytesperline * static_cast<uint32_t>(height);
  format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
  if (Ioctl(m_fd, VIDIOC_S_FMT, &format) != 0) {
    SetErrnoError(errno);
    return false;
  }
  m_width = width;
  m_height = height;
  return true;
}

bool V4l2Output::WriteFrame(const uint8_t* data, std::size_t size) {
  if (m_fd < 0) {
    SetLastError(kErrorInvalidHandle, "no video device is open");
    return false;
  }
  if (m_width == 0 || size != FrameBytes() || !data) {
    SetLastError(kErrorInvalidParameter, "a frame must be " + std::to_string(FrameBytes()) + " bytes in the format set");
    return false;
  }
  ssize_t n;
  do {
    n = write(m_fd, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetErrnoError(errno);
    return false;
  }
  if (static_cast<std::size_t>(n) != size) {
    SetLastError(kErrorInvalidParameter,
                 "the device took " + std::to_string(n) + " of " + std::to_string(size) + " bytes of a frame");
    return false;
  }
  return true;
}

}  // namespace platform
