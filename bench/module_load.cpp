// How long a process takes to load an engine library with everything it links, the way the
// engine loads it (dlopen of build/bin/X.so). Each iteration loads it in a fresh child process,
// so libraries already loaded by an earlier iteration do not make it look cheaper; the files
// themselves are in the page cache after the first run (the "warm" start a user sees).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Seconds the child spent in dlopen, or a negative value when loading failed.
double TimeLoadInChild(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const auto start = std::chrono::steady_clock::now();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double result = module ? seconds : -1;
    (void)!write(fds[1], &result, sizeof result);
    _exit(0);
  }
  close(fds[1]);
  double seconds = -1;
  if (child < 0 || read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return seconds;
}

void BM_LoadModule(benchmark::State& state, const char* file) {
  const std::string path = std::string(SUITE_BIN_DIR) + "/" + file;
  for (auto _ : state) {
    const double seconds = TimeLoadInChild(path);
    if (seconds < 0) {
      state.SkipWithError(("cannot load " + path).c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadModule, Pictoria, "Pictoria.so")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadModule, Hubworks, "Hubworks.so")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadModule, Lenscatch, "Lenscatch.so")->UseManualTime()->Unit(benchmark::kMillisecond);
