/*
 * Shared lyric-file helpers: size and line-length checks, splitting raw bytes into UTF-8 lines,
 * and tolerant number and time parsing, plus CLyric::Load, which picks a parser by file extension.
 * SplitLines decides the encoding once per file. A UTF-8 BOM or a body that is valid UTF-8
 * throughout keeps the bytes; anything else is converted from the ANSI code page line by line.
 * Load reads the whole file only after checking that it exists and is not oversized, then hands
 * the bytes to the chosen parser.
 */
#include "Common/Lyric.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <new>

#include "Common/LogWriter.h"
#include "Common/LyricKsc.h"
#include "Common/LyricLrc.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace lyric {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // n continuation bytes must follow, and i + n >= size means the last of them would lie past
    // the end: a lone "\xC3" at the end has n 1 and i + 1 == size, so it fails.
    if (i + n >= s.size()) return false;  // truncated at the end
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Rejects the overlong and out-of-range forms that the lead-byte ranges let through: E0 80 80
    // decodes to 0, below 0x800, and F4 90 80 80 decodes to 0x110000, above the limit.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Cuts a converted line into pieces of at most kMaxLineUnits UTF-16 units. Each piece is
// measured once, so a line is cut in time proportional to its length.
void AppendCut(std::vector<std::string>& lines, std::string_view line) {
  for (;;) {
    // Each pass keeps the longest prefix within the limit and loops on the rest, so a line two and
    // a half times the limit becomes two full pieces and a half piece.
    std::string_view head = platform::CutToUtf16Units(line, kMaxLineUnits);
    // The whole rest fits, or (cannot happen: a character takes at most two units) nothing does.
    if (head.size() == line.size() || head.empty()) break;
    lines.emplace_back(head);
    line.remove_prefix(head.size());
  }
  // The final piece keeps the line's CR/LF, so only the last piece of a cut line ends with a
  // break.
  lines.emplace_back(line);
}

}  // namespace

bool WithinLimits(std::string_view data, const char* who) {
  if (data.size() > kMaxFileBytes) {
    LOG_WRITE(LOG_LEVEL_ERROR, "%s refused: %zu bytes, a lyric file holds at most %zu\n", who, data.size(),
              kMaxFileBytes);
    return false;
  }
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = data.size();
    // Lines are measured without their break; the empty stretch between the CR and LF of a CRLF
    // has length 0 and passes.
    if (end - start > kMaxLineBytes) {
      LOG_WRITE(LOG_LEVEL_ERROR, "%s refused: a line of %zu bytes, a lyric line holds at most %zu\n", who, end - start,
                kMaxLineBytes);
      return false;
    }
    start = end + 1;
  }
  return true;
}

void LineErrors::Reset() { m_count = 0; }

// Counts every error but returns true only for the first kMaxLoggedLineErrors, so callers log just
// those and Summarize reports the rest.
bool LineErrors::Count() { return ++m_count <= kMaxLoggedLineErrors; }

void LineErrors::Summarize(const char* who) const {
  if (m_count > kMaxLoggedLineErrors)
    LOG_WRITE(LOG_LEVEL_ERROR, "%s: %zu broken lines dropped, %zu more than the ones shown\n", who, m_count,
              m_count - kMaxLoggedLineErrors);
}

std::vector<std::string> SplitLines(std::string_view data) {
  bool utf8 = false;
  if (data.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    data.remove_prefix(kUtf8Bom.size());
    utf8 = true;
  } else {
    utf8 = IsValidUtf8(data);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    // CR and LF never occur inside a character of UTF-8 or GB18030, so cutting the bytes at them
    // is safe before conversion.
    std::size_t end = data.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = data.size();
    } else {
      // CRLF counts as one break and stays with its line, so it yields no extra empty line; a lone
      // CR or a lone LF also ends a line.
      if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
      ++end;
    }
    std::string_view raw = data.substr(start, end - start);
    if (utf8) {
      AppendCut(lines, raw);
    } else {
      AppendCut(lines, platform::AnsiToUtf8Lossy(raw));
    }
    start = end;
  }
  return lines;
}

namespace {

// Skips blanks, then reads decimal digits. `digits` receives their count; the value saturates
// above `limit`.
uint64_t ReadNumber(std::string_view s, std::size_t& pos, int& digits, uint64_t limit) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  uint64_t value = 0;
  digits = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    value = value * 10 + static_cast<uint64_t>(s[pos] - '0');
    // Clamping to limit + 1 keeps the value above the limit without overflowing uint64, however
    // many digits follow.
    if (value > limit) value = limit + 1;
    ++digits;
    ++pos;
  }
  return value;
}

}  // namespace

