/*
 * Tests the ini-file functions (GetPrivateProfileString, GetPrivateProfileInt and
 * WritePrivateProfileString) against one file, vcam.ini, in the fixture's temporary folder. Each
 * test starts with no file at all, writes either through the API or by putting raw bytes in place
 * with WriteText, and then checks both what the reads return and the exact bytes left on disk. The
 * groups cover defaults, case folding, trimming and quotes, integer parsing, tolerance of damaged
 * or UTF-16 files, buffer truncation and refused writes. The last test runs two helper processes
 * against the same file to check that concurrent writers lose nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/text.h"
#include "platform/registry/profile.h"
#include "platform/registry/tests/temp_registry.h"

using namespace platform;

namespace {

class Profile : public platform::testing_support::TempRegistryTest {
 protected:
  void SetUp() override {
    TempRegistryTest::SetUp();
    // Only the path is set here; nothing creates the file, so each test begins with a missing ini.
    m_ini = Dir() + "/vcam.ini";
  }
  std::string Get(const char* section, const char* key, const char* def = "<none>") {
    char buf[256];
    GetPrivateProfileString(section, key, def, buf, sizeof buf, m_ini.c_str());
    return buf;
  }
  // A key or section list with its terminators made visible as '|'.
  std::string List(const char* section, DWORD size = 256, DWORD* result = nullptr) {
    // A null key asks for the list of keys of `section`, or for the section names when `section`
    // is null too.
    std::string buf(size, 'X');
    DWORD n = GetPrivateProfileString(section, nullptr, "", buf.data(), size, m_ini.c_str());
    if (result) *result = n;
    // The returned count leaves out only the final terminator, so n + 1 characters show the whole
    // list. For "k\0second\0\0", n is 9 and 10 characters are shown. The min keeps the copy inside
    // the buffer when the list was cut.
    std::string out = buf.substr(0, std::min<std::size_t>(n + 1, size));
    for (char& c : out)
      if (c == '\0') c = '|';
    return out;
  }
  const char* ini() const { return m_ini.c_str(); }
  std::string m_ini;
};

TEST_F(Profile, MissingFileGivesDefaults) {
  EXPECT_EQ(GetPrivateProfileInt("base", "exit", 0, ini()), 0u);
  EXPECT_EQ(GetPrivateProfileInt("base", "defloc", 1, ini()), 1u);
  // A negative default comes back as UINT, so -5 wraps to 4294967291.
  EXPECT_EQ(GetPrivateProfileInt("Output", "HD", -5, ini()), static_cast<UINT>(-5));
  // The default string is trimmed of trailing blanks just as a stored value would be.
  EXPECT_EQ(Get("base", "name", "trailing blanks go  \t"), "trailing blanks go");
  EXPECT_EQ(Get("base", "name", nullptr), "");
  // A missing file has no sections, so the list is only its closing terminator.
  EXPECT_EQ(List(nullptr), "|");
  // Reads never create the file.
  EXPECT_FALSE(FileExists(m_ini));
}

TEST_F(Profile, WriteReadDeleteWithoutCase) {
  ASSERT_TRUE(WritePrivateProfileString("base", "exit", "1", ini()));
  ASSERT_TRUE(WritePrivateProfileString("Output", "HD", "0", ini()));
  ASSERT_TRUE(WritePrivateProfileString("Output", "update", "1", ini()));
  // Sections and keys are appended in the order written, as "key=value" with no spaces and LF line
  // ends.
  EXPECT_EQ(ReadText(m_ini), "[base]\nexit=1\n[Output]\nHD=0\nupdate=1\n");
  EXPECT_EQ(GetPrivateProfileInt("BASE", "EXIT", 0, ini()), 1u);
  EXPECT_EQ(GetPrivateProfileInt("output", "hd", 1, ini()), 0u);

  // Rewriting under another case keeps the stored names.
  ASSERT_TRUE(WritePrivateProfileString("OUTPUT", "Hd", "1", ini()));
  // The value is replaced in place, and the section and key keep the case they were first written
  // with.
  EXPECT_EQ(ReadText(m_ini), "[base]\nexit=1\n[Output]\nHD=1\nupdate=1\n");

  // Deleting the key once applied: it disappears and reads give the default again.
  ASSERT_TRUE(WritePrivateProfileString("Output", "UPDATE", nullptr, ini()));
  EXPECT_EQ(GetPrivateProfileInt("Output", "update", 0, ini()), 0u);
  EXPECT_EQ(ReadText(m_ini).find("update"), std::string::npos);
  // Deleting a key that is not there still reports success.
  ASSERT_TRUE(WritePrivateProfileString("Output", "update", nullptr, ini())) << "deleting a missing key is fine";

  // A null key removes the whole section together with its keys.
  ASSERT_TRUE(WritePrivateProfileString("BASE", nullptr, nullptr, ini()));
  EXPECT_EQ(ReadText(m_ini), "[Output]\nHD=1\n");
  EXPECT_EQ(List(nullptr), "Output||");
  EXPECT_EQ(List("output"), "HD||");
}

TEST_F(Profile, ValuesAreTrimmedAndUnquoted) {
  WriteText(m_ini,
            "[S]\n"
            "  spaced  =   a b  \n"
            "dq=\"  kept  \"\n"
            "sq='x'\n"
            "mixed=\"x'\n"
            "empty=\n"
            "eq=a=b\n");
  EXPECT_EQ(Get("S", "spaced"), "a b");
  EXPECT_EQ(Get("S", "dq"), "  kept  ");
  EXPECT_EQ(Get("S", "sq"), "x");
  EXPECT_EQ(Get("S", "mixed"), "\"x'");
  EXPECT_EQ(Get("S", "empty"), "");
  EXPECT_EQ(Get("S", "eq"), "a=b");
  // A value that is present but empty falls back to the default for integers, while the string
  // read above returns "".
  EXPECT_EQ(GetPrivateProfileInt("S", "empty", 9, ini()), 9u) << "an empty value gives the default";
}

TEST_F(Profile, IntegersAreReadAsTheOriginalDoes) {
  struct Case {
    const char* text;
    UINT expected;
  } cases[] = {
      {"42", 42},    {"  7  ", 7},     {"-1", 0xFFFFFFFFu}, {"+3", 3},      {"0x1F", 31}, {"0XfF", 255},
      {"12abc", 12}, {"abc", 0},       {"\"5\"", 5},        {"1.9", 1},     {"-", 0},     {"4294967297", 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePrivateProfileString("N", "v", c.text, ini()));
    EXPECT_EQ(GetPrivateProfileInt("N", "v", 77, ini()), c.expected) << c.text;
  }
}

TEST_F(Profile, MalformedFilesAreToleratedAndKeptOnWrite) {
  struct Case {
    const char* label;
    std::string text;
    const char* exit_value;  // what base/exit reads as
  } cases[] = {
      {"empty", "", "<none>"},
      {"junk lines", "garbage\n=novalue\n[unclosed\nexit=9\n[base]\njust words\nexit=1\n", "1"},
      {"keys before sections", "exit=5\n[base]\nexit=2\n", "2"},
      {"binary bytes", "[base]\n\x01\xff\xfe junk\nexit=3\n" + std::string(2, '\0') + "\n[base\x80]\nexit=4", "3"},
      {"no final newline and CRLF", "[base]\r\nexit=6", "6"},
      {"utf-8 mark", "\xEF\xBB\xBF[base]\nexit=7\n", "7"},
      {"text after section", "[base] ; comment\nexit=8\n", "8"},
      {"comment lines", "[base]\n;exit=0\n#exit=0\nexit=10\n", "10"},
      {"duplicate sections", "[base]\nother=1\n[x]\n[BASE]\nexit=11\n", "11"},
      {"only a mark", "\xEF\xBB\xBF", "<none>"},
  };
  // For each damaged file: read base/exit, add a key, then check that the old text is still a
  // prefix of the new file once CRs are removed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteText(m_ini, c.text);
    EXPECT_EQ(Get("base", "exit"), c.exit_value);
    ASSERT_TRUE(WritePrivateProfileString("added", "k", "v", ini()));
    EXPECT_EQ(Get("added", "k"), "v");
    std::string after = ReadText(m_ini);
    // Everything that was there is still there (line ends aside).
    std::string before_lf = c.text, after_lf = after;
    for (std::string* s : {&before_lf, &after_lf}) {
      std::string t;
      for (char ch : *s)
        if (ch != '\r') t.push_back(ch);
      *s = t;
    }
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(after_lf.rfind(before_lf, 0), 0u) << after;
  }
  // A CRLF file stays CRLF.
  WriteText(m_ini, "[base]\r\nexit=1\r\n");
  ASSERT_TRUE(WritePrivateProfileString("base", "exit", "0", ini()));
  EXPECT_EQ(ReadText(m_ini), "[base]\r\nexit=0\r\n");
}

TEST_F(Profile, Utf16FileIsRead) {
  std::string bytes = "\xFF\xFE" + Utf8ToUtf16LeBytes("[base]\r\nname=中文\r\n");
  WriteText(m_ini, bytes);
  EXPECT_EQ(Get("base", "name"), "中文");
  ASSERT_TRUE(WritePrivateProfileString("base", "exit", "1", ini()));
  // The UTF-16LE file with its byte-order mark reads as UTF-8, and after the write it compares
  // equal to the same text in UTF-8 with its CRLF line ends kept.
  EXPECT_EQ(ReadText(m_ini), "[base]\r\nname=中文\r\nexit=1\r\n");
}

TEST_F(Profile, BuffersAreCutSafely) {
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "中文abc", ini()));  // 6 bytes of CJK, then 3
  char buf[5];
  std::memset(buf, 'X', sizeof buf);
  // The 5-byte buffer has room for 4 bytes and the terminator. The second CJK character would end
  // at byte 6, so only the first (3 bytes) is copied, yet the result is still size - 1 = 4.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", buf, sizeof buf, ini()), 4u);
  EXPECT_STREQ(buf, "中") << "cut on a character boundary";
  // A zero-sized buffer returns 0.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", buf, 0, ini()), 0u);
  char one[1] = {'X'};
  // A one-byte buffer holds just the terminator.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", one, 1, ini()), 0u);
  EXPECT_EQ(one[0], '\0');

  ASSERT_TRUE(WritePrivateProfileString("S", "second", "2", ini()));
  DWORD n = 0;
  EXPECT_EQ(List("S", 256, &n), "k|second||");
  // 9 counts "k\0second\0", which is every byte except the closing terminator.
  EXPECT_EQ(n, 9u);
  // With 6 bytes the list becomes "k\0se\0\0", and the count reported is size - 2 = 4.
  EXPECT_EQ(List("S", 6, &n), "k|se|") << "a list that does not fit ends with two terminators";
  EXPECT_EQ(n, 4u);
}

TEST_F(Profile, WritesThatWouldBreakLinesAreRefused) {
  ASSERT_TRUE(WritePrivateProfileString("base", "exit", "0", ini()));
  const std::string before = ReadText(m_ini);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"base", "exit", "0\n[evil]\nx=1"}, {"base", "a=b", "1"},  {"ba]se", "k", "1"}, {"base\n", "k", "1"},
      {"base", "", "1"},                  {"base", "[k", "1"},   {"base", "k\r", "1"}, {nullptr, "k", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, ini())) << (c.key ? c.key : "(null)");
  }
  // None of the refused writes touched the file.
  EXPECT_EQ(ReadText(m_ini), before);
  EXPECT_FALSE(WritePrivateProfileString("base", "k", "v", nullptr));
  EXPECT_FALSE(WritePrivateProfileString("base", "k", "v", (Dir() + "/no/such/folder/x.ini").c_str()));
}

TEST_F(Profile, ConcurrentWritersInTwoProcessesLoseNothing) {
  const std::string helper = std::string(SUITE_TEST_BIN_DIR) + "/platform_registry_writer";
  const int kPerProcess = 100;
  const std::string go = Dir() + "/go";
  for (const char* tag : {"a", "b"}) {
    // Both helpers wait for the "go" file, so their 100 writes each overlap.
    ASSERT_GT(StartProcess(helper, {"ini", m_ini, tag, std::to_string(kPerProcess), go, Dir() + "/done-" + tag}), 0);
  }
  ASSERT_TRUE(WriteFileAtomic(go, "go"));
  for (const char* tag : {"a", "b"}) {
    std::string done;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // A helper writes its "done" file with WriteFileAtomic, so once it is non-empty it holds the
    // whole report.
    while (std::chrono::steady_clock::now() < deadline && !(ReadFileBytes(Dir() + "/done-" + tag, done) && !done.empty()))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(done, "failures=0\n") << tag;
  }
  int missing = 0;
  for (const char* tag : {"a", "b"}) {
    for (int i = 0; i < kPerProcess; ++i) {
      std::string key = std::string(tag) + "-" + std::to_string(i);
      // The default -1 reads as 0xFFFFFFFF and can never equal an index, so a lost key always
      // counts as missing.
      if (GetPrivateProfileInt("Race", key.c_str(), -1, ini()) != static_cast<UINT>(i)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
