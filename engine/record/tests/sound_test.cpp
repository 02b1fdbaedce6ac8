// Ten seconds recorded from the sound server: a hum with a click every two seconds is played into
// the null sink, and the picture flashes as soon as a click reaches the sink's monitor; the
// recorder takes that monitor (the default source) and the flashing frames. The file is then read back:
// streams, rates, frame count, silent lead, upright picture and how far the clicks are from the
// flashes at the start and at the end.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/interfaces/IRecord.h"
#include "engine/record/tests/RecordingCheck.h"
#include "engine/record/tests/TestFrames.h"
#include "platform/base/module.h"

namespace rc = recording_check;

namespace {

constexpr int kRate = 44100;
constexpr double kHum = 0.05;
constexpr double kClick = 0.8;
constexpr double kSeconds = 10.0;

// Plays a hum with a click every two seconds into the default sink, in 10 ms blocks.
class ClickTrack {
 public:
  bool Start(std::string* error) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kRate * 2 * 40 / 1000;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int code = 0;
    m_pa = pa_simple_new(nullptr, "click track", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec, nullptr, &attr, &code);
    if (!m_pa) {
      *error = pa_strerror(code);
      return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
    m_pa = nullptr;
  }
  ~ClickTrack() { Stop(); }
  // Clicks from `first` seconds after now, every two seconds.
  void ClicksFrom(double first) {
    m_origin = std::chrono::steady_clock::now();
    m_nextClick = first;
  }

 private:
  void Run() {
    const int block = kRate / 100;
    std::vector<int16_t> samples(static_cast<size_t>(block));
    int64_t n = 0;
    while (!m_stop) {
      bool click = false;
      const double next = m_nextClick;
      if (next > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - m_origin.load()).count() >= next) {
        click = true;
        m_nextClick = next + 2.0;
      }
      for (int i = 0; i < block; ++i, ++n) {
        double v = kHum * std::sin(2 * M_PI * 220 * static_cast<double>(n) / kRate);
        if (click && i < kRate / 200) v = kClick * (i % 20 < 10 ? 1 : -1);  // 5 ms square burst
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(v * 32767);
      }
      int code = 0;
      pa_simple_write(m_pa, samples.data(), samples.size() * 2, &code);
    }
  }

  pa_simple* m_pa = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<double> m_nextClick{-1};
  std::atomic<std::chrono::steady_clock::time_point> m_origin{};
};

// Listens to the sink's monitor (what the recorder also captures) in 5 ms pieces and turns the
// picture white for 200 ms as soon as a click arrives there: in the file, each flash should sit
// where its click is.
class FlashOnClick {
 public:
  bool Start(TestFrames* frames, std::string* error) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kRate * 2 * 5 / 1000;
    int code = 0;
    m_pa = pa_simple_new(nullptr, "flash on click", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "watch", &spec, nullptr,
                         &attr, &code);
    if (!m_pa) {
      *error = pa_strerror(code);
      return false;
    }
    m_thread = std::thread([this, frames] { Run(frames); });
    return true;
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
    m_pa = nullptr;
  }
  ~FlashOnClick() { Stop(); }

 private:
  void Run(TestFrames* frames) {
    std::vector<int16_t> piece(kRate / 200);
    auto lit_until = std::chrono::steady_clock::time_point{};
    auto quiet_since = std::chrono::steady_clock::now();
    while (!m_stop) {
      int code = 0;
      if (pa_simple_read(m_pa, piece.data(), piece.size() * 2, &code) < 0) break;
      const auto now = std::chrono::steady_clock::now();
      m_samples += static_cast<int64_t>(piece.size());
      bool loud = false;
      for (int16_t v : piece) loud = loud || std::abs(v) > 0.4 * 32767;
      if (loud && now - quiet_since > std::chrono::milliseconds(500)) {
        frames->flash = true;
        lit_until = now + std::chrono::milliseconds(200);
      }
      if (loud) quiet_since = now;
      if (frames->flash && now >= lit_until) frames->flash = false;
    }
    frames->flash = false;
  }

  pa_simple* m_pa = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};

 public:
  // Samples the monitor has delivered so far.
  std::atomic<int64_t> m_samples{0};
};

