// The crash handler every program of the suite links (as a whole archive, so that its installer
// object is kept): it is installed during static initialisation, before the program's entry
// runs, and removed during static destruction at a normal exit. On a crash the process writes a
// minidump into <data folder>/Dmps and starts the reporter Crashpost from its own folder with
// three arguments: the crash-upload address, the data folder and the program's version.
//
// The values are gathered at installation, because nothing may be looked up once the process
// has crashed; Install may be called again (for instance after the program has written its
// version) to refresh them.
#pragma once

#include <string>

namespace crashhandler {

// Where the crash-upload service is when nothing else is set.
inline constexpr char kDefaultUploadUrl[] = "http://localhost:8080/UploadFiles.php";
inline constexpr char kDefaultVersion[] = "1.0.0.0";
// HKEY_CURRENT_USER key of the suite, its version value and the upload address value.
inline constexpr char kSuiteKey[] = "Software\\OrvaneVCamera";
inline constexpr char kVersionValue[] = "version";
inline constexpr char kUploadUrlValue[] = "CrashUploadUrl";

// The data folder: platform::ProgramDataFolder(), the same folder the program's logs go to.
std::string DataFolder();
// SUITE_CRASH_URL when set and not empty, else the registry value, else kDefaultUploadUrl.
std::string UploadUrl();
// The registry value "version" (REG_SZ, at most 259 characters kept), else kDefaultVersion.
std::string ProgramVersion();
// The reporter's full path: the program folder + "Crashpost".
std::string ReporterPath();

// Creates the data and dump folders and installs the platform's crash handler with the values
// above. False, with the platform's last error set, when that fails.
bool Install();
void Uninstall();

}  // namespace crashhandler
