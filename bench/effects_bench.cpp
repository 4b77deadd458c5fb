// Throughput of the effect chain with every stage on, over 37800-sample
// blocks, next to a plain integer chain of 40 operations per sample
// ("vs_plain": the chain's rate over the plain chain's rate; its limiter as
// selects, and as branches for "vs_plain_branching"); and of the grain
// engine next to a plain overlap-add of five always-sounding grains
// ("vs_ola"), in samples written per second. Both baselines are timed in the
// same run.
#include "dsp/grain.h"
#include "fx/fx.h"
#include "host/engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kBlock = 37800;
constexpr int kSourceSamples = 151200; // two bars of mono loop

std::vector<int16_t> randomSamples(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  uint32_t r = seed;
  for (auto& s : v) {
    r = r * 1664525u + 1013904223u;
    s = static_cast<int16_t>(r >> 16);
  }
  return v;
}

// Samples per second of fn(block), the best of five timed rounds.
template <class Fn>
double rateOf(Fn fn, int reps) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
      fn();
      benchmark::ClobberMemory();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, double(kBlock) * reps / s);
  }
  return best;
}

void reportAgainst(benchmark::State& state, const char* name, double baselineRate) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  state.counters[name] = benchmark::Counter(double(kBlock) / baselineRate,
                                            benchmark::Counter::kIsIterationInvariantRate);
}

// ---- The plain chain: 40 integer operations per sample, with state carried
// from sample to sample as a filter, a delay line and a limiter carry it.

struct PlainState {
  int32_t low = 0, res = 0, prev = 0, last = 0, step = 512;
  int32_t line[kBlock] = {};
};

// The limiter either clamps (selects) or, as plain code often has it, takes
// the two cases as branches, which do not predict on noise.
template <bool Branching>
__attribute__((noinline)) void plainChain(int16_t* out, const int16_t* in, int n, PlainState& st,
                                          int32_t start) {
  int32_t low = st.low, res = st.res, prev = st.prev, last = st.last, step = st.step;
  int32_t j = start;
  for (int i = 0; i < n; ++i) {
    int32_t v = std::clamp((in[i] * 3500) >> 12, -65536, 65536);       // 4: mul shr max min
    low += ((v - low) * 700) >> 10;                                    // 4: sub mul shr add
    res = std::clamp(((res * 3900) >> 12) + low - v, -230000, 230000); // 6: mul shr add sub max min
    int32_t w = (res * 600 + low * 5000) >> 13;                        // 4: mul mul add shr
    const int32_t d = w - prev;                                        // 1: sub
    prev = w;
    w += (d * 300) >> 8;                                       // 3: mul shr add
    const int32_t e = std::clamp(st.line[j], -265536, 265536); // 2: max min
    st.line[j] = w + ((e * 500) >> 10);                        // 3: mul shr add
    w += (e * 400) >> 10;                                      // 3: mul shr add
    j = j == kBlock - 1 ? 0 : j + 1;                           // 2: cmp add
    int32_t o = std::clamp((w * 900) >> 10, -32767, 32767);    // 4: mul shr max min
    if constexpr (Branching) {
      const int32_t r = o - last; // 1: sub
      if (r >= step)              // 2: cmp add
        o = last + step;
      else if (r < -step) // 1: cmp (sub on the rare path)
        o = last - step;
    } else {
      o = std::clamp(o, last - step, last + step); // 4: sub add max min
    }
    last = o;
    out[i] = static_cast<int16_t>(o);
  }
  st.low = low, st.res = res, st.prev = prev, st.last = last, st.step = step;
}

template <bool Branching>
double plainChainRate() {
  static const double rate = [] {
    static PlainState st;
    const std::vector<int16_t> in = randomSamples(kBlock, 1);
    std::vector<int16_t> out(kBlock);
    return rateOf([&] { plainChain<Branching>(out.data(), in.data(), kBlock, st, 0); }, 300);
  }();
  return rate;
}

// Rate over both plain chains' rates: "vs_plain" (selects), "vs_plain_branching".
void reportAgainstPlain(benchmark::State& state) {
  reportAgainst(state, "vs_plain", plainChainRate<false>());
  state.counters["vs_plain_branching"] = benchmark::Counter(
      double(kBlock) / plainChainRate<true>(), benchmark::Counter::kIsIterationInvariantRate);
}

template <bool Branching>
void BM_PlainChain40(benchmark::State& state) {
  static PlainState st;
  const std::vector<int16_t> in = randomSamples(kBlock, 1);
  std::vector<int16_t> out(kBlock);
  for (auto _ : state) {
    plainChain<Branching>(out.data(), in.data(), kBlock, st, 0);
    benchmark::ClobberMemory();
  }
  reportAgainstPlain(state);
}
BENCHMARK(BM_PlainChain40<false>)->Name("BM_PlainChain40");
BENCHMARK(BM_PlainChain40<true>)->Name("BM_PlainChain40Branching");

