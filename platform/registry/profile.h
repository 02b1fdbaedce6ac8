// Ini ("profile") files as the desktop program reads and writes them.
//
// Files are UTF-8 (a UTF-8 byte-order mark is skipped and kept; a UTF-16LE file with its mark
// is read, and written back as UTF-8). Lines:
//   [section]          text after the closing ']' is ignored
//   key=value          key and value trimmed of blanks; a value in matching "" or '' loses them
//   ; comment          (also lines starting with '#')
// Anything else (lines without '=', keys before the first section, stray bytes) is ignored on
// reading and kept unchanged on writing; a malformed file never makes a call fail or crash.
// Section and key names compare without case (platform::EqualsNoCase). A section may appear
// more than once: reading takes the first match, a write changes the first existing key or
// adds to the first such section, and deleting a key or section removes every occurrence.
//
// Writes re-read the file under an exclusive lock on it and replace it atomically, so two
// processes writing different keys lose neither. Line ends of an existing CRLF file are kept.
// A relative file name is relative to the working folder. Sizes and counts are in bytes.
#pragma once

#include "platform/base/types.h"

namespace platform {

// Copies the value of section/key into buffer (always terminated when size > 0) and returns
// its length. A missing file, section or key gives `default_value` (null: "") without its
// trailing blanks. A value longer than the buffer is cut on a character boundary and the
// result is size - 1.
// key null: the key names of the section, each terminated, with an extra terminator at the
// end; section null: the section names likewise. When such a list does not fit, the result is
// size - 2.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer,
                              DWORD size, const char* file_name);

// The value as an integer: leading blanks, an optional sign, then decimal digits (or "0x" and
// hex digits); text that does not start with a number gives 0; a missing or empty value gives
// `default_value`. Negative numbers are returned as their two's complement.
UINT GetPrivateProfileInt(const char* section, const char* key, int default_value, const char* file_name);

// Sets section/key to value, creating the file and section as needed. value null deletes the
// key; key null deletes the whole section. FALSE (last error set) when the file cannot be
// written, or when a name or value would break the file's lines: a section name with ']' or
// a line break, a key with '=' or a line break or starting with '[' or ';', a value with a
// line break.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file_name);

}  // namespace platform
