// One running copy of a program: what stands in for a named semaphore or mutex that a program
// creates only to learn whether another copy runs.
//
// The lock is an exclusive flock on "<runtime folder>/<name>.instance" (mode 0600). The kernel
// drops it when the holder ends, however it ends, so a copy that crashed never keeps the next
// one out. The file itself is left in place (removing it would race with a copy opening it).
#pragma once

#include <string>

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting. False when another holder has it (last error
  // kErrorAlreadyExists) or the lock file cannot be opened (last error set). An object holds
  // at most one lock: a second TryAcquire releases the first.
  bool TryAcquire(const std::string& name);
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace platform
