// The wave import of a 60 s 22050 Hz 8-bit mono WAV file by name (5.3 MB of
// output), next to a memcpy of the output's size in the same run ("vs_memcpy":
// the import's rate over the copy's rate) and next to the file work any
// import of that size does: create the target, extend it, map it, fill it,
// unmap it and set its end, through the same platform calls ("vs_mapped_fill").
#include "host/engine.h"
#include "platform/kernel.h"
#include "support/wav_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kSourceSamples = 60 * 22050;
constexpr size_t kOutputBytes = kSourceSamples * 2 * 2; // repeated to 44100 Hz, 16-bit

// Seconds per memcpy of the output's size, timed once per run.
double copySeconds() {
  static const double seconds = [] {
    std::vector<uint8_t> from(kOutputBytes, 7), to(kOutputBytes, 0);
    double best = 1e9;
    for (int round = 0; round < 50; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(to.data(), from.data(), kOutputBytes);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
      best = std::min(best,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  }();
  return seconds;
}

// Seconds per mapped fill of a file of the import's target size at `path`,
// the best of 50.
double mappedFillSeconds(const std::string& path) {
  constexpr int64_t kTargetBytes = int64_t(kOutputBytes) + 75696;
  double best = 1e9;
  for (int round = 0; round < 50; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    plat::FileHandle f = plat::fileOpen(path.c_str(), plat::AccessRead | plat::AccessWrite, 0,
                                        plat::CreateAlways, plat::HintNone);
    plat::fileSeek(f, kTargetBytes, plat::SeekBegin);
    plat::fileSetEnd(f);
    plat::fileClose(f);
    f = plat::fileOpen(path.c_str(), plat::AccessRead | plat::AccessWrite, 0, plat::OpenExisting,
                       plat::HintNone);
    plat::Mapping m;
    if (plat::mapFile(f, true, size_t(kTargetBytes), &m)) std::memset(m.base, 1, kOutputBytes);
    plat::unmapFile(&m);
    plat::fileSeek(f, int64_t(kOutputBytes), plat::SeekBegin);
    plat::fileSetEnd(f);
    plat::fileClose(f);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void ImportSixtySeconds8Bit22k(benchmark::State& state) {
  // Taken once: each run points TMPDIR into it.
  static const std::string base = std::filesystem::temp_directory_path() / "kvo-bench-import/";
  std::filesystem::create_directories(base);
  setenv("TMPDIR", base.c_str(), 1);
  setenv("KVO_SYSTEM_ROOT", base.c_str(), 1);
  setenv("KVO_AUDIO", "null", 1);
  std::vector<int16_t> samples(kSourceSamples);
  uint32_t x = 1;
  for (int16_t& s : samples) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(x >> 24) - 128);
  }
  wavtest::Wav w;
  w.rate = 22050;
  w.bits = 8;
  w.data = wavtest::pcm(samples, 8);
  const std::string source = base + "source.wav", target = base + "out.raw";
  wavtest::writeFile(source, wavtest::build(w));
  kvo::AInit(0);
  for (auto _ : state) {
    if (kvo::RWavToTemp(source.c_str(), target.c_str(), 0, 0, 0, 0, 0) != 0)
      state.SkipWithError("import failed");
  }
  kvo::AEnd();
  const double fill = mappedFillSeconds(base + "fill.raw");
  std::filesystem::remove_all(base);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
  state.counters["vs_memcpy"] =
      benchmark::Counter(copySeconds(), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["vs_mapped_fill"] =
      benchmark::Counter(fill, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ImportSixtySeconds8Bit22k)->Unit(benchmark::kMillisecond);

} // namespace
