// The lyric models: files in the ANSI code page and in UTF-8, generated here, loaded through
// CLyric::Load and queried from time to display state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Common/Lyric.h"
#include "Common/LyricKsc.h"
#include "Common/LyricLrc.h"
#include "Common/tests/test_support.h"
#include "platform/base/text.h"

using common_test::LogCapture;
using common_test::TempDir;
using common_test::WriteText;

namespace {

enum class Encoding { Ansi, Utf8, Utf8Bom };

std::string Encode(const std::string& utf8, Encoding e) {
  switch (e) {
    case Encoding::Ansi: {
      auto ansi = platform::Utf8ToAnsi(utf8);
      EXPECT_TRUE(ansi.has_value());
      return ansi.value_or("");
    }
    case Encoding::Utf8: return utf8;
    case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + utf8;
  }
  return {};
}

std::string EncodingName(const ::testing::TestParamInfo<Encoding>& info) {
  switch (info.param) {
    case Encoding::Ansi: return "Gb18030";
    case Encoding::Utf8: return "Utf8";
    case Encoding::Utf8Bom: return "Utf8Bom";
  }
  return "x";
}

// Loads `utf8` written in encoding `e` to a file named `name` and returns the model (or null).
ILyricOperate* LoadFile(const TempDir& dir, const std::string& name, const std::string& utf8, Encoding e,
                        int* result = nullptr) {
  const std::string path = dir / name;
  WriteText(path, Encode(utf8, e));
  ILyricOperate* lyric = nullptr;
  int r = CLyric::Load(path.c_str(), lyric);
  if (result) *result = r;
  return lyric;
}

struct Owned {
  ILyricOperate* p;
  ~Owned() {
    if (p) p->Release();
  }
};

// The state of one moment, as the test tables write it.
struct Expected {
  unsigned t = 0;
  int result = 0;
  uint32_t dots = 0;
  uint32_t flagsA = 0;
  const char* textA = "";
  const char* sungBefore = "";
  const char* sungThrough = "";
  float progress = 0;
  uint32_t flagsB = 0;
  const char* textB = "";
};

void ExpectState(ILyricOperate* lyric, const Expected& e) {
  SCOPED_TRACE("t = " + std::to_string(e.t));
  LyricDisplayRecord r;
  std::memset(&r, 0x5A, sizeof r);  // every field must be written
  EXPECT_EQ(lyric->GetState(&r, e.t), e.result);
  if (e.result == 0) return;
  EXPECT_EQ(r.dots, e.dots);
  EXPECT_EQ(r.flagsA, e.flagsA);
  EXPECT_STREQ(r.textA, e.textA);
  EXPECT_STREQ(r.sungBefore, e.sungBefore);
  EXPECT_STREQ(r.sungThrough, e.sungThrough);
  EXPECT_FLOAT_EQ(r.progress, e.progress);
  EXPECT_EQ(r.flagsB, e.flagsB);
  EXPECT_STREQ(r.textB, e.textB);
}

// Three sentences: the second 1 s after the first (lower line), the third 12 s after the second
// (upper line again, with count-down dots). The line with two durations for three words is
// dropped. Line breaks of all three kinds.
const std::string kKsc =
    "karaoke := CreateKaraokeObject(karaoke.obj, karaoke.wipe);\r\n"
    "karaoke.songname := '月亮代表';\r\n"
    "karaoke.singer := '歌手甲';\n"
    "karaoke.add('00:10.000', '00:12.500', '我爱你', '500,1000,1000');\r"
    "karaoke.add('00:12.600', '00:13.000', '我爱你', '500,1000');\n"
    "karaoke.add('00:13.500', '00:15.500', '我爱 you all', '500,500,500,500');\r\n"
    "karaoke.add('00:27.500', '00:29.000', 'la la', '750,750');\r\n";

constexpr uint32_t kUp = LRC_LINE_UPPER, kDown = LRC_LINE_LOWER;
constexpr uint32_t kSinging = LRC_LINE_PRESENT | LRC_LINE_SINGING;
constexpr uint32_t kComing = LRC_LINE_PRESENT | LRC_LINE_NEXT;
constexpr uint32_t kSung = LRC_LINE_PRESENT | LRC_LINE_SUNG;

class KscFile : public ::testing::TestWithParam<Encoding> {};

TEST_P(KscFile, StateFollowsTheTime) {
  TempDir dir;
  int result = 0;
  Owned lyric{LoadFile(dir, "song.ksc", kKsc, GetParam(), &result)};
  ASSERT_EQ(result, 1);
  ASSERT_NE(lyric.p, nullptr);
  const Expected table[] = {
      // Nothing before begin - 5 s.
      {4999, 0},
      // The first sentence is coming from 5 s before; its successor waits on the other line.
      {5000, 1, 0, kComing | kUp, "我爱你", "", "", 0, kComing | kDown, "我爱 you all"},
      {10000, 1, 0, kComing | kUp, "我爱你", "", "", 0, kComing | kDown, "我爱 you all"},
      // Sung word by word.
      {10500, 1, 0, kSinging | kUp, "我爱你", "", "我", 1.0f, kComing | kDown, "我爱 you all"},
      {11000, 1, 0, kSinging | kUp, "我爱你", "我", "我爱", 0.5f, kComing | kDown, "我爱 you all"},
      {12250, 1, 0, kSinging | kUp, "我爱你", "我爱", "我爱你", 0.75f, kComing | kDown, "我爱 you all"},
      // Between the sentences: the next one is coming on the lower line, the finished one stays
      // sung on the upper line for a second.
      {13000, 1, 0, kComing | kDown, "我爱 you all", "", "", 0, kSung | kUp, "我爱你"},
      {14600, 1, 0, kSinging | kDown, "我爱 you all", "我爱", "我爱you", 0.2f, 0, ""},
      {15200, 1, 0, kSinging | kDown, "我爱 you all", "我爱you ", "我爱you all", 0.4f, 0, ""},
      // 12 s pause: empty until 5 s before, then dots counting down.
      {21000, 1, 0, 0, "", "", "", 0, 0, ""},
      {22499, 1, 0, 0, "", "", "", 0, 0, ""},
      {22500, 1, 5, kComing | kUp, "la la", "", "", 0, 0, ""},
      {23500, 1, 4, kComing | kUp, "la la", "", "", 0, 0, ""},
      {27400, 1, 0, kComing | kUp, "la la", "", "", 0, 0, ""},
      {28000, 1, 0, kSinging | kUp, "la la", "", "la", 0.6666667f, 0, ""},
      // At the end time and after it: an empty record.
      {29000, 1, 0, 0, "", "", "", 0, 0, ""},
      {40000, 1, 0, 0, "", "", "", 0, 0, ""},
  };
  for (const Expected& e : table) ExpectState(lyric.p, e);

  char name[64], singer[64];
  EXPECT_EQ(lyric.p->GetSongInfo(name, sizeof name, singer, sizeof singer), 1);
  EXPECT_STREQ(name, "月亮代表");
  EXPECT_STREQ(singer, "歌手甲");
}

TEST_P(KscFile, SentencesWordsAndLines) {
  TempDir dir;
  Owned lyric{LoadFile(dir, "song.KSC", kKsc, GetParam())};
  auto* ksc = dynamic_cast<CLyricKsc*>(lyric.p);
  ASSERT_NE(ksc, nullptr);
  ASSERT_EQ(ksc->Sentences().size(), 3u);
  EXPECT_EQ(ksc->BeginMs(), 10000u);
  EXPECT_EQ(ksc->EndMs(), 29000u);
  const LyricSentence& first = ksc->Sentences()[0];
  EXPECT_EQ(first.beginMs, 10000u);
  EXPECT_EQ(first.endMs, 12500u);
  EXPECT_EQ(first.perSpaceMs, 10000);
  EXPECT_TRUE(first.isUpper);
  ASSERT_EQ(first.words.size(), 3u);
  const uint32_t bounds[][2] = {{10000, 10500}, {10500, 11500}, {11500, 12500}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first.words[i].beginMs, bounds[i][0]);
    EXPECT_EQ(first.words[i].endMs, bounds[i][1]);
  }
  EXPECT_EQ(ksc->Sentences()[1].perSpaceMs, 1000);
  EXPECT_FALSE(ksc->Sentences()[1].isUpper);
  EXPECT_EQ(ksc->Sentences()[2].perSpaceMs, 12000);
  EXPECT_TRUE(ksc->Sentences()[2].isUpper);
}

