/*
 * Implements IV4l2Device twice: CNodeDevice forwards ioctl, mmap and poll to an open node, and
 * CMemoryDevice emulates a capture driver in process, answering format, buffer, streaming and
 * control ioctls and producing frames in real time through a FrameFill callback. The control
 * helpers enumerate, read and write controls through Ioctl on either kind. StableDevicePath maps
 * /dev/videoN to its /dev/v4l/by-id link and caches the answer. RegisterVideoDevice keeps a list
 * of extra devices and tells the listeners when one is added or removed. ListVideoDevices merges
 * capture nodes under /dev, an optional synthetic camera and the registered devices.
 */
#include "platform/graph/capture/v4l2device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <deque>
#include <map>
#include <thread>

#include "platform/video/v4l2_output.h"

namespace platform {
namespace {

// Owns the descriptor and closes it on destruction.
class CNodeDevice final : public IV4l2Device {
 public:
  explicit CNodeDevice(int fd) : m_fd(fd) {}
  ~CNodeDevice() override { close(m_fd); }
  // Retries an ioctl interrupted by a signal (EINTR); any other failure returns -1 with errno left
  // as ioctl set it.
  int Ioctl(unsigned long request, void* arg) override {
    int rc;
    do {
      rc = ioctl(m_fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
  }
  void* Mmap(size_t length, off_t offset) override {
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, offset);
  }
  int Munmap(void* address, size_t length) override { return munmap(address, length); }
  // Returns -1 when the node reports an error, a hangup or an invalid descriptor, even if data is
  // also ready, so an unplugged camera reads as a failure. Otherwise it passes on poll's 0 for a
  // timeout or a positive count for readable.
  int Poll(int timeout_ms) override {
    pollfd p{m_fd, POLLIN, 0};
    int rc = poll(&p, 1, timeout_ms);
    if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
    return rc;
  }

 private:
  int m_fd;
};

// Guards the Registered() list.
std::mutex g_lock;
std::vector<VideoDeviceInfo>& Registered() {
  static std::vector<VideoDeviceInfo> devices;
  return devices;
}

// ---- memory device ----

class CMemoryDevice final : public IV4l2Device {
 public:
  // The first format becomes current. CreateMemoryV4l2Device rejects an empty list, so
  // m_formats[0] exists for the fallback in S_FMT and TRY_FMT.
  CMemoryDevice(std::string card, std::vector<MemoryFormat> formats, FrameFill fill,
                std::shared_ptr<MemoryControls> controls)
      : m_controls(std::move(controls)), m_card(std::move(card)), m_formats(std::move(formats)), m_fill(std::move(fill)) {
    if (!m_formats.empty()) m_current = m_formats[0];
  }