std::optional<uint32_t> ParseTime(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  constexpr uint64_t kLimit = UINT32_MAX;
  std::size_t pos = 0;
  int digits = 0;
  const uint64_t minutes = ReadNumber(text.substr(0, colon), pos, digits, kLimit);
  // Minutes need at least one digit but seconds may have none, so "3:" gives 180000 and "3:.5"
  // gives 180500.
  if (digits == 0) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  pos = 0;
  const uint64_t seconds = ReadNumber(rest.substr(0, dot), pos, digits, kLimit);
  uint64_t fractionMs = 0;
  if (dot != std::string_view::npos) {
    std::string_view fraction = rest.substr(dot + 1);
    // Only the first three digits count: they are the milliseconds.
    int scale = 100;
    // Digits stop at the first non-digit: "1:02.5" gives 62500, "1:02.05" gives 62050, and
    // "1:02.1239" gives 62123.
    for (std::size_t i = 0; i < fraction.size() && i < 3 && fraction[i] >= '0' && fraction[i] <= '9'; ++i) {
      fractionMs += static_cast<uint64_t>(fraction[i] - '0') * scale;
      scale /= 10;
    }
  }
  const uint64_t total = minutes * 60000 + seconds * 1000 + fractionMs;
  // Both parts were clamped to at most UINT32_MAX + 1, so total cannot overflow uint64, and any
  // part over the limit is refused rather than wrapped.
  if (minutes > kLimit || seconds > kLimit || total > kLimit) return std::nullopt;
  return static_cast<uint32_t>(total);
}

long long ParseInteger(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  int digits = 0;
  const uint64_t value = ReadNumber(text, pos, digits, static_cast<uint64_t>(INT_MAX) + 1);
  // Saturates, so "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX; no digits gives 0,
  // and text after the digits is ignored.
  if (negative) return value > static_cast<uint64_t>(INT_MAX) ? INT_MIN : -static_cast<long long>(value);
  return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<long long>(value);
}

void CopyText(char (&field)[kLyricTextBytes], std::string_view text) {
  std::string_view cut = platform::CutToUtf16Units(text, kLyricTextMaxUnits);
  std::memcpy(field, cut.data(), cut.size());
  field[cut.size()] = '\0';
}

std::string_view WithoutLineBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

}  // namespace lyric

namespace {

void CopyCut(char* buffer, int size, const std::string& text) {
  if (!buffer || size < 1) return;
  // Cut on a character boundary: at most size - 1 bytes of whole UTF-8 characters.
  std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

int CLyricBase::GetSongInfo(char* name, int nameSize, char* singer, int singerSize) {
  CopyCut(name, nameSize, m_songName);
  CopyCut(singer, singerSize, m_singer);
  return 1;
}

int CLyric::Load(const char* path, ILyricOperate*& lyric) {
  // Any earlier parser in the caller's pointer is released first, so on return the pointer is null
  // or the newly created parser, even when the load then fails.
  if (lyric) {
    lyric->Release();
    lyric = nullptr;
  }
  if (!path) return 0;
  const std::string_view p(path);
  const std::size_t dot = p.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : p.substr(dot + 1);
  // The extension after the last dot is compared case-insensitively, so "song.KSC" picks
  // CLyricKsc; a path without a dot gets an empty extension and is refused.
  if (platform::EqualsNoCase(ext, "ksc")) {
    lyric = new (std::nothrow) CLyricKsc();
    if (!lyric) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CLyric::Load(%s) new CLyricKsc Error\n", path);
      return 0;
    }
  } else if (platform::EqualsNoCase(ext, "lrc")) {
    lyric = new (std::nothrow) CLyricLrc();
    if (!lyric) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CLyric::Load(%s) new CLyricLrc Error\n", path);
      return 0;
    }
  } else {
    LOG_WRITE(LOG_LEVEL_ERROR, "CLyric::Load(%s) Unknown Format\n", path);
    return 0;
  }
  std::string data;
  // Only regular files: opening a pipe or a device could block the caller.
  if (!platform::FileExists(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CKscLyric::Load(%s) ::CreateFileW Error\n", path);
    return 0;
  }
  // A file far too large for a lyric is refused before it is read into memory.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A size that cannot be read does not refuse the file; ReadFileBytes decides instead.
  if (!error && size > lyric::kMaxFileBytes) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CLyric::Load(%s) refused: %ju bytes, a lyric file holds at most %zu\n", path, size,
              lyric::kMaxFileBytes);
    return 0;
  }
  if (!platform::ReadFileBytes(path, data)) return 0;
  // The parser takes an int length, so data longer than INT_MAX is refused.
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return 0;
  return lyric->Load(data.data(), static_cast<int>(data.size()));
}
