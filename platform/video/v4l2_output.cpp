/*
 * Drives a V4L2 output device through IV4l2OutputDevice, so a fake can stand in for a device node.
 * Open or Attach only checks that the device answers VIDIOC_QUERYCAP. SetFormat proposes an
 * unpadded layout with VIDIOC_S_FMT, keeps the line and frame lengths the device answers with, and
 * refuses any change of size or pixel format. WriteFrame then sends exactly one frame per write.
 * Open on a real node also writes a marker file holding this process id, named after the device
 * number, which Close removes and IsSuiteLoopbackOutput reads.
 */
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

// The text is strerror between the optional prefix and suffix, e.g. "VIDIOC_S_FMT: Device or
// resource busy".
void SetErrnoError(int err, const std::string& prefix = {}, const std::string& suffix = {}) {
  SetLastError(static_cast<uint32_t>(err), prefix + std::strerror(err) + suffix);
}

// A device node, closed with the object.
class CDeviceNode : public IV4l2OutputDevice {
 public:
  // Owns the descriptor: the destructor closes it, and deleting copies means it is closed once.
  explicit CDeviceNode(int fd) : m_fd(fd) {}
  ~CDeviceNode() override { close(m_fd); }
  CDeviceNode(const CDeviceNode&) = delete;
  CDeviceNode& operator=(const CDeviceNode&) = delete;

