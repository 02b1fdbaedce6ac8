// Names the crash handler and the crash reporter agree on. The handler writes dumps where the
// reporter looks for them: both take the folder names from here.
#pragma once

namespace crashfiles {

// Sub-folders of a program's data folder (platform::ProgramDataFolder()).
inline constexpr char kDumpFolder[] = "Dmps";
inline constexpr char kLogFolder[] = "Logs";

// The reporter, next to the program that crashed.
inline constexpr char kReporterFileName[] = "Crashpost";

}  // namespace crashfiles
