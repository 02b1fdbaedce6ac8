// Where the suite's files live on this platform.
//
//   program folder   the folder of the running program (/proc/self/exe), with a trailing '/'
//   AppData          $SUITE_APPDATA, else $XDG_DATA_HOME, else ~/.local/share
//   autostart folder $SUITE_APPDATA/autostart when SUITE_APPDATA is set (so a private AppData
//                    keeps everything in one place), else $XDG_CONFIG_HOME/autostart, else
//                    ~/.config/autostart: the folder session managers read
//   Documents        $SUITE_DOCUMENTS, else the XDG documents folder, else ~/Documents
//   runtime folder   $XDG_RUNTIME_DIR, else /tmp/suite-runtime-<uid> (created 0700)
//
// Tests point the environment variables at a temporary folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string ProgramPath();      // full path of the running program
std::string ProgramFolder();    // ends with '/'
std::string ProgramFileName();  // file name of the running program ("Lumaview")

std::string AppDataFolder();    // no trailing '/'
// The running program's own folder in AppData: AppDataFolder() + "/" + the program's file name
// without its extension ("<AppData>/Lumaview"); its logs, crash dumps and data live there.
std::string ProgramDataFolder();  // no trailing '/'
std::string DocumentsFolder();  // no trailing '/'
std::string RuntimeFolder();    // no trailing '/'
std::string AutostartFolder();  // no trailing '/'

// Joins two path parts with exactly one '/'.
std::string JoinPath(std::string_view a, std::string_view b);
// The part after the last '/' (or '\\', which paths from Windows-style settings may carry).
std::string FileNameOf(std::string_view path);
// The part before the last '/', without it; empty when there is none.
std::string FolderOf(std::string_view path);

// Creates a folder and its parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Names (not paths) of the entries of a folder, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);
bool DeleteFile(const std::string& path);

// Creates a new folder only this user may enter (mode 0700) in $TMPDIR (else /tmp), named
// <prefix> followed by random characters; its path without a trailing '/', or empty on failure.
std::string CreatePrivateTempFolder(std::string_view prefix);

// Whole-file helpers. WriteFileAtomic writes a temporary file in the same folder and renames it
// over `path`, so readers see the old or the new content, never a half-written file.
bool ReadFileBytes(const std::string& path, std::string& out);
bool WriteFileAtomic(const std::string& path, std::string_view data);
// Appends `data` with one write to a file only this user may read (made when missing), so lines
// appended by several processes never interleave. False when it cannot be written whole.
bool AppendFileBytes(const std::string& path, std::string_view data);

}  // namespace platform
