// Opening files that come from outside: damaged, truncated, forged and odd but valid ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_test_util.h"

using namespace qmztest;
using namespace platform;

namespace {

// Writes v little-endian over bytes already present, so offset + 4 must lie within the string.
void PutU32(std::string& file, std::size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<char>(v >> (8 * i));
}
// Does the same for a 16-bit value in two bytes.
void PutU16(std::string& file, std::size_t offset, uint16_t v) {
  file[offset] = static_cast<char>(v);
  file[offset + 1] = static_cast<char>(v >> 8);
}

// The bytes of a valid file: texts "ab" (4 bytes) and "c" (2 bytes), data start 50.
std::string ValidFile(const std::string& payload) {
  // Lays out the 44-byte header: magic at 0, extra length at 6 left 0, version 1 at 10, codes at
  // 14 left empty, payload length at 20, attribute "1" at 24, and text byte counts at 40 and 42.
  std::string file("Orvane", 6);
  file.resize(44, '\0');
  PutU32(file, 10, 1);
  PutU32(file, 20, static_cast<uint32_t>(payload.size()));
  file[24] = '1';
  PutU16(file, 40, 4);
  PutU16(file, 42, 2);
  // Appends "ab" and "c" as UTF-16LE, which ends at offset 50, where the payload starts.
  file += std::string("a\0b\0c\0", 6);
  std::string scrambled = payload;
  const char key[] =
      ")>+ERrB~d)qs>#F31]8:Bx226/O9OLs8`#V*qtt,YE5~@pIz/V1*8_CIA+e23=UO"
      "riTc.tOwmTZ(Yzl(zKi7CBHp1QmW[`F~dE@DI,X~1%F4n=fl%rkW;_x?bEt,w@/I";
  // XORs only the first 128 payload bytes with the key; a shorter payload is scrambled up to its
  // own end.
  for (std::size_t i = 0; i < 128 && i < scrambled.size(); ++i) scrambled[i] ^= key[i];
  return file + scrambled;
}

// Makes a single flat read, so the result shows how many bytes one call delivers from the current
// position.
std::string ReadPayload(int handle, std::size_t max) {
  std::string out(max, '\0');
  uint32_t n = 0;
  EXPECT_TRUE(QMZ_Read(handle, out.data(), static_cast<uint32_t>(max), &n));
  out.resize(n);
  return out;
}

}  // namespace

using QmzOpen = QmzTest;

TEST_F(QmzOpen, HandBuiltFileReadsBack) {
  const std::string payload = MakePayload(300);
  std::string path = PathOf("hand.qmz");
  ASSERT_TRUE(WriteFileAtomic(path, ValidFile(payload)));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  EXPECT_EQ(ReadPayload(h.get(), 1000), payload);
  char t1[kQmzTextBufferBytes], t2[kQmzTextBufferBytes], attr[kQmzAttributeBufferBytes];
  ASSERT_TRUE(QMZ_GetFileInfo(h.get(), t1, t2, attr, nullptr, nullptr));
  EXPECT_STREQ(t1, "ab");
  EXPECT_STREQ(t2, "c");
  EXPECT_STREQ(attr, "1");
}

