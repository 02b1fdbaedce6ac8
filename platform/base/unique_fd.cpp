/*
 * Closes and unmaps for UniqueFd and SharedMapping. Both save errno around the release call and
 * restore it, so an error the caller is about to report survives cleanup.
 */
#include "platform/base/unique_fd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void UniqueFd::Reset(int fd) {
  // Resetting to the number already held does not close it.
  if (m_fd >= 0 && m_fd != fd) {
    const int saved = errno;
    close(m_fd);
    errno = saved;
  }
  m_fd = fd;
}

SharedMapping SharedMapping::Map(int fd, std::size_t size) {
  SharedMapping mapping;
  // These are caught before mmap, so they fail with EINVAL.
  if (fd < 0 || size == 0) {
    errno = EINVAL;
    return mapping;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return mapping;
  mapping.m_data = data;
  mapping.m_size = size;
  return mapping;
}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    // The mapping held now is unmapped before it takes the other's.
    Reset();
    m_data = other.m_data;
    m_size = other.m_size;
    other.m_data = nullptr;
    other.m_size = 0;
  }
  return *this;
}

void SharedMapping::Reset() {
  if (m_data) {
    const int saved = errno;
    munmap(m_data, m_size);
    errno = saved;
  }
  m_data = nullptr;
  m_size = 0;
}

}  // namespace platform