  int Ioctl(unsigned long request, void* arg) override {
    // One lock serialises every ioctl with Mmap and Poll, which may run on another thread.
    std::lock_guard<std::mutex> g(m_lock);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        std::memset(c, 0, sizeof *c);
        std::strncpy(reinterpret_cast<char*>(c->driver), "suite-memory", sizeof c->driver - 1);
        std::strncpy(reinterpret_cast<char*>(c->card), m_card.c_str(), sizeof c->card - 1);
        c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // Setting V4L2_CAP_DEVICE_CAPS tells callers to read device_caps, as ListVideoDevices
        // does.
        c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        std::vector<uint32_t> fourccs;
        // Lists each fourcc once, in first-seen order. Example: YUYV 640x480, YUYV 1280x720 and
        // MJPEG 640x480 give index 0 YUYV and index 1 MJPEG, and index 2 fails with EINVAL.
        for (auto& m : m_formats)
          if (std::find(fourccs.begin(), fourccs.end(), m.pixelformat) == fourccs.end()) fourccs.push_back(m.pixelformat);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= fourccs.size()) return Fail(EINVAL);
        f->pixelformat = fourccs[f->index];
        f->flags = f->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        uint32_t n = 0;
        for (auto& m : m_formats) {
          // The index counts only the sizes of the requested fourcc. With the example above, YUYV
          // index 1 is 1280x720.
          if (m.pixelformat != s->pixel_format) continue;
          if (n++ == s->index) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = m.width;
            s->discrete.height = m.height;
            return 0;
          }
        }
        return Fail(EINVAL);
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(arg);
        const MemoryFormat* m = Find(i->pixel_format, i->width, i->height);
        // Each size has a single interval, 1/fps. A 30 fps entry answers 1/30 at index 0 and
        // EINVAL at index 1.
        if (!m || i->index != 0) return Fail(EINVAL);
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete.numerator = 1;
        i->discrete.denominator = m->fps;
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT:
      case VIDIOC_TRY_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
        // TRY_FMT never changes the current format, and S_FMT is refused with EBUSY while
        // streaming.
        if (request != VIDIOC_G_FMT) {
          if (m_streaming && request == VIDIOC_S_FMT) return Fail(EBUSY);
          const MemoryFormat* m = Find(f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height);
          if (!m) m = &m_formats[0];  // drivers answer with what they can do
          if (request == VIDIOC_S_FMT) m_current = *m;
          FillPix(*m, &f->fmt.pix);
        } else {
          FillPix(m_current, &f->fmt.pix);
        }
        return 0;
      }
      case VIDIOC_S_PARM:
      case VIDIOC_G_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        // S_PARM sets nothing; both requests report the current format's rate.
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe.numerator = 1;
        p->parm.capture.timeperframe.denominator = m_current.fps;
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->memory != V4L2_MEMORY_MMAP || m_streaming) return Fail(EINVAL);
        m_buffers.clear();
        m_queued.clear();
        m_done.clear();
        // At most 8 buffers are made, each sized for the format current at this call. A count of 0
        // frees them all.
        uint32_t n = std::min<uint32_t>(r->count, 8);
        for (uint32_t i = 0; i < n; ++i) m_buffers.emplace_back(FrameCapacity(m_current));
        r->count = n;
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= m_buffers.size()) return Fail(EINVAL);
        b->length = static_cast<uint32_t>(m_buffers[b->index].size());
        // Each offset is index × 16 MiB, and Mmap divides it back. For example, index 2 gets
        // offset 33554432.
        b->m.offset = b->index * kOffsetStep;
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= m_buffers.size()) return Fail(EINVAL);
        m_queued.push_back(b->index);
        return 0;
      }
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        // Frames due by now are produced first. With none ready, it fails with EAGAIN, as a
        // non-blocking node does.
        Produce();
        if (m_done.empty()) return Fail(EAGAIN);
        *b = m_done.front();
        m_done.pop_front();
        return 0;
      }
      case VIDIOC_STREAMON:
        m_streaming = true;
        // Restarting the clock and the count makes frame 0 due at once (see Produce).
        m_started = std::chrono::steady_clock::now();
        m_produced = 0;
        return 0;
      case VIDIOC_STREAMOFF:
        m_streaming = false;
        // Queued and finished buffers are dropped; the buffers themselves stay allocated until the
        // next REQBUFS.
        m_queued.clear();
        m_done.clear();
        return 0;
      case VIDIOC_QUERYCTRL:
        return QueryControl(static_cast<v4l2_queryctrl*>(arg));
      case VIDIOC_G_CTRL:
      case VIDIOC_S_CTRL:
        return AccessControl(request == VIDIOC_S_CTRL, static_cast<v4l2_control*>(arg));
      default:
        // Unknown requests fail with ENOTTY, as a driver does for an ioctl it lacks.
        return Fail(ENOTTY);
    }
  }

  void* Mmap(size_t length, off_t offset) override {
    std::lock_guard<std::mutex> g(m_lock);
    // No mapping is made. The offset from QUERYBUF selects the buffer and its own storage is
    // returned, which is why Munmap does nothing.
    size_t index = static_cast<size_t>(offset) / kOffsetStep;
    if (index >= m_buffers.size() || length > m_buffers[index].size()) return MAP_FAILED;
    return m_buffers[index].data();
  }
  int Munmap(void*, size_t) override { return 0; }

  int Poll(int timeout_ms) override {
    // Checks for a ready frame every 2 ms until the deadline, releasing the lock while sleeping so
    // other ioctls can proceed. It returns -1 when not streaming, 1 when a frame is done and 0 on
    // timeout.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_streaming) return -1;
        Produce();
        if (!m_done.empty()) return 1;
      }
      if (std::chrono::steady_clock::now() >= end) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  // 16 MiB (16777216) lies between buffer offsets.
  static constexpr size_t kOffsetStep = 1 << 24;

  // Uses three bytes per pixel, the widest format FillPix knows; 640x480 gives 921600.
  static size_t FrameCapacity(const MemoryFormat& m) { return static_cast<size_t>(m.width) * m.height * 3; }

  void FillPix(const MemoryFormat& m, v4l2_pix_format* pix) {
    pix->pixelformat = m.pixelformat;
    pix->width = m.width;
    pix->height = m.height;
    pix->field = V4L2_FIELD_NONE;
    // MJPEG has no fixed line length. BGR24 uses 3 bytes per pixel and other formats 2, so YUYV at
    // 640 wide gives 1280.
    pix->bytesperline = m.pixelformat == V4L2_PIX_FMT_MJPEG ? 0 : m.width * (m.pixelformat == V4L2_PIX_FMT_BGR24 ? 3 : 2);
    pix->sizeimage = static_cast<uint32_t>(FrameCapacity(m));
  }

  // Needs an exact match on fourcc, width and height; returns null otherwise.
  const MemoryFormat* Find(uint32_t fourcc, uint32_t w, uint32_t h) {
    for (auto& m : m_formats)
      if (m.pixelformat == fourcc && m.width == w && m.height == h) return &m;
    return nullptr;
  }

  // Fills queued buffers with every frame due by now (real time, at the format's rate).
  void Produce() {
    // A rate of 0 produces nothing.
    if (!m_streaming || m_current.fps == 0) return;
    auto elapsed = std::chrono::steady_clock::now() - m_started;
    // Frames due = elapsed microseconds × fps / 1000000, plus one for frame 0. At 30 fps after 100
    // ms, 4 frames (0 to 3) are due.
    uint64_t due = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
                   m_current.fps / 1000000 + 1;
    // Production also stops when no buffer is queued. m_produced then lags, and the frames still
    // due are made in a burst as buffers come back.
    while (m_produced < due && !m_queued.empty()) {
      uint32_t index = m_queued.front();
      m_queued.pop_front();
      auto& buf = m_buffers[index];
      // The fill callback returns the bytes written, which become bytesused; the sequence is the
      // running frame number.
      size_t n = m_fill(buf.data(), buf.size(), m_current, m_produced);
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = index;
      b.bytesused = static_cast<uint32_t>(n);
      b.sequence = static_cast<uint32_t>(m_produced);
      b.flags = V4L2_BUF_FLAG_DONE;
      m_done.push_back(b);
      ++m_produced;
    }
  }

  // Mirrors a failing ioctl: sets errno and returns -1.
  static int Fail(int err) {
    errno = err;
    return -1;
  }

  int QueryControl(v4l2_queryctrl* q) {
    if (!m_controls) return Fail(EINVAL);
    // The controls are shared through a shared_ptr and carry their own lock, taken here while
    // m_lock is already held by Ioctl.
    std::lock_guard<std::mutex> g(m_controls->lock);
    const bool next = (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
    const uint32_t id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    const MemoryControl* found = nullptr;
    for (const MemoryControl& c : m_controls->controls) {
      // With NEXT_CTRL the smallest id above the given one is chosen; otherwise the id must match
      // exactly. For ids 10, 20 and 30, asking for 15 with NEXT_CTRL gives 20.
      if (next ? (c.id > id && (!found || c.id < found->id)) : c.id == id) found = &c;
      if (!next && found) break;
    }
    if (!found) return Fail(EINVAL);
    std::memset(q, 0, sizeof *q);
    q->id = found->id;
    q->type = found->boolean ? V4L2_CTRL_TYPE_BOOLEAN : V4L2_CTRL_TYPE_INTEGER;
    std::strncpy(reinterpret_cast<char*>(q->name), found->name.c_str(), sizeof q->name - 1);
    q->minimum = found->minimum;
    q->maximum = found->maximum;
    q->step = found->step;
    q->default_value = found->default_value;
    return 0;
  }

  int AccessControl(bool set, v4l2_control* c) {
    if (!m_controls) return Fail(EINVAL);
    std::lock_guard<std::mutex> g(m_controls->lock);
    for (MemoryControl& m : m_controls->controls) {
      if (m.id != c->id) continue;
      if (!set) {
        c->value = m.value;
        return 0;
      }
      // A value outside the range fails with ERANGE.
      if (c->value < m.minimum || c->value > m.maximum) return Fail(ERANGE);
      const int32_t step = std::max<int32_t>(m.step, 1);
      // Rounds to the nearest step counted from the minimum, half up, then clamps to the maximum.
      // Example with minimum 0, step 10 and maximum 95: 87 becomes 90, and 95 rounds to 100, which
      // clamps to 95. Since c->value ≥ minimum here, the numerator is never negative.
      int64_t v = m.minimum + (static_cast<int64_t>(c->value) - m.minimum + step / 2) / step * step;
      m.value = static_cast<int32_t>(std::min<int64_t>(v, m.maximum));
      // The stored value is written back so the caller sees what was kept.
      c->value = m.value;
      return 0;
    }
    return Fail(EINVAL);
  }

  std::mutex m_lock;
  std::shared_ptr<MemoryControls> m_controls;
  std::string m_card;
  std::vector<MemoryFormat> m_formats;
  FrameFill m_fill;
  MemoryFormat m_current{};
  // One byte vector per REQBUFS buffer; Mmap hands out their storage.
  std::vector<std::vector<uint8_t>> m_buffers;
  // Buffer indices in QBUF order, waiting to be filled.
  std::deque<uint32_t> m_queued;
  // Filled buffers in production order, waiting for DQBUF.
  std::deque<v4l2_buffer> m_done;
  bool m_streaming = false;
  // Time of STREAMON, the base for Produce's due count.
  std::chrono::steady_clock::time_point m_started;
  // Frames produced since STREAMON, which is also the next sequence number.
  uint64_t m_produced = 0;
};

