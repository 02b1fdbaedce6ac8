// The real media player inside the engine: a file's length and thumbnail through the core, and
// the command-line front end playing a karaoke song with its lyric: the lyric lines wiped on the
// channel's frames (read by vcamview from another process) and the lead-vocal choice heard on
// the sound server's default sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Common/MyBmpData.h"
#include "engine/core/tests/PipelineTestSupport.h"
#include "filters/qmzsource/tests/asf_song.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/graph/mediatype.h"
#include "platform/graph/tests/media_fixture.h"
#include "testing/ChildProcess.h"
#include "testing/SoundMonitor.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ReadFileText;

class PlayerLiveTest : public CoreTest {
 protected:
  std::string Movie(const std::string& name, const graph_test::MovieSpec& spec) {
    std::string path = TempPath(name), error;
    EXPECT_TRUE(graph_test::WriteTestMovie(path, spec, &error)) << error;
    return path;
  }
  // A two-stream song wrapped as QMZ: stream 1 "zh-cn", stream 2 "en-us", channel attribute 英.
  std::string Song(const std::string& name, int blocks) {
    qmztest::SongSpec spec;
    spec.languages = {"zh-cn", "en-us"};
    spec.sampleRate = 44100;
    spec.blocks = blocks;
    std::string wma = TempPath(name + ".wma"), error;
    EXPECT_TRUE(qmztest::WriteSong(wma, spec, &error)) << error;
    const std::string qmz = TempPath(name);
    EXPECT_TRUE(QMZ_EncodeFile(wma.c_str(), qmz.c_str(), "Song", "Singer", "英", "B01", "A01"));
    return qmz;
  }
};

int ThumbnailNumber(CMyBmpData& thumb) {
  platform::CMediaType mt =
      platform::MakeVideoInfoType(platform::MEDIASUBTYPE_RGB24, thumb.Width(), thumb.Height(), 24, 0, 0);
  return graph_test::ReadFrameNumber(thumb.Bits(), platform::LONG(thumb.ImageSize()), mt);
}

TEST_F(PlayerLiveTest, GetMediaFileInfoGivesTheLengthAndThePictureAtTheAskedTime) {
  Layout layout;
  layout.real_imagecore = true;
  layout.real_player = true;
  UseLayout(layout);
  graph_test::MovieSpec spec;
  spec.frames = 100;  // 4 s at 25 frames per second, a key frame every 10
  const std::string movie = Movie("movie.mp4", spec);
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(320, 240), 1);

  double duration = 0;
  ASSERT_EQ(core->GetMediaFileInfo(movie.c_str(), &duration, nullptr, 0), 1);
  EXPECT_NEAR(duration, 4.0, 0.05);

  CMyBmpData thumb;
  thumb.Alloc(spec.width, spec.height);
  ASSERT_EQ(core->GetMediaFileInfo(movie.c_str(), &duration, &thumb, 2.0), 1);
  const int at_two = ThumbnailNumber(thumb);
  RecordProperty("thumbnail_frame_at_2s", at_two);
  EXPECT_NEAR(at_two, 50, 3) << "the picture 2.0 s in";
  // Beyond the end: the picture of the start.
  ASSERT_EQ(core->GetMediaFileInfo(movie.c_str(), &duration, &thumb, 60.0), 1);
  EXPECT_LE(ThumbnailNumber(thumb), 5);

  const std::string text = TempPath("notes.txt");
  std::ofstream(text) << "not a movie\n";
  duration = 3;
  EXPECT_EQ(core->GetMediaFileInfo(text.c_str(), &duration, &thumb, 2.0), 0);
  EXPECT_EQ(duration, 0.0);
  EXPECT_NE(LogText().find("CCore::GetMediaFileInfo pIPlayer->OpenFile(" + text + ") Error\n"), std::string::npos);
}

// A program folder of its own for vcamctl with the real engine libraries (the camera stays the
// test-only one).
std::string VcamctlFolder(const std::string& dir) {
  fs::create_directories(dir + "codecs/real");
  fs::copy_file(std::string(SUITE_BIN_DIR) + "/vcamctl", dir + "vcamctl");
  for (const char* file : {"Hubworks.so", "QMZFile.so", "libsuite-platform.so", "libsuite-graph.so",
                           "libsuite-graph-ffmpeg.so", "Resource",
                           "filters.xml"})
    fs::create_symlink(std::string(SUITE_BIN_DIR) + "/" + file, dir + file);
  for (const char* library : {"Pictoria.so", "Blendery.so", "Reelcast.so", "Sinkwell.so", "QMZSource.so"})
    fs::create_symlink(std::string(SUITE_BIN_DIR) + "/" + library, dir + "codecs/real/" + library);
  fs::create_symlink(std::string(SUITE_FAKES_DIR) + "/Lenscatch.so", dir + "codecs/real/Lenscatch.so");
  return dir;
}

