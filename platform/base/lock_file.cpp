#include "platform/base/lock_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/base/error.h"

namespace platform {

bool LockFile::TryLock(const std::string& path) {
  Unlock();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
    return false;
  }
  // flock locks belong to the open file, so a second open in this process is refused too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    close(fd);
    SetLastError(static_cast<uint32_t>(saved), std::strerror(saved));
    return false;
  }
  m_fd = fd;
  return true;
}

void LockFile::Unlock() {
  if (m_fd < 0) return;
  close(m_fd);  // closing the only descriptor drops the lock
  m_fd = -1;
}

}  // namespace platform
