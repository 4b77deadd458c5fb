// The drum renderer with ten voices struck on every step, one step per call as
// the drum slot asks for it, next to a plain saturated ten-way add of the same
// samples into the same stereo frames in the same run ("vs_add": the
// renderer's rate over the add's). "x_realtime": how many times faster than
// the step plays.
#include "drums/drums.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace kvo;

constexpr int kVoices = 10;
constexpr int kStepFrames = 4725;
constexpr int kStepSamples = 16 * kStepFrames; // a voice of one bar

struct Voices {
  std::vector<std::vector<int16_t>> samples;
  Voices() {
    std::mt19937 rng(3);
    for (int v = 0; v < kVoices; ++v) {
      std::vector<int16_t> s(kStepSamples);
      for (auto& x : s) x = static_cast<int16_t>(int(rng() % 8000) - 4000);
      samples.push_back(std::move(s));
    }
  }
};

const Voices& voices() {
  static const Voices v;
  return v;
}

// What every step strikes: each voice from its start.
const int16_t* const* firstSteps() {
  static const std::vector<const int16_t*> in = [] {
    std::vector<const int16_t*> p;
    for (const auto& s : voices().samples) p.push_back(s.data());
    return p;
  }();
  return in.data();
}

// Each frame of a step: the ten voices' samples at their offsets summed and
// saturated once, into both channels.
__attribute__((noinline, optimize("O3"))) void tenWayAdd(int16_t* out, const int16_t* const* in,
                                                         int frames) {
  for (int i = 0; i < frames; ++i) {
    int32_t sum = 0;
    for (int v = 0; v < kVoices; ++v) sum += in[v][i];
    const int16_t s = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    out[2 * i] = s;
    out[2 * i + 1] = s;
  }
}

// Steps per second of the ten-way add, timed once per run.
double addRate() {
  static const double rate = [] {
    std::vector<int16_t> out(2 * kStepFrames);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      const int reps = 2000;
      for (int r = 0; r < reps; ++r) {
        tenWayAdd(out.data(), firstSteps(), kStepFrames);
        benchmark::ClobberMemory();
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      best = std::max(best, reps / s);
    }
    return best;
  }();
  return rate;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["vs_add"] =
      benchmark::Counter(1.0 / addRate(), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_realtime"] = benchmark::Counter(double(kStepFrames) / 44100.0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TenWayAdd(benchmark::State& state) {
  std::vector<int16_t> out(2 * kStepFrames);
  for (auto _ : state) {
    tenWayAdd(out.data(), firstSteps(), kStepFrames);
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_TenWayAdd);

// Ten voices on every step of a looped bar: each step restarts every voice,
// faded at its end because the next step strikes it again.
void BM_DrumStepTenVoices(benchmark::State& state) {
  std::vector<uint8_t> mix(302464);
  std::vector<uint16_t> pattern(size_t(kPatternRows) * kPatternRowWords, 0);
  for (int v = 0; v < kVoices; ++v) pattern[size_t(v)] = 0xFFFF;
  DrumState& d = eng.drums;
  zeroRecord(d);
  d.drumMix = mix.data();
  d.barBytes = kDrumBarBytes;
  d.drumPattern = pattern.data();
  d.drumLoopOn = 1;
  for (int v = 0; v < kVoices; ++v) {
    d.voices[v].view = voices().samples[size_t(v)].data();
    d.voices[v].sampleBytes = 2 * kStepSamples;
    d.voices[v].mapped = 1;
  }
  int32_t position = 0;
  for (auto _ : state) {
    RRenderDrums(kDrumStepBytes, position);
    benchmark::ClobberMemory();
    position = (position + kDrumStepBytes) % kDrumBarBytes;
  }
  zeroRecord(d);
  report(state);
}
BENCHMARK(BM_DrumStepTenVoices);

} // namespace
