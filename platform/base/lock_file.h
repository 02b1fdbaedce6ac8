// An exclusive lock on a file, held for as long as the object lives (or until Unlock) and
// dropped by the kernel when the process ends however it ends, so a crashed holder never
// leaves a stale lock. Stands in for a named mutex that only says "someone already has it".
#pragma once

#include <string>

namespace platform {

class LockFile {
 public:
  LockFile() = default;
  ~LockFile() { Unlock(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Creates the file when missing (mode 0600) and takes the lock without waiting. False when
  // another open file holds it (also one of this process) or the file cannot be opened
  // (last error set).
  bool TryLock(const std::string& path);
  void Unlock();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace platform
