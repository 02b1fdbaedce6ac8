// The media player library loaded by file name, as the engine loads it, playing files made at
// test time to the sound server's default sink (the null sink of scripts/test), heard from the
// sink's monitor; frames checked by the number each picture shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/MyBmpData.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/reelcast/PlayerGraph.h"
#include "filters/qmzsource/tests/song_fixture.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "platform/graph/mediatype.h"
#include "platform/graph/tests/media_fixture.h"
#include "testing/RecordingWindow.h"
#include "testing/SoundMonitor.h"
#include "testing/TestWav.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::RecordingWindow;

// ---- The volume mapping ----

TEST(PlayerVolume, MapsToHundredthsOfADecibelWithoutTheLogarithmOfZero) {
  // Each case gives a player volume and the graph volume expected for it. 0.5 gives −602 because
  // 2000·log10(0.5) = −602.06, truncated toward zero; 1e-6 would be −12000 and is floored at
  // −10000; NaN and negative values take the silence branch.
  struct Case {
    float volume;
    long graph;
  } cases[] = {
      {1.0f, 0},          {0.5f, -602},       {0.25f, -1204}, {0.0f, -10000},
      {-0.5f, -10000},    {1e-6f, -10000},    {1.5f, 0},      {100.0f, 0},
      {std::nanf(""), -10000},
  };
  for (const Case& c : cases) EXPECT_EQ(reelcast::VolumeToGraph(c.volume), c.graph) << c.volume;
}

// ---- The library as the engine uses it ----

class PlayerTest : public qmztest::SongTest {
 protected:
  // The player reads filters.xml from the program folder, so a symlink to the built copy is made
  // there when none exists; the library is loaded once and shared by every test.
  void SetUp() override {
    SongTest::SetUp();
    // The player reads the rules beside the program and loads the image core, the frame sink
    // and the rules' filters by file name.
    platform::SetDllDirectory(SUITE_BIN_DIR);
    const std::string rules = platform::ProgramFolder() + "filters.xml";
    std::error_code ec;
    if (!fs::exists(rules, ec)) fs::create_symlink(SUITE_BIN_DIR "/filters.xml", rules, ec);
    if (!m_module) m_module = platform::LoadLibrary(SUITE_BIN_DIR "/Reelcast.dll");
    ASSERT_NE(m_module, nullptr);
  }
  // Each player made by NewPlayer is released here; Release deletes the object, so nothing may use
  // those pointers afterwards.
  void TearDown() override {
    for (IPlayer* p : m_players) p->Release();
    m_players.clear();
    SongTest::TearDown();
  }

  // Goes through the exported CreateInstance, as the engine does, and records the player for
  // TearDown.
  IPlayer* NewPlayer() {
    auto create = reinterpret_cast<void* (*)()>(platform::GetProcAddress(m_module, "CreateInstance"));
    if (!create) return nullptr;
    IPlayer* p = static_cast<IPlayer*>(create());
    if (p) m_players.push_back(p);
    return p;
  }
  IPlayer* ReadyPlayer() {
    IPlayer* p = NewPlayer();
    if (!p || !p->Init()) {
      ADD_FAILURE() << "the player did not initialise";
      return nullptr;
    }
    return p;
  }
  // Taken off the list before Release so that TearDown does not release it a second time.
  void Forget(IPlayer* p) {
    m_players.erase(std::remove(m_players.begin(), m_players.end(), p), m_players.end());
    p->Release();
  }

  std::string Movie(const std::string& name, const graph_test::MovieSpec& spec) {
    std::string path = PathOf(name), error;
    EXPECT_TRUE(graph_test::WriteTestMovie(path, spec, &error)) << error;
    return path;
  }
  // Leaving the video codec empty makes an audio-only mp4 with a sine tone of the given length.
  std::string Tone(const std::string& name, double seconds, double hz = 440.0) {
    graph_test::MovieSpec spec;
    spec.container = "mp4";
    spec.video_codec = "";
    spec.audio_seconds = seconds;
    spec.tone_hz = hz;
    return Movie(name, spec);
  }
  // Writes the text byte for byte and returns the file's path.
  std::string TextFile(const std::string& name, const std::string& text) {
    std::ofstream(PathOf(name), std::ios::binary) << text;
    return PathOf(name);
  }

