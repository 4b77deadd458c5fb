// CPU the worker uses while a loop plays in real time through the null sink:
// pitched three steps up through every stage of the effect chain, so that the
// grain engine, the chain and the refill of the loop slot all run. Reported as
// a percentage of one core (the process's CPU time less this thread's and the
// device thread's), beside the same engine's worker with nothing playing,
// measured in the same run.
#include "fx/fx.h"
#include "host/engine.h"
#include "platform/posix/sim/sound.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::BenchDirectory;
using benchsupport::processCpuNs;
using benchsupport::threadCpuNs;

// The worker's share of one core over `seconds` of wall time, in percent.
double workerPercent(double seconds) {
  const uint64_t p0 = processCpuNs(), m0 = threadCpuNs(), d0 = sim::soundThreadCpuNs();
  const auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uint64_t p1 = processCpuNs(), m1 = threadCpuNs(), d1 = sim::soundThreadCpuNs();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  return 100.0 * double((p1 - p0) - (m1 - m0) - (d1 - d0)) / 1e9 / wall;
}

// Two bars of a soft chord, straight into the loop file; every slider a
// third up, every switch on, three steps up.
void startLoopEngine() {
  std::vector<int16_t> loop(151200);
  for (size_t i = 0; i < loop.size(); ++i)
    loop[i] = int16_t(3000 * (std::sin(double(i) * 0.011) + std::sin(double(i) * 0.0147)));
  kvo::AInit(0);
  std::ofstream(kvo::eng.core.tempFiles[kvo::TempLoop], std::ios::binary)
      .write(reinterpret_cast<const char*>(loop.data()), std::streamsize(loop.size() * 2));
  kvo::REffekt("Taste", 15);
  for (int slot = 20; slot <= 36; ++slot) kvo::RWaveParam(slot, slot < 30 || slot > 34 ? 12000 : 1);
}

// Half a bar rendered at a time by the grain engine and the chain, as the
// render into a file does: the loop's cost per sample, without the refill.
void RenderLoopEveryStage(benchmark::State& state) {
  BenchDirectory dir("kvo-bench-loop");
  sim::soundReset();
  startLoopEngine();
  kvo::REffekt("KonvertMode", 3);
  kvo::RWaveLaden("", kvo::kReloadLoop, 0, 0, 0);
  kvo::REffekt("KonvertMode", 0);
  kvo::RComputeEffectCoefficients();
  for (auto _ : state) kvo::RRenderLoop(kvo::kLoopRingSize);
  state.SetItemsProcessed(int64_t(state.iterations()) * kvo::kLoopRingSize / 2);
  kvo::RWaveStop();
  kvo::AEnd();
}

void RealTimeLoop(benchmark::State& state) {
  BenchDirectory dir("kvo-bench-loop");
  sim::soundReset();
  sim::setSoundClock(sim::SoundClock::Real);
  const double seconds = double(state.range(0));
  for (auto _ : state) {
    startLoopEngine();
    kvo::DStart(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idle = workerPercent(seconds);
    kvo::RWaveLaden("", kvo::kReloadLoop, 0, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double playing = workerPercent(seconds);

    state.counters["worker_cpu_percent"] = playing;
    state.counters["idle_worker_cpu_percent"] = idle;
    state.counters["loop_cpu_percent"] = playing - idle;
    state.counters["played_seconds"] = kvo::DGetZeit(kvo::LoopSlot) / 88200.0;
    kvo::RWaveStop();
    kvo::AEnd();
  }
}

} // namespace

BENCHMARK(RenderLoopEveryStage);
BENCHMARK(RealTimeLoop)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
