// One refill pass over all 20 sound slots playing (slot 1 on a ring, 2 to 20
// on files), 10 ms of device time per pass on the virtual clock. The baseline
// copies the same bytes per pass with plain memcpy.
#include "host/engine.h"
#include "platform/posix/sim/sound.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPassFrames = 441; // 10 ms

struct SlotsPlaying {
  std::vector<uint8_t> ring = std::vector<uint8_t>(kvo::kMixRingSize, 1);
  std::string file;

  SlotsPlaying() {
    setenv("KVO_AUDIO", "null", 1);
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
    kvo::AInit(0);
    kvo::AExit(); // the benchmark drives the passes itself
    plat::threadWait(kvo::eng.core.workerHandle, 2000);
    file = std::string(kvo::eng.core.tempDirectory) + "kvo-bench.raw";
    std::vector<int16_t> samples(441000, 1000);
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(samples.data(), 2, samples.size(), f);
      std::fclose(f);
    }
    kvo::DStart(0);
    kvo::DStartRingSlot(ring.data(), kvo::kMixRingSize, 1 << 30, 1, 1, kvo::kNoPartnerSlot);
    for (int s = 2; s < kvo::kSlotCount; ++s) kvo::DPlayFile(file.c_str(), 1, s);
  }
  ~SlotsPlaying() {
    kvo::AEnd();
    std::remove(file.c_str());
    sim::soundReset();
  }
};

void BM_RefillPassAllSlots(benchmark::State& state) {
  SlotsPlaying playing;
  for (auto _ : state) {
    state.PauseTiming();
    sim::soundAdvance(kPassFrames);
    state.ResumeTiming();
    kvo::DPlayUpdate();
  }
}
BENCHMARK(BM_RefillPassAllSlots)->Unit(benchmark::kMicrosecond);

// 10 ms of slot 1 (stereo) and 19 mono slots, copied plainly.
void BM_BaselineCopySameBytes(benchmark::State& state) {
  const size_t bytes = kPassFrames * 4 + 19 * kPassFrames * 2;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineCopySameBytes)->Unit(benchmark::kMicrosecond);

} // namespace
