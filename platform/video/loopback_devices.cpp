/*
 * Scans /dev for entries named "video" followed only by decimal digits, opens each without
 * blocking, and keeps those whose VIDIOC_QUERYCAP driver string is the loopback driver's. Nodes
 * that cannot be opened or queried are skipped silently.
 */
#include "platform/video/loopback_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>

namespace platform {

std::vector<std::string> ListLoopbackDevices() {
  std::vector<std::pair<int, std::string>> found;
  DIR* dir = opendir("/dev");
  if (!dir) return {};
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "video", 5) != 0) continue;
    char* end = nullptr;
    const long number = std::strtol(entry->d_name + 5, &end, 10);
    // Rejects a bare "video" (no digits) and names with text after the number.
    if (end == entry->d_name + 5 || *end != 0) continue;
    const std::string path = std::string("/dev/") + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    const bool loopback = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
                          std::strcmp(reinterpret_cast<const char*>(caps.driver), "v4l2 loopback") == 0;
    ::close(fd);
    if (loopback) found.emplace_back(static_cast<int>(number), path);
  }
  closedir(dir);
  // Sorting the (number, path) pairs puts video2 before video10, which sorting by name would not.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

}  // namespace platform
