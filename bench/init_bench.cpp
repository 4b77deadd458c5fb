// AInit followed by AEnd, the host's start and end of a session. The baseline
// is allocating and freeing the same large blocks without the engine around
// them, measured in the same run.
#include "host/engine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

static void BM_InitEnd(benchmark::State& state) {
  for (auto _ : state) {
    kvo::AInit(0);
    kvo::AEnd();
  }
}
BENCHMARK(BM_InitEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_BaselineAllocateBlocks(benchmark::State& state) {
  const size_t sizes[] = {1209600 + 512, 16 * 147456 + 200, 113400, 605056, 75664, 75664,
                          302464, 2000};
  for (auto _ : state) {
    void* blocks[8];
    for (int i = 0; i < 8; ++i) blocks[i] = std::calloc(1, sizes[i]);
    benchmark::DoNotOptimize(blocks);
    for (void* b : blocks) std::free(b);
  }
}
BENCHMARK(BM_BaselineAllocateBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