INSTANTIATE_TEST_SUITE_P(Encodings, KscFile, ::testing::Values(Encoding::Ansi, Encoding::Utf8, Encoding::Utf8Bom),
                         EncodingName);

TEST(KscFile, Gb18030FileIsNotMistakenForUtf8) {
  // The fixture only proves something when its code-page form is not UTF-8 by accident.
  const std::string ansi = Encode(kKsc, Encoding::Ansi);
  EXPECT_NE(ansi, kKsc);
  EXPECT_FALSE(platform::Utf8ToUtf16(ansi).find(u'\uFFFD') == std::u16string::npos);
}

TEST(KscWords, SplitTable) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } table[] = {
      {"我爱 you all", {"我", "爱", "you ", "all"}},
      {"  a  b ", {"a ", "b "}},
      {"ab中c", {"ab", "中", "c"}},
      {"", {}},
      {"x", {"x"}},
  };
  for (const auto& row : table) EXPECT_EQ(CLyricKsc::SplitWords(row.text), row.words) << row.text;
}

TEST(KscParse, BrokenLinesAreDroppedAndLogged) {
  LogCapture log;
  CLyricKsc ksc;
  const std::string text =
      "karaoke.add('00:10.000', '00:12.500', '我爱你', '500,1000');\n"
      "karaoke.add('', '00:12.500', 'a', '1');\n"
      "karaoke.add('00:10.000', '001x', 'a', '1');\n"
      "karaoke.add('00:10.000', '00:12.000' 'a' '1');\n"
      "karaoke.add('00:10.000', '00:12.000', a, '1');\n"
      "karaoke.add('00:10.000', '00:12.000', 'a',);\n"
      "karaoke.add('bad', '00:12.000', 'a', '1');\n";
  EXPECT_EQ(ksc.Load(text.data(), static_cast<int>(text.size())), 0);
  EXPECT_TRUE(ksc.Sentences().empty());
  const std::string out = log.Text();
  EXPECT_NE(out.find("CKscLyric::ParseLine 歌词和时间数量不等，content=karaoke.add('00:10.000', '00:12.500', '我爱你', "
                     "'500,1000');"),
            std::string::npos)
      << out;
  EXPECT_EQ(common_test::CountOccurrences(out, "解析开始时间错误"), 2);
  EXPECT_EQ(common_test::CountOccurrences(out, "解析结束时间错误"), 1);
  EXPECT_EQ(common_test::CountOccurrences(out, "解析歌词错误1"), 1);
  EXPECT_EQ(common_test::CountOccurrences(out, "解析歌词错误2"), 1);
  EXPECT_EQ(common_test::CountOccurrences(out, "解析时间错误"), 1);
}

