// The play matrix: a four-bar grid, every step sounding, rendered into the
// loop data; in place into a loaded loop (the render alone) and into the
// loop file, whose content it replaces (with the file's opening, sizing and
// mapping). Reported as times real time (the 6.86 s of sound four bars hold)
// and as the ratio of its time to a memcpy of the same 604800 bytes, timed
// in the same run (vs_memcpy: the memcpy's time over the render's).
#include "host/engine.h"
#include "platform/posix/sim/sound.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using benchsupport::BenchDirectory;

constexpr size_t kMatrixBytes = 604800;
constexpr double kFourBarsSeconds = 302400.0 / 44100.0;

// Renders per second of a memcpy of the matrix's bytes, timed once per run.
double copyRate() {
  static const double rate = [] {
    std::vector<uint8_t> from(kMatrixBytes, 1), to(kMatrixBytes);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      const int reps = 500;
      for (int r = 0; r < reps; ++r) {
        std::memcpy(to.data(), from.data(), kMatrixBytes);
        benchmark::ClobberMemory();
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      best = std::max(best, reps / s);
    }
    return best;
  }();
  return rate;
}

// A sample of two steps' length, struck on every second step at a pitch of
// its own, so that every step of the four bars sounds.
void startMatrixEngine() {
  kvo::AInit(0);
  std::vector<int16_t> sample(2 * 4725);
  for (size_t i = 0; i < sample.size(); ++i)
    sample[i] = int16_t(20000 * std::exp(-double(i) / 4000.0) * std::sin(double(i) * 0.07));
  std::ofstream(std::string(kvo::eng.core.tempDirectory) + "kvo32ro.tmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(sample.data()), std::streamsize(sample.size() * 2));
  for (int i = 0; i < 64; ++i) kvo::RWaveParam(100 + i, i % 2 == 0 ? 13 + (i / 2) % 13 : 0);
  kvo::RWaveParam(164, 4);
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMatrixBytes));
  state.counters["vs_memcpy"] =
      benchmark::Counter(1.0 / copyRate(), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_realtime"] =
      benchmark::Counter(kFourBarsSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MatrixMemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> from(kMatrixBytes, 1), to(kMatrixBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kMatrixBytes);
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_MatrixMemcpyBaseline);

void BM_MatrixFourBarsIntoLoadedLoop(benchmark::State& state) {
  BenchDirectory dir("kvo-bench-matrix");
  sim::soundReset();
  startMatrixEngine();
  kvo::RBuildPlayMatrix(0);
  kvo::REffekt("KonvertMode", 3);
  kvo::RWaveLaden("", kvo::kReloadLoop, 0, 0, 0);
  kvo::REffekt("KonvertMode", 0);
  for (auto _ : state) {
    kvo::RBuildPlayMatrix(0);
    benchmark::ClobberMemory();
  }
  report(state);
  kvo::RWaveStop();
  kvo::AEnd();
}
BENCHMARK(BM_MatrixFourBarsIntoLoadedLoop);

void BM_MatrixFourBarsIntoLoopFile(benchmark::State& state) {
  BenchDirectory dir("kvo-bench-matrix");
  sim::soundReset();
  startMatrixEngine();
  for (auto _ : state) {
    kvo::RBuildPlayMatrix(0);
    benchmark::ClobberMemory();
  }
  report(state);
  kvo::AEnd();
}
BENCHMARK(BM_MatrixFourBarsIntoLoopFile);

} // namespace