TEST(RecordingFromSoundServer, TenSecondsOfFlashesAndClicksStayTogether) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  const std::string dir = ::testing::TempDir() + "tapewright-sound-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/ten.wmv";

  platform::ModuleHandle module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Tapewright.so");
  ASSERT_TRUE(module);
  auto create = reinterpret_cast<IRecord* (*)()>(platform::GetProcAddress(module, "CreateInstance"));
  ASSERT_TRUE(create);
  IRecord* recorder = create();
  ASSERT_TRUE(recorder);

  TestFrames frames;
  ClickTrack track;
  FlashOnClick watcher;
  std::string error;
  ASSERT_TRUE(track.Start(&error)) << error;
  ASSERT_TRUE(watcher.Start(&frames, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the hum is flowing
  ASSERT_EQ(recorder->Init(path.c_str(), 640, 480, &frames, 50, 44100, 16, 2), 1);
  const auto started = std::chrono::steady_clock::now();
  const int64_t heard_before = watcher.m_samples;
  ASSERT_EQ(recorder->Start(), 1);
  track.ClicksFrom(0.9);
  std::this_thread::sleep_until(started + std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)));
  const double server_seconds = static_cast<double>(watcher.m_samples - heard_before) / kRate;
  EXPECT_EQ(recorder->Stop(), 1);
  recorder->Release();
  watcher.Stop();
  track.Stop();
  platform::FreeLibrary(module);

  const rc::Recording rec = rc::Inspect(path);
  ASSERT_TRUE(rec.opened) << rec.error;
  EXPECT_TRUE(rec.readToEnd);
  ASSERT_EQ(rec.streams.size(), 2u);
  const rc::Stream* audio = rec.Find(1);
  const rc::Stream* video = rec.Find(2);
  ASSERT_TRUE(audio && video);
  EXPECT_EQ(audio->codec, "wmav2");
  EXPECT_EQ(audio->declaredBitrate, 96000);
  const double audioKbps = audio->payloadBytes * 8.0 / rec.durationSeconds / 1000;
  EXPECT_NEAR(audioKbps, 96, 96 * 0.1);
  EXPECT_EQ(video->codec, "wmv2");
  EXPECT_EQ(video->width, 640);
  EXPECT_EQ(video->height, 480);
  EXPECT_NEAR(video->packets, 150, 15);
  const double videoKbps = video->payloadBytes * 8.0 / rec.durationSeconds / 1000;
  EXPECT_NEAR(videoKbps, 921.6, 921.6 * 0.3);
  EXPECT_NEAR(rec.durationSeconds, kSeconds + 0.1, 0.5);

  int rate = 0;
  const std::vector<float> pcm = rc::DecodeAudio(path, &rate);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(pcm.size(), static_cast<size_t>(kRate * 9));
  std::printf("the sound server delivered %.2f s of sound in %.2f s\n", server_seconds, kSeconds);
  float lead = 0, hum = 0;
  for (size_t i = 0; i < kRate / 10 - 200; ++i) lead = std::max(lead, std::fabs(pcm[i]));
  for (size_t i = kRate / 5; i < kRate / 2; ++i) hum = std::max(hum, std::fabs(pcm[i]));
  EXPECT_LT(lead, 0.01f) << "the first 100 ms are not silent";
  // The recorder counts sound time in samples; when the sound server itself delivered less sound
  // than time passed (its null sink falls behind on a machine with no CPU to spare), the sound
  // has gaps and the clicks sit early by that much, which says nothing about the recorder.
  if (std::fabs(server_seconds - kSeconds) > 0.05) {
    GTEST_SKIP() << "the sound server delivered " << server_seconds << " s of sound in " << kSeconds
                 << " s: hum, flash and click times not compared";
  }
  EXPECT_GT(hum, 0.02f) << "the hum was not recorded";

  const std::vector<double> clicks = rc::Onsets(pcm, rate, 0.4f, 0.5);
  const std::vector<rc::Picture> pictures = rc::DecodeVideo(path);
  ASSERT_GT(pictures.size(), 100u);
  std::vector<double> flashes;
  bool lit = false;
  for (const rc::Picture& p : pictures) {
    EXPECT_GT(p.topLuma, p.bottomLuma + 100) << "picture at " << p.seconds << " s is upside down";
    const bool now = p.meanLuma > 140;
    if (now && !lit) flashes.push_back(p.seconds);
    lit = now;
  }
  ASSERT_GE(clicks.size(), 4u);
  ASSERT_EQ(flashes.size(), clicks.size());
  const double first = flashes.front() - clicks.front();
  const double last = flashes.back() - clicks.back();
  std::printf("clicks at");
  for (double c : clicks) std::printf(" %.3f", c);
  std::printf(" s\nflashes at");
  for (double f : flashes) std::printf(" %.3f", f);
  std::printf(" s\nflash-click offset first %.0f ms, last %.0f ms; audio %.1f kbps, video %.1f kbps, "
              "%d frames, %.2f s\n",
              first * 1000, last * 1000, audioKbps, videoKbps,
              video->packets, rec.durationSeconds);
  EXPECT_LE(std::fabs(first), 0.12);
  EXPECT_LE(std::fabs(last), 0.12);
  if (!std::getenv("TAPEWRIGHT_KEEP")) std::filesystem::remove_all(dir);
}

}  // namespace