  // Retries on EINTR so that a signal does not look like a refusal; errno is left from the final
  // call for the caller's error text.
  int Ioctl(unsigned long request, void* arg) override {
    int rc;
    do {
      rc = ioctl(m_fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
  }
  // A short count is returned as it is; WriteFrame turns it into a failure.
  long Write(const void* data, std::size_t size) override {
    ssize_t n;
    do {
      n = write(m_fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }

 private:
  int m_fd;
};

// The values sent with VIDIOC_S_FMT, plus the multiples that width and height must meet for the
// format.
struct FormatFacts {
  uint32_t fourcc;
  uint32_t colorspace;
  uint32_t ycbcr_enc;
  uint32_t quantization;
  int width_multiple;   // 2 where pixels pair up for chroma
  int height_multiple;
};

// Rgb24, and any value outside the enum, fall through to the RGB24 facts after the switch.
FormatFacts FactsOf(V4l2PixelFormat format) {
  switch (format) {
    case V4l2PixelFormat::Yuyv:
      return {V4L2_PIX_FMT_YUYV, V4L2_COLORSPACE_SMPTE170M, V4L2_YCBCR_ENC_601, V4L2_QUANTIZATION_LIM_RANGE, 2, 1};
    case V4l2PixelFormat::I420:
      return {V4L2_PIX_FMT_YUV420, V4L2_COLORSPACE_SMPTE170M, V4L2_YCBCR_ENC_601, V4L2_QUANTIZATION_LIM_RANGE, 2, 2};
    case V4l2PixelFormat::Rgb24:
      break;
  }
  return {V4L2_PIX_FMT_RGB24, V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_DEFAULT, V4L2_QUANTIZATION_FULL_RANGE, 1, 1};
}

// Our own idea of the layout: shortest lines, no padding.
uint64_t MinimumLineBytes(V4l2PixelFormat format, uint64_t width) {
  // Bytes per line without padding: YUYV 2 per pixel, the I420 Y plane 1, RGB24 3. For width 640
  // that is 1280, 640 and 1920. Computed in 64 bits so that large widths cannot overflow.
  switch (format) {
    case V4l2PixelFormat::Yuyv: return width * 2;
    case V4l2PixelFormat::I420: return width;
    case V4l2PixelFormat::Rgb24: break;
  }
  return width * 3;
}

uint64_t FrameBytesFor(V4l2PixelFormat format, uint64_t line_bytes, uint64_t height) {
  // I420: the chroma planes have half the lines, each half as long.
  if (format == V4l2PixelFormat::I420) return line_bytes * height + 2 * (line_bytes / 2) * (height / 2);
  return line_bytes * height;
}

// Named by device number, so any path that names the same node finds the same marker.
std::string MarkerFor(dev_t rdev) {
  return RuntimeFolder() + "/suite-v4l2-outputs/" + std::to_string(major(rdev)) + "-" + std::to_string(minor(rdev));
}

}  // namespace

// stat follows the path to the node's device number; a missing path or a non-character file is
// never counted.
bool IsSuiteLoopbackOutput(const std::string& device_path) {
  struct stat st {};
  if (stat(device_path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  std::ifstream in(MarkerFor(st.st_rdev));
  long pid = 0;
  // A missing marker, text that is not a number, or an id of 0 or less all give false; ids of 0 or
  // less would make kill address process groups.
  if (!(in >> pid) || pid <= 0) return false;
  // Signal 0 only tests whether the process exists; EPERM means it exists under another user and
  // still counts.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

const char* V4l2PixelFormatName(V4l2PixelFormat format) {
  switch (format) {
    case V4l2PixelFormat::Yuyv: return "YUYV";
    case V4l2PixelFormat::I420: return "I420";
    case V4l2PixelFormat::Rgb24: break;
  }
  return "RGB24";
}

V4l2Output::~V4l2Output() { Close(); }

// The moved-from object is left empty, so its destructor neither removes the marker nor resets
// anything this object now holds.
V4l2Output::V4l2Output(V4l2Output&& other) noexcept
    : m_device(std::move(other.m_device)), m_layout(other.m_layout), m_rate_announced(other.m_rate_announced),
      m_marker(std::move(other.m_marker)) {
  other.m_marker.clear();
  other.m_layout = {};
  other.m_rate_announced = false;
}

V4l2Output& V4l2Output::operator=(V4l2Output&& other) noexcept {
  if (this != &other) {
    // Close first releases this object's own device and removes its marker before it takes the
    // other's.
    Close();
    m_device = std::move(other.m_device);
    m_layout = other.m_layout;
    m_rate_announced = other.m_rate_announced;
    other.m_layout = {};
    other.m_rate_announced = false;
    m_marker = std::move(other.m_marker);
    other.m_marker.clear();
  }
  return *this;
}

void V4l2Output::Close() {
  // Only Open sets a marker, so an attached device (a fake) removes no file.
  if (!m_marker.empty()) unlink(m_marker.c_str());
  m_marker.clear();
  m_device.reset();
  m_layout = {};
  m_rate_announced = false;
}

bool V4l2Output::Open(const std::string& device_path) {
  // Closing first means a failed Open leaves the object closed rather than still holding the
  // previous device.
  Close();
  // Non-blocking open: a path that names a FIFO or a device that blocks on open must not hang
  // us before we can tell it is not a video device. Writes block again below.
  int fd = open(device_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetErrnoError(errno);
    return false;
  }
  struct stat st {};
  // fstat on the open descriptor checks the very file that was opened; plain files, folders
  // already refused by open, and FIFOs end here.
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    SetLastError(ENODEV, "not a video device (not a character device)");
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  // Writes block from here on; if F_GETFL fails, the descriptor stays non-blocking.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // If Attach refuses the node, the CDeviceNode is destroyed with Attach's parameter and closes
  // the descriptor.
  if (!Attach(std::make_unique<CDeviceNode>(fd))) return false;
  // Tell the capture side of every process that this device carries our own output.
  std::string marker = MarkerFor(st.st_rdev);
  // An existing folder makes mkdir fail harmlessly. If the marker cannot be written, Open still
  // succeeds and m_marker stays empty.
  mkdir((RuntimeFolder() + "/suite-v4l2-outputs").c_str(), 0700);
  std::ofstream out(marker, std::ios::trunc);
  if (out << getpid() << '\n') m_marker = marker;
  return true;
}

bool V4l2Output::Attach(std::unique_ptr<IV4l2OutputDevice> device) {
  // A null device fails with the object left closed.
  Close();
  if (!device) {
    SetLastError(kErrorInvalidParameter, "no device");
    return false;
  }
  // Any video device answers this; other character devices (/dev/null, terminals) do not. The
  // capabilities themselves are not checked: a loopback device may announce output only while
  // no writer is attached.
  v4l2_capability caps{};
  if (device->Ioctl(VIDIOC_QUERYCAP, &caps) != 0) {
    SetErrnoError(errno, "not a video device (VIDIOC_QUERYCAP: ", ")");
    return false;
  }
  m_device = std::move(device);
  return true;
}

bool V4l2Output::SetFormat(int width, int height, V4l2PixelFormat pixel_format, int frames_per_second) {
  if (!m_device) {
    SetLastError(kErrorInvalidHandle, "no video device is open");
    return false;
  }
  // Clearing first leaves FrameBytes at 0 and WriteFrame refusing after any failure below.
  m_layout = {};
  m_rate_announced = false;
  // The check below needs positive sizes, the format's multiples (641x480 fails for YUYV) and an
  // unpadded frame that fits 32 bits.
  const FormatFacts facts = FactsOf(pixel_format);
  // The driver takes the frame size in 32 bits.
  if (width <= 0 || height <= 0 || width % facts.width_multiple != 0 || height % facts.height_multiple != 0 ||
      FrameBytesFor(pixel_format, MinimumLineBytes(pixel_format, static_cast<uint64_t>(width)),
                    static_cast<uint64_t>(height)) > UINT32_MAX) {
    SetLastError(kErrorInvalidParameter, std::string("invalid frame size ") + std::to_string(width) + "x" +
                                             std::to_string(height) + " for " + V4l2PixelFormatName(pixel_format));
    return false;
  }
  // This fits 32 bits, because the frame size it is part of was bounded above.
  const uint32_t min_line = static_cast<uint32_t>(MinimumLineBytes(pixel_format, static_cast<uint64_t>(width)));
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.pixelformat = facts.fourcc;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  // The proposed layout is unpadded; the driver writes its own bytesperline and sizeimage back
  // into `format`.
  format.fmt.pix.bytesperline = min_line;
  format.fmt.pix.sizeimage =
      static_cast<uint32_t>(FrameBytesFor(pixel_format, min_line, static_cast<uint64_t>(height)));
  format.fmt.pix.colorspace = facts.colorspace;
  format.fmt.pix.ycbcr_enc = facts.ycbcr_enc;
  format.fmt.pix.quantization = facts.quantization;
  if (m_device->Ioctl(VIDIOC_S_FMT, &format) != 0) {
    SetErrnoError(errno, "VIDIOC_S_FMT: ");
    return false;
  }
  const v4l2_pix_format& got = format.fmt.pix;
  // A device that substitutes another pixel format is refused, e.g. one that takes only BGR24.
  if (got.pixelformat != facts.fourcc) {
    SetLastError(kErrorInvalidParameter, std::string("the device does not take ") + V4l2PixelFormatName(pixel_format));
    return false;
  }
  // A changed size is refused, e.g. a device capped at 320 wide answering 320x480 for 640x480.
  if (got.width != static_cast<uint32_t>(width) || got.height != static_cast<uint32_t>(height)) {
    SetLastError(kErrorInvalidParameter, "the device changed the size " + std::to_string(width) + "x" +
                                             std::to_string(height) + " to " + std::to_string(got.width) + "x" +
                                             std::to_string(got.height));
    return false;
  }
  // Padded lines are fine; lines too short for a row, or frames too small for the lines, are not.
  const uint32_t line = got.bytesperline == 0 ? min_line : got.bytesperline;
  const uint64_t needed = FrameBytesFor(pixel_format, line, static_cast<uint64_t>(height));
  // I420 lines must be even because chroma lines are line/2. The frame size is recomputed with the
  // device's line, e.g. 3840 for 128x20, and a sizeimage below that is refused.
  if (line < min_line || (pixel_format == V4l2PixelFormat::I420 && line % 2 != 0) || needed > UINT32_MAX ||
      (got.sizeimage != 0 && got.sizeimage < needed)) {
    SetLastError(kErrorInvalidParameter, "the device's layout (" + std::to_string(got.bytesperline) +
                                             " bytes per line, " + std::to_string(got.sizeimage) +
                                             " per frame) does not hold the frame");
    return false;
  }
  m_layout.width = width;
  m_layout.height = height;
  m_layout.format = pixel_format;
  m_layout.bytes_per_line = line;
  // The device's sizeimage wins when it gives one, so frames may be longer than needed.
  m_layout.frame_bytes = got.sizeimage != 0 ? got.sizeimage : static_cast<uint32_t>(needed);

  // A rate of 0 or less announces nothing, and FrameRateAnnounced stays false.
  if (frames_per_second > 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    parm.parm.output.capability = V4L2_CAP_TIMEPERFRAME;
    parm.parm.output.timeperframe.numerator = 1;
    parm.parm.output.timeperframe.denominator = static_cast<uint32_t>(frames_per_second);
    // A device that refuses VIDIOC_S_PARM still keeps the format.
    m_rate_announced = m_device->Ioctl(VIDIOC_S_PARM, &parm) == 0;
  }
  return true;
}

bool V4l2Output::WriteFrame(const uint8_t* data, std::size_t size) {
  if (!m_device) {
    SetLastError(kErrorInvalidHandle, "no video device is open");
    return false;
  }
  // A width of 0 means no format was set, since a successful SetFormat always stores a positive
  // width.
  if (m_layout.width == 0 || size != FrameBytes() || !data) {
    SetLastError(kErrorInvalidParameter, "a frame must be " + std::to_string(FrameBytes()) + " bytes in the format set");
    return false;
  }
  const long n = m_device->Write(data, size);
  if (n < 0) {
    SetErrnoError(errno);
    return false;
  }
  // A partial write is an error reported with both counts; errno plays no part in it.
  if (static_cast<std::size_t>(n) != size) {
    SetLastError(kErrorInvalidParameter,
                 "the device took " + std::to_string(n) + " of " + std::to_string(size) + " bytes of a frame");
    return false;
  }
  return true;
}

}  // namespace platform