// A moving test pattern: eight colour bars that slide one pixel per frame, and the frame
// number as blocks in rows 16..47 (bit i in block i).
size_t SyntheticFrame(uint8_t* dst, size_t size, const MemoryFormat& f, uint64_t index) {
  static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                      {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  // Writes YUYV: two bytes per pixel, with each pair of pixels sharing Y U Y V. A buffer smaller
  // than width × height × 2 gets nothing, and 0 is returned.
  size_t need = static_cast<size_t>(f.width) * f.height * 2;
  if (size < need) return 0;
  for (uint32_t y = 0; y < f.height; ++y) {
    uint8_t* row = dst + static_cast<size_t>(y) * f.width * 2;
    for (uint32_t x = 0; x < f.width; x += 2) {
      // Picks the bar from the shifted column. At width 640 and frame 0, column 80 gives bar 1;
      // one frame later, column 79 does.
      uint32_t bar = static_cast<uint32_t>(((x + index) % f.width) * 8 / f.width);
      const uint8_t* c = kBars[bar];
      uint8_t yv = c[0];
      // Block i spans 16 columns and is bright when bit i of the frame number is set, dark
      // otherwise; 20 blocks cover columns 0 to 319.
      if (y >= 16 && y < 48 && x < 16 * 20) yv = ((index >> (x / 16)) & 1) ? 235 : 16;
      row[x * 2] = yv;
      // The counter area gets neutral chroma, 128.
      row[x * 2 + 1] = (y >= 16 && y < 48 && x < 320) ? 128 : c[1];
      row[x * 2 + 2] = yv;
      row[x * 2 + 3] = (y >= 16 && y < 48 && x < 320) ? 128 : c[2];
    }
  }
  return need;
}

}  // namespace

