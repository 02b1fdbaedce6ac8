// A loopback output device for tests: answers the calls a writer makes the way the v4l2loopback
// driver does (capabilities, format with the driver's own line length and frame size, stream
// parameters) and keeps every frame written. Its behaviour is set through FakeV4l2State, which
// the test keeps while the output owns the device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <linux/videodev2.h>

#include "platform/video/v4l2_output.h"

namespace testing_support {

struct FakeV4l2State {
  // What the device does.
  std::set<uint32_t> pixel_formats{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24};
  uint32_t line_alignment = 1;  // bytes per line rounded up to this
  uint32_t max_width = 8192;    // wider formats are cut to this, as drivers with limits do
  bool takes_frame_rate = true;
  bool fails_format = false;    // VIDIOC_S_FMT ends with EBUSY

  // What it was told.
  std::mutex lock;
  std::vector<v4l2_format> formats_set;
  std::vector<v4l2_streamparm> rates_set;
  std::vector<std::string> frames;
};

class FakeV4l2Device : public platform::IV4l2OutputDevice {
 public:
  explicit FakeV4l2Device(std::shared_ptr<FakeV4l2State> state) : m_state(std::move(state)) {}
  int Ioctl(unsigned long request, void* arg) override;
  long Write(const void* data, std::size_t size) override;

 private:
  std::shared_ptr<FakeV4l2State> m_state;
};

}  // namespace testing_support
