/*
 * Starts child processes through posix_spawn with no shell, lists and signals processes by id
 * through /proc and kill, and implements ChildProcess, which owns and reaps one child.
 * StartProcess and ChildProcess::Start share Spawn, which builds argv and the file and signal
 * attributes. StartProcess hands the pid to a detached reaper thread. ChildProcess keeps the pid
 * and a pidfd and reaps the child itself in Wait. Kill, Running, Reset and the destructor all go
 * through Wait, so the status moves from Running to an end state only there.
 */
#include "platform/base/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"

// The environment passed unchanged to every spawned child.
extern char** environ;

namespace platform {
namespace {

bool InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  std::size_t start = 0;
  // Empty entries, as in "/usr/bin::/bin", are skipped. The loop ends after the last entry, the
  // one with no ':' following it.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Needs execute permission for this process, not mere existence.
    if (!dir.empty() && access(JoinPath(dir, name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

void ReapInBackground(pid_t pid) {
  // One detached thread per child blocks in waitpid until the child ends, so it does not stay a
  // zombie. The status is discarded.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts argv[0] with no shell. Returns 0 and the pid, or the errno value of the failure.
int Spawn(std::vector<std::string> argv_s, const ChildOptions& options, pid_t* pid) {
  // The pointers refer into argv_s, which is taken by value and outlives both spawn calls. The
  // vector must end with nullptr.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // addchdir_np is a GNU extension. An empty working_dir adds no action, so the child keeps this
  // process's folder.
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  // Opened after the chdir, so relative paths are relative to the working folder, as in the child.
  // No O_CLOEXEC: the file may open straight onto the target descriptor, which must survive exec.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!options.stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_path.c_str(), flags, 0600);
  if (!options.stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_path.c_str(), flags, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty mask, whatever this process set.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // The signal defaults and mask set above take effect only with these flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string& file = argv_s[0];
  // A name without '/' goes through posix_spawnp's PATH search; one with '/' is used as given.
  int rc = file.find('/') == std::string::npos
               ? posix_spawnp(pid, file.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(pid, file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // rc is 0 or an errno value; *pid is meaningful only for 0.
  return rc;
}

void SetStartError(const std::string& program, int rc) {
  SetLastError(static_cast<uint32_t>(rc), std::string("cannot start ") + program + ": " + std::strerror(rc));
}

ChildStatus StatusOf(int wait_status) {
  ChildStatus s;
  // waitpid is never given WUNTRACED, so any status that is not an exit is a termination by
  // signal.
  if (WIFEXITED(wait_status)) {
    s.state = ChildState::Exited;
    s.exit_code = WEXITSTATUS(wait_status);
  } else {
    s.state = ChildState::Signaled;
    s.signal = WTERMSIG(wait_status);
  }
  return s;
}

}  // namespace

int StartProcess(const std::string& program, const std::vector<std::string>& args, Elevation elevation,
                 const std::string& working_dir) {
  std::vector<std::string> argv_s;
  // pkexec is prepended only when elevation is asked, this process is not effectively root and
  // pkexec is found in PATH. The program then becomes pkexec's first argument; otherwise it starts
  // with the caller's rights.
  if (elevation == Elevation::Admin && geteuid() != 0 && InPath("pkexec")) argv_s.push_back("pkexec");
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  ChildOptions options;
  options.working_dir = working_dir;
  pid_t pid = -1;
  if (int rc = Spawn(std::move(argv_s), options, &pid); rc != 0) {
    // The message names the requested program even when pkexec was the one that could not start.
    SetStartError(program, rc);
    return -1;
  }
  // The reaper thread owns the child from here, so a wait by the caller would compete with it for
  // the status.
  ReapInBackground(pid);
  return pid;
}

ProcessEntry DescribeProcess(int pid) {
  ProcessEntry p;
  const std::string folder = "/proc/" + std::to_string(pid);
  // A non-positive id, or one with no /proc entry, returns the default entry, whose pid of 0 means
  // absence.
  if (pid <= 0 || access(folder.c_str(), F_OK) != 0) return p;
  p.pid = pid;
  std::error_code ec;
  auto target = std::filesystem::read_symlink(folder + "/exe", ec);
  if (!ec) {
    p.exe_path = target.string();
    const std::string deleted = " (deleted)";
    // The kernel appends " (deleted)" to the link of a program whose file was removed or replaced.
    // Stripping it leaves the path the file had.
    if (p.exe_path.size() > deleted.size() &&
        p.exe_path.compare(p.exe_path.size() - deleted.size(), deleted.size(), deleted) == 0)
      p.exe_path.resize(p.exe_path.size() - deleted.size());
    p.name = FileNameOf(p.exe_path);
  } else {
    // If the process has ended by now, comm cannot be read and name stays empty, though pid is
    // set.
    std::ifstream comm(folder + "/comm");
    std::getline(comm, p.name);
  }
  return p;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  for (const std::string& entry : ListDirectory("/proc")) {
    // Only all-digit entries are process folders; others such as "self" are skipped.
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry p = DescribeProcess(std::stoi(entry));
    // A process that ended between listing and describing comes back with pid 0 and is dropped.
    if (p.pid != 0) out.push_back(std::move(p));
  }
  return out;
}

bool TerminateProcess(int pid) {
  if (pid <= 0) return false;
  // SIGKILL cannot be caught, so true means the signal was sent; the process may still be exiting.
  if (kill(pid, SIGKILL) == 0) return true;
  SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
  return false;
}

// Signal 0 checks existence and permission without sending anything.
bool CanTerminateProcess(int pid) { return pid > 0 && kill(pid, 0) == 0; }

// _exit skips atexit handlers and does not flush stdio buffers.
void TerminateCurrentProcess(int exit_code) { _exit(exit_code); }

ChildProcess::~ChildProcess() { Reset(); }

// The source is left in the not-started state, so its destructor neither kills nor closes
// anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_pidfd(other.m_pidfd), m_status(other.m_status) {
  other.m_pid = -1;
  other.m_pidfd = -1;
  other.m_status = {};
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child this object still runs is killed and reaped before the other object's child is taken
    // over.
    Reset();
    m_pid = other.m_pid;
    m_pidfd = other.m_pidfd;
    m_status = other.m_status;
    other.m_pid = -1;
    other.m_pidfd = -1;
    other.m_status = {};
  }
  return *this;
}

void ChildProcess::Reset() noexcept {
  // Kill waits for the child, so the pidfd is closed only after the child is reaped.
  if (m_status.state == ChildState::Running) Kill();
  if (m_pidfd >= 0) close(m_pidfd);
  m_pid = -1;
  m_pidfd = -1;
  m_status = {};
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const ChildOptions& options) {
  // m_pid stays set after the child ends, so an object that once ran a child refuses every later
  // Start.
  if (m_pid > 0) {
    SetLastError(kErrorInvalidParameter, "cannot start " + program + ": this object already started a child");
    return false;
  }
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = -1;
  if (int rc = Spawn(std::move(argv_s), options, &pid); rc != 0) {
    SetStartError(program, rc);
    return false;
  }
  m_pid = pid;
  // The child is not reaped before Wait sees it end, so its pid cannot be reused meanwhile.
  // Called directly: this C library's header declares the wrapper without C linkage for C++.
  m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  m_status.state = ChildState::Running;
  return true;
}

ChildStatus ChildProcess::Wait(uint32_t timeout_ms) {
  // Exited, Signaled and Lost are final and returned unchanged. So is NotStarted, which calls no
  // waitpid.
  if (m_status.state != ChildState::Running) return m_status;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, so each pass checks first and only then polls or
    // sleeps.
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_status = StatusOf(status);
      return m_status;
    }
    if (r < 0 && errno != EINTR) {
      SetLastError(static_cast<uint32_t>(errno), std::string("waiting for a child: ") + std::strerror(errno));
      // Any error other than EINTR, such as ECHILD after another wait reaped the child, marks it
      // Lost for good.
      m_status = ChildStatus{ChildState::Lost, 0, 0};
      return m_status;
    }
    int remaining_ms = -1;
    if (timeout_ms != kInfinite) {
      const auto now = Clock::now();
      // A zero time-out puts the deadline at now, so Running does one waitpid and returns at once.
      if (now >= deadline) return m_status;
      // Rounded up: a shorter poll would end the wait before its time.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      remaining_ms = static_cast<int>(left);
    }
    if (m_pidfd >= 0) {
      pollfd p{m_pidfd, POLLIN, 0};
      // The pidfd turns readable when the child ends. remaining_ms of -1 waits without limit, and
      // the next waitpid collects the status.
      poll(&p, 1, remaining_ms);  // EINTR and time-outs are handled by the loop
    } else {
      // No pidfds: look again every 2 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(remaining_ms < 0 ? 2 : std::min(remaining_ms, 2)));
    }
  }
}

bool ChildProcess::Running() { return Wait(0).state == ChildState::Running; }

ChildStatus ChildProcess::Kill() {
  // Sent only while Running. A child that has ended but is not yet reaped ignores the signal, and
  // Wait reports how it really ended.
  if (m_status.state == ChildState::Running) kill(m_pid, SIGKILL);
  return Wait(kInfinite);
}

}  // namespace platform