std::unique_ptr<IV4l2Device> OpenV4l2Node(const std::string& path) {
  // Opened non-blocking, so DQBUF on a node with no frame returns instead of waiting. Returns null
  // if the node cannot be opened.
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<CNodeDevice>(fd);
}

std::unique_ptr<IV4l2Device> CreateMemoryV4l2Device(std::string card, std::vector<MemoryFormat> formats,
                                                    FrameFill fill) {
  // Without controls, the control ioctls fail with EINVAL.
  return CreateMemoryV4l2Device(std::move(card), std::move(formats), std::move(fill), nullptr);
}

std::unique_ptr<IV4l2Device> CreateMemoryV4l2Device(std::string card, std::vector<MemoryFormat> formats,
                                                    FrameFill fill, std::shared_ptr<MemoryControls> controls) {
  // Returns null for an empty format list or an empty fill callback.
  if (formats.empty() || !fill) return nullptr;
  return std::make_unique<CMemoryDevice>(std::move(card), std::move(formats), std::move(fill), std::move(controls));
}

std::vector<VideoControl> QueryVideoControls(IV4l2Device& device) {
  std::vector<VideoControl> out;
  v4l2_queryctrl q{};
  // Starting from id 0 with NEXT_CTRL asks for the first control.
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  // Bounded: a driver that keeps answering with the same id must not hold us forever.
  uint32_t previous = 0;
  // The first failing query marks the end of the list and ends the loop.
  for (int guard = 0; guard < 1024 && device.Ioctl(VIDIOC_QUERYCTRL, &q) == 0; ++guard) {
    const uint32_t id = q.id;
    if (id <= previous) break;  // the list must move on
    previous = id;
    // Keeps only enabled user-class integer and boolean controls whose minimum is not above their
    // maximum.
    const bool usable = !(q.flags & V4L2_CTRL_FLAG_DISABLED) && V4L2_CTRL_ID2CLASS(id) == V4L2_CTRL_CLASS_USER &&
                        (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN) &&
                        q.minimum <= q.maximum;
    if (usable) {
      VideoControl c;
      c.id = id;
      // The name field need not be terminated; strnlen bounds it.
      c.name.assign(reinterpret_cast<const char*>(q.name), strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name));
      c.boolean = q.type == V4L2_CTRL_TYPE_BOOLEAN;
      c.minimum = q.minimum;
      c.maximum = q.maximum;
      // A step of 0 becomes 1.
      c.step = std::max<int32_t>(q.step, 1);
      c.default_value = q.default_value;
      out.push_back(std::move(c));
    }
    // Cleared so that no output field of this answer carries into the next request.
    std::memset(&q, 0, sizeof q);
    q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return out;
}

