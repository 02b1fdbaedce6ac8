// Starting, listing and ending processes.
//
// StartProcess runs a program with an argument vector and no shell: every argument reaches the
// child exactly as given, spaces and quotes included. It never waits for the child; finished
// children are reaped in the background so none stays a zombie. A program name without '/'
// is looked up in PATH. With ElevateAs::Admin ("runas") the program is started through pkexec
// when pkexec exists and the caller is not root; otherwise it is started plainly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Ends a process at once (SIGKILL). False when it does not exist or may not be signalled.
bool TerminateProcess(int pid);
// True when the process exists and this process may signal it.
bool CanTerminateProcess(int pid);

// Ends the calling process at once with the exit code, running no destructors.
[[noreturn]] void TerminateCurrentProcess(int exit_code);

}  // namespace platform
