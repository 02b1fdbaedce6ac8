// Cutting a lyric line without breaks into pieces: the time per byte must stay flat as the
// line grows (bytes_per_second about equal for every size).
#include <benchmark/benchmark.h>

#include <string>

#include "Common/Lyric.h"

static void BM_SplitLongLine(benchmark::State& state) {
  const std::string line(std::size_t(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(lyric::SplitLines(line));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SplitLongLine)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);