TEST_F(QmzOpen, RefusesDamagedFiles) {
  const std::string valid = ValidFile(MakePayload(300));
  struct Case {
    const char* name;
    std::function<std::string()> make;
  };
  // Both the loader and DecodeFile must refuse every case. Text and extra lengths are read as
  // signed: 0xFFFC is -4, 0x8000 is -32768 and 0xFFFFFFCE is -50. "one byte short of the head"
  // gives 127 bytes after data start 50 where 128 are needed. 0x7FFFFFFF and 0x7FFE (32766 text
  // bytes) point past the end of the 350-byte file.
  const Case cases[] = {
      {"empty", [] { return std::string(); }},
      {"wrong magic", [&] { std::string f = valid; f[5] = 'E'; return f; }},
      {"lower-case magic", [&] { std::string f = valid; f[0] = 'o'; return f; }},
      {"header only", [&] { return valid.substr(0, 44); }},
      {"shorter than the header", [&] { return valid.substr(0, 43); }},
      {"one byte short of the head", [&] { return valid.substr(0, 50 + 127); }},
      {"texts only", [&] { return valid.substr(0, 50); }},
      {"negative text 1 length", [&] { std::string f = valid; PutU16(f, 40, 0xFFFC); return f; }},
      {"negative text 2 length", [&] { std::string f = valid; PutU16(f, 42, 0x8000); return f; }},
      {"negative extra length", [&] { std::string f = valid; PutU32(f, 6, 0xFFFFFFCE); return f; }},
      {"extra length past the end", [&] { std::string f = valid; PutU32(f, 6, 0x7FFFFFFF); return f; }},
      {"text length past the end", [&] { std::string f = valid; PutU16(f, 40, 0x7FFE); return f; }},
      {"garbage", [] { return MakePayload(4096, 99); }},
      {"magic then garbage", [] { return "Orvane" + MakePayload(4096, 98); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = PathOf("bad.qmz");
    // The same path is rewritten for every case.
    ASSERT_TRUE(WriteFileAtomic(path, c.make()));
    EXPECT_EQ(QMZ_LoadFromFile(path.c_str()), 0);
    std::string out = PathOf("out.bin");
    EXPECT_FALSE(QMZ_DecodeFile(path.c_str(), out.c_str()));
    // A refused decode must not leave a partial output file.
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(QmzOpen, RefusesWhatIsNotAFile) {
  EXPECT_EQ(QMZ_LoadFromFile(PathOf("missing.qmz").c_str()), 0);
  // This path exists, but it is a directory.
  EXPECT_EQ(QMZ_LoadFromFile(Dir().c_str()), 0);
  EXPECT_EQ(QMZ_LoadFromFile(""), 0);
  EXPECT_EQ(QMZ_LoadFromFile(nullptr), 0);
}

TEST_F(QmzOpen, ExactlyDataStartPlusHeadIsEnough) {
  // A 128-byte payload makes the file 50 + 128 = 178 bytes, the smallest size RefusesDamagedFiles
  // does not reject.
  const std::string payload = MakePayload(128);
  std::string path = PathOf("min.qmz");
  ASSERT_TRUE(WriteFileAtomic(path, ValidFile(payload)));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  EXPECT_EQ(ReadPayload(h.get(), 200), payload);
}

TEST_F(QmzOpen, ExtraBytesAreSkipped) {
  const std::string payload = MakePayload(300);
  std::string file = ValidFile(payload);
  // The extra length 10 matches the ten bytes inserted at offset 50, between the texts and the
  // payload, which moves the payload start to 60.
  PutU32(file, 6, 10);
  file.insert(50, "EXTRABYTES");
  std::string path = PathOf("extra.qmz");
  ASSERT_TRUE(WriteFileAtomic(path, file));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  EXPECT_EQ(ReadPayload(h.get(), 1000), payload);
  std::string out = PathOf("out.wma");
  EXPECT_TRUE(QMZ_SaveToWMAFile(h.get(), out.c_str()));
  // The WMA output holds only the unscrambled payload, without header, texts or extra bytes.
  EXPECT_EQ(ReadAll(out), payload);
}

// A forged payload length must not drive an allocation or let Seek and Stat promise bytes the
// file does not hold: it is clamped to the file.
TEST_F(QmzOpen, PayloadLengthBeyondTheFileIsClampedToTheFile) {
  const std::string payload = MakePayload(300);
  // The declared lengths are just over the file, far over it, and the largest u32; each must be
  // clamped to the 300 bytes present.
  for (uint32_t declared : {301u, 100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(declared);
    std::string file = ValidFile(payload);
    PutU32(file, 20, declared);
    std::string path = PathOf("forged.qmz");
    ASSERT_TRUE(WriteFileAtomic(path, file));
    HandleGuard h(QMZ_LoadFromFile(path.c_str()));
    ASSERT_NE(h.get(), 0);
    void* out = nullptr;
    ASSERT_TRUE(QMZ_QueryInterface(h.get(), IID_IStream, &out));
    auto* s = static_cast<IStream*>(out);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, 300u);
    uint64_t pos = 0;
    EXPECT_EQ(s->Seek(1000000, STREAM_SEEK_SET, &pos), S_OK);
    // An absolute seek past the end stops at the clamped length, not at 1000000.
    EXPECT_EQ(pos, 300u);
    s->Release();

    std::string wma = PathOf("out.wma");
    EXPECT_TRUE(QMZ_SaveToWMAFile(h.get(), wma.c_str()));
    EXPECT_EQ(ReadAll(wma), payload);
    // DecodeFile opens the file by path and must clamp the same way; it overwrites the output
    // written just before.
    EXPECT_TRUE(QMZ_DecodeFile(path.c_str(), wma.c_str()));
    EXPECT_EQ(ReadAll(wma), payload);
  }
}

// A payload length shorter than the file only limits extraction and absolute seeks; the stream
// still reads to the end of the file, as consumers that read until a short read expect.
TEST_F(QmzOpen, PayloadLengthShorterThanTheFile) {
  const std::string payload = MakePayload(300);
  std::string file = ValidFile(payload);
  // 200 is less than the 300 payload bytes in the file.
  PutU32(file, 20, 200);
  std::string path = PathOf("short.qmz");
  ASSERT_TRUE(WriteFileAtomic(path, file));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  std::string out = PathOf("out.wma");
  EXPECT_TRUE(QMZ_SaveToWMAFile(h.get(), out.c_str()));
  EXPECT_EQ(ReadAll(out), payload.substr(0, 200));
  // The stream is not cut at 200: one read returns all 300 bytes.
  EXPECT_EQ(ReadPayload(h.get(), 1000), payload);
}

// Texts are read up to 518 bytes (259 units); the rest is skipped and the payload found.
TEST_F(QmzOpen, OversizedTextFieldsAreSkipped) {
  const std::string payload = MakePayload(200);
  std::string file("Orvane", 6);
  file.resize(44, '\0');
  PutU32(file, 20, 200);
  // The reader keeps 518 of these 30001 bytes and must skip the other 29483 to find the payload at
  // offset 44 + 30001.
  PutU16(file, 40, 30001);  // odd and far beyond what is kept
  PutU16(file, 42, 0);
  // Alternating 'q' and zero makes UTF-16LE "q" units; with the odd count, the last byte is a lone
  // 'q'.
  for (int i = 0; i < 30001; ++i) file += (i % 2) ? '\0' : 'q';
  // Takes the scrambled payload from a valid file by dropping its 50 bytes of header and texts.
  std::string scrambled = ValidFile(payload).substr(50);
  file += scrambled;
  std::string path = PathOf("bigtext.qmz");
  ASSERT_TRUE(WriteFileAtomic(path, file));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  char t1[kQmzTextBufferBytes], t2[kQmzTextBufferBytes];
  ASSERT_TRUE(QMZ_GetFileInfo(h.get(), t1, t2, nullptr, nullptr, nullptr));
  // 259 units of "q" fill the 518 bytes that are kept.
  EXPECT_EQ(std::string(t1), std::string(259, 'q'));
  EXPECT_STREQ(t2, "");
  EXPECT_EQ(ReadPayload(h.get(), 1000), payload);
}

// Broken code page bytes in the attribute read as replacement characters, never as more bytes
// than the documented buffer holds.
TEST_F(QmzOpen, DamagedAnsiFieldsStayWithinTheirBuffers) {
  std::string file = ValidFile(MakePayload(200));
  // Sets all 16 attribute bytes to 0xFF, which is not a valid byte in the code page.
  for (int i = 24; i < 40; ++i) file[i] = static_cast<char>(0xFF);
  file[14] = static_cast<char>(0x81);  // a lead byte without its trail
  file[15] = static_cast<char>(0xFF);
  file[16] = 'x';
  std::string path = PathOf("damaged.qmz");
  ASSERT_TRUE(WriteFileAtomic(path, file));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  // The 'Z' fill beyond the documented size means an unterminated or overlong result shows in the
  // length check below.
  char channel[kQmzAttributeBufferBytes + 16];
  std::memset(channel, 'Z', sizeof channel);
  ASSERT_TRUE(QMZ_GetAudioChannel(h.get(), channel));
  std::string replacement16;
  for (int i = 0; i < 16; ++i) replacement16 += "\xEF\xBF\xBD";
  // Each of the 16 bad bytes becomes one U+FFFD, three bytes in UTF-8, so 48 bytes come back.
  EXPECT_EQ(std::string(channel), replacement16);
  EXPECT_LT(std::strlen(channel), kQmzAttributeBufferBytes);
  char code_a[kQmzCodeBufferBytes];
  ASSERT_TRUE(QMZ_GetFileInfo(h.get(), nullptr, nullptr, nullptr, nullptr, code_a));
  // The unpaired lead byte 0x81 and the 0xFF each become U+FFFD, and the 'x' after them is kept.
  EXPECT_STREQ(code_a, "\xEF\xBF\xBD\xEF\xBF\xBDx");
}
