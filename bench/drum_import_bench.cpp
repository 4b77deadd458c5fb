// Ten drum voice imports of a one-bar 16-bit stereo WAV file each, every drum
// effect on, pitched and half of them reversed (goal: under 20 ms for the
// ten), next to ten plain imports of the same files timed in the same run
// ("vs_plain": the drum imports' time over the plain imports' time).
#include "host/engine.h"
#include "support/wav_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kVoices = 10;
constexpr size_t kBarFrames = 75600;

struct Kit {
  std::string base;
  std::vector<std::string> sources;
};

// The engine started in a directory of its own, with ten one-bar sources and
// the voices' and drum effects' settings.
Kit start() {
  Kit made;
  // Taken once: each run points TMPDIR into it.
  static const std::string base = std::filesystem::temp_directory_path() / "kvo-bench-drum-import/";
  made.base = base;
  std::filesystem::create_directories(made.base);
  setenv("TMPDIR", made.base.c_str(), 1);
  setenv("KVO_SYSTEM_ROOT", made.base.c_str(), 1);
  setenv("KVO_AUDIO", "null", 1);
  uint32_t x = 1;
  for (int v = 0; v < kVoices; ++v) {
    std::vector<int16_t> samples(2 * kBarFrames);
    for (int16_t& s : samples) {
      x = x * 1664525u + 1013904223u;
      s = static_cast<int16_t>(x >> 16);
    }
    wavtest::Wav w;
    w.channels = 2;
    w.data = wavtest::pcm(samples);
    made.sources.push_back(made.base + "voice" + std::to_string(v) + ".wav");
    wavtest::writeFile(made.sources.back(), wavtest::build(w));
  }
  kvo::AInit(0);
  for (int v = 0; v < kVoices; ++v) {
    kvo::RDrum("DrumVolume", 20000 + 1000 * v, v);
    kvo::RDrum("DrumPitch", v - 5, v);
    kvo::RDrum("Reverse", v & 1, v);
  }
  kvo::RDrum("DCutOff", 16000, 0);
  kvo::RDrum("DResonance", 12000, 0);
  kvo::RDrum("DEchoTime", 9000, 0);
  kvo::RDrum("DFeedback", 20000, 0);
  kvo::RDrum("DDistortion", 24000, 0);
  for (const char* on : {"DFilterLed", "DEchoLed", "DDistortionLed"}) kvo::RDrum(on, 1, 0);
  return made;
}

void finish(const Kit& k) {
  kvo::AEnd();
  std::filesystem::remove_all(k.base);
}

bool importTen(const Kit& k, bool drums) {
  const std::string target = k.base + "plain.raw";
  bool ok = true;
  for (int v = 0; v < kVoices; ++v)
    ok &= kvo::RWavToTemp(k.sources[size_t(v)].c_str(), target.c_str(), drums ? v + 1 : 0, 0, 0, 0,
                          1) == 0;
  return ok;
}

// Seconds for ten plain imports, the best of a few rounds.
double plainSeconds(const Kit& k) {
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    importTen(k, false);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void DrumVoiceImportsTenBarsAllEffects(benchmark::State& state) {
  const Kit k = start();
  const double plain = plainSeconds(k);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!importTen(k, true)) state.SkipWithError("a drum voice import failed");
  const double drums = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  finish(k);
  // Seconds per ten drum imports over the plain imports' seconds.
  if (state.iterations() > 0)
    state.counters["vs_plain"] = drums / double(state.iterations()) / plain;
}
BENCHMARK(DrumVoiceImportsTenBarsAllEffects)->Unit(benchmark::kMillisecond);

// The baseline on its own: ten plain imports of the same files.
void PlainImportsTenBars(benchmark::State& state) {
  const Kit k = start();
  for (auto _ : state)
    if (!importTen(k, false)) state.SkipWithError("a plain import failed");
  finish(k);
}
BENCHMARK(PlainImportsTenBars)->Unit(benchmark::kMillisecond);

} // namespace
