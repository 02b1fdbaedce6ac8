/*
 * Wraps a pidfd for one process and reads the process's owner and executable from /proc, so later
 * signals go through the descriptor rather than the numeric id. Open takes the pidfd, reads the
 * facts, then checks liveness through the pidfd before filling the handle. Terminate sends SIGKILL
 * through the same descriptor. The pidfd system calls are made through syscall, and failures
 * report errno and its text through SetLastError.
 */
#include "platform/base/process_handle.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/error.h"

namespace platform {
namespace {

void SetErrnoError(int err, const std::string& what) {
  SetLastError(static_cast<uint32_t>(err), what + ": " + std::strerror(err));
}

// The real user id from /proc/<pid>/status ("Uid:\treal\teffective\tsaved\tfs").
bool ReadOwnerUid(int pid, uint32_t* uid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    unsigned long value = 0;
    // The first number after "Uid:" is the real id: "Uid:\t1000\t1000\t1000\t1000" gives 1000. A
    // malformed line fails at once rather than trying later lines.
    if (!(fields >> value)) return false;
    *uid = static_cast<uint32_t>(value);
    return true;
  }
  return false;
}

std::string ReadExePath(int pid) {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return {};
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

// Called directly: this C library declares no wrappers for the pidfd calls.
int PidfdOpen(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
// With signal 0, pidfd_send_signal sends nothing and only checks that the process lives and may be
// signalled.
int PidfdSignal(int fd, int signal) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0)); }

}  // namespace

uint32_t CurrentUserId() { return static_cast<uint32_t>(getuid()); }

ProcessHandle::~ProcessHandle() {
  if (m_fd >= 0) close(m_fd);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_fd(other.m_fd), m_pid(other.m_pid), m_owner_uid(other.m_owner_uid), m_exe_path(std::move(other.m_exe_path)) {
  other.m_fd = -1;
  // The source keeps its owner id; its fd of -1 is what marks it invalid.
  other.m_pid = 0;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = other.m_fd;
    m_pid = other.m_pid;
    m_owner_uid = other.m_owner_uid;
    m_exe_path = std::move(other.m_exe_path);
    other.m_fd = -1;
    other.m_pid = 0;
  }
  return *this;
}

ProcessHandle ProcessHandle::Open(int pid) {
  ProcessHandle h;
  if (pid <= 0) {
    SetLastError(kErrorInvalidParameter, "invalid process id " + std::to_string(pid));
    return h;
  }
  const int fd = PidfdOpen(pid);
  if (fd < 0) {
    SetErrnoError(errno, "process " + std::to_string(pid));
    return h;
  }
  uint32_t uid = UINT32_MAX;
  const bool have_uid = ReadOwnerUid(pid, &uid);
  std::string exe = ReadExePath(pid);
  // Alive now means the id was never given to another process since the handle was taken, so
  // the facts just read are this process's.
  if (!have_uid || PidfdSignal(fd, 0) != 0) {
    // An owner that could not be read is reported as ESRCH (no such process); otherwise the signal
    // check's errno is reported.
    const int err = have_uid ? errno : ESRCH;
    // Closed here so a failed Open keeps no descriptor; the returned handle stays invalid.
    close(fd);
    SetErrnoError(err, "process " + std::to_string(pid));
    return h;
  }
  h.m_fd = fd;
  h.m_pid = pid;
  h.m_owner_uid = uid;
  h.m_exe_path = std::move(exe);
  return h;
}

bool ProcessHandle::Terminate() {
  if (m_fd < 0) {
    SetLastError(kErrorInvalidHandle, "no process");
    return false;
  }
  // Goes through the pidfd, so a process whose id was reused after the held one ended is never
  // hit; the call fails instead.
  if (PidfdSignal(m_fd, SIGKILL) != 0) {
    SetErrnoError(errno, "process " + std::to_string(m_pid));
    return false;
  }
  return true;
}

}  // namespace platform