// A file of 100 000 broken lines logs the first few and one line with the count, not 100 000.
TEST(KscParse, ManyBrokenLinesAreSummedUpInOneLogLine) {
  LogCapture log;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "karaoke.add('bad', '00:12.000', 'a', '1');\n";
  CLyricKsc ksc;
  EXPECT_EQ(ksc.Load(text.data(), static_cast<int>(text.size())), 0);
  const std::string out = log.Text();
  EXPECT_EQ(common_test::CountOccurrences(out, "解析开始时间错误"), static_cast<int>(lyric::kMaxLoggedLineErrors));
  EXPECT_EQ(common_test::CountOccurrences(out, "100000 broken lines dropped"), 1) << out.substr(0, 2000);
  // A second load counts afresh.
  const std::string one = "karaoke.add('bad', '00:12.000', 'a', '1');\n";
  EXPECT_EQ(ksc.Load(one.data(), static_cast<int>(one.size())), 0);
  EXPECT_EQ(common_test::CountOccurrences(log.Text(), "解析开始时间错误"), static_cast<int>(lyric::kMaxLoggedLineErrors) + 1);
}

TEST(KscState, EndTimeAndSentencesOutOfOrderGiveAnEmptyRecord) {
  // The second sentence starts before the first; the last one's end (the lyric's end time) is
  // reached with no sentence still running.
  const std::string text =
      "karaoke.add('00:05.000', '00:08.000', 'a b', '1000,1000');\n"
      "karaoke.add('00:01.000', '00:08.000', 'c d', '3000,4000');\n";
  CLyricKsc ksc;
  ASSERT_EQ(ksc.Load(text.data(), static_cast<int>(text.size())), 1);
  EXPECT_EQ(ksc.EndMs(), 8000u);
  ExpectState(&ksc, {8000, 1, 0, 0, "", "", "", 0, 0, ""});
  // The words of the first sentence end at 7 s, before the sentence: the whole line is sung.
  ExpectState(&ksc, {7500, 1, 0, kSinging | kUp, "a b", "a ", "a b", 1.0f, kComing | kDown, "c d"});
}

