// Feeding a video loopback device while the program runs, so programs of the machine that only
// know real cameras see the suite's camera: the channel reader vcamview is started with
// --v4l2 DEVICE (YUYV) and stopped with the program. Without a loopback device nothing happens.
#pragma once

#include <string>

namespace lumaview {

class CLoopbackFeed {
 public:
  static CLoopbackFeed& Instance();
  // Starts the reader for the first loopback device; false when there is none or it could not
  // be started. `programDir` holds vcamview.
  bool Start(const std::string& programDir);
  void Stop();
  // The device being fed, empty when none.
  const std::string& Device() const { return m_device; }

 private:
  ~CLoopbackFeed() { Stop(); }
  std::string m_device;
  int m_pid = -1;
};

}  // namespace lumaview
