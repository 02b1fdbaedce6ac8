// What QMZ files look like on disk, and the descriptive fields going in and coming back out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_test_util.h"
#include "platform/base/text.h"

using namespace qmztest;

namespace {

// Turns the file bytes into a vector so that a mismatch against the expected table prints byte by
// byte rather than as one string.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Receives every descriptive field of an opened file. Each buffer starts zeroed, so a field the
// library leaves unwritten compares as empty.
struct Info {
  char text1[kQmzTextBufferBytes] = {};
  char text2[kQmzTextBufferBytes] = {};
  char attribute[kQmzAttributeBufferBytes] = {};
  char code_b[kQmzCodeBufferBytes] = {};
  char code_a[kQmzCodeBufferBytes] = {};
};

// Uses EXPECT rather than ASSERT because a fatal assertion cannot sit in a function that returns a
// value. On failure the zeroed fields are returned and the later comparisons report the mismatch.
Info GetInfo(int handle) {
  Info info;
  EXPECT_TRUE(QMZ_GetFileInfo(handle, info.text1, info.text2, info.attribute, info.code_b, info.code_a));
  return info;
}

}  // namespace

using QmzFormat = QmzTest;

// Pins the layout and the scrambling key: files written by earlier builds must stay readable.
TEST_F(QmzFormat, GoldenFileBytes) {
  std::string payload;
  // Bytes 0 to 127 fill exactly the scrambled head, and the two extra bytes check that scrambling
  // stops at offset 128.
  for (int i = 0; i < 128; ++i) payload += static_cast<char>(i);
  payload += "XY";
  // Encode takes code B before code A, yet the table stores code A first at offset 14 and code B
  // at 17, each in three zero-padded bytes. Text 1 "A" and text 2 "中" are one UTF-16 unit each,
  // hence their byte counts of 2.
  std::string path = Encode("golden.qmz", payload, "A", "中", "中", "B1", "A1");

  const std::vector<uint8_t> expected = {
      0x4F, 0x72, 0x76, 0x61, 0x6E, 0x65,  // "Orvane"
      0x00, 0x00, 0x00, 0x00,              // extra length
      0x01, 0x00, 0x00, 0x00,              // version
      0x41, 0x31, 0x00,                    // code A "A1"
      0x42, 0x31, 0x00,                    // code B "B1"
      0x82, 0x00, 0x00, 0x00,              // payload length 130
      0xD6, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // attribute "中" in GB18030
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x02, 0x00,  // text 1 bytes
      0x02, 0x00,  // text 2 bytes
      0x41, 0x00,  // text 1 "A", UTF-16LE
      0x2D, 0x4E,  // text 2 "中", UTF-16LE
      // payload bytes 0..127 XOR key, then "XY" as is
      0x29, 0x3F, 0x29, 0x46, 0x56, 0x77, 0x44, 0x79, 0x6C, 0x20, 0x7B, 0x78, 0x32, 0x2E, 0x48, 0x3C,
      0x21, 0x4C, 0x2A, 0x29, 0x56, 0x6D, 0x24, 0x25, 0x2E, 0x36, 0x55, 0x22, 0x53, 0x51, 0x6D, 0x27,
      0x40, 0x02, 0x74, 0x09, 0x55, 0x51, 0x52, 0x0B, 0x71, 0x6C, 0x1F, 0x55, 0x6C, 0x5D, 0x67, 0x55,
      0x1F, 0x67, 0x03, 0x19, 0x0C, 0x6A, 0x75, 0x7E, 0x79, 0x12, 0x5F, 0x09, 0x0F, 0x00, 0x6B, 0x70,
      0x32, 0x28, 0x16, 0x20, 0x6A, 0x31, 0x09, 0x30, 0x25, 0x1D, 0x10, 0x63, 0x15, 0x37, 0x22, 0x67,
      0x2A, 0x1A, 0x3B, 0x64, 0x17, 0x17, 0x1E, 0x27, 0x69, 0x08, 0x37, 0x0C, 0x07, 0x3D, 0x18, 0x21,
      0x04, 0x24, 0x22, 0x27, 0x2D, 0x49, 0x3E, 0x19, 0x59, 0x4C, 0x2C, 0x5F, 0x02, 0x50, 0x08, 0x03,
      0x55, 0x03, 0x19, 0x24, 0x4F, 0x2A, 0x0E, 0x48, 0x1A, 0x3C, 0x0E, 0x57, 0x0B, 0x3D, 0x51, 0x36,
      0x58, 0x59,
  };
  // The texts follow the 44-byte header with no padding, so the payload starts at offset 48 here.
  EXPECT_EQ(Bytes(ReadAll(path)), expected);

  // And the reader takes those bytes back to the original payload.
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  // The buffer is larger than the 130-byte payload, so the reader must report the true count in
  // got; resizing to it drops the unused tail.
  std::string back(200, '\0');
  uint32_t got = 0;
  EXPECT_TRUE(QMZ_Read(h.get(), back.data(), 200, &got));
  back.resize(got);
  EXPECT_EQ(back, payload);
}