TEST(KscState, LongTextsAreCutTo255Characters) {
  std::string word(300, 'x');
  const std::string text = "karaoke.add('00:01.000', '00:02.000', '" + word + "', '500');\n";
  CLyricKsc ksc;
  ASSERT_EQ(ksc.Load(text.data(), static_cast<int>(text.size())), 1);
  LyricDisplayRecord r;
  ASSERT_EQ(ksc.GetState(&r, 1500), 1);
  EXPECT_EQ(std::string(r.textA), std::string(255, 'x'));
  EXPECT_EQ(std::string(r.sungThrough), std::string(255, 'x'));
}

TEST(KscPrint, WritesTheModel) {
  LogCapture log;
  CLyricKsc ksc;
  ASSERT_EQ(ksc.Load(kKsc.data(), static_cast<int>(kKsc.size())), 1);
  ksc.Print();
  const std::string out = log.Text();
  EXPECT_NE(out.find("SongName: 月亮代表"), std::string::npos) << out;
  EXPECT_NE(out.find("Sentences:3"), std::string::npos);
  EXPECT_NE(out.find("<10000-12500><PerSpace:10000><UP>我爱你(10500,11500,12500,)"), std::string::npos);
  EXPECT_NE(out.find("<13500-15500><PerSpace:1000><DOWN>我爱you all(14000,14500,15000,15500,)"), std::string::npos);
}

// Entries out of order, several tags on one line, a blank entry, tags in any case, fractions of
// one, two and three digits.
const std::string kLrc =
    "[ti:Title 标题]\r\n"
    "[AR:歌手乙]\r\n"
    "[al:专辑]\n"
    "[offset:+300]\r"
    "[00:30.10]World 世界\r\n"
    "[00:12.50][00:40]Hello\r\n"
    "[00:35.00]\r\n"
    "[01:02.5]Last line\r\n"
    "[00:50.005]Five\r\n"
    "not a tag\r\n";

class LrcFile : public ::testing::TestWithParam<Encoding> {};

TEST_P(LrcFile, StateFollowsTheTime) {
  TempDir dir;
  int result = 0;
  Owned lyric{LoadFile(dir, "song.lrc", kLrc, GetParam(), &result)};
  ASSERT_EQ(result, 1);
  constexpr uint32_t kLine = LRC_LINE_PRESENT | LRC_LINE_NEXT | LRC_LINE_CENTRED;
  static_assert(kLine == 73);
  const Expected table[] = {
      {0, 0},
      {12499, 0},
      {12500, 1, 0, kLine, "Hello", "", "", 0, 0, ""},
      {30099, 1, 0, kLine, "Hello", "", "", 0, 0, ""},
      {30100, 1, 0, kLine, "World 世界", "", "", 0, 0, ""},
      // The blank entry clears the display.
      {36000, 1, 0, 0, "", "", "", 0, 0, ""},
      {40000, 1, 0, kLine, "Hello", "", "", 0, 0, ""},
      {50004, 1, 0, kLine, "Hello", "", "", 0, 0, ""},
      {50005, 1, 0, kLine, "Five", "", "", 0, 0, ""},
      {62500, 1, 0, kLine, "Last line", "", "", 0, 0, ""},
      {4000000000u, 1, 0, kLine, "Last line", "", "", 0, 0, ""},
  };
  for (const Expected& e : table) ExpectState(lyric.p, e);

  auto* lrc = dynamic_cast<CLyricLrc*>(lyric.p);
  ASSERT_NE(lrc, nullptr);
  EXPECT_EQ(lrc->OffsetMs(), 300);
  EXPECT_EQ(lrc->Album(), "专辑");
  EXPECT_EQ(lrc->Entries().size(), 6u);
  char name[64], singer[64];
  lyric.p->GetSongInfo(name, sizeof name, singer, sizeof singer);
  EXPECT_STREQ(name, "Title 标题");
  EXPECT_STREQ(singer, "歌手乙");
  // Cut to the buffer, and on a character boundary.
  char small[5];
  lyric.p->GetSongInfo(small, sizeof small, nullptr, 0);
  EXPECT_STREQ(small, "Titl");
  char tiny[4];
  lyric.p->GetSongInfo(nullptr, 0, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "歌");
}

