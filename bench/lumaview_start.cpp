// Start of the desktop program, warm (its files in the page cache after a first start that is
// not counted): from launching Lumaview to its main window shown with its layout, as the
// window's tree dump reports it. Each start gets a fresh data folder, so every run is a first
// start with the data store created. Target on the development machine: under 0.7 s.
//
//   build/bench/bench_lumaview_start --benchmark_repetitions=5
// Needs an X display ($DISPLAY, else a private Xvfb) and the synthetic camera (set here).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/ChildProcess.h"
#include "testing/UiDriver.h"
#include "testing/XDesktop.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kMainTitle = "Orvane虚拟视频";

// One start; the seconds until the main window is shown, negative when it never was.
double StartOnce(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder + "/appdata");
  fs::create_directories(folder + "/runtime");
  fs::permissions(folder + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("SUITE_APPDATA", (folder + "/appdata").c_str(), 1);
  setenv("SUITE_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
  setenv("SUITE_UI_TREE", (folder + "/tree.jsonl").c_str(), 1);
  setenv("SUITE_SYNTHETIC_CAMERA", "1", 1);
  testing_support::UiDriver driver(folder + "/tree.jsonl", [](int ms) { usleep(static_cast<useconds_t>(ms) * 1000 / 5); });
  const auto start = std::chrono::steady_clock::now();
  testing_support::ChildProcess program(std::string(SUITE_BIN_DIR) + "/Lumaview", {}, "/dev/null", "/dev/null");
  const auto shown = driver.WaitFor(kMainTitle, [](const testing_support::UiWindow& w) { return w.visible && w.Find(1090); },
                                    10000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  program.Kill();
  return shown ? seconds : -1.0;
}

void BM_LumaviewStartToMainWindow(benchmark::State& state) {
  std::string why;
  if (!testing_support::StartDesktop(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  char name[] = "/tmp/lumaview-bench.XXXXXX";
  if (!mkdtemp(name)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = std::string(name) + "/run";
  if (StartOnce(folder) < 0) {  // warms the page cache and the font cache
    state.SkipWithError("the main window did not show");
    return;
  }
  for (auto _ : state) {
    const double seconds = StartOnce(folder);
    if (seconds < 0) {
      state.SkipWithError("the main window did not show");
      break;
    }
    state.SetIterationTime(seconds);
  }
  fs::remove_all(name);
}
BENCHMARK(BM_LumaviewStartToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
