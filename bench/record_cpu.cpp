// CPU use of a recording: the recorder (capture, sources, graph, encoders, muxer, file) records
// 640 x 480 with sound in real time for kSeconds, fed by the fake capture device and a frame
// producer that only copies pre-made frames (so the counter is the recorder's, not the test's);
// "cpu_percent" is process CPU time over wall time, in percent of one core. Then the ffmpeg
// command line encodes the same frames (one every 1/15 s, as the recorder takes them) and the
// same sound to an ASF file with wmv2 and wmav2 at the recorder's bit rates; "cpu_percent" is
// its CPU time over the same kSeconds of material.
//   build/bench/bench_record_cpu
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/record/RecordGraph.h"
#include "platform/audio/dsoundcapture.h"
#include "platform/base/process.h"

using namespace platform;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSeconds = 6;
constexpr int kFps = 15;
constexpr int kPatterns = 8;

// Pre-made frames: bands and a noise strip, as the recorder tests use, different in each.
const std::vector<std::vector<uint8_t>>& Patterns() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    std::vector<std::vector<uint8_t>> all;
    uint32_t seed = 2463534242u;
    const size_t stride = static_cast<size_t>(kWidth) * 3;
    for (int f = 0; f < kPatterns; ++f) {
      std::vector<uint8_t> p(stride * kHeight);
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = p.data() + stride * static_cast<size_t>(y);
        const uint8_t base = y < kHeight / 8 ? 200 : y >= kHeight * 7 / 8 ? 0 : (f % 4 == 0 ? 255 : 50);
        const bool noisy = y >= kHeight * 2 / 5 && y < kHeight * 3 / 5;
        for (int x = 0; x < kWidth * 3; ++x) {
          seed ^= seed << 13;
          seed ^= seed >> 17;
          seed ^= seed << 5;
          row[x] = noisy ? static_cast<uint8_t>(base / 2 + (seed & 0x7F)) : base;
        }
      }
      all.push_back(std::move(p));
    }
    return all;
  }();
  return frames;
}

class CopiedFrames final : public IOutputImageData {
 public:
  int GetImageData(CMyBmpData* dst, int) override {
    const std::vector<uint8_t>& p = Patterns()[static_cast<size_t>(m_next++ / 4 % kPatterns)];
    std::memcpy(dst->Bits(), p.data(), std::min<size_t>(p.size(), dst->ImageSize()));
    return OUTPUT_IMAGE_WRITTEN;
  }

 private:
  int m_next = 0;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<int16_t> Sound(int seconds) {
  std::vector<int16_t> s(static_cast<size_t>(44100) * 2 * static_cast<size_t>(seconds));
  for (size_t i = 0; i < s.size() / 2; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
  return s;
}

void BM_RecorderCpu(benchmark::State& state) {
  Patterns();
  const std::vector<int16_t> sound = Sound(kSeconds + 1);
  const std::string path = std::filesystem::temp_directory_path().string() + "/record-bench-" +
                           std::to_string(getpid()) + ".wmv";
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    auto fake = FakeCaptureDevice::Install();
    CopiedFrames frames;
    auto* recorder = new CRecordGraph;
    IRecord* r = recorder;
    if (!r->Init(path.c_str(), kWidth, kHeight, &frames, 50, 44100, 16, 2)) {
      state.SkipWithError("the recorder did not start");
      r->Release();
      return;
    }
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    r->Start();
    auto next = t0;
    const size_t chunk = 2205 * 2;
    for (size_t at = 0; at + chunk <= static_cast<size_t>(44100) * 2 * kSeconds; at += chunk) {
      fake->Deliver(sound.data() + at, chunk * 2);
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
    }
    r->Stop();
    r->Release();
    cpu += ProcessCpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cpu_percent"] = 100 * cpu / wall;
  state.counters["file_kbytes"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
  std::filesystem::remove(path);
}

void BM_FfmpegSameFrames(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/record-bench-ff-" +
                          std::to_string(getpid());
  std::filesystem::create_directories(dir);
  {
    // The frames as the recorder takes them (bottom-up rows, so flipped back with vflip) and the sound.
    std::ofstream video(dir + "/frames.bgr", std::ios::binary);
    for (int i = 0; i < kSeconds * kFps; ++i) {
      const std::vector<uint8_t>& p = Patterns()[static_cast<size_t>(i * 4 / 3 / 4 % kPatterns)];
      video.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
    const std::vector<int16_t> sound = Sound(kSeconds);
    std::ofstream audio(dir + "/sound.pcm", std::ios::binary);
    audio.write(reinterpret_cast<const char*>(sound.data()), static_cast<std::streamsize>(sound.size() * 2));
  }
  double cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    const double cpu0 = ChildrenCpuSeconds();
    ChildProcess ffmpeg;
    ChildOptions options;
    options.stdout_path = "/dev/null";
    options.stderr_path = "/dev/null";
    if (!ffmpeg.Start("ffmpeg", {"-nostdin", "-y", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                                 "640x480", "-r", "15", "-i", dir + "/frames.bgr", "-f", "s16le", "-ar", "44100",
                                 "-ac", "2", "-i", dir + "/sound.pcm", "-vf", "vflip", "-c:v", "wmv2", "-b:v",
                                 "921600", "-g", "45", "-c:a", "wmav2", "-b:a", "96000", dir + "/out.wmv"},
                      options)) {
      state.SkipWithError("ffmpeg not found");
      return;
    }
    const ChildStatus s = ffmpeg.Wait();
    if (s.state != ChildState::Exited || s.exit_code != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    cpu += ChildrenCpuSeconds() - cpu0;
    ++runs;
  }
  // Its CPU time for kSeconds of material, as a share of one core over those seconds.
  state.counters["cpu_percent"] = runs ? 100 * cpu / runs / kSeconds : 0;
  state.counters["file_kbytes"] = static_cast<double>(std::filesystem::file_size(dir + "/out.wmv")) / 1024;
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_RecorderCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegSameFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
