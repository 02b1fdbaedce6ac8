/*
 * Tests AsfHeaderSize and ParseAsfHeader against songs that WriteSong writes through the SongTest
 * fixture, and against a hand-written seed file. The checks cover streams, languages, exclusion
 * groups, pictures, script commands and duration; damaged headers must be refused with an error
 * and a cleared record; and a byte flipped anywhere must never crash the parser. SongHeader cuts
 * each song down to its header before parsing.
 */
#include "filters/qmzsource/AsfHeader.h"

#include <fstream>
#include <functional>
#include <iterator>

#include "filters/qmzsource/tests/song_fixture.h"

using namespace qmzsource;
using namespace qmztest;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class AsfHeaderTest : public SongTest {
 protected:
  // AsfHeaderSize takes the header length from the file, so the parser sees only the header bytes.
  std::vector<uint8_t> SongHeader(const SongSpec& spec = {}) {
    std::vector<uint8_t> file = ReadBytes(MakeSong("song.wma", spec));
    uint64_t size = AsfHeaderSize(file.data(), file.size());
    EXPECT_GT(size, kAsfHeaderPrefixBytes);
    // Bytes after the header object are dropped, so any parse result comes from the header alone.
    file.resize(std::size_t(size));
    return file;
  }
};

TEST_F(AsfHeaderTest, ReportsStreamsLanguagesGroupsAndDurationLessPreroll) {
  std::vector<uint8_t> header = SongHeader();
  AsfHeaderInfo info;
  std::string error;
  ASSERT_TRUE(ParseAsfHeader(header.data(), header.size(), &info, &error)) << error;
  ASSERT_EQ(info.streams.size(), 2u);
  EXPECT_EQ(info.streams[0].number, 1);
  EXPECT_EQ(info.streams[1].number, 2);
  EXPECT_EQ(info.streams[0].type, AsfStreamType::Audio);
  EXPECT_EQ(info.streams[0].language, "en-us");
  EXPECT_EQ(info.streams[1].language, "zh-cn");
  EXPECT_EQ(info.AudioStreamCount(), 2);
  ASSERT_EQ(info.exclusionGroups.size(), 1u);
  // The default spec groups every audio stream, so both streams form a single group.
  EXPECT_EQ(info.exclusionGroups[0], (std::vector<uint16_t>{1, 2}));
  EXPECT_TRUE(info.seekable);
  EXPECT_FALSE(info.broadcast);
  // The muxer stores a preroll; the duration reported is the song's own 4 s (within a frame).
  EXPECT_GT(info.prerollMs, 0u);
  EXPECT_NEAR(double(info.Duration()) / 1e7, 4.0, 0.1);
  // The stored play duration includes the preroll, so it is longer than what Duration reports.
  EXPECT_GT(info.playDuration, info.Duration());
}

TEST_F(AsfHeaderTest, LanguagesFollowTheStreamsInTheirOrder) {
  SongSpec spec;
  // Reversed tags check that languages follow stream order and do not come sorted or from the
  // muxer.
  spec.languages = {"zh-cn", "en-us"};
  spec.exclusionGroup = false;
  std::vector<uint8_t> header = SongHeader(spec);
  AsfHeaderInfo info;
  std::string error;
  ASSERT_TRUE(ParseAsfHeader(header.data(), header.size(), &info, &error)) << error;
  EXPECT_EQ(info.FindStream(1)->language, "zh-cn");
  EXPECT_EQ(info.FindStream(2)->language, "en-us");
  EXPECT_TRUE(info.exclusionGroups.empty());
  EXPECT_EQ(info.FindStream(3), nullptr);
}

// What the file holds besides audio: a picture stream is not video, script commands in the
// header count; mutual-exclusion groups tell which streams take turns.
TEST_F(AsfHeaderTest, ReportsPicturesScriptsAndTheGroupOfEachStream) {
  struct Case {
    bool picture;
    int commands;
  } cases[] = {{false, 0}, {true, 0}, {false, 2}, {true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture) + "/" + std::to_string(c.commands));
    SongSpec spec;
    spec.languages = {"en-us", "zh-cn", "ja-jp"};
    // Stream 2 is outside the group, so ExclusionGroupOf must return null for it.
    spec.exclusionStreams = {1, 3};
    spec.blocks = 3;
    spec.pictureStream = c.picture;
    spec.scriptCommands = c.commands;
    std::vector<uint8_t> header = SongHeader(spec);
    AsfHeaderInfo info;
    std::string error;
    ASSERT_TRUE(ParseAsfHeader(header.data(), header.size(), &info, &error)) << error;
    EXPECT_TRUE(info.HasAudio());
    EXPECT_FALSE(info.HasVideo());
    EXPECT_EQ(info.HasImage(), c.picture);
    EXPECT_EQ(info.HasScript(), c.commands > 0);
    EXPECT_EQ(info.scriptCommands, uint32_t(c.commands));
    EXPECT_EQ(info.AudioStreamCount(), 3);
    ASSERT_EQ(info.streams.size(), c.picture ? 4u : 3u);
    // With three audio streams the picture stream is written as number 4.
    if (c.picture) EXPECT_EQ(info.FindStream(4)->type, AsfStreamType::Image);
    ASSERT_NE(info.ExclusionGroupOf(3), nullptr);
    EXPECT_EQ(*info.ExclusionGroupOf(3), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(info.ExclusionGroupOf(1), info.ExclusionGroupOf(3));
    // The group lookup returns the same stored vector for both members, which the pointer
    // comparison above checks.
    EXPECT_EQ(info.ExclusionGroupOf(2), nullptr);
    EXPECT_EQ(info.ExclusionGroupOf(4), nullptr);
  }
}

