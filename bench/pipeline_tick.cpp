// The core's work tick at 640 x 480 with everything a busy show draws: a slide show with a fade
// running, three effect pictures, a picture-in-picture box and a scrolling subtitle; and the
// CPU the running engine takes while it shows a still picture at 15 frames per second.
//
// The engine runs as the program runs it: the real core, image core, QMZ library and mixer, with
// the test-only camera and player. The bench's folder is laid out as a program folder for that.
// Run by hand: build/bench/bench_pipeline --benchmark_repetitions=5
// The tick counters are wall time and CPU time of the ticking thread (pin the bench to one core
// with taskset when other work loads the machine; the CPU counters are the steadier ones), the
// tick with the most CPU time, and the page faults the ticks took: a tick that touches fresh
// memory pays microseconds per page, so after the warm-up tick the count should stay at 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Common/MyBmpData.h"
#include "Common/WorkThread.h"
#include "engine/core/Hubworks.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "platform/base/time.h"
#include "platform/ipc/named_mutex.h"
#include "testing/TestPictures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bgr;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::string WorkFolder() {
  static const std::string folder = [] {
    std::string f = fs::temp_directory_path().string() + "/bench-pipeline-" + std::to_string(platform::GetCurrentProcessId());
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// The bench's folder as a program folder: the engine libraries, the test-only camera and player.
void LayOutProgramFolder() {
  const std::string dir = platform::ProgramFolder();
  std::error_code ec;
  fs::create_directories(dir + "codecs/real", ec);
  auto link = [&](const std::string& from, const std::string& to) {
    fs::remove(to, ec);
    fs::create_symlink(from, to, ec);
  };
  link(std::string(SUITE_BIN_DIR) + "/QMZFile.so", dir + "QMZFile.so");
  link(std::string(SUITE_BIN_DIR) + "/Resource", dir + "Resource");
  link(std::string(SUITE_BIN_DIR) + "/Pictoria.so", dir + "codecs/real/Pictoria.so");
  link(std::string(SUITE_BIN_DIR) + "/Blendery.so", dir + "codecs/real/Blendery.so");
  link(std::string(SUITE_FAKES_DIR) + "/Lenscatch.so", dir + "codecs/real/Lenscatch.so");
  link(std::string(SUITE_FAKES_DIR) + "/Reelcast.so", dir + "codecs/real/Reelcast.so");
}

// One engine, as the program holds it. The channel's names are fixed, so the bench waits for
// the lock the core's tests hold while they use them.
class Engine {
 public:
  Engine() : m_lock(platform::NamedMutex::Create("suite-hubworks-tests-lock")) {
    m_lock.Wait(platform::kInfinite);
    LayOutProgramFolder();
    // The image core's text drawing registers GLib types in the Pango libraries, which do not
    // survive being unloaded and loaded again in one process (the program loads the image core
    // once; the bench makes an engine per run), so they stay loaded.
    static const bool pango_pinned = platform::PinLibrary("libpangocairo-1.0.so.0");
    (void)pango_pinned;
    m_hubworks = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Hubworks.dll");
    auto create = m_hubworks ? reinterpret_cast<void* (*)()>(platform::GetProcAddress(m_hubworks, "CreateInstance"))
                             : nullptr;
    m_core = create ? static_cast<ICore*>(create()) : nullptr;
    if (m_core && !m_core->Init(kWidth, kHeight)) {
      m_error = m_core->GetLastErrorText();
      m_core->Release();
      m_core = nullptr;
    }
  }
  ~Engine() {
    if (m_core) m_core->Release();
    if (m_hubworks) platform::FreeLibrary(m_hubworks);
    m_lock.Release();
  }
  ICore* Core() const { return m_core; }
  const std::string& Error() const { return m_error; }
  void Tick() { static_cast<IDoWork*>(static_cast<CCore*>(m_core))->DoWork(); }

 private:
  platform::NamedMutex m_lock;
  platform::ModuleHandle m_hubworks = nullptr;
  ICore* m_core = nullptr;
  std::string m_error = "cannot load the engine";
};

std::string Picture(const std::string& name, const testing_support::PixelFn& pixel, int width = kWidth,
                    int height = kHeight) {
  const std::string path = WorkFolder() + "/" + name;
  testing_support::WriteBmp(path, width, height, pixel);
  return path;
}

std::string Effect(const std::string& name, const testing_support::PixelFn& pixel, const char* attribute) {
  const std::string path = WorkFolder() + "/" + name;
  testing_support::WriteEfc(SUITE_BIN_DIR, path, testing_support::EncodeBmp(kWidth, kHeight, pixel), attribute);
  return path;
}

// Slides of the output size, or larger ones (a camera's pictures) that are scaled when decoded.
bool ShowSlides(ICore* core, int pictures, int width = kWidth, int height = kHeight) {
  for (int i = 0; i < pictures; ++i) {
    const std::string path = Picture("slide" + std::to_string(i) + "-" + std::to_string(width) + ".bmp", [i](int x, int y) {
      return Bgr{static_cast<uint8_t>(x + i * 90), static_cast<uint8_t>(y), static_cast<uint8_t>(i * 120)};
    }, width, height);
    if (core->ImageAddPicture(path.c_str()) < 0) return false;
  }
  return core->ImageSetInterval(3000) && core->SetMainSource(CORE_SOURCE_PICTURE) && core->ImageStart();
}

bool ShowEverything(ICore* core, int slideWidth, int slideHeight) {
  if (!ShowSlides(core, 2, slideWidth, slideHeight)) return false;
  TransitionParam fade{};
  fade.eEffect = TRANSITION_FADE;
  core->SetTransition(&fade);
  // A frame, a light and a pendant, as the effect page's folders hold them.
  const std::string frame = Effect("frame.efc", [](int x, int y) {
    return x < 16 || y < 16 || x >= kWidth - 16 || y >= kHeight - 16 ? Bgr{40, 180, 220} : Bgr{};
  }, "0");
  const std::string light = Effect("light.efc", [](int x, int y) {
    return Bgr{static_cast<uint8_t>(x / 8), static_cast<uint8_t>((x + y) / 16), static_cast<uint8_t>(y / 6)};
  }, "1");
  const std::string pendant = Effect("pendant.efc", [](int x, int y) {
    return (x - 500) * (x - 500) + (y - 100) * (y - 100) < 60 * 60 ? Bgr{30, 30, 230} : Bgr{};
  }, "0");
  for (const std::string& e : {frame, light, pendant})
    if (!core->ImageEffectAdd(e.c_str())) return false;
  // The picture-in-picture box shows the default picture (the camera has no frame).
  const std::string fallback = Effect("default.efc", [](int x, int y) { return Bgr{uint8_t(y), 90, uint8_t(x)}; }, "");
  if (!core->SetDefaultImageFile(fallback.c_str())) return false;
  const float box[4] = {0.65f, 0.65f, 0.95f, 0.95f};
  if (!core->SetPIPSource(CORE_SOURCE_CAMERA, box)) return false;
  core->EnablePIP(1);
  const TextColor text{255, 255, 255, 255};
  const TextColor back{160, 0, 0, 0};
  if (!core->TextSetSubtitleStyle("黑体", 28, 1, &text, &back)) return false;
  core->TextSetSubtitle("今晚的直播马上开始 · The show starts in a moment · 欢迎大家", 0.85f, 4, 1);
  core->SetSubtitleEnabled(1);
  return true;
}

// Every tick of the slide show's cycle: 47 pulls per picture, a fade drawn on 30 of them. The
// counters give the median and the slowest tick (wall and CPU of the ticking thread), the
// slowest tick that switched pictures, and the median of the fading ticks. The arguments are
// the slides' size.
void BM_TickEverything(benchmark::State& state) {
  const int slide_width = static_cast<int>(state.range(0));
  const int slide_height = static_cast<int>(state.range(1));
  Engine engine;
  if (!engine.Core() || !ShowEverything(engine.Core(), slide_width, slide_height)) {
    state.SkipWithError(("the engine could not be set up: " + engine.Error()).c_str());
    return;
  }
  // The first frame must be the first slide with the light added, or the bench would time a
  // pipeline that skipped its work.
  engine.Tick();
  CMyBmpData out;
  out.Alloc(kWidth, -kHeight);
  engine.Core()->GetImageData(&out, 1);
  if (slide_width == kWidth && slide_height == kHeight) {
    const uint8_t* px = out.Bits() + 200 * out.Stride() + 100 * 3;
    if (px[0] != 100 + 12 || px[1] != 200 + 18 || px[2] != 0 + 33) {
      state.SkipWithError("the first frame is not the first slide with its effects");
      return;
    }
  }
  std::vector<double> all_ms;
  std::vector<double> cpu_ms;
  std::vector<double> fading_ms;
  double switch_max_ms = 0;
  uint64_t page_faults = 0;
  long tick = 1;
  for (auto _ : state) {
    const uint64_t faults_start = platform::ThreadMinorPageFaults();
    const uint64_t cpu_start = platform::ThreadCpuNs();
    const auto start = std::chrono::steady_clock::now();
    engine.Tick();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu_ms.push_back(static_cast<double>(platform::ThreadCpuNs() - cpu_start) / 1e6);
    page_faults += platform::ThreadMinorPageFaults() - faults_start;
    state.SetIterationTime(ms / 1000.0);
    all_ms.push_back(ms);
    // The first change comes at the 47th tick; each picture then lasts 47 ticks.
    const long since_change = tick >= 46 ? (tick - 46) % 47 : -1;
    if (since_change >= 1 && since_change <= 29) fading_ms.push_back(ms);
    if (since_change == 0) switch_max_ms = std::max(switch_max_ms, ms);
    ++tick;
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  auto max = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  state.counters["tick_median_ms"] = median(all_ms);
  state.counters["fading_tick_median_ms"] = median(fading_ms);
  state.counters["tick_max_ms"] = max(all_ms);
  state.counters["switch_tick_max_ms"] = switch_max_ms;
  state.counters["tick_cpu_median_ms"] = median(cpu_ms);
  state.counters["tick_cpu_max_ms"] = max(cpu_ms);
  // Counted from 1, the warm-up tick being 0.
  state.counters["tick_cpu_max_at"] =
      cpu_ms.empty() ? 0.0 : static_cast<double>(std::max_element(cpu_ms.begin(), cpu_ms.end()) - cpu_ms.begin() + 1);
  state.counters["tick_page_faults"] = static_cast<double>(page_faults);
}
BENCHMARK(BM_TickEverything)
    ->Args({kWidth, kHeight})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(470);

// The engine on its own work thread with a still picture: CPU time of the whole process over
// wall time, in percent of one core.
void BM_IdleCpuStillPicture(benchmark::State& state) {
  Engine engine;
  if (!engine.Core() || !ShowSlides(engine.Core(), 1) || !engine.Core()->Run()) {
    state.SkipWithError(("the engine could not be started: " + engine.Error()).c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past start-up
  double percent = 0;
  for (auto _ : state) {
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu_s = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    percent = 100.0 * cpu_s / wall_s;
  }
  state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_IdleCpuStillPicture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
