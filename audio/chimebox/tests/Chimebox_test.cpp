// The sound player against a real sound server (scripts/test starts a private PulseAudio server
// with a null sink): what it plays is recorded from the sink's monitor.
#include "audio/chimebox/Chimebox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Common/ChimeboxDll.h"
#include "Common/tests/test_support.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/base/paths.h"
#include "testing/SoundMonitor.h"
#include "testing/ToneChecks.h"
#include "testing/TestWav.h"

using namespace testing_sound;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 2000) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    SleepMs(10);
  }
  return done();
}

// Must stay the first test: the player does not exist before the first play call.
TEST(Chimebox, CloseBeforeAnyPlayFails) { EXPECT_EQ(WAV_Close(), -1); }

class ChimeboxPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
  }
  void TearDown() override { WAV_Close(); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    common_test::WriteText(path, bytes);
    return path;
  }

  common_test::TempDir dir;
  MonitorRecorder recorder;
};

TEST_F(ChimeboxPlay, BothDataChunksPlayInOrder) {
  // An odd-sized chunk before each data chunk: its pad byte must be skipped or the next chunk
  // is lost.
  const std::string path = Write("two.wav", WavFile({{"fmt ", PcmFormat(1, 44100, 16)},
                                                     {"LIST", "INFOodd"},
                                                     {"data", Tone(440, 0.3, 44100, 1)},
                                                     {"junk", "x"},
                                                     {"data", Tone(880, 0.3, 44100, 1)}}));
  ASSERT_EQ(WAV_PlayFile(path.c_str()), 0);
  SleepMs(900);
  const auto tones = FindTones(recorder.Stop());
  ExpectTones(tones, {{440, 0.3}, {880, 0.3}});
  ASSERT_EQ(tones.size(), 2u);
  // Back to back.
  EXPECT_NEAR(tones[1].startSeconds, tones[0].startSeconds + tones[0].seconds, 0.05);
  EXPECT_EQ(WAV_Close(), 0);
  EXPECT_TRUE(WaitFor([] { return CountPlaybackStreams() == 0; }));
}

TEST_F(ChimeboxPlay, SecondPlayCutsTheFirst) {
  const std::string longer = Write("a.wav", SimpleWav(Tone(440, 1.5, 22050, 2), 2, 22050));
  const std::string shorter = Write("b.wav", SimpleWav(Tone(880, 0.3, 44100, 1), 1, 44100));
  ASSERT_EQ(WAV_PlayFile(longer.c_str()), 0);
  SleepMs(300);
  ASSERT_EQ(WAV_PlayFile(shorter.c_str()), 0);
  EXPECT_TRUE(WaitFor([] { return CountPlaybackStreams() == 1; }));
  SleepMs(700);
  const auto tones = FindTones(recorder.Stop());
  ExpectTones(tones, {{440, -1}, {880, 0.3}});
  ASSERT_EQ(tones.size(), 2u);
  // The first sound stops where the second starts, long before its own end.
  EXPECT_GT(tones[0].seconds, 0.15);
  EXPECT_LT(tones[0].seconds, 0.6);
}

TEST_F(ChimeboxPlay, SoundEffectInsideAQmzFile) {
  std::string wav = SimpleWav(Tone(660, 0.3, 44100, 1), 1, 44100);
  const std::string efc = dir / "applause.efc";
  ASSERT_TRUE(QMZ_EncodeBuffer2File(wav.data(), static_cast<uint32_t>(wav.size()), efc.c_str(), "Applause", "",
                                    "0", "", ""));
  // As the core plays it: the library loaded by name from the program folder.
  CChimeboxDll dll;
  ASSERT_EQ(dll.PlayQMZFile(std::string(SUITE_BIN_DIR) + "/", efc.c_str()), 0);
  SleepMs(600);
  ExpectTones(FindTones(recorder.Stop()), {{660, 0.3}});
  dll.Free();  // closes the sound
  EXPECT_TRUE(WaitFor([] { return CountPlaybackStreams() == 0; }));
}

