// Text in the suite: UTF-8 std::string inside the process. UTF-16LE appears only where a file
// format or a peer fixes it (QMZ texts, the in-use list). The "ANSI code page" of the original
// platform is a process-wide setting (default GB18030, a superset of CP936) used for the
// narrow-text fields of file formats and exports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16 (host order). Invalid input sequences become U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16 little-endian byte strings, as stored in files and shared memory.
std::string Utf8ToUtf16LeBytes(std::string_view utf8);
// Reads UTF-16LE code units from `bytes` (an odd trailing byte is ignored) up to the first
// zero unit, if any.
std::string Utf16LeBytesToUtf8(std::string_view bytes);

// Number of UTF-16 code units `utf8` takes; limits "in characters" count these.
std::size_t Utf16Length(std::string_view utf8);
// Longest prefix of `utf8` that fits in `max_units` UTF-16 units, cut on a character boundary
// (a surrogate pair is never split).
std::string_view CutToUtf16Units(std::string_view utf8, std::size_t max_units);

// The ANSI code page setting ("GB18030" unless changed; any iconv name).
void SetAnsiCodePage(std::string iconv_name);
std::string AnsiCodePage();

// Conversions through iconv. They return nullopt when the text cannot be converted (invalid
// input, a character missing from the target, an unknown code page) and then put a readable
// reason into *error when given.
std::optional<std::string> AnsiToUtf8(std::string_view ansi, std::string* error = nullptr);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::string* error = nullptr);
// The same, keeping what can be read: each byte that starts no readable character of the code
// page becomes U+FFFD and the conversion goes on after it. Never fails (with an unknown code page
// every byte outside ASCII becomes U+FFFD).
std::string AnsiToUtf8Lossy(std::string_view ansi);
std::optional<std::string> ConvertText(std::string_view in, const char* from_code, const char* to_code,
                                       std::string* error = nullptr);

// Case-insensitive comparison of UTF-8 texts by simple Unicode case folding (as the original
// platform's "compare without case"). Returns <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
