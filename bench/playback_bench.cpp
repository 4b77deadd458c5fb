// CPU the worker uses while sixteen tracks play in real time through the null
// sink: clips longer than a track's data area, so that disk reads, rendering,
// the centre copy and the slot refill all run. Reported as a percentage of one
// core: the process's CPU time less this thread's and the device thread's.
#include "arrange/arrange.h"
#include "host/engine.h"
#include "platform/posix/sim/sound.h"
#include "support/wav_builder.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::processCpuNs;
using benchsupport::threadCpuNs;

// A 16-bit mono 44100 Hz WAV file of `seconds` of a soft tone.
void writeClip(const std::string& path, int seconds, int seed) {
  const uint32_t n = uint32_t(seconds) * 44100;
  std::vector<int16_t> s(n);
  for (uint32_t i = 0; i < n; ++i)
    s[i] = int16_t(1500 * std::sin(double(i) * (0.01 + 0.001 * seed)));
  wavtest::Wav w;
  w.data = wavtest::pcm(s);
  wavtest::writeFile(path, wavtest::build(w));
}

void RealTimeSixteenTracks(benchmark::State& state) {
  const std::string base = std::filesystem::temp_directory_path() / "kvo-bench-playback/";
  std::filesystem::create_directories(base);
  setenv("TMPDIR", base.c_str(), 1);
  setenv("KVO_SYSTEM_ROOT", base.c_str(), 1);
  setenv("KVO_AUDIO", "null", 1);
  sim::soundReset();
  sim::setSoundClock(sim::SoundClock::Real);
  static const int16_t named = 99;
  for (int t = 0; t < kvo::kTracks; ++t) writeClip(base + "t" + std::to_string(t) + ".wav", 12, t);

  for (auto _ : state) {
    kvo::AInit(0);
    kvo::RWaveParam(50, 1);
    for (int t = 0; t < kvo::kTracks; ++t) {
      const std::string p = base + "t" + std::to_string(t) + ".wav";
      kvo::APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, &named, p.c_str(), t, 0, 0, 0, 128);
    }
    kvo::AStart(kvo::kOpenEnd);
    while (kvo::eng.arrange.playing != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const double seconds = double(state.range(0));
    const uint64_t p0 = processCpuNs(), m0 = threadCpuNs(), d0 = sim::soundThreadCpuNs();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const uint64_t p1 = processCpuNs(), m1 = threadCpuNs(), d1 = sim::soundThreadCpuNs();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();

    const double worker = double((p1 - p0) - (m1 - m0) - (d1 - d0)) / 1e9;
    state.counters["worker_cpu_percent"] = 100.0 * worker / wall;
    state.counters["device_cpu_percent"] = 100.0 * double(d1 - d0) / 1e9 / wall;
    state.counters["late_clips"] = double(kvo::eng.arrange.lateCount);
    state.counters["played_seconds"] = kvo::eng.sound.slots[1].playTime / 176400.0;
    kvo::AStop();
    kvo::AEnd();
  }
  std::filesystem::remove_all(base);
}

} // namespace

BENCHMARK(RealTimeSixteenTracks)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