// The engine's tables, the work block and the loop's grain records.
struct EngineSetup {
  std::vector<uint8_t> work = std::vector<uint8_t>(kvo::kWorkBlockBytes, 0);
  EngineSetup() {
    kvo::eng.core.workBlock = work.data();
    kvo::RAssignEffectBuffers();
    kvo::ABuildTables();
    kvo::RResetLoop();
    for (int x = 1; x <= 4; ++x) kvo::eng.core.expConstants[x - 1] = std::exp(double(x));
  }
};

EngineSetup& engine() {
  static EngineSetup setup;
  return setup;
}

void BM_EffectChainAllOn(benchmark::State& state) {
  engine();
  kvo::Shared<int32_t>* p = kvo::eng.core.paramBlock;
  p[19] = 32767;
  // Sliders near their middles, every switch on.
  const int32_t sliders[] = {13000, 20000, 10000, 16000, 23000, 6500, 10000, 13000, 10000, 6500};
  for (int i = 0; i < 10; ++i) p[20 + i] = sliders[i];
  for (int s = 30; s <= 34; ++s) p[s] = 1;
  p[35] = 16000;
  p[36] = 13000;
  kvo::eng.loop.stretchMode = 0;
  kvo::RResetEffectState();
  kvo::RComputeEffectCoefficients();
  const std::vector<int16_t> in = randomSamples(kBlock, 2);
  std::vector<int16_t> out(kBlock);
  int32_t position = 0;
  for (auto _ : state) {
    kvo::RApplyEffects(out.data(), out.data() + kBlock, position, in.data());
    position = (position + 1234) % kBlock;
    benchmark::ClobberMemory();
  }
  reportAgainstPlain(state);
}
BENCHMARK(BM_EffectChainAllOn);

// ---- The plain overlap-add: five grains always sounding, each restarted at
// the next source position when its window ends.

struct OlaGrain {
  int32_t pos, windowPos;
};

__attribute__((noinline)) void overlapAdd(int16_t* out, int n, const int16_t* src, int32_t length,
                                          const int32_t* window, OlaGrain* grains, int32_t step,
                                          int32_t& next, int32_t hop) {
  constexpr int32_t end = 47250 * 256;
  for (int i = 0; i < n; ++i) {
    int32_t sum = 0;
    for (int k = 0; k < 5; ++k) {
      OlaGrain& g = grains[k];
      sum += src[g.pos] * window[g.windowPos >> 8];
      if (++g.pos == length) g.pos = 0;
      g.windowPos += step;
      if (g.windowPos >= end) {
        g.windowPos -= end;
        g.pos = next;
        next += hop;
        if (next >= length) next -= length;
      }
    }
    out[i] = static_cast<int16_t>(std::clamp(sum >> 13, -32767, 32767));
  }
}

struct OlaSetup {
  std::vector<int16_t> src = randomSamples(kSourceSamples, 3);
  std::vector<int16_t> out = std::vector<int16_t>(kBlock);
  OlaGrain grains[5];
  int32_t next = 0;
  OlaSetup() {
    for (int k = 0; k < 5; ++k) grains[k] = {k * 1395, k * (47250 * 256 / 5)};
  }
  void run() {
    overlapAdd(out.data(), kBlock, src.data(), kSourceSamples, kvo::eng.loop.grainWindow, grains,
               2200, next, 1395);
  }
};

double overlapAddRate() {
  static const double rate = [] {
    engine();
    static OlaSetup ola;
    return rateOf([&] { ola.run(); }, 100);
  }();
  return rate;
}

void BM_PlainOverlapAdd(benchmark::State& state) {
  engine();
  OlaSetup ola;
  for (auto _ : state) {
    ola.run();
    benchmark::ClobberMemory();
  }
  reportAgainst(state, "vs_ola", overlapAddRate());
}
BENCHMARK(BM_PlainOverlapAdd);

void BM_GrainEngine(benchmark::State& state) {
  engine();
  const int32_t stretch = static_cast<int32_t>(state.range(0));
  const int32_t mode = static_cast<int32_t>(state.range(1));
  const std::vector<int16_t> src = randomSamples(kSourceSamples, 4);
  std::vector<int16_t> out(kBlock);
  kvo::GrainEngine e{};
  kvo::RSetGrainParameters(e, stretch, mode);
  kvo::RStretchInit(e, src.data(), out.data(), kSourceSamples, kBlock);
  kvo::RSetGrainParameters(e, stretch, mode);
  for (auto _ : state) {
    e.output = out.data();
    e.outputCount = kBlock;
    kvo::RStretchRender(e);
    benchmark::ClobberMemory();
  }
  state.SetLabel(e.ratio <= 16384 ? "ratio <= 1" : "ratio 2");
  reportAgainst(state, "vs_ola", overlapAddRate());
}
// Pitch mode down to unison and stretch mode (ratio 1); pitch mode an octave
// up (ratio 2, two grain-sum samples per output sample) apart.
BENCHMARK(BM_GrainEngine)
    ->ArgNames({"stretch", "mode"})
    ->Args({8192, 0})
    ->Args({13777, 0})
    ->Args({16384, 0})
    ->Args({21000, 1})
    ->Args({32768, 0});

} // namespace
