/*
 * Tests conversions between UTF-8, UTF-16 and the configurable ANSI code page, plus UTF-16 length
 * limits and case-insensitive comparison. Tests that switch the code page set it back to GB18030
 * at their end; GbCodePageBytes relies on that code page without setting it.
 */
#include <gtest/gtest.h>

#include "platform/base/text.h"

using namespace platform;

TEST(Text, ChineseRoundTripsThroughUtf16) {
  const std::string s = "中文字幕 テスト 😀 abc";
  std::u16string u = Utf8ToUtf16(s);
  // 中 is U+4E2D, a single UTF-16 unit; in little-endian bytes its low byte 0x2D comes first.
  EXPECT_EQ(u[0], 0x4E2D);
  EXPECT_EQ(Utf16ToUtf8(u), s);
  std::string le = Utf8ToUtf16LeBytes(s);
  EXPECT_EQ(static_cast<unsigned char>(le[0]), 0x2D);
  EXPECT_EQ(static_cast<unsigned char>(le[1]), 0x4E);
  EXPECT_EQ(Utf16LeBytesToUtf8(le), s);
}

TEST(Text, Utf16LeStopsAtZeroUnit) {
  std::string le = Utf8ToUtf16LeBytes("ab");
  // A zero unit (two zero bytes) ends the text, and the bytes after it are ignored.
  le.append("\0\0zz", 4);
  EXPECT_EQ(Utf16LeBytesToUtf8(le), "ab");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToUtf16(std::string("a\xff" "b")), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16(std::string("\xe4\xb8")), u"\uFFFD");  // truncated sequence
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");          // lone surrogate
}

TEST(Text, GbCodePageBytes) {
  // Relies on GB18030 being the current code page; there this character takes two bytes.
  auto ansi = Utf8ToAnsi("中");
  ASSERT_TRUE(ansi);
  ASSERT_EQ(ansi->size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>((*ansi)[0]), 0xD6);
  EXPECT_EQ(static_cast<unsigned char>((*ansi)[1]), 0xD0);
  auto back = AnsiToUtf8(*ansi);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "中");
}

TEST(Text, LossyAnsiConversionKeepsWhatCanBeRead) {
  const std::string zhong = "\xD6\xD0";  // 中
  const struct {
    std::string in;
    std::string out;
  } rows[] = {
      {zhong + "a", "中a"},
      {"\x81\x20" + zhong, "\xEF\xBF\xBD 中"},   // a lead byte without a valid trail byte
      {"ab\xD6", "ab\xEF\xBF\xBD"},                // cut off at the end
      {"\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(AnsiToUtf8Lossy(row.in), row.out) << row.in;
  // A long run converts as a whole, the same as the strict conversion.
  const std::string many = std::string(5000, '\xD6') + "x";
  // value() would throw if the strict conversion failed, so the run must be valid as a whole. The
  // lossy result must equal it instead of splitting the run into pieces.
  EXPECT_EQ(AnsiToUtf8Lossy(many), AnsiToUtf8(many).value());
  SetAnsiCodePage("NO-SUCH-CODEPAGE");
  // With an unknown code page, the ASCII byte still comes through and the other byte becomes
  // U+FFFD.
  EXPECT_EQ(AnsiToUtf8Lossy("a\xD6"), "a\xEF\xBF\xBD");
  SetAnsiCodePage("GB18030");
}

TEST(Text, FailingConversionsReportErrors) {
  std::string error;
  EXPECT_FALSE(AnsiToUtf8(std::string("\xD6"), &error));  // incomplete double-byte character
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(ConvertText("abc", "UTF-8", "NO-SUCH-CODEPAGE", &error));
  EXPECT_NE(error.find("NO-SUCH-CODEPAGE"), std::string::npos);
  SetAnsiCodePage("ISO-8859-1");
  // ISO-8859-1 has no code for this character, so the conversion must fail.
  EXPECT_FALSE(Utf8ToAnsi("中", &error));
  SetAnsiCodePage("GB18030");
}

TEST(Text, LimitsCountUtf16UnitsAndCutOnCharacters) {
  // 'a' and 中 take one unit each and the emoji a surrogate pair of two: 1 + 1 + 2 = 4.
  EXPECT_EQ(Utf16Length("a中😀"), 4u);
  // A limit of 3 would split the pair, so the cut stops after 2 units.
  EXPECT_EQ(CutToUtf16Units("a中😀", 3), "a中");  // the pair is not split
  EXPECT_EQ(CutToUtf16Units("a中😀", 4), "a中😀");
  EXPECT_EQ(CutToUtf16Units("中文", 1), "中");
  EXPECT_EQ(CutToUtf16Units("", 5), "");
}

TEST(Text, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Lumaview.EXE", "lumaview.exe", 0}, {"abc", "abd", -1}, {"ab", "abc", -1},
      {"ÄÖ", "äö", 0},                     {"中文", "中文", 0}, {"b", "A", 1},
  };
  for (const auto& c : cases) {
    int r = CompareNoCase(c.a, c.b);
    // Only the sign is compared: (r > 0) - (r < 0) maps any result to -1, 0 or 1. The cases
    // include non-ASCII letters that must compare equal regardless of case.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}