struct FrameFile {
  uint64_t sequence;
  std::string path;
};

// The frames vcamview wrote of the given size (the channel's name is the same for every engine
// on the machine; the size tells ours apart).
std::vector<FrameFile> Frames(const std::string& listing, const std::string& folder, int width, int height) {
  std::vector<FrameFile> out;
  std::regex line("frame sequence=(\\d+) width=(-?\\d+) height=(-?\\d+)");
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
    if (std::stoi((*it)[2]) != width || std::abs(std::stoi((*it)[3])) != height) continue;
    const uint64_t seq = std::stoull((*it)[1]);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%08llu.png", static_cast<unsigned long long>(seq));
    out.push_back({seq, folder + name});
  }
  return out;
}

TEST_F(PlayerLiveTest, VcamctlPlaysAKaraokeSongWithItsLyricWipedOnTheFrames) {
  const std::string dir = VcamctlFolder(TempPath("program") + "/");
  const std::string song = Song("song.qmz", 40);
  const std::string lyric = TempPath("song.ksc");
  // One long line sung word by word over three seconds.
  std::ofstream(lyric, std::ios::binary) << "karaoke.songname := 'Song';\r\n"
                                            "karaoke.singer := 'Singer';\r\n"
                                            "karaoke.add('00:00.300', '00:03.300', 'AAAA BBBB CCCC', "
                                            "'1000,1000,1000');\r\n";
  constexpr int kW = 316, kH = 236;
  ChildProcess run(dir + "vcamctl", {"--size", "316x236", "--play", song, "--lyric", lyric, "--volume", "50"},
                   TempPath("out.txt"), TempPath("err.txt"));
  const std::string folder = TempPath("frames");
  fs::create_directories(folder);
  ChildProcess view(Vcamview(), {"--info", "--png", folder, "--frames", "40", "--timeout", "8000"},
                    TempPath("view.txt"));
  ASSERT_EQ(view.Wait(), 0) << ReadFileText(TempPath("err.txt"));
  // The song is 4 s long; vcamctl ends by itself at its end.
  EXPECT_EQ(run.Wait(), 0) << ReadFileText(TempPath("err.txt"));

  // Lyric pixels: the regular colour (white) and the sung colour (BGR 255,160,40). The lines sit
  // in the bottom band; the song's caption is drawn above them, in the middle, at the start.
  int frames_with_lyric = 0, text_in_top_quarter = 0;
  std::vector<int> sung;
  const std::vector<FrameFile> frames = Frames(ReadFileText(TempPath("view.txt")), folder, kW, kH);
  ASSERT_GE(frames.size(), 20u);
  for (const FrameFile& f : frames) {
    const Picture p = ReadPng(f.path);
    ASSERT_FALSE(p.Empty()) << f.path;
    int lyric = 0, past = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const Bgr c = p.At(x, y);
        const bool white = c.b > 200 && c.g > 200 && c.r > 200;
        const bool blue = c.b > 200 && c.g > 120 && c.g < 200 && c.r < 90;
        if (!white && !blue) continue;
        if (y < p.height / 4) ++text_in_top_quarter;
        if (y < p.height * 7 / 10) continue;
        ++lyric;
        if (blue) ++past;
      }
    if (lyric > 50) {
      ++frames_with_lyric;
      sung.push_back(past);
    }
  }
  // One frame to look at.
  const std::string artifacts = std::string(SUITE_BIN_DIR) + "/../tests/artifacts/player";
  fs::create_directories(artifacts);
  fs::copy_file(frames[frames.size() / 2].path, artifacts + "/karaoke-frame.png", fs::copy_options::overwrite_existing);
  EXPECT_GE(frames_with_lyric, 20) << "the lyric lines are drawn on the frames";
  EXPECT_EQ(text_in_top_quarter, 0);
  ASSERT_GE(sung.size(), 10u);
  // The wipe only advances while the line is sung, from nothing to most of the line.
  EXPECT_TRUE(std::is_sorted(sung.begin(), sung.end())) << ::testing::PrintToString(sung);
  EXPECT_GT(sung.back(), sung.front() + 200) << ::testing::PrintToString(sung);
}

