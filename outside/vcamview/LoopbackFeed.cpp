/*
 * Keeps one vcamview process feeding a loopback device, started and stopped through a single
 * shared instance.
 */
#include "outside/vcamview/LoopbackFeed.h"

#include <signal.h>
#include <sys/wait.h>

#include "platform/base/process.h"
#include "platform/video/loopback_devices.h"

namespace vcamview {

CLoopbackFeed& CLoopbackFeed::Instance() {
  static CLoopbackFeed feed;
  return feed;
}

bool CLoopbackFeed::Start(const std::string& programDir, const std::string& device) {
  // A running feed stays as it is, even when another device is asked for.
  if (m_pid > 0) return true;
  std::string target = device;
  if (target.empty() || target == "auto") {
    const std::vector<std::string> devices = platform::ListLoopbackDevices();
    if (devices.empty()) return false;
    target = devices.front();
  }
  // programDir is joined directly to the program name, so it must end in a separator.
  const int pid = platform::StartProcess(programDir + "vcamview", {"--v4l2", target});
  if (pid <= 0) return false;
  m_pid = pid;
  m_device = target;
  return true;
}

void CLoopbackFeed::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
  m_device.clear();
}

}  // namespace vcamview
