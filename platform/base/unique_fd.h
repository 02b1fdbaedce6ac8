// Owners of the platform's own handles: a file descriptor that is closed once, and a shared
// memory mapping that is unmapped once, whichever path a function leaves by.
#pragma once

#include <cstddef>

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes the descriptor held (errno is kept) and holds `fd` instead.
  void Reset(int fd = -1);

 private:
  int m_fd = -1;
};

class SharedMapping {
 public:
  SharedMapping() = default;
  // Maps `size` bytes of `fd` from its start, readable and writable, shared with every process
  // that maps it. Invalid (errno set) when that fails.
  static SharedMapping Map(int fd, std::size_t size);
  ~SharedMapping() { Reset(); }
  SharedMapping(SharedMapping&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
  }
  SharedMapping& operator=(SharedMapping&& other) noexcept;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  void* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }
  bool Valid() const { return m_data != nullptr; }
  void Reset();
  // Gives the mapping up without unmapping it: the memory stays mapped for the process's life.
  void* Release() {
    void* data = m_data;
    m_data = nullptr;
    m_size = 0;
    return data;
  }

 private:
  void* m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace platform