  static inline platform::ModuleHandle m_module = nullptr;
  std::vector<IPlayer*> m_players;
};

// Without Init only the stored volume works. GetImageData gives −1 because the player starts
// stopped, and the device list keeps count 0 because the call returns before it touches the
// record.
TEST_F(PlayerTest, BeforeInitEveryOperationFailsButTheVolumeIsKept) {
  IPlayer* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  const std::string file = Tone("a.mp4", 0.5);
  EXPECT_FLOAT_EQ(p->GetVolume(), 1.0f);
  p->SetVolume(0.25f);
  EXPECT_FLOAT_EQ(p->GetVolume(), 0.25f);
  EXPECT_EQ(p->OpenFile(file.c_str()), 0);
  EXPECT_EQ(p->Start(), 0);
  EXPECT_EQ(p->Pause(), 0);
  EXPECT_EQ(p->SetPosition(1.0), 0);
  EXPECT_EQ(p->GetDuration(), 0.0);
  EXPECT_EQ(p->HasVideo(), 0);
  CMyBmpData frame;
  frame.Alloc(16, 16);
  EXPECT_EQ(p->GetImageData(&frame, 1), -1);
  EXPECT_EQ(p->SetAudioChannel(1), 0);
  EXPECT_EQ(p->SetAudioRenderDevice(nullptr), 0);
  DeviceList devices{};
  EXPECT_EQ(p->GetAudioRenderDevices(&devices), 0);
  EXPECT_EQ(devices.count, 0);
  char text[64] = {};
  int n = 0;
  EXPECT_EQ(p->GetTrackInfo(text, sizeof text), 0);
  EXPECT_EQ(p->GetTrackInfoLength(&n), 0);
  EXPECT_EQ(p->GetChannelInfo(text, sizeof text), 0);
  EXPECT_EQ(p->LoadLyric(TextFile("a.lrc", "[00:01.00]x\n").c_str()), 0);
  LyricDisplayRecord record{};
  EXPECT_EQ(p->GetLyricState(&record, 1000), 0);
  EXPECT_EQ(p->GetLyricSongInfo(text, sizeof text, text, sizeof text), 0);
}

// The early return in Init leaves the open file, so the duration read afterwards is unchanged.
TEST_F(PlayerTest, ASecondInitKeepsThePlayerAsItIs) {
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  const std::string file = Tone("a.mp4", 1.0);
  ASSERT_EQ(p->OpenFile(file.c_str()), 1);
  const double duration = p->GetDuration();
  EXPECT_NEAR(duration, 1.0, 0.1);
  EXPECT_EQ(p->Init(), 1);
  EXPECT_EQ(p->GetDuration(), duration);
}

TEST_F(PlayerTest, FilesNothingCanPlayAreRefused) {
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  const std::string good = Tone("good.mp4", 1.5);
  ASSERT_EQ(p->OpenFile(good.c_str()), 1);
  const double duration = p->GetDuration();

  // Refused before anything is torn down: the open file stays.
  const std::string fifo = PathOf("pipe.mp4");
  // A named pipe is not a regular file, so OpenFile refuses it before any read could block.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* path : {static_cast<const char*>(nullptr), "/no/such/file.mp4"}) {
    EXPECT_EQ(p->OpenFile(path), 0);
    EXPECT_EQ(p->GetDuration(), duration);
  }
  EXPECT_EQ(p->OpenFile(fifo.c_str()), 0) << "a pipe would block the graph building";
  EXPECT_EQ(p->OpenFile(dir_.string().c_str()), 0);
  EXPECT_EQ(p->GetDuration(), duration);

  std::string noise(4096, '\0');
  // Deterministic bytes with no media header, so the graph builder has nothing it can play.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3);
  for (const std::string& bad : {TextFile("empty.mp4", ""), TextFile("words.mp3", "no media in here\n"),
                                 TextFile("noise.avi", noise)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(p->OpenFile(bad.c_str()), 0);
    EXPECT_EQ(p->HasVideo(), 0);
  }
  // The next good file plays again.
  EXPECT_EQ(p->OpenFile(good.c_str()), 1);
  EXPECT_EQ(p->Start(), 1);
}

