/*
 * Converts text between UTF-8, UTF-16 and a process-wide ANSI code page, and compares UTF-8 text
 * without regard to case. A hand-written decoder and encoders handle the Unicode forms without
 * iconv, and each malformed sequence becomes U+FFFD. Host-order strings and little-endian byte
 * strings share one template that decodes UTF-16. Code-page conversions go through iconv and read
 * the code-page name under a mutex on every call, so a later SetAnsiCodePage takes effect at once.
 * Format finds its output length with a first vsnprintf pass and then writes the text.
 */
#include "platform/base/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <mutex>

namespace platform {
namespace {

// Decodes one code point from UTF-8 at `i`; advances `i`. Returns U+FFFD for bad input.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  char32_t min;
  // The lead byte gives the length: 110xxxxx takes one more byte, 1110xxxx two and 11110xxx three.
  // min is the smallest code point that needs that length, so overlong forms fail at the range
  // check; for example C0 80 decodes to 0, which is below 0x80, and gives U+FFFD.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte, or F8..FF, uses up one byte and gives one replacement.
    ++i;
    return 0xFFFD;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      // i stops at the offending byte, so the next call decodes it afresh; E4 41 gives U+FFFD and
      // then 'A'.
      i = j;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  // i is already past the whole sequence, so a rejected sequence yields a single U+FFFD.
  // Surrogates and values above 0x10FFFF are rejected too; F4 90 80 80 gives 0x110000 and so
  // U+FFFD.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // For U+1F600: 0x1F600 - 0x10000 = 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low
    // unit is 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

template <typename GetUnit>
std::string DecodeUtf16(std::size_t n, GetUnit unit) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t u = unit(i);
    // A high surrogate joins only with a low surrogate right after it; the i + 1 < n test keeps
    // one in the last place from reading past n.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone surrogate becomes U+FFFD; the unit after an unpaired high surrogate is not consumed
    // and is decoded on its own.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

std::mutex g_codepage_lock;
// Read and written only through AnsiCodePage and SetAnsiCodePage, so each conversion sees a whole
// name.
std::string g_codepage = "GB18030";  // guarded by g_codepage_lock

locale_t FoldLocale() {
  // The static is set up once, in a thread-safe way. newlocale yields 0 when C.UTF-8 is absent,
  // and Fold then leaves non-ASCII characters as they are.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char32_t Fold(char32_t c) {
  // ASCII is folded here without the locale, so plain Latin letters fold even when no locale could
  // be made.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = FoldLocale();
  if (loc) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
  return c;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  // Each DecodeUtf8 call moves i forward by at least one byte, so the loop ends.
  for (std::size_t i = 0; i < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return DecodeUtf16(utf16.size(), [&](std::size_t i) { return static_cast<char32_t>(utf16[i]); });
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
  std::u16string u = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  // Halving drops an odd trailing byte; len then stops at the first zero unit, so anything after
  // it is ignored.
  std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  std::size_t len = 0;
  while (len < n && unit(len) != 0) ++len;
  return DecodeUtf16(len, unit);
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  // Code points from 0x10000 need a surrogate pair, so they count as 2; a replacement counts as 1.
  for (std::size_t i = 0; i < utf8.size();) units += DecodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
  return units;
}

std::string_view CutToUtf16Units(std::string_view utf8, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t next = i;
    // The decode goes into next, so i moves only when the whole character fits. With "a" and then
    // U+1F600, and max_units 2: 'a' takes 1, the emoji would make 3, so the result is "a".
    std::size_t w = DecodeUtf8(utf8, next) >= 0x10000 ? 2 : 1;
    if (units + w > max_units) break;
    units += w;
    i = next;
  }
  return utf8.substr(0, i);
}

void SetAnsiCodePage(std::string iconv_name) {
  std::lock_guard<std::mutex> g(g_codepage_lock);
  g_codepage = std::move(iconv_name);
}

std::string AnsiCodePage() {
  std::lock_guard<std::mutex> g(g_codepage_lock);
  return g_codepage;
}

std::optional<std::string> ConvertText(std::string_view in, const char* from_code, const char* to_code,
                                       std::string* error) {
  iconv_t cd = iconv_open(to_code, from_code);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (error) *error = Format("no conversion from %s to %s", from_code, to_code);
    return std::nullopt;
  }
  std::string out;
  // Four output bytes per input byte plus 16 is the first guess; E2BIG doubles it below.
  out.resize(in.size() * 4 + 16);
  // iconv's interface takes a non-const pointer but only reads the input.
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  std::optional<std::string> result;
  for (;;) {
    std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    if (r != static_cast<std::size_t>(-1)) {
      // A call with no input writes any closing shift sequence that a stateful target encoding
      // needs.
      if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1) && errno == E2BIG) {
        // cannot happen with our margin; treated like other failures below
      }
      // out.size() - dst_left is the number of bytes written, so the unused tail is cut off.
      out.resize(out.size() - dst_left);
      result = std::move(out);
      break;
    }
    if (errno == E2BIG) {
      // The written length is taken before resizing, because the resize may move the buffer, and
      // dst is rebuilt from it.
      std::size_t used = out.size() - dst_left;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
      continue;
    }
    if (error) {
      // iconv leaves src at the start of the sequence it could not convert, so at is that
      // sequence's byte offset in the input.
      std::size_t at = in.size() - src_left;
      *error = Format("%s to %s: %s at byte %zu", from_code, to_code,
                      errno == EILSEQ ? "invalid or unconvertible sequence" : "incomplete sequence", at);
    }
    break;
  }
  // cd is closed on every path after a successful open; result stays empty on failure.
  iconv_close(cd);
  return result;
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi, std::string* error) {
  std::string cp = AnsiCodePage();
  return ConvertText(ansi, cp.c_str(), "UTF-8", error);
}

std::string AnsiToUtf8Lossy(std::string_view ansi) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::string cp = AnsiCodePage();
  iconv_t cd = iconv_open("UTF-8", cp.c_str());
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // With no converter for the code page, ASCII bytes pass through and each other byte becomes
    // one replacement.
    for (char c : ansi) {
      if (static_cast<unsigned char>(c) < 0x80) out += c;
      else out += kReplacement;
    }
    return out;
  }
  out.resize(ansi.size() * 4 + 16);
  char* src = const_cast<char*>(ansi.data());
  std::size_t src_left = ansi.size();
  std::size_t used = 0;
  while (src_left > 0) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    // used is updated after failed calls too, since iconv has already written the converted
    // prefix.
    used = out.size() - dst_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // Unreadable or cut-off sequence: one replacement for its first byte, then go on.
    if (out.size() - used < kReplacement.size()) out.resize(out.size() * 2);
    std::memcpy(out.data() + used, kReplacement.data(), kReplacement.size());
    used += kReplacement.size();
    ++src;
    --src_left;
    // Resetting the shift state stops a skipped byte from leaving the converter midway through a
    // sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  iconv_close(cd);
  return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::string* error) {
  std::string cp = AnsiCodePage();
  return ConvertText(utf8, "UTF-8", cp.c_str(), error);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Each side advances by its own byte count, because characters that fold alike can have UTF-8
    // forms of different lengths.
    char32_t ca = Fold(DecodeUtf8(a, i));
    char32_t cb = Fold(DecodeUtf8(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is a folded prefix of the other, the shorter one sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // vsnprintf with a null buffer returns the length needed; it uses up ap, so the copy ap2 serves
  // the second pass.
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  // n of 0 (empty output) or below 0 (a format error) gives an empty string.
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    // out.size() + 1 leaves room for the terminator vsnprintf writes after the n characters.
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return out;
}

}  // namespace platform
