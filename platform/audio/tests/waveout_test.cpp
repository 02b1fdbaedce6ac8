// Wave-out against a real sound server (scripts/test starts a private PulseAudio server with a
// null sink): what is played is recorded from the sink's monitor.
#include "platform/audio/waveout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/SoundMonitor.h"
#include "testing/TestWav.h"
#include "testing/ToneChecks.h"

using namespace platform;
using namespace testing_sound;

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// What the callback saw.
struct Events {
  std::mutex lock;
  std::vector<std::pair<UINT, DWORD_PTR>> seen;
  static void CALLBACK_(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* e = reinterpret_cast<Events*>(instance);
    std::lock_guard<std::mutex> g(e->lock);
    e->seen.emplace_back(msg, p1);
  }
  std::vector<std::pair<UINT, DWORD_PTR>> Get() {
    std::lock_guard<std::mutex> g(lock);
    return seen;
  }
  int Count(UINT msg) {
    int n = 0;
    for (auto& [m, p] : Get()) n += m == msg;
    return n;
  }
};

WAVEHDR Header(std::string& data) {
  WAVEHDR h{};
  h.lpData = data.data();
  h.dwBufferLength = static_cast<DWORD>(data.size());
  return h;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    SleepMs(10);
  }
  return done();
}

TEST(WaveOutFormats, RefusedBeforeAnyDeviceIsOpened) {
  struct Row {
    const char* name;
    WAVEFORMATEX format;
  };
  WAVEFORMATEX adpcm = Pcm(1, 22050, 4);
  adpcm.wFormatTag = 2;
  WAVEFORMATEX twelve = Pcm(1, 22050, 12);
  WAVEFORMATEX badAlign = Pcm(2, 44100, 16);
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX noChannels = Pcm(0, 44100, 16);
  WAVEFORMATEX noRate = Pcm(1, 0, 16);
  WAVEFORMATEX shortExtensible = Pcm(2, 44100, 16);
  shortExtensible.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  shortExtensible.cbSize = 0;
  WAVEFORMATEX float16 = Pcm(1, 44100, 16);
  float16.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  const Row rows[] = {{"adpcm", adpcm},         {"12 bits", twelve},
                      {"block align", badAlign}, {"no channels", noChannels},
                      {"no rate", noRate},       {"extensible without extension", shortExtensible},
                      {"16-bit float", float16}};
  for (const Row& row : rows) {
    HWAVEOUT h = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &row.format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT) << row.name;
    EXPECT_EQ(h, nullptr) << row.name;
  }
  WAVEFORMATEX ok = Pcm(1, 44100, 16);
  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(&h, 7, &ok, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &ok, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &ok, 0, 0, 0x50000), MMSYSERR_INVALFLAG);
}

TEST(WaveOutHandles, MadeUpHandlesAreRefused) {
  HWAVEOUT bogus = reinterpret_cast<HWAVEOUT>(uintptr_t{0xDEAD});
  WAVEHDR h{};
  EXPECT_EQ(waveOutWrite(bogus, &h, sizeof h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(bogus), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

TEST(WaveOutServer, NoServerMeansNoDriver) {
  const char* saved = std::getenv("PULSE_SERVER");
  std::string keep = saved ? saved : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/wave-out-test/native", 1);
  WAVEFORMATEX f = Pcm(1, 44100, 16);
  HWAVEOUT h = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(h, nullptr);
  if (saved) setenv("PULSE_SERVER", keep.c_str(), 1);
  else unsetenv("PULSE_SERVER");
}

HWAVEOUT OpenWithEvents(const WAVEFORMATEX& f, Events& events) {
  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Events::CALLBACK_),
                        reinterpret_cast<DWORD_PTR>(&events), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  return h;
}

class WaveOutPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSoundServer()) GTEST_SKIP() << "no sound server (scripts/test starts one)";
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
  }
  MonitorRecorder recorder;
};

TEST_F(WaveOutPlay, BuffersPlayInOrderAndComeBackDone) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  std::string a = Tone(440, 0.3, 44100, 2), b = Tone(880, 0.3, 44100, 2);
  a += '\x01';  // a partial frame at the end is not played
  WAVEHDR ha = Header(a), hb = Header(b);
  Events events;
  HWAVEOUT h = OpenWithEvents(f, events);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(waveOutWrite(h, &ha, sizeof ha), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &ha, sizeof ha), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
  // Done only once played: 0.6 s of sound.
  EXPECT_EQ(events.Count(WOM_DONE), 0);
  ASSERT_TRUE(WaitFor([&] { return events.Count(WOM_DONE) == 2; }, 3000));
  EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
  EXPECT_TRUE(hb.dwFlags & WHDR_DONE);
  EXPECT_FALSE(hb.dwFlags & WHDR_INQUEUE);
  SleepMs(150);
  const auto tones = FindTones(recorder.Stop());
  ExpectTones(tones, {{440, 0.3}, {880, 0.3}});
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[0].rms, 0.5 / std::sqrt(2.0), 0.05);

  EXPECT_EQ(waveOutUnprepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  const auto seen = events.Get();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, WOM_OPEN);
  EXPECT_EQ(seen[1], std::make_pair(WOM_DONE, reinterpret_cast<DWORD_PTR>(&ha)));
  EXPECT_EQ(seen[2], std::make_pair(WOM_DONE, reinterpret_cast<DWORD_PTR>(&hb)));
  EXPECT_EQ(seen[3].first, WOM_CLOSE);
  EXPECT_EQ(waveOutReset(h), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutPlay, ResetCutsTheSoundAtOnce) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  std::string a = Tone(660, 2.0, 44100, 2);
  WAVEHDR ha = Header(a);
  Events events;
  HWAVEOUT h = OpenWithEvents(f, events);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(waveOutPrepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  SleepMs(400);
  EXPECT_EQ(events.Count(WOM_DONE), 0);
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(events.Count(WOM_DONE), 1);
  EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  SleepMs(400);
  const auto tones = FindTones(recorder.Stop());
  ExpectTones(tones, {{660, -1}});
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_LT(tones[0].seconds, 0.7);
  EXPECT_GT(tones[0].seconds, 0.2);
  EXPECT_EQ(CountPlaybackStreams(), 0);
}

}  // namespace
