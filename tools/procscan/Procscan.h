// The process utilities behind Procscan's four exports: which programs use the virtual camera
// (the in-use list), whether the desktop program runs, and ending them.
//
// A program in the list or given by path is matched by its executable's full path when the text
// is an absolute path (the folder exactly, the file name without case), else by the file name of
// the executable alone, without case. Only processes of the calling user are seen: another
// user's process is neither reported nor ended. Each process is held through a handle bound to
// it while it is checked and ended, so a process id given to a new process in the meantime is
// never signalled.
//
// Texts handed to or taken from the caller are in the ANSI code page setting.
#pragma once

#include <string>
#include <vector>

#include "tools/procscan/InUseList.h"

// The desktop program ("Lumaview.exe").
inline constexpr char kDesktopProgramName[] = "Lumaview";
// Longest file name kept from a path, in characters.
inline constexpr std::size_t kMaxFileNameUnits = 259;

struct ProcscanSetup {
  InUseListNames list;
  std::string desktop_program = kDesktopProgramName;
};

// The part of a path after its last '\' or '/', at most kMaxFileNameUnits characters.
std::string ProgramFileNameOf(const std::string& path);

class CProcscan {
 public:
  explicit CProcscan(ProcscanSetup setup = {}) : m_setup(std::move(setup)) {}

  // The export's contract, with `size` bytes at `buffer`: the listed programs' file names from
  // the last item to the first, one per line, then the desktop program's name when it runs.
  // 0 when the buffer holds text, -1 otherwise (and always -1, nothing written, without a buffer).
  int GetRunningProgram(char* buffer, int size) const;
  // 0 when the list is not empty or the desktop program runs; -1 otherwise.
  int IsRunning() const;
  // Ends every listed program (last item first) and then the desktop program; -1.
  int KillAllProcess() const;
  // Ends every process of the program at `ansi_path`; nonzero when the last ending succeeded,
  // 0 when nothing was ended.
  int KillApp(const char* ansi_path) const;

  bool DesktopProgramRuns() const;
  // Ends the processes matching `program` (see above); the result of the last ending, false when
  // none matched.
  bool EndProcessesOf(const std::string& program) const;

 private:
  ProcscanSetup m_setup;
};
