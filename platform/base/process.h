// Starting, listing and ending processes.
//
// StartProcess runs a program with an argument vector and no shell: every argument reaches the
// child exactly as given, spaces and quotes included. It never waits for the child; finished
// children are reaped in the background so none stays a zombie. A program name without '/'
// is looked up in PATH. With ElevateAs::Admin ("runas") the program is started through pkexec
// when pkexec exists and the caller is not root; otherwise it is started plainly.
//
// ChildProcess is for a caller that needs the child's end: it starts a program the same way (no
// shell, arguments unsplit, default signal handling and an empty signal mask in the child), and
// is the one that reaps it, so its exit code or terminating signal can be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/sync.h"

namespace platform {

enum class Elevation { None, Admin };

struct ProcessEntry {
  int pid = 0;
  std::string exe_path;  // target of /proc/<pid>/exe; empty when it cannot be read
  std::string name;      // file name of exe_path, else the kernel's command name
};

// Returns the child's pid, or -1 (last error set) when it could not be started.
int StartProcess(const std::string& program, const std::vector<std::string>& args,
                 Elevation elevation = Elevation::None, const std::string& working_dir = {});

std::vector<ProcessEntry> ListProcesses();
// One process as ListProcesses describes it; pid 0 when there is no such process.
ProcessEntry DescribeProcess(int pid);

// Ends a process at once (SIGKILL). False when it does not exist or may not be signalled.
bool TerminateProcess(int pid);
// True when the process exists and this process may signal it.
bool CanTerminateProcess(int pid);

// Ends the calling process at once with the exit code, running no destructors.
[[noreturn]] void TerminateCurrentProcess(int exit_code);

struct ChildOptions {
  std::string working_dir;  // empty: this process's current folder
  // Empty: inherited from this process. Otherwise the file is created or truncated (mode 0600)
  // and receives the child's standard output or error.
  std::string stdout_path;
  std::string stderr_path;
};

enum class ChildState {
  NotStarted,  // Start was not called or failed
  Running,     // still running (a Wait whose time-out passed)
  Exited,      // ended through exit(); exit_code holds its code
  Signaled,    // ended by a signal; signal holds its number
  Lost,        // ended, but something else reaped it (SIGCHLD ignored, a stray wait): how is unknown
};

struct ChildStatus {
  ChildState state = ChildState::NotStarted;
  int exit_code = 0;
  int signal = 0;
};

// One child process owned by this object. The object reaps it: nothing else in the process may
// wait for it. Destroying the object while the child still runs kills it (SIGKILL) and reaps it,
// so no child outlives its owner unnoticed and none stays a zombie. Movable, not copyable. One
// thread at a time may use an object.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (looked up in PATH when it has no '/') with `args` as argv[1..]. False, with
  // the last error set ("cannot start <program>: <reason>"), when the program cannot be run or a
  // file or folder in `options` cannot be used. An object runs one child: Start on an object that
  // already started one fails with kErrorInvalidParameter.
  bool Start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options = {});

  // Waits up to `timeout_ms` (kInfinite: until it ends) for the child to end. Returns state Running
  // when the time-out passed first; once the child has ended, every later call returns the same
  // status at once.
  ChildStatus Wait(uint32_t timeout_ms = kInfinite);
  // True while the child runs (does not wait).
  bool Running();
  // Ends the child at once (SIGKILL: no handler, destructor or exit handler of the child runs) and
  // reaps it. Returns its status: Signaled with SIGKILL, or how it ended when it had already ended.
  ChildStatus Kill();
  // The child's process id while it is started, also after it ended; -1 when none was started.
  int Pid() const { return m_pid; }

 private:
  void Reset() noexcept;

  int m_pid = -1;
  int m_pidfd = -1;  // readable when the child ended; -1 when the kernel has no pidfds
  ChildStatus m_status;
};

}  // namespace platform
