// Feeding a video loopback device while a program of the suite runs, so programs of the machine
// that only know real cameras see the suite's camera: the channel reader vcamview is started
// with --v4l2 DEVICE (YUYV) and stopped with the program. Without a loopback device nothing
// happens. Used by the desktop program and by vcamctl --v4l2.
#pragma once

#include <string>

namespace vcamview {

class CLoopbackFeed {
 public:
  static CLoopbackFeed& Instance();
  // Starts the reader for `device`, or for the first loopback device when `device` is empty or
  // "auto"; false when there is none or it could not be started. `programDir` holds vcamview.
  bool Start(const std::string& programDir, const std::string& device = {});
  void Stop();
  // The device being fed, empty when none.
  const std::string& Device() const { return m_device; }

 private:
  ~CLoopbackFeed() { Stop(); }
  std::string m_device;
  int m_pid = -1;
};

}  // namespace vcamview