TEST_F(PlayerTest, TheEndOfPlaybackIsPostedOnceWithThePlayerId) {
  RecordingWindow window;
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  p->SetPlayerID(PLAYERID_RECORDVIEW);
  p->AddNotifyWindow(window.Hwnd());
  // Registered twice, yet only one end message may arrive, because AddNotifyWindow keeps one entry
  // per window.
  p->AddNotifyWindow(window.Hwnd());
  const std::string file = Tone("short.mp4", 0.6);
  ASSERT_EQ(p->OpenFile(file.c_str()), 1);
  ASSERT_EQ(p->Start(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !window.MessagesWithId(kPlayerMsgPlaybackEnd).empty(); }, 5000));
  // Waits past the first end message so that a duplicate would have time to arrive.
  PumpFor(700);
  const auto ends = window.MessagesWithId(kPlayerMsgPlaybackEnd);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].wparam, platform::WPARAM(PLAYERID_RECORDVIEW));
  EXPECT_EQ(ends[0].lparam, 0);

  // Removed: the next end reaches nobody.
  p->RemoveNotifyWindow(window.Hwnd());
  window.Clear();
  // Stop rewinds, so this Start plays the short file to its end again.
  ASSERT_EQ(p->Stop(), 1);
  ASSERT_EQ(p->Start(), 1);
  PumpFor(1500);
  EXPECT_TRUE(window.MessagesWithId(kPlayerMsgPlaybackEnd).empty());
}

