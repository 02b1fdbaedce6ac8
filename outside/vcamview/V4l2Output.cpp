// The v4l2loopback output: kept apart because it needs a loopback device, which test machines
// do not have. Frames go out as packed BGR24 (the rows lose their 4-byte padding).
#include <cstdio>
#include <cstring>

#include "outside/vcamview/FrameOutputs.h"
#include "platform/base/error.h"

bool CV4l2Output::Open(const std::string& device) {
  if (!m_device.Open(device)) {
    std::fprintf(stderr, "vcamview: cannot open %s: %s\n", device.c_str(), platform::GetLastErrorText().c_str());
    return false;
  }
  return true;
}

bool CV4l2Output::Write(const VCamFrame& frame) {
  if (!m_device.IsOpen()) return false;
  const int rows = frame.height < 0 ? -frame.height : frame.height;
  if (frame.width != m_device.Width() || rows != m_device.Height()) {
    if (!m_device.SetFormat(frame.width, rows)) {
      std::fprintf(stderr, "vcamview: VIDIOC_S_FMT %dx%d failed: %s\n", frame.width, rows,
                   platform::GetLastErrorText().c_str());
      return false;
    }
  }
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 3;
  m_packed.resize(m_device.FrameBytes());
  for (int r = 0; r < rows; ++r) std::memcpy(m_packed.data() + r * row_bytes, FrameRowTopDown(frame, r), row_bytes);
  return m_device.WriteFrame(m_packed.data(), m_packed.size());
}
