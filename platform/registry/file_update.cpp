/*
 * Implements UpdateFileLocked on top of LockedFd, which holds the exclusive flock until it goes
 * out of scope. Reading, changing, writing and after_write therefore all happen under one lock,
 * which is dropped on return.
 */
#include "platform/registry/file_update.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace platform {
namespace {

class LockedFd {
 public:
  LockedFd() = default;
  ~LockedFd() {
    if (m_fd >= 0) close(m_fd);  // closing drops the flock
  }
  LockedFd(const LockedFd&) = delete;
  LockedFd& operator=(const LockedFd&) = delete;

  // 0 or an errno.
  int Lock(const std::string& path) {
    // Retries until the locked descriptor and the path name the same device and inode; a failing
    // step returns its errno with m_fd possibly still open, and the destructor closes it later.
    for (;;) {
      m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (m_fd < 0) return errno;
      int rc;
      // flock can be interrupted by a signal while it blocks, so EINTR simply retries.
      do {
        rc = flock(m_fd, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) return errno;
      struct stat locked {}, current {};
      if (fstat(m_fd, &locked) != 0) return errno;
      if (stat(path.c_str(), &current) == 0 && current.st_dev == locked.st_dev &&
          current.st_ino == locked.st_ino) {
        return 0;
      }
      // Replaced (or removed) while we waited: lock whatever is there now.
      close(m_fd);
      m_fd = -1;
    }
  }
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

int ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

int Fail(int err, const std::string& what, const std::string& path) {
  SetLastError(static_cast<uint32_t>(err), Format("%s %s: %s", what.c_str(), path.c_str(), std::strerror(err)));
  return err;
}

}  // namespace

int UpdateFileLocked(const std::string& path, const std::function<FileChange(std::string& content)>& change,
                     const std::function<void()>& after_write) {
  LockedFd lock;
  if (int err = lock.Lock(path)) return Fail(err, "cannot lock", path);
  std::string content;
  if (int err = ReadAll(lock.fd(), content)) return Fail(err, "cannot read", path);
  // Keep skips both the write and after_write and returns 0.
  if (change(content) == FileChange::Keep) return 0;
  if (!WriteFileAtomic(path, content)) {
    int err = static_cast<int>(GetLastError());
    // Falls back to EIO when the write failed without an error code, so a failure never returns 0.
    return Fail(err ? err : EIO, "cannot write", path);
  }
  if (after_write) after_write();
  return 0;
}

}  // namespace platform