// Every damage is refused with a reason and leaves no half-filled record behind.
TEST_F(AsfHeaderTest, RefusesDamagedHeaders) {
  const std::vector<uint8_t> good = SongHeader();
  // Writes an 8-byte little-endian size in place; offset 16 is the header's size and 30 + 16 the
  // first object's.
  auto u64at = [](std::vector<uint8_t>& b, std::size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
      {"wrong guid", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }},
      {"object count too high", [](std::vector<uint8_t>& b) { b[24] = 0xFF; }},
      {"first object larger than the header", [&](std::vector<uint8_t>& b) { u64at(b, 30 + 16, b.size()); }},
      {"first object smaller than its own head", [&](std::vector<uint8_t>& b) { u64at(b, 30 + 16, 10); }},
      {"header size huge", [&](std::vector<uint8_t>& b) { u64at(b, 16, uint64_t(1) << 62); }},
      {"only the prefix", [](std::vector<uint8_t>& b) { b.resize(kAsfHeaderPrefixBytes); }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy of the good header.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    AsfHeaderInfo info;
    // A value set before parsing must be back to 0 afterwards, showing a failed parse resets the
    // record.
    info.prerollMs = 99;
    std::string error;
    EXPECT_FALSE(ParseAsfHeader(bad.data(), bad.size(), &info, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(info.streams.empty()) << c.name;
    EXPECT_EQ(info.prerollMs, 0u) << c.name;
  }
}

// A corrupted byte anywhere in the header never crashes the parser (run under ASan in CI).
TEST_F(AsfHeaderTest, SurvivesEveryByteFlipped) {
  SongSpec withExtras;
  withExtras.blocks = 3;
  withExtras.pictureStream = true;
  withExtras.scriptCommands = 2;
  for (const SongSpec& spec : {SongSpec{}, withExtras}) {
    const std::vector<uint8_t> good = SongHeader(spec);
    int refused = 0;
    // Each byte is XORed with 0xA5, which changes every byte whatever its value.
    for (std::size_t i = 0; i < good.size(); ++i) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= 0xA5;
      AsfHeaderInfo info;
      std::string error;
      if (!ParseAsfHeader(bad.data(), bad.size(), &info, &error)) {
        ++refused;
        EXPECT_FALSE(error.empty());
      }
    }
    // At least one flip must be refused, so the loop checks a parser that can fail.
    EXPECT_GT(refused, 0);
  }
}

}  // namespace

namespace {

// The fuzz seed is written by hand: stream properties embedded in the extended stream
// properties repeat streams already listed, and the duration is the play duration less a
// 3 s preroll.
TEST(AsfHeaderSeed, EmbeddedStreamsAreNotCountedTwice) {
  std::vector<uint8_t> header = ReadBytes(SUITE_SOURCE_DIR "/fuzz/corpus/asf_header/two_languages.asf");
  ASSERT_FALSE(header.empty());
  AsfHeaderInfo info;
  std::string error;
  ASSERT_TRUE(ParseAsfHeader(header.data(), header.size(), &info, &error)) << error;
  ASSERT_EQ(info.streams.size(), 2u);
  EXPECT_EQ(info.streams[0].language, "en-us");
  EXPECT_EQ(info.streams[1].language, "zh-cn");
  EXPECT_EQ(info.prerollMs, 3000u);
  // 13,000,000 in 100 ns units is 1.3 s, what is left of the play duration once the 3 s preroll is
  // taken away.
  EXPECT_EQ(info.Duration(), 13'000'000u);
  EXPECT_TRUE(info.seekable);
  // A preroll longer than the play duration yields zero, not a wrapped-around huge value.
  info.prerollMs = 10'000;
  // 10,000 ms is 10 s, more than the whole play duration of 1.3 s plus 3 s.
  EXPECT_EQ(info.Duration(), 0u);
}

}  // namespace