bool GetVideoControl(IV4l2Device& device, uint32_t id, int32_t* value) {
  v4l2_control c{};
  c.id = id;
  // Fails on any ioctl error. value may be null, which only tests that the control can be read.
  if (device.Ioctl(VIDIOC_G_CTRL, &c) != 0) return false;
  if (value) *value = c.value;
  return true;
}

bool SetVideoControl(IV4l2Device& device, uint32_t id, int32_t value) {
  v4l2_control c{};
  c.id = id;
  c.value = value;
  // True when the ioctl succeeds; a memory device stores the value snapped to its step (see
  // AccessControl).
  return device.Ioctl(VIDIOC_S_CTRL, &c) == 0;
}

std::unique_ptr<IV4l2Device> CreateSyntheticCamera() {
  // Two YUYV sizes at 30 fps, drawn by SyntheticFrame.
  return CreateMemoryV4l2Device(kSyntheticCameraName,
                                {{V4L2_PIX_FMT_YUYV, 640, 480, 30}, {V4L2_PIX_FMT_YUYV, 1280, 720, 30}},
                                &SyntheticFrame);
}

namespace {

std::mutex g_listener_lock;
// Listener ids start at 1 and increase by one per listener.
int g_next_listener = 1;
std::map<int, VideoDeviceListener>& Listeners() {
  static std::map<int, VideoDeviceListener> listeners;
  return listeners;
}

std::mutex g_stable_lock;
// Remembers the by-id link found for each /dev/video path, so the same name comes back after the
// node and its link disappear on unplug.
std::map<std::string, std::string>& StableNames() {  // guarded by g_stable_lock
  static std::map<std::string, std::string> names;
  return names;
}

constexpr char kByIdFolder[] = "/dev/v4l/by-id";

}  // namespace

