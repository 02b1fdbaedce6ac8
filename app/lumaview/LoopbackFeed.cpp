/*
 * Keeps one helper process feeding the first listed loopback device. Start launches vcamview with
 * --v4l2 and that device path, Stop terminates and reaps it, and the singleton's destructor calls
 * Stop.
 */
#include "app/lumaview/LoopbackFeed.h"

#include <signal.h>
#include <sys/wait.h>

#include "platform/base/process.h"
#include "platform/video/loopback_devices.h"

namespace lumaview {

CLoopbackFeed& CLoopbackFeed::Instance() {
  static CLoopbackFeed feed;
  return feed;
}

bool CLoopbackFeed::Start(const std::string& programDir) {
  // A running feed makes Start return true at once, so repeated calls never launch a second
  // process.
  if (m_pid > 0) return true;
  const std::vector<std::string> devices = platform::ListLoopbackDevices();
  if (devices.empty()) return false;
  const int pid = platform::StartProcess(programDir + "vcamview", {"--v4l2", devices.front()});
  if (pid <= 0) return false;
  m_pid = pid;
  m_device = devices.front();
  return true;
}

void CLoopbackFeed::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
  m_device.clear();
}

}  // namespace lumaview