TEST_F(PlayerLiveTest, VcamctlVocalChoiceSwitchesTheStreamHeard) {
  if (!testing_sound::HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  const std::string dir = VcamctlFolder(TempPath("program") + "/");
  const int blocks = 20;
  const std::string song = Song("song.qmz", blocks);
  // Which of the song's two streams each 40 ms window of the recording carries.
  std::map<std::string, std::pair<int, int>> heard;
  for (const std::string vocal : {"original", "accompaniment"}) {
    testing_sound::MonitorRecorder rec;
    ASSERT_TRUE(rec.Start());
    ChildProcess run(dir + "vcamctl", {"--size", "160x120", "--play", song, "--vocal", vocal, "--quiet"},
                     TempPath("out.txt"), TempPath("err.txt"));
    ASSERT_EQ(run.Wait(), 0) << ReadFileText(TempPath("err.txt"));
    const std::vector<int16_t> s = rec.Stop();
    const std::size_t win = 44100 / 25;
    int first = 0, second = 0;
    for (std::size_t at = 0; at + win <= s.size(); at += win) {
      if (qmztest::DetectBlock(s.data() + at, win, 1, 44100, 0, blocks) >= 0) ++first;
      if (qmztest::DetectBlock(s.data() + at, win, 1, 44100, 1, blocks) >= 0) ++second;
    }
    heard[vocal] = {first, second};
  }
  // 英 with zh-cn first: the lead vocal turns stream 1 off, the accompaniment stream 2.
  EXPECT_LT(heard["original"].first, 3) << heard["original"].second;
  EXPECT_GT(heard["original"].second, 20);
  EXPECT_GT(heard["accompaniment"].first, 20);
  EXPECT_LT(heard["accompaniment"].second, 3);
}

TEST_F(PlayerLiveTest, VcamctlLoopPlaysTheFileAgainUntilStopped) {
  if (!testing_sound::HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  const std::string dir = VcamctlFolder(TempPath("program") + "/");
  graph_test::MovieSpec spec;
  spec.video_codec = "";
  spec.audio_seconds = 0.8;
  spec.tone_hz = 700;
  const std::string tone = Movie("tone.mp4", spec);
  testing_sound::MonitorRecorder rec;
  ASSERT_TRUE(rec.Start());
  ChildProcess run(dir + "vcamctl", {"--size", "160x120", "--play", tone, "--loop", "--seconds", "3", "--quiet"},
                   TempPath("out.txt"), TempPath("err.txt"));
  ASSERT_EQ(run.Wait(), 0) << ReadFileText(TempPath("err.txt"));
  double heard = 0;
  for (const testing_sound::ToneSegment& t : testing_sound::FindTones(rec.Stop()))
    if (std::abs(t.hz - 700) < 50) heard += t.seconds;
  // Played over and over for three seconds, not once.
  EXPECT_GT(heard, 2.0);
  EXPECT_LT(heard, 3.6);
}

// A file nothing can open, and a song whose header opens but whose sound cannot be decoded (even
// when asked to loop): vcamctl says nothing can play it and ends with 1, as for any unplayable file.
TEST_F(PlayerLiveTest, VcamctlSaysSoWhenNothingCanPlayTheFile) {
  const std::string dir = VcamctlFolder(TempPath("program") + "/");
  const std::string text = TempPath("notes.mp4");
  std::ofstream(text) << "not a movie\n";
  qmztest::SongSpec spec;
  spec.garbageAudio = true;
  const std::string noise_wma = TempPath("noise.wma"), noise = TempPath("noise.qmz");
  std::string error;
  ASSERT_TRUE(qmztest::WriteSong(noise_wma, spec, &error)) << error;
  ASSERT_TRUE(QMZ_EncodeFile(noise_wma.c_str(), noise.c_str(), "Song", "Singer", "X", "B01", "A01"));
  struct Case {
    std::string file;
    std::vector<std::string> extra;
  } cases[] = {{text, {}}, {noise, {}}, {noise, {"--loop", "--seconds", "20"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.extra.empty() ? "" : " looping"));
    std::vector<std::string> args{"--size", "160x120", "--play", c.file, "--quiet"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ChildProcess run(dir + "vcamctl", args, TempPath("out.txt"), TempPath("err.txt"));
    EXPECT_EQ(run.Wait(), 1);
    const std::string err = ReadFileText(TempPath("err.txt"));
    EXPECT_EQ(err.rfind("vcamctl: nothing can play " + c.file, 0), 0u) << err;
  }
}

}  // namespace
}  // namespace core_test
