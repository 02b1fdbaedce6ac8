// A handle on one running process, bound to that process for its whole life: signalling it
// through the handle can never reach another process that was later given the same id.
//
// Open(pid) takes the handle first and then reads what the process is (its executable and its
// owner) and checks that it still lives, so the facts returned belong to the process the handle
// holds, not to whatever had the id when a list was taken. Movable, not copyable; one thread at
// a time may use an object.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The real user id of the calling process.
uint32_t CurrentUserId();

class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // An invalid handle (last error set) when the process does not exist, has ended or its
  // facts cannot be read.
  static ProcessHandle Open(int pid);
  bool IsValid() const { return m_fd >= 0; }
  explicit operator bool() const { return IsValid(); }

  int Pid() const { return m_pid; }
  // Target of /proc/<pid>/exe at Open (a deleted file's " (deleted)" mark removed); empty when
  // it could not be read (another user's process, a kernel thread).
  const std::string& ExePath() const { return m_exe_path; }
  uint32_t OwnerUid() const { return m_owner_uid; }

  // Ends the process at once (SIGKILL). False (last error set) when it has already ended or
  // may not be signalled.
  bool Terminate();

 private:
  int m_fd = -1;
  int m_pid = 0;
  uint32_t m_owner_uid = UINT32_MAX;
  std::string m_exe_path;
};

}  // namespace platform