TEST_F(ChimeboxPlay, StreamIsReadFromItsCurrentPosition) {
  // Something else first in the stream, longer than the sound's last chunk: counting positions
  // from the start of the stream instead of the sound would lose that chunk.
  const std::string prefix(30000, 'p');
  std::string payload = prefix + WavFile({{"fmt ", PcmFormat(1, 44100, 16)},
                                          {"data", Tone(440, 0.3, 44100, 1)},
                                          {"data", Tone(880, 0.25, 44100, 1)}});
  const std::string efc = dir / "stream.efc";
  ASSERT_TRUE(QMZ_EncodeBuffer2File(payload.data(), static_cast<uint32_t>(payload.size()), efc.c_str(), "", "", "0",
                                    "", ""));
  const int handle = QMZ_LoadFromFile(efc.c_str());
  ASSERT_NE(handle, 0);
  platform::IStream* stream = nullptr;
  ASSERT_TRUE(QMZ_QueryInterface(handle, platform::IID_IStream, reinterpret_cast<void**>(&stream)));
  ASSERT_EQ(stream->Seek(static_cast<int64_t>(prefix.size()), platform::STREAM_SEEK_SET, nullptr), platform::S_OK);
  EXPECT_EQ(WAV_PlayStream(stream), 0);
  stream->Release();
  QMZ_Close(handle);
  SleepMs(800);
  ExpectTones(FindTones(recorder.Stop()), {{440, 0.3}, {880, 0.25}});
}

TEST_F(ChimeboxPlay, QmzFileThatIsNoWavLeavesNoHandleOpen) {
  std::string payload(300, 'q');
  const std::string efc = dir / "picture.efc";
  ASSERT_TRUE(QMZ_EncodeBuffer2File(payload.data(), static_cast<uint32_t>(payload.size()), efc.c_str(), "", "", "1",
                                    "", ""));
  EXPECT_EQ(WAV_PlayQMZFile(efc.c_str()), -1);
  const int next = QMZ_LoadFromFile(efc.c_str());
  ASSERT_NE(next, 0);
  EXPECT_FALSE(QMZ_Close(next - 1));  // the player's handle is closed already
  EXPECT_TRUE(QMZ_Close(next));
  EXPECT_EQ(WAV_PlayQMZFile((dir / "missing.efc").c_str()), -1);
  EXPECT_EQ(CountPlaybackStreams(), 0);
}

TEST_F(ChimeboxPlay, DeviceOfASoundWithoutDataIsClosed) {
  const std::string empty = Write("empty.wav", WavFile({{"fmt ", PcmFormat(2, 44100, 16)}}));
  const std::string tone = Write("tone.wav", SimpleWav(Tone(440, 0.1, 44100, 1), 1, 44100));
  ASSERT_EQ(WAV_PlayFile(empty.c_str()), 0);
  EXPECT_TRUE(WaitFor([] { return CountPlaybackStreams() == 1; }));
  ASSERT_EQ(WAV_PlayFile(tone.c_str()), 0);
  SleepMs(200);
  EXPECT_EQ(CountPlaybackStreams(), 1);  // the first device did not stay open beside the second
  ASSERT_EQ(WAV_PlayFile(empty.c_str()), 0);
  EXPECT_EQ(WAV_Close(), 0);
  EXPECT_TRUE(WaitFor([] { return CountPlaybackStreams() == 0; }));
}

TEST_F(ChimeboxPlay, UnplayableFilesFailAndCutTheCurrentSound) {
  const std::string tone = Write("tone.wav", SimpleWav(Tone(440, 2.0, 44100, 1), 1, 44100));
  std::string adpcmFormat = PcmFormat(1, 22050, 4);
  adpcmFormat[0] = 2;
  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"missing", dir / "missing.wav"},
      {"folder", dir.Path()},
      {"not a WAV", Write("text.wav", "just some text, not a sound file at all")},
      {"ADPCM", Write("adpcm.wav", WavFile({{"fmt ", adpcmFormat}, {"data", std::string(100, '\x11')}}))},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(WAV_PlayFile(tone.c_str()), 0) << row.name;
    EXPECT_EQ(WAV_PlayFile(row.path.c_str()), -1) << row.name;
    EXPECT_TRUE(WaitFor([] { return CountPlaybackStreams() == 0; })) << row.name;
  }
  EXPECT_EQ(WAV_PlayFile(nullptr), -1);
  EXPECT_EQ(WAV_PlayStream(nullptr), -1);
}

TEST(ChimeboxDll, MissingLibraryIsLoggedAndTriedAgain) {
  common_test::TempDir empty;
  common_test::LogCapture log;
  CChimeboxDll dll;
  const std::string folder = empty.Path() + "/";
  EXPECT_EQ(dll.PlayQMZFile(folder, "x.efc"), -1);
  EXPECT_FALSE(dll.IsLoaded());
  EXPECT_NE(log.Text().find("CChimeboxDll::Init(Chimebox.dll), can't load dll " + folder + "Chimebox.dll"),
            std::string::npos)
      << log.Text();
  EXPECT_TRUE(dll.Init(std::string(SUITE_BIN_DIR) + "/"));
  EXPECT_TRUE(dll.IsLoaded());
}

}  // namespace