TEST_F(PlayerTest, SoundDevicesAreListedAndChosenByTheirName) {
  if (!testing_sound::HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  DeviceList list{};
  ASSERT_EQ(p->GetAudioRenderDevices(&list), 1);
  ASSERT_GE(list.count, 1);
  EXPECT_STREQ(list.entries[0].name.text, "Default DirectSound Device");
  // Every entry after the first must start with "DirectSound: ", as cut by GetAudioRenderDevices.
  for (int i = 1; i < list.count; ++i) EXPECT_EQ(std::string(list.entries[i].name.text).rfind("DirectSound: ", 0), 0u);
  const std::string chosen = list.entries[list.count - 1].path.text;
  // A second call refills the same record.
  ASSERT_EQ(p->GetAudioRenderDevices(&list), 1);
  EXPECT_EQ(chosen, list.entries[list.count - 1].path.text);
  FreeDeviceList(list);

  // No device has this display name, so the current renderer stays and the call fails.
  EXPECT_EQ(p->SetAudioRenderDevice("@device:no such device"), 0);
  EXPECT_EQ(p->SetAudioRenderDevice(chosen.c_str()), 1);
  const std::string file = Tone("a.mp4", 0.5);
  EXPECT_EQ(p->OpenFile(file.c_str()), 1);
  // Choosing the default renderer succeeds while a file is open.
  EXPECT_EQ(p->SetAudioRenderDevice(nullptr), 1);
}

// RMS (0..1) of a recording's loud middle: the part between its first and last 100 ms.
double MiddleRms(const std::vector<int16_t>& s) {
  // The RMS of the longest tone segment found above the 0.002 level, or 0 when the recording has
  // none.
  const std::vector<testing_sound::ToneSegment> tones = testing_sound::FindTones(s, 0.002);
  if (tones.empty()) return 0.0;
  const testing_sound::ToneSegment* longest = &tones[0];
  for (const auto& t : tones)
    if (t.seconds > longest->seconds) longest = &t;
  return longest->rms;
}

TEST_F(PlayerTest, TheVolumeIsHeardOnTheSink) {
  if (!testing_sound::HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  const std::string file = Tone("tone.mp4", 1.0, 660.0);
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  RecordingWindow window;
  p->AddNotifyWindow(window.Hwnd());
  // The volume is set before OpenFile, which reapplies it to the new graph. Recording runs until
  // the end message, plus 300 ms to catch the tail.
  auto play = [&](float volume) {
    p->SetVolume(volume);
    EXPECT_EQ(p->OpenFile(file.c_str()), 1);
    window.Clear();
    testing_sound::MonitorRecorder rec;
    EXPECT_TRUE(rec.Start());
    EXPECT_EQ(p->Start(), 1);
    EXPECT_TRUE(PumpUntil([&] { return !window.MessagesWithId(kPlayerMsgPlaybackEnd).empty(); }, 5000));
    PumpFor(300);
    return MiddleRms(rec.Stop());
  };
  const double full = play(1.0f);
  const double half = play(0.5f);  // -6.02 dB
  const double none = play(0.0f);
  const double over = play(3.0f);  // clamped to full volume
  RecordProperty("volume_half_to_full", std::to_string(half / full));
  RecordProperty("volume_over_to_full", std::to_string(over / full));
  RecordProperty("volume_zero_rms", std::to_string(none));
  ASSERT_GT(full, 0.05) << "nothing was heard";
  // −602 hundredths of a dB is half amplitude, so the RMS ratio is expected near 0.5.
  EXPECT_NEAR(half / full, 0.5, 0.06);
  // Volume 0 maps to −10000, which must leave the monitor below the tone detection level.
  EXPECT_LT(none, 0.002);
  EXPECT_NEAR(over / full, 1.0, 0.06);
}

TEST_F(PlayerTest, ChannelModesPlayOneSideOnBoth) {
  if (!testing_sound::HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  // Left 500 Hz, right 1500 Hz.
  const std::string left = testing_sound::Tone(500, 1.5, 44100, 1), right = testing_sound::Tone(1500, 1.5, 44100, 1);
  std::string stereo;
  // Interleaves the two 16-bit mono signals, 2 bytes from each side per frame, into one stereo
  // stream.
  for (std::size_t i = 0; i + 1 < left.size(); i += 2) stereo += left.substr(i, 2) + right.substr(i, 2);
  const std::string wav = TextFile("sides.wav", testing_sound::SimpleWav(stereo, 2, 44100));
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  struct Heard {
    double low, high;
  };
  auto play = [&](int mode) {
    // The mode is set before OpenFile; the channel filter belongs to the player and keeps the mode
    // across graphs.
    EXPECT_EQ(p->SetAudioChannel(mode), 1);
    EXPECT_EQ(p->GetAudioChannel(), mode);
    EXPECT_EQ(p->OpenFile(wav.c_str()), 1);
    testing_sound::MonitorRecorder rec;
    EXPECT_TRUE(rec.Start());
    EXPECT_EQ(p->Start(), 1);
    PumpFor(1000);
    p->Stop();
    std::vector<int16_t> s = rec.Stop();
    // The monitor is mono: the sum of both sides.
    return Heard{qmztest::ToneEnergy(s.data(), s.size(), 1, 44100, 500),
                 qmztest::ToneEnergy(s.data(), s.size(), 1, 44100, 1500)};
  };
  const Heard both = play(0), leftOnly = play(1), rightOnly = play(2);
  // Compared within each recording, so the moment playback starts does not matter.
  RecordProperty("both_500_to_1500", std::to_string(both.low / both.high));
  RecordProperty("left_mode_500_to_1500", std::to_string(leftOnly.low / leftOnly.high));
  RecordProperty("right_mode_1500_to_500", std::to_string(rightOnly.high / rightOnly.low));
  ASSERT_GT(both.low, 0.001) << "nothing was heard";
  // Both sides as recorded: both tones of a like strength (the ratio measured 1.0 to 1.6).
  EXPECT_GT(both.low / both.high, 0.3);
  EXPECT_LT(both.low / both.high, 3.0);
  ASSERT_GT(leftOnly.low, 0.001);
  // In mode 1 the 500 Hz left tone must dominate the recording by more than 50 to 1, and in mode 2
  // the 1500 Hz right tone likewise.
  EXPECT_GT(leftOnly.low / leftOnly.high, 50.0) << "the left side on both";
  ASSERT_GT(rightOnly.high, 0.001);
  EXPECT_GT(rightOnly.high / rightOnly.low, 50.0) << "the right side on both";
}

// ---- Songs ----

TEST_F(PlayerTest, ASongReportsItsTracksAndTheLeadVocalChoiceSwitchesWhatIsHeard) {
  if (!testing_sound::HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  qmztest::SongSpec spec;
  spec.languages = {"zh-cn", "en-us"};
  spec.sampleRate = 44100;
  spec.blocks = 30;
  const std::string song = MakeQmzSong("song.qmz", "英", spec);
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->OpenFile(song.c_str()), 1);
  EXPECT_EQ(p->HasVideo(), 0);
  EXPECT_NEAR(p->GetDuration(), 3.0, 0.15);

  int multiple = 0, length = 0;
  EXPECT_EQ(p->HasMultipleAudioStreams(&multiple), 1);
  EXPECT_EQ(multiple, 1);
  ASSERT_EQ(p->GetTrackInfoLength(&length), 1);
  // "zh-cn;en-us;" is 12 characters, without the terminator.
  EXPECT_EQ(length, int(std::string("zh-cn;en-us;").size()));
  // Filled with 'x', so a missing terminator would fail the string comparison.
  std::vector<char> list(std::size_t(length) + 1, 'x');
  EXPECT_EQ(p->GetTrackInfo(list.data(), length), 0) << "no room for the terminator";
  ASSERT_EQ(p->GetTrackInfo(list.data(), length + 1), 1);
  EXPECT_STREQ(list.data(), "zh-cn;en-us;");
  char info[16] = {};
  ASSERT_EQ(p->GetChannelInfo(info, sizeof info), 1);
  EXPECT_STREQ(info, "英");
  char tiny[3] = {};
  // "英" takes 3 UTF-8 bytes and a 3-byte buffer leaves room for 2, so CopyCut cuts back to an
  // empty string.
  ASSERT_EQ(p->GetChannelInfo(tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "") << "cut on a character boundary";

  // Which stream is heard: stream 1 (index 0) or stream 2 (index 1), block by block.
  auto heard = [&](int track_off) {
    // Deselecting stream 2 leaves stream 1 audible and the other way round. The player then seeks
    // to 1.0 s and plays for 1.5 s.
    EXPECT_EQ(p->DeselectAudioTrack(track_off), 1);
    EXPECT_EQ(p->SetPosition(1.0), 1);
    testing_sound::MonitorRecorder rec;
    EXPECT_TRUE(rec.Start());
    EXPECT_EQ(p->Start(), 1);
    PumpFor(1500);
    p->Pause();
    std::vector<int16_t> s = rec.Stop();
    int first = 0, second = 0;
    // 44100/25 = 1764 samples, that is 40 ms windows, each tested for a block of stream 1 (index
    // 0) and of stream 2 (index 1).
    const std::size_t win = 44100 / 25;
    for (std::size_t at = 0; at + win <= s.size(); at += win) {
      if (qmztest::DetectBlock(s.data() + at, win, 1, 44100, 0, spec.blocks) >= 0) ++first;
      if (qmztest::DetectBlock(s.data() + at, win, 1, 44100, 1, spec.blocks) >= 0) ++second;
    }
    return std::pair<int, int>(first, second);
  };
  // At least a quarter of a second of the one stream, next to nothing of the other.
  auto [a1, a2] = heard(2);
  EXPECT_GE(a1, 6);
  EXPECT_LE(a2, 2);
  auto [b1, b2] = heard(1);
  EXPECT_LE(b1, 2);
  EXPECT_GE(b2, 6);
}

TEST_F(PlayerTest, APlainFileHasNoSongControls) {
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  const std::string file = Tone("a.mp4", 0.5);
  ASSERT_EQ(p->OpenFile(file.c_str()), 1);
  int out = 0;
  char text[64];
  // A plain mp4 has no song source, so every song query returns 0.
  EXPECT_EQ(p->HasMultipleAudioStreams(&out), 0);
  EXPECT_EQ(p->GetTrackInfoLength(&out), 0);
  EXPECT_EQ(p->GetTrackInfo(text, sizeof text), 0);
  EXPECT_EQ(p->GetChannelInfo(text, sizeof text), 0);
  EXPECT_EQ(p->DeselectAudioTrack(1), 0);
  // The channel filter is the player's own: it works for every file.
  EXPECT_EQ(p->SetAudioChannel(2), 1);
  EXPECT_EQ(p->GetAudioChannel(), 2);
}

// ---- Lyrics ----

TEST_F(PlayerTest, TheLyricRunsAheadAndCanBeReplacedWhileItIsRead) {
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  const std::string first = TextFile("a.lrc", "[ti:First]\n[ar:Singer A]\n[00:01.00]one\n[00:02.00]two\n");
  const std::string second = TextFile("b.lrc", "[ti:Second]\n[ar:Singer B]\n[00:01.00]uno\n[00:02.00]dos\n");
  ASSERT_EQ(p->LoadLyric(first.c_str()), 1);
  char name[64] = {}, singer[64] = {};
  ASSERT_EQ(p->GetLyricSongInfo(name, sizeof name, singer, sizeof singer), 1);
  EXPECT_STREQ(name, "First");
  EXPECT_STREQ(singer, "Singer A");

  // 1840 ms asks the lyric for 2000 ms: the second line is already the current one.
  LyricDisplayRecord at_1839{}, at_1840{};
  // 1839 + 160 = 1999 ms, just before the 2.00 s line, while 1840 + 160 = 2000 ms reaches it.
  ASSERT_EQ(p->GetLyricState(&at_1839, 1839), 1);
  ASSERT_EQ(p->GetLyricState(&at_1840, 1840), 1);
  const std::string before = std::string(at_1839.textA) + "|" + at_1839.textB;
  const std::string after = std::string(at_1840.textA) + "|" + at_1840.textB;
  EXPECT_NE(before, after);
  EXPECT_NE(after.find("two"), std::string::npos) << after;
  LyricDisplayRecord negative{};
  EXPECT_EQ(p->GetLyricState(&negative, -5000), 0) << "before the lyric starts";

  // Another thread reads the lyric at frame rate while it is replaced over and over.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    LyricDisplayRecord r{};
    while (!stop) {
      // The reader uses both calls that take the lyric lock, at the same time as LoadLyric swaps
      // the lyric.
      p->GetLyricState(&r, 1500);
      char n[64], s[64];
      p->GetLyricSongInfo(n, sizeof n, s, sizeof s);
      ++reads;
    }
  });
  // Replaced at least 200 times, and until the reader has read a good many times in between.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // At least 200 replacements, then more until the reader has made 500 reads or 10 s have passed.
  for (int i = 0; i < 200 || (reads < 500 && std::chrono::steady_clock::now() < until); ++i)
    ASSERT_EQ(p->LoadLyric((i % 2 ? second : first).c_str()), 1);
  stop = true;
  reader.join();
  EXPECT_GE(reads.load(), 500);
  ASSERT_EQ(p->LoadLyric(first.c_str()), 1);
  ASSERT_EQ(p->GetLyricSongInfo(name, sizeof name, singer, sizeof singer), 1);
  EXPECT_STREQ(name, "First");
  // A file that is not a lyric leaves none.
  EXPECT_EQ(p->LoadLyric(TextFile("x.txt", "hello").c_str()), 0);
  EXPECT_EQ(p->GetLyricState(&at_1840, 1840), 0);
}

// ---- Video ----

// A frame of the player at the movie's own size, read as the number it shows (-1: no frame or
// unreadable).
int FrameNumber(IPlayer* p, int width, int height, int* result) {
  CMyBmpData frame;
  frame.Alloc(width, height);
  // A known fill, so a frame that was never written does not hold leftover bytes.
  std::fill(frame.Bits(), frame.Bits() + frame.ImageSize(), uint8_t(0x40));
  *result = p->GetImageData(&frame, 1);
  // The test takes 0 as a frame written and anything else as no frame.
  if (*result != 0) return -1;
  // The buffer is read as RGB24 at the movie's size to decode the number drawn on the frame.
  platform::CMediaType mt = platform::MakeVideoInfoType(platform::MEDIASUBTYPE_RGB24, width, height, 24, 0, 0);
  return graph_test::ReadFrameNumber(frame.Bits(), platform::LONG(frame.ImageSize()), mt);
}

TEST_F(PlayerTest, FramesFollowThePositionRunningPausedAndAfterSeeks) {
  graph_test::MovieSpec spec;
  spec.frames = 100;  // 4 s at 25 frames per second
  spec.audio_codec = "aac";
  const std::string movie = Movie("movie.mp4", spec);
  IPlayer* p = ReadyPlayer();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->OpenFile(movie.c_str()), 1);
  EXPECT_EQ(p->HasVideo(), 1);
  int w = 0, h = 0, result = 0;
  // Stopped: no frame, even when the sink holds one later.
  EXPECT_EQ(FrameNumber(p, spec.width, spec.height, &result), -1);
  EXPECT_EQ(result, -1);

  ASSERT_EQ(p->Start(), 1);
  PumpFor(300);
  ASSERT_EQ(p->GetVideoSize(&w, &h), 1);
  EXPECT_EQ(w, spec.width);
  // Only the size of the height is checked; its sign is not.
  EXPECT_EQ(std::abs(h), spec.height);
  // While running, the frame shown is the one of the current position.
  double worst = 0;
  for (int i = 0; i < 15; ++i) {
    PumpFor(80);
    const double position = p->GetPosition();
    const int n = FrameNumber(p, spec.width, spec.height, &result);
    EXPECT_EQ(result, 0);
    ASSERT_GE(n, 0);
    // Frame n shows time n/25 s, so frame 30 belongs at 1.2 s; the worst gap over 15 samples, 80
    // ms apart, must stay under 0.1 s.
    worst = std::max(worst, std::abs(n / double(spec.fps) - position));
  }
  EXPECT_LT(worst, 0.1) << "drift between the frames and the position";
  RecordProperty("worst_frame_drift_ms", std::to_string(int(worst * 1000)));

  // Seeking while running, then paused: the frame follows the new position.
  ASSERT_EQ(p->SetPosition(2.0), 1);
  PumpFor(300);
  int n = FrameNumber(p, spec.width, spec.height, &result);
  EXPECT_NEAR(n / double(spec.fps), p->GetPosition(), 0.1);
  ASSERT_EQ(p->Pause(), 1);
  ASSERT_EQ(p->SetPosition(0.8), 1);
  PumpFor(300);
  n = FrameNumber(p, spec.width, spec.height, &result);
  EXPECT_EQ(result, 0) << "a paused player hands out the paused frame";
  // 0.8 s at 25 frames per second is frame 20.
  EXPECT_NEAR(n, 20, 1);
  EXPECT_NEAR(p->GetPosition(), 0.8, 0.05);

  ASSERT_EQ(p->Stop(), 1);
  EXPECT_EQ(FrameNumber(p, spec.width, spec.height, &result), -1);
  EXPECT_EQ(result, -1);
  // Stop rewinds to 0, and with the player stopped no frame is handed out.
  EXPECT_NEAR(p->GetPosition(), 0.0, 0.01);
}

}  // namespace
