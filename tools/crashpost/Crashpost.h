// The crash reporter's run: started by a crashed program's handler with three arguments (the
// crash-upload address, the program's data folder, its version) it collects the report, asks
// the user and sends it; started with any other number of arguments it only writes the
// system-information file into the current folder, for the user to send by hand.
//
// Exit codes:
//   0  the report was sent (system-information mode: the file was written)
//   1  the user chose not to send it
//   2  it could not be sent (the reason is logged and the user is told)
//   3  another reporter is running; this one did nothing
//   4  system-information mode: the file could not be written
#pragma once

#include <string>
#include <vector>

#include "tools/crashpost/ReportDialog.h"

namespace crashpost {

enum ExitCode : int {
  kExitSent = 0,
  kExitDeclined = 1,
  kExitNotSent = 2,
  kExitAlreadyRunning = 3,
  kExitNoSystemInfo = 4,
};

// One reporter at a time, through the platform's instance lock: a reporter that crashed never
// keeps the next one out.
inline constexpr char kInstanceName[] = "Orvane_crashpost";
inline constexpr char kStandaloneInfoFileName[] = "SystemInfo请将此文件发送给相关人员.txt";

// `args` without the program name.
int RunCrashpost(const std::vector<std::string>& args, IReportDialog& dialog);

}  // namespace crashpost
