// AInit followed by AEnd, the host's start and end of a session. The baseline
// is allocating and freeing the same large blocks without the engine around
// them, measured in the same run ("vs_calloc": how many times the baseline's
// time one AInit and AEnd take).
#include "host/engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

void allocateBlocks() {
  static const size_t sizes[] = {
      1209600 + 512, 16 * 147456 + 200, kvo::kExportBufferBytes, 605056, 75664, 75664, 302464, 2000};
  void* blocks[8];
  for (int i = 0; i < 8; ++i) blocks[i] = std::calloc(1, sizes[i]);
  benchmark::DoNotOptimize(blocks);
  for (void* b : blocks) std::free(b);
}

// Seconds of one allocation and release of the blocks, the best of a few
// rounds, timed once per run.
double baselineSeconds() {
  static const double seconds = [] {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      const int reps = 200;
      const auto t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r) allocateBlocks();
      best = std::min(
          best,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps);
    }
    return best;
  }();
  return seconds;
}

} // namespace

static void BM_InitEnd(benchmark::State& state) {
  const double baseline = baselineSeconds();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    kvo::AInit(0);
    kvo::AEnd();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["vs_calloc"] =
      benchmark::Counter(total / baseline, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InitEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_BaselineAllocateBlocks(benchmark::State& state) {
  for (auto _ : state) allocateBlocks();
}
BENCHMARK(BM_BaselineAllocateBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