INSTANTIATE_TEST_SUITE_P(Encodings, LrcFile, ::testing::Values(Encoding::Ansi, Encoding::Utf8, Encoding::Utf8Bom),
                         EncodingName);

TEST(LrcParse, EqualTimesKeepTheirFileOrderAndPrintLists) {
  LogCapture log;
  const std::string text = "[00:02.00]b\n[00:01.00]first\n[00:02.00]c\n";
  CLyricLrc lrc;
  ASSERT_EQ(lrc.Load(text.data(), static_cast<int>(text.size())), 1);
  ASSERT_EQ(lrc.Entries().size(), 3u);
  EXPECT_EQ(lrc.Entries()[1].text, "b");
  EXPECT_EQ(lrc.Entries()[2].text, "c");
  lrc.Print();
  EXPECT_NE(log.Text().find("[2000]c\n"), std::string::npos) << log.Text();
}

TEST(LrcParse, FileWithoutEntriesFails) {
  const std::string text = "[ti:x]\n[ar:y]\nplain\n[00:01.00\n";
  CLyricLrc lrc;
  EXPECT_EQ(lrc.Load(text.data(), static_cast<int>(text.size())), 0);
  LyricDisplayRecord r{};
  EXPECT_EQ(lrc.GetState(&r, 5000), 0);
}

TEST(LyricTime, ParseTable) {
  const struct {
    const char* text;
    std::optional<uint32_t> ms;
  } table[] = {
      {"00:12.50", 12500}, {"00:30.10", 30100},  {"01:02.5", 62500},   {"1:02.005", 62005},
      {"00:10.000", 10000}, {"00:12.5678", 12567}, {"00:40", 40000},     {" 01: 02.3", 62300},
      {"5", std::nullopt},  {":10", std::nullopt}, {"71582:47.295", 4294967295u},
      {"71582:47.296", std::nullopt}, {"99999999999999999999:00", std::nullopt},
  };
  for (const auto& row : table) EXPECT_EQ(lyric::ParseTime(row.text), row.ms) << row.text;
}

TEST(LyricLines, BreaksAndLongLines) {
  auto lines = lyric::SplitLines("a\r\nb\rc\nd");
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "b\r", "c\n", "d"}));

  lines = lyric::SplitLines(std::string(2500, 'x') + "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[1].size(), 1023u);
  EXPECT_EQ(lines[2], std::string(454, 'x') + "\n");

  // Characters outside the basic plane take two units and are never split.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xF0\x9F\x98\x80";
  lines = lyric::SplitLines(wide);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(platform::Utf16Length(lines[0]), 1022u);
  EXPECT_EQ(platform::Utf16Length(lines[1]), 178u);
}