TEST_F(QmzFormat, ZeroPayloadStoresTheKeyItself) {
  // With every field null, both text lengths are zero and the scrambled payload begins right after
  // the 44-byte header. XOR of zero bytes with the key yields the key itself, which gives a fixed
  // image of it.
  std::string path = Encode("zero.qmz", std::string(128, '\0'), nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string file = ReadAll(path);
  ASSERT_EQ(file.size(), 44u + 128u);
  EXPECT_EQ(file.substr(44),
            ")>+ERrB~d)qs>#F31]8:Bx226/O9OLs8`#V*qtt,YE5~@pIz/V1*8_CIA+e23=UO"
            "riTc.tOwmTZ(Yzl(zKi7CBHp1QmW[`F~dE@DI,X~1%F4n=fl%rkW;_x?bEt,w@/I");
  // Null fields are stored empty.
  EXPECT_EQ(file.substr(14, 6), std::string(6, '\0'));
  // Offsets 24 to 43 cover the 16-byte attribute and the two text byte counts. Offsets 20 to 23
  // are skipped because they hold the payload length 128.
  EXPECT_EQ(file.substr(24, 20), std::string(20, '\0'));
}

TEST_F(QmzFormat, FieldsComeBackAsWritten) {
  struct Case {
    const char* name;
    const char* text1;
    const char* text2;
    const char* attribute;
    const char* code_b;
    const char* code_a;
  };
  // The cases cover multibyte Chinese, an empty text, empty codes, all fields null, and characters
  // beyond the BMP, which need surrogate pairs in UTF-16 and four bytes in GB18030.
  const Case cases[] = {
      {"song", "月亮代表我的心", "邓 & 合唱", "中", "MP3", "007"},
      {"english", "Yesterday", "", "英", "EN", "1"},
      {"effect", "烟花", "特效", "1", "", ""},
      {"empty", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"astral", "😀 emoji", "𠀀𠀁", "tag", "abc", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Encode(std::string(c.name) + ".qmz", MakePayload(300), c.text1, c.text2, c.attribute,
                              c.code_b, c.code_a);
    HandleGuard h(QMZ_LoadFromFile(path.c_str()));
    ASSERT_NE(h.get(), 0);
    Info info = GetInfo(h.get());
    // A null field is written empty, so it is expected back as an empty string.
    auto or_empty = [](const char* s) { return std::string(s ? s : ""); };
    EXPECT_EQ(info.text1, or_empty(c.text1));
    EXPECT_EQ(info.text2, or_empty(c.text2));
    EXPECT_EQ(info.attribute, or_empty(c.attribute));
    EXPECT_EQ(info.code_b, or_empty(c.code_b));
    EXPECT_EQ(info.code_a, or_empty(c.code_a));
    char channel[kQmzAttributeBufferBytes] = {};
    // The audio channel export returns the same stored value as the attribute field.
    EXPECT_TRUE(QMZ_GetAudioChannel(h.get(), channel));
    EXPECT_EQ(channel, or_empty(c.attribute));
  }
}

TEST_F(QmzFormat, LanguageTagsAreStoredInTheAnsiCodePage) {
  struct Case {
    const char* attribute;
    std::string bytes;
  };
  // Each tag is written with both texts "t" and the default codes. Only the attribute bytes at
  // offsets 24 to 39 are checked, zero padded to 16.
  for (const Case& c : {Case{"中", "\xD6\xD0"}, Case{"英", "\xD3\xA2"}, Case{"1", "1"}}) {
    std::string path = Encode("tag.qmz", MakePayload(128), "t", "t", c.attribute);
    std::string file = ReadAll(path);
    EXPECT_EQ(file.substr(24, 16), c.bytes + std::string(16 - c.bytes.size(), '\0')) << c.attribute;
  }
}

// The ANSI fields hold whole characters only: a character that does not fit is left out rather
// than stored as half a double-byte sequence that would read back as garbage.
TEST_F(QmzFormat, AnsiFieldsAreCutOnCharacterBoundaries) {
  struct Case {
    const char* attribute;
    const char* code;
    const char* attribute_back;
    const char* code_back;
  };
  // The attribute holds 16 bytes and each code holds 3. Nine two-byte characters make 18 bytes, so
  // eight (16 bytes) are kept. "中文" is 4 bytes, so only "中" fits in 3. "abcdefghijklmno中" would
  // need 17 bytes and loses its last character. "a中" is exactly 3 bytes and fits. Five four-byte
  // emoji (20 bytes) keep four, and one emoji cannot fit a code at all.
  const Case cases[] = {
      {"一二三四五六七八九", "中文", "一二三四五六七八", "中"},
      {"abcdefghijklmnopqrstuvwxyz", "ABCDE", "abcdefghijklmnop", "ABC"},
      {"abcdefghijklmno中", "a中", "abcdefghijklmno", "a中"},
      {"😀😀😀😀😀", "😀", "😀😀😀😀", ""},  // 4 bytes each in GB18030
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    // The same value goes into both codes, so each code field is checked against the same cut.
    std::string path = Encode("cut.qmz", MakePayload(128), "t", "t", c.attribute, c.code, c.code);
    HandleGuard h(QMZ_LoadFromFile(path.c_str()));
    ASSERT_NE(h.get(), 0);
    Info info = GetInfo(h.get());
    EXPECT_STREQ(info.attribute, c.attribute_back);
    EXPECT_STREQ(info.code_a, c.code_back);
    EXPECT_STREQ(info.code_b, c.code_back);
  }
}

// The file keeps a long text whole; an opened file keeps 259 UTF-16 units of it.
TEST_F(QmzFormat, LongTextsAreKeptInTheFileAndCutWhenRead) {
  std::string text1, text2;
  for (int i = 0; i < 300; ++i) text1 += "字";
  for (int i = 0; i < 400; ++i) text2 += static_cast<char>('a' + i % 26);
  std::string path = Encode("long.qmz", MakePayload(500), text1.c_str(), text2.c_str());
  std::string file = ReadAll(path);
  // Each of the 300 characters is one UTF-16 unit, so text 1 occupies all 600 bytes from offset
  // 44, with nothing cut on disk.
  EXPECT_EQ(platform::Utf16LeBytesToUtf8(file.substr(44, 600)), text1);
  // 44 header bytes, then 600 and 800 text bytes for 300 and 400 units, then the 500-byte payload.
  EXPECT_EQ(file.size(), 44u + 600u + 800u + 500u);

  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  Info info = GetInfo(h.get());
  // Text 2 is ASCII, so its first 259 units are its first 259 characters.
  EXPECT_EQ(std::string(info.text1), platform::CutToUtf16Units(text1, 259));
  EXPECT_EQ(std::string(info.text2), text2.substr(0, 259));
  // The payload still starts after the whole texts.
  std::string back(500, '\0');
  uint32_t got = 0;
  EXPECT_TRUE(QMZ_Read(h.get(), back.data(), 500, &got));
  EXPECT_EQ(back, MakePayload(500));
}

// A text of more than 16383 UTF-16 units does not fit its i16 byte count; writing it would
// store a negative length and an unreadable file.
TEST_F(QmzFormat, TextTooLongForItsLengthFieldIsRefused) {
  // At two bytes per unit, 16383 units make 32766 bytes, which is within the i16 limit of 32767.
  // 16384 units make 32768, which does not fit.
  std::string fits(16383, 'x'), too_long(16384, 'x');
  std::string payload = MakePayload(128);
  std::string path = PathOf("t.qmz");
  EXPECT_TRUE(QMZ_EncodeBuffer2File(payload.data(), 128, path.c_str(), fits.c_str(), fits.c_str(), "", "", ""));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  EXPECT_NE(h.get(), 0);

  std::string refused = PathOf("refused.qmz");
  // Each text is refused on its own, and neither refusal leaves a file behind.
  EXPECT_FALSE(QMZ_EncodeBuffer2File(payload.data(), 128, refused.c_str(), too_long.c_str(), "", "", "", ""));
  EXPECT_FALSE(QMZ_EncodeBuffer2File(payload.data(), 128, refused.c_str(), "", too_long.c_str(), "", "", ""));
  EXPECT_FALSE(platform::FileExists(refused));
}

TEST_F(QmzFormat, PayloadMustHoldTheScrambledHead) {
  struct Case {
    std::size_t size;
    bool accepted;
  };
  // 128 bytes is exactly the scrambled head, so 127 is one byte short and 1 is many bytes short.
  for (Case c : {Case{128, true}, Case{129, true}, Case{127, false}, Case{1, false}}) {
    SCOPED_TRACE(c.size);
    std::string payload = MakePayload(c.size);
    std::string path = PathOf("p" + std::to_string(c.size) + ".qmz");
    EXPECT_EQ(QMZ_EncodeBuffer2File(payload.data(), static_cast<uint32_t>(c.size), path.c_str(), "a", "b", "1", "",
                                    ""),
              c.accepted);
    EXPECT_EQ(platform::FileExists(path), c.accepted);
    if (!c.accepted) continue;
    HandleGuard h(QMZ_LoadFromFile(path.c_str()));
    ASSERT_NE(h.get(), 0);
    // Ten spare bytes let a read return more than was written if the stored length were wrong.
    std::string back(c.size + 10, '\0');
    uint32_t got = 0;
    EXPECT_TRUE(QMZ_Read(h.get(), back.data(), static_cast<uint32_t>(back.size()), &got));
    EXPECT_EQ(back.substr(0, got), payload);
  }
  std::string path = PathOf("null.qmz");
  // A null payload is refused even with a nonzero size.
  EXPECT_FALSE(QMZ_EncodeBuffer2File(nullptr, 200, path.c_str(), "", "", "", "", ""));
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(QmzExports, GdiLoadDoesNothing) { EXPECT_EQ(QMZ_GdiLoad(), 0); }
