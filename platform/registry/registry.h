// The registry the suite's programs and modules share: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE,
// each a text file (one hive per file), and HKEY_CLASSES_ROOT as a view of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
//
// Where the hives live
//   $SUITE_REGISTRY_DIR/HKEY_CURRENT_USER.reg and .../HKEY_LOCAL_MACHINE.reg when the variable is
//   set (tests, or a system-wide installation pointing every user at one shared folder);
//   otherwise <AppDataFolder()>/suite-registry/ (normally ~/.local/share/suite-registry/).
//   The machine hive is per user by default because the suite runs unprivileged; nothing here
//   asks for administrator rights. The variable is read on every call, so a test may change it.
//
// Hive file format (UTF-8, LF; a person may edit it while no program of the suite writes):
//   ; comment            (also '#'; blank lines are ignored)
//   [Software\OrvaneVCamera]          a key, path from the hive root with '\' separators
//   "Skin"=dword:00000001             REG_DWORD, 1 to 8 hex digits
//   "version"="1.0.0.1"               REG_SZ; escapes \\ \" \n \r \t \xHH
//   @="text"                          the key's default value (empty value name)
//   "Blob"=hex:01,02,ff               REG_BINARY
//   "Other"=hex(b):2a,00,00,00,00,00,00,00   any other type, the type number in hex
//   []                                the hive root itself (only when it holds values)
// A key exists once its section (or the section of any key below it) appears. A section may
// appear twice (the two are merged); a value name twice in one key is an error.
//
// A hive file with an error is never overwritten: reads and writes of that hive fail with
// ERROR_BADDB, platform::GetLastErrorText() names the file, the line and the fault, and the text
// is also written once to stderr. Fix or remove the file to recover. A missing file is an empty
// hive.
//
// Writers are serialised between processes and threads with flock on the hive file; each write
// re-reads the hive under the lock, applies one change and replaces the file atomically, so
// concurrent writers lose nothing and readers (who take no lock) see the old or the new file.
//
// Names: key and value names compare without case (platform::EqualsNoCase) and keep the case
// they were first written with. Key names may not contain control characters. Paths use '\';
// a trailing '\' is ignored, an empty part ("a\\\\b", a leading '\') is ERROR_BAD_PATHNAME.
//
// Data: text is UTF-8. Sizes are in bytes. A REG_SZ value is stored up to its first NUL (or
// the given size) and read back with a terminator: its size is length + 1. REG_DWORD takes
// exactly 4 bytes. Other types are stored and returned byte for byte.
//
// Handles: HKEY values other than the three roots are entries of a handle table; a closed or
// made-up handle gives ERROR_INVALID_HANDLE, never a crash. A handle names a path: when the
// key is deleted (by anyone) calls on it give ERROR_KEY_DELETED. Access rights are checked as
// the original platform does (querying needs KEY_QUERY_VALUE, setting and deleting values
// KEY_SET_VALUE, creating subkeys KEY_CREATE_SUB_KEY, listing subkeys KEY_ENUMERATE_SUB_KEYS).
// Every function is thread-safe. Functions return ERROR_SUCCESS or an error code and do not
// change the last error except to add the detail of a broken hive or a failed write.
//
// Start with the session: the values of the user key
//   Software\Microsoft\Windows\CurrentVersion\Run
// (program paths) are mirrored to XDG autostart entries
//   <AutostartFolder()>/suite-run-<value name>.desktop (normally ~/.config/autostart/)
// (Exec = the path as one quoted argument), written and removed with the values, under the
// hive's lock. Tests that write there should point SUITE_APPDATA at a temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace platform {

struct FILETIME;  // platform/com/unknwn.h

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

// Results.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;      // a hive file has an error (see above)
inline constexpr LONG ERROR_CANTREAD = 1012;   // the hive file could not be read
inline constexpr LONG ERROR_CANTWRITE = 1013;  // the hive file could not be written
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted, no effect
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted, no effect
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// RegGetValue type filter.
inline constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
inline constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
inline constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
inline constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
inline constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
inline constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
inline constexpr DWORD RRF_RT_ANY = 0x0000FFFF;

// Opens an existing key (never creates). sub_key null or "" opens `key` itself again.
// ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, REGSAM sam, HKEY* result);

// Opens or creates a key and its missing parents; *disposition (when given) tells which.
// class_name and security are ignored. Needs KEY_CREATE_SUB_KEY on `key` to create.
LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD reserved, char* class_name, DWORD options,
                    REGSAM sam, const void* security, HKEY* result, DWORD* disposition);

// value_name null or "" is the default value. With data null and data_size given, reports the
// size only. With a buffer too small: ERROR_MORE_DATA and *data_size = the size needed.
// ERROR_FILE_NOT_FOUND when the value does not exist.
LONG RegQueryValueEx(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* data_size);

// Sets (creates or replaces) a value. See "Data" above for the size rules.
LONG RegSetValueEx(HKEY key, const char* value_name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD data_size);

LONG RegDeleteValue(HKEY key, const char* value_name);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some; the roots cannot be
// deleted). sub_key "" deletes the key of the handle itself.
LONG RegDeleteKey(HKEY key, const char* sub_key);

// Deletes sub_key with everything below it; with sub_key null, empties `key` (values and
// subkeys) but keeps it.
LONG RegDeleteTree(HKEY key, const char* sub_key);

// The index-th subkey / value, in the order they were created. *name_size: in, the buffer size
// in bytes including the terminator; out, the length without it. ERROR_NO_MORE_ITEMS past the
// end; ERROR_MORE_DATA when a buffer is too small. class_name, class_size and last_write are
// optional; the class is empty and the time zero.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved, char* class_name,
                  DWORD* class_size, FILETIME* last_write);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* data_size);

// Reads a value of `key`\sub_key (sub_key may be null) whose type passes `flags` (RRF_RT_*);
// ERROR_UNSUPPORTED_TYPE otherwise. Size rules as RegQueryValueEx.
LONG RegGetValue(HKEY key, const char* sub_key, const char* value_name, DWORD flags, DWORD* type, void* data,
                 DWORD* data_size);

// Closing a root is allowed and does nothing.
LONG RegCloseKey(HKEY key);
// Every write is already on disk when it returns; kept for callers that flush.
LONG RegFlushKey(HKEY key);

// Conveniences for this platform's callers.
LONG RegSetStringValue(HKEY key, const char* value_name, const std::string& text);
LONG RegSetDwordValue(HKEY key, const char* value_name, DWORD value);
LONG RegQueryStringValue(HKEY key, const char* value_name, std::string* text);  // REG_SZ/REG_EXPAND_SZ
LONG RegQueryDwordValue(HKEY key, const char* value_name, DWORD* value);

// The file behind a root (HKEY_CLASSES_ROOT gives the machine hive) and, when it has an error,
// the same description reads and writes report. True when the hive is usable (missing counts
// as usable and empty).
std::string RegHiveFilePath(HKEY root);
bool RegCheckHive(HKEY root, std::string* problem);
// True when this process may write the hive behind `root`: its file (or, while there is none,
// the folder it would be made in) can be written. A program that must write several values or
// none asks first.
bool RegHiveWritable(HKEY root);

}  // namespace platform