// What is far beyond any lyric (a huge file, a line of many kilobytes without a break) is refused
// with a log line saying why, in both formats and through CLyric::Load; what stays within the
// limits loads, long lines included.
TEST(LyricLimits, OversizedFilesAndLinesAreRefused) {
  TempDir dir;
  const std::string sentence = "karaoke.add('00:01.000', '00:02.000', 'ab', '1000');\n";
  const std::string longComment = std::string(lyric::kMaxLineBytes, 'x') + "\n";
  const std::string lrcEntry = "[00:01.00]hello\n";
  struct Case {
    const char* name;
    const char* extension;
    std::string text;
    int loaded;
    const char* logged;  // nullptr: no refusal
  } cases[] = {
      {"ksc line at the limit", "ksc", longComment + sentence, 1, nullptr},
      {"lrc line at the limit", "lrc", longComment + lrcEntry, 1, nullptr},
      {"ksc line past the limit", "ksc", "x" + longComment + sentence, 0, "a lyric line holds at most"},
      {"lrc line past the limit", "lrc", lrcEntry + "x" + longComment, 0, "a lyric line holds at most"},
      {"line without any break", "ksc", std::string(4 * lyric::kMaxLineBytes, 'x'), 0, "a lyric line holds at most"},
      {"file past the limit", "lrc", [&] {
         std::string t;
         while (t.size() <= lyric::kMaxFileBytes) t += lrcEntry;
         return t;
       }(), 0, "a lyric file holds at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const std::string path = dir / (std::string("song.") + c.extension);
    WriteText(path, c.text);
    ILyricOperate* lyric = nullptr;
    EXPECT_EQ(CLyric::Load(path.c_str(), lyric), c.loaded);
    ASSERT_NE(lyric, nullptr);
    // The parsers refuse the same image when it comes from elsewhere than a file.
    EXPECT_EQ(lyric->Load(c.text.data(), static_cast<int>(c.text.size())), c.loaded);
    lyric->Release();
    const std::string out = log.Text();
    if (c.logged) {
      EXPECT_EQ(common_test::CountOccurrences(out, c.logged), 2) << out.substr(0, 1000);
    } else {
      EXPECT_EQ(out.find("refused"), std::string::npos) << out.substr(0, 1000);
    }
  }
}

// A file much larger than a lyric is refused by its size before it is read.
TEST(LyricLimits, HugeFileIsRefusedByItsSize) {
  TempDir dir;
  LogCapture log;
  const std::string path = dir / "huge.ksc";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  ILyricOperate* lyric = nullptr;
  EXPECT_EQ(CLyric::Load(path.c_str(), lyric), 0);
  EXPECT_NE(log.Text().find("CLyric::Load(" + path + ") refused: 52428800 bytes"), std::string::npos) << log.Text();
  if (lyric) lyric->Release();
}

TEST(LyricLines, UnreadableBytesSpoilOnlyTheirCharacters) {
  const std::string gb = Encode("好\n", Encoding::Ansi);
  auto lines = lyric::SplitLines(gb + "\x81\x20" + Encode("bad 好\n", Encoding::Ansi) + gb);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "好\n");
  EXPECT_EQ(lines[1], "\xEF\xBF\xBD bad 好\n");
  EXPECT_EQ(lines[2], "好\n");
}

TEST(LyricLoad, ByExtension) {
  TempDir dir;
  LogCapture log;
  ILyricOperate* lyric = nullptr;
  // An unknown extension: nothing stored, logged.
  const std::string txt = dir / "song.txt";
  WriteText(txt, kLrc);
  EXPECT_EQ(CLyric::Load(txt.c_str(), lyric), 0);
  EXPECT_EQ(lyric, nullptr);
  EXPECT_NE(log.Text().find("CLyric::Load(" + txt + ") Unknown Format"), std::string::npos) << log.Text();

  // Upper-case extensions load; a new load replaces the old model.
  const std::string lrc = dir / "a.LRC";
  WriteText(lrc, kLrc);
  EXPECT_EQ(CLyric::Load(lrc.c_str(), lyric), 1);
  EXPECT_NE(dynamic_cast<CLyricLrc*>(lyric), nullptr);
  const std::string ksc = dir / "b.Ksc";
  WriteText(ksc, kKsc);
  EXPECT_EQ(CLyric::Load(ksc.c_str(), lyric), 1);
  EXPECT_NE(dynamic_cast<CLyricKsc*>(lyric), nullptr);

  // A missing file: the empty model stays.
  const std::string missing = dir / "missing.ksc";
  EXPECT_EQ(CLyric::Load(missing.c_str(), lyric), 0);
  ASSERT_NE(lyric, nullptr);
  LyricDisplayRecord r;
  EXPECT_EQ(lyric->GetState(&r, 1000), 1);
  EXPECT_EQ(r.flagsA, 0u);
  EXPECT_NE(log.Text().find("CKscLyric::Load(" + missing + ") ::CreateFileW Error"), std::string::npos);

  // A folder is not a lyric file.
  const std::string folder = dir / "folder.lrc";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(CLyric::Load(folder.c_str(), lyric), 0);
  lyric->Release();
}

}  // namespace
