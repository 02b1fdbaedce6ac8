// Video capture devices behind an injectable device interface, so the capture filter runs the
// same code against a real V4L2 node, a scripted in-memory device (tests) or the synthetic
// camera.
//
// Device list: every /dev/video* node that is a capture device (V4L2_CAP_VIDEO_CAPTURE in its
// device capabilities) and is not the loopback output the suite itself writes to (see
// platform/video/v4l2_output.h: such devices carry a marker while a writer has them open), then
// the devices registered with RegisterVideoDevice (the synthetic camera when
// SUITE_SYNTHETIC_CAMERA=1, test devices), in registration order.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// What the capture filter needs of a device: the calls of the V4L2 API on one open node.
class IV4l2Device {
 public:
  virtual ~IV4l2Device() = default;
  // As ioctl(2): 0, or -1 with errno set.
  virtual int Ioctl(unsigned long request, void* arg) = 0;
  // As mmap(2) of a buffer (offset from VIDIOC_QUERYBUF); MAP_FAILED on failure.
  virtual void* Mmap(size_t length, off_t offset) = 0;
  virtual int Munmap(void* address, size_t length) = 0;
  // Waits until a filled buffer can be dequeued: > 0 ready, 0 time-out, < 0 error (device gone).
  virtual int Poll(int timeout_ms) = 0;
};

using V4l2Opener = std::function<std::unique_ptr<IV4l2Device>()>;

struct VideoDeviceInfo {
  std::string friendly_name;  // the card name
  std::string path;           // "/dev/videoN" or the registered device's path
  V4l2Opener open;
};

// Opens a real node (O_RDWR | O_NONBLOCK); null when it cannot be opened.
std::unique_ptr<IV4l2Device> OpenV4l2Node(const std::string& path);

// Adds a device to the list (replaces one with the same path); an empty opener removes it.
void RegisterVideoDevice(const std::string& path, const std::string& friendly_name, V4l2Opener open);

// The current device list (see the top of this file).
std::vector<VideoDeviceInfo> ListVideoDevices();

// The name a device keeps from one plug to the next: for a node "/dev/videoN" the link in
// /dev/v4l/by-id that points to it (the node number changes between plugs, the link does not),
// remembered so that the name is still known once the node and its link are gone; for a node
// without such a link, and for registered devices, the path itself.
std::string StableDevicePath(const std::string& path);

// Told (on the calling thread of RegisterVideoDevice) when a registered device is added
// (arrived = true) or removed. Returns an id for RemoveVideoDeviceListener.
using VideoDeviceListener = std::function<void(const std::string& path, bool arrived)>;
int AddVideoDeviceListener(VideoDeviceListener listener);
void RemoveVideoDeviceListener(int id);

// A device that serves frames from memory with the V4L2 streaming protocol (formats, frame
// sizes and intervals, MMAP buffers, QBUF/DQBUF, STREAMON/OFF). `fill` writes frame `index` in
// the given format into `dst` (capacity `size`) and returns the bytes written. Frames become
// ready at the format's frame rate (real time) after STREAMON.
struct MemoryFormat {
  uint32_t pixelformat;  // V4L2_PIX_FMT_*
  uint32_t width;
  uint32_t height;
  uint32_t fps;
};
using FrameFill = std::function<size_t(uint8_t* dst, size_t size, const MemoryFormat& format, uint64_t index)>;
std::unique_ptr<IV4l2Device> CreateMemoryV4l2Device(std::string card, std::vector<MemoryFormat> formats,
                                                    FrameFill fill);

// User controls of a device (brightness, contrast, white balance ...): what VIDIOC_QUERYCTRL
// reports for the integer and boolean controls that are not disabled, in the driver's order.
struct VideoControl {
  uint32_t id = 0;  // V4L2_CID_*
  std::string name;
  bool boolean = false;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t default_value = 0;
};
std::vector<VideoControl> QueryVideoControls(IV4l2Device& device);
// VIDIOC_G_CTRL / VIDIOC_S_CTRL; false (errno set) when the device refuses.
bool GetVideoControl(IV4l2Device& device, uint32_t id, int32_t* value);
bool SetVideoControl(IV4l2Device& device, uint32_t id, int32_t value);

// The controls of an in-memory device, shared with whoever made it (a test reads what was set).
// A value set is checked against the range (ERANGE) and rounded to the step, as drivers do.
struct MemoryControl {
  uint32_t id;
  std::string name;
  bool boolean;
  int32_t minimum, maximum, step, default_value, value;
};
struct MemoryControls {
  std::mutex lock;
  std::vector<MemoryControl> controls;
  int32_t Value(uint32_t id) {
    std::lock_guard<std::mutex> g(lock);
    for (auto& c : controls)
      if (c.id == id) return c.value;
    return INT32_MIN;
  }
};
std::unique_ptr<IV4l2Device> CreateMemoryV4l2Device(std::string card, std::vector<MemoryFormat> formats,
                                                    FrameFill fill, std::shared_ptr<MemoryControls> controls);

// The synthetic camera: YUY2 640x480 and 1280x720 at 30 fps, a moving test pattern with the
// frame number as a row of blocks (bit i in block i, 16 pixels wide, rows 16..47).
std::unique_ptr<IV4l2Device> CreateSyntheticCamera();
inline constexpr char kSyntheticCameraName[] = "Synthetic Camera";
inline constexpr char kSyntheticCameraPath[] = "synthetic:0";

}  // namespace platform

namespace platform {

// Reports video device nodes appearing and disappearing ("/dev/videoN"), on a thread of its
// own. It listens to udev (subsystem video4linux) where udev runs and watches the folder with
// inotify as well (containers and machines without udev still see nodes come and go); each
// change is reported once, whichever noticed it first.
class VideoDeviceWatcher {
 public:
  using Callback = std::function<void(const std::string& path, bool arrived)>;
  VideoDeviceWatcher();
  ~VideoDeviceWatcher();
  VideoDeviceWatcher(const VideoDeviceWatcher&) = delete;
  VideoDeviceWatcher& operator=(const VideoDeviceWatcher&) = delete;

  // `folder` is the device folder ("/dev"; tests give a folder of their own, and then udev is
  // not used). False when neither udev nor inotify can be used.
  bool Start(Callback callback, const std::string& folder = "/dev");
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