std::string StableDevicePath(const std::string& path) {
  // Paths not under /dev/video are returned unchanged.
  if (path.rfind("/dev/video", 0) != 0) return path;
  std::string found;
  if (DIR* d = opendir(kByIdFolder)) {
    char wanted[PATH_MAX];
    // A node that cannot be resolved gets no lookup and falls back to the cache.
    if (realpath(path.c_str(), wanted)) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = std::string(kByIdFolder) + "/" + e->d_name;
        char target[PATH_MAX];
        // Several links may lead to one node; the first in name order is kept for every call.
        if (realpath(link.c_str(), target) && std::strcmp(target, wanted) == 0 && (found.empty() || link < found))
          found = link;
      }
    }
    closedir(d);
  }
  std::lock_guard<std::mutex> g(g_stable_lock);
  // A found link replaces any cached one. Otherwise the cached name, or else the path itself, is
  // returned: /dev/video0 never seen with a link stays /dev/video0.
  if (!found.empty()) {
    StableNames()[path] = found;
    return found;
  }
  auto it = StableNames().find(path);
  return it != StableNames().end() ? it->second : path;
}

// Returns the id that RemoveVideoDeviceListener takes.
int AddVideoDeviceListener(VideoDeviceListener listener) {
  std::lock_guard<std::mutex> g(g_listener_lock);
  const int id = g_next_listener++;
  Listeners()[id] = std::move(listener);
  return id;
}

void RemoveVideoDeviceListener(int id) {
  std::lock_guard<std::mutex> g(g_listener_lock);
  Listeners().erase(id);
}

// First removes any device with this path; a non-empty open then adds the new one, while an empty
// open only unregisters.
void RegisterVideoDevice(const std::string& path, const std::string& friendly_name, V4l2Opener open) {
  bool removed = false, added = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto& all = Registered();
    const size_t before = all.size();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const VideoDeviceInfo& d) { return d.path == path; }),
              all.end());
    removed = all.size() != before;
    if (open) {
      all.push_back(VideoDeviceInfo{friendly_name, path, std::move(open)});
      added = true;
    }
  }
  // A device replaced under the same path is the same device still plugged in.
  if (removed == added) return;
  // Listeners are copied under the lock and called outside it, so a listener may add or remove
  // listeners. Example: a new path reports an arrival, removing a registered one reports a
  // removal, and unregistering an unknown path reports nothing.
  std::map<int, VideoDeviceListener> listeners;
  {
    std::lock_guard<std::mutex> g(g_listener_lock);
    listeners = Listeners();
  }
  for (auto& [id, listener] : listeners) listener(path, added);
}

std::vector<VideoDeviceInfo> ListVideoDevices() {
  std::vector<VideoDeviceInfo> out;
  std::vector<std::string> nodes;
  if (DIR* d = opendir("/dev")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "video", 5) == 0) nodes.push_back(std::string("/dev/") + e->d_name);
    closedir(d);
  }
  // Shorter names come first, so /dev/video2 precedes /dev/video10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& path : nodes) {
    if (IsSuiteLoopbackOutput(path)) continue;
    auto dev = OpenV4l2Node(path);
    if (!dev) continue;
    v4l2_capability caps{};
    if (dev->Ioctl(VIDIOC_QUERYCAP, &caps) != 0) continue;
    // When DEVICE_CAPS is set, device_caps describes this node; otherwise the whole-device
    // capabilities are used.
    uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(c & V4L2_CAP_VIDEO_CAPTURE) || !(c & V4L2_CAP_STREAMING)) continue;  // metadata and output nodes
    // Each entry reopens its node by path when opened.
    out.push_back(VideoDeviceInfo{reinterpret_cast<const char*>(caps.card), path,
                                  [path] { return OpenV4l2Node(path); }});
    StableDevicePath(path);  // remembered now, for the notification when it is unplugged
  }
  const char* synthetic = getenv("SUITE_SYNTHETIC_CAMERA");
  // The synthetic camera is listed only when the variable is exactly "1".
  if (synthetic && std::strcmp(synthetic, "1") == 0)
    out.push_back(VideoDeviceInfo{kSyntheticCameraName, kSyntheticCameraPath, &CreateSyntheticCamera});
  std::lock_guard<std::mutex> g(g_lock);
  // Registered devices come last, copied under the lock.
  for (const auto& d : Registered()) out.push_back(d);
  return out;
}

}  // namespace platform
