// Crash handling: what stands in for the process's unhandled-exception filter and the minidump
// writer.
//
// InstallCrashHandler catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (an uncaught C++
// exception reaches SIGABRT through the std::terminate hook, which first records the exception's
// type and text). On such a signal the handler
//   1. writes a minidump of the process into the dump folder, named by the local time as
//      "YYYYMMDDhhmmssmmm.dmp" (mode 0600, the folder mode 0700),
//   2. starts the reporter program, if one was given, with its arguments, without waiting,
//   3. puts the default action back and lets the process die of the original signal, so the exit
//      status and the system's core-dump policy stay what they would have been.
//
// The dump is in the standard minidump format as Linux crash tools read it: header and stream
// directory, system information, the thread list (each thread's registers and stack memory),
// the module list with ELF build ids as code-view records, the exception stream (signal number,
// signal code and faulting address), a memory list (the stacks, and memory around the faulting
// address and the crashing instruction), a misc-info stream with the process id, /proc/self/maps
// and /proc/self/status as text streams, and for an uncaught exception an assertion-info stream
// with its description.
//
// Everything after the signal is async-signal-safe: no allocation, no locks, no stdio. All memory
// the handler needs is reserved by InstallCrashHandler; process memory is copied through the
// kernel (write from the address, a pipe for small reads), so an unreadable address fails a call
// instead of faulting again. Other threads are stopped by a real-time signal (kCrashCaptureSignal)
// whose handler records the thread's registers and holds the thread still while its stack is
// copied; a thread that blocks that signal is left out of the thread list. A second fatal signal
// while a dump is being written waits for that dump; a fault inside the handler itself ends the
// process at once with the default action.
//
// The handler runs on an alternate signal stack, so a stack overflow is still reported: the
// calling thread gets one from InstallCrashHandler, every platform::Thread gets one for its life.
//
// The reporter is started with a raw clone and execve (no atfork handlers, so another thread
// holding the allocator's lock cannot block it), with an empty signal mask and this process's
// environment.
//
// Only x86-64 is supported.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct CrashHandlerSettings {
  std::string dump_folder;                 // created (mode 0700) when missing; required
  std::string reporter_program;            // full path; empty: no reporter is started
  std::vector<std::string> reporter_args;  // argv[1..] of the reporter, passed unsplit
};

// Installs the handlers, remembering the signal actions and the terminate handler that were in
// place. Call again to change the settings. False, with the last error set, when the dump folder
// cannot be created or the handler's memory cannot be reserved; nothing is installed then.
bool InstallCrashHandler(const CrashHandlerSettings& settings);
// Puts back what InstallCrashHandler found. Does nothing when the handler is not installed.
void UninstallCrashHandler();
bool CrashHandlerInstalled();

// The full path of the dump the handler would write if the process crashed at that local time
// (year, month, day, hour, minute, second, millisecond).
std::string CrashDumpFileName(const std::string& dump_folder, int year, int month, int day, int hour,
                              int minute, int second, int millisecond);

// Gives the calling thread an alternate signal stack (unless it already has one) and takes it
// away again. platform::Thread calls these around its procedure; a thread the suite starts in
// another way should do the same.
void InstallThreadCrashStack();
void RemoveThreadCrashStack();

// The real-time signal the handler uses to stop the other threads while it writes a dump.
int CrashCaptureSignal();

}  // namespace platform
