/*
 * Holds at most one exclusive, non-blocking flock per object on a file named after the lock name
 * in the runtime folder. The descriptor is the whole state, -1 when nothing is held. Moving
 * transfers it and empties the source; destruction and reassignment release first.
 */
#include "platform/ipc/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/error.h"
#include "platform/base/paths.h"

namespace platform {

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

// The name must be a single path component, so empty names, names with a slash, "." and ".." are
// refused before any file is touched.
bool InstanceLock::TryAcquire(const std::string& name) {
  Release();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    SetLastError(kErrorInvalidParameter, "instance lock: bad name \"" + name + "\"");
    return false;
  }
  const std::string folder = RuntimeFolder();
  CreateDirectories(folder);
  const std::string path = JoinPath(folder, name + ".instance");
  // O_NOFOLLOW refuses a symlink as the lock file, and O_CLOEXEC keeps the descriptor out of
  // exec'd programs.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(static_cast<uint32_t>(errno), "instance lock: cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close can overwrite it; EWOULDBLOCK means another holder has the lock.
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) SetLastError(kErrorAlreadyExists, "instance lock: " + name + " is held by another process");
    else SetLastError(static_cast<uint32_t>(err), "instance lock: cannot lock " + path + ": " + std::strerror(err));
    return false;
  }
  m_fd = fd;
  return true;
}

void InstanceLock::Release() {
  if (m_fd >= 0) {
    close(m_fd);  // closing the only descriptor drops the flock
    m_fd = -1;
  }
}

}  // namespace platform
