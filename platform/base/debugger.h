// The debugger output of the whole process (stderr on this platform): the trace lines every
// engine library's log writer sends there. On by default; a command-line program switches it
// off so that its user sees only the program's own messages (the log files are written either
// way).
#pragma once

namespace platform {

void SetDebuggerOutputEnabled(bool on);
bool DebuggerOutputEnabled();

}  // namespace platform
