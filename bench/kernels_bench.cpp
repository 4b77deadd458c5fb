// Throughput of the clip mixing kernels in output samples per second, per
// format, gain, code path (0: portable, 1: SSE2, 2: AVX2) and output stride
// (2: the centre tracks' mono accumulator, 4: one channel of stereo frames),
// next to the plain saturated add of as many 16-bit samples in the same run,
// out += in with paddsw and nothing else ("vs_add": the kernel's rate over
// the add's rate).
#include "arrange/arrange.h"
#include "dsp/dsp.h"
#include "support/tp_encoder.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Samples per pass for every benchmark here. A multiple of 8, so the scalar tail of saturatedAdd
// never runs at this size.
constexpr int kFrames = 1 << 16;

// Kept out of line so that addRate() and BM_SaturatedAdd time the same code, called once per pass.
// Loads and stores are unaligned, so the vectors passed in need no special alignment.
__attribute__((noinline)) void saturatedAdd(int16_t* out, const int16_t* in, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* o = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(o, _mm_adds_epi16(_mm_loadu_si128(o),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  }
  // The sum is formed as int and cannot wrap before the clamp: 30000 + 10000 gives 40000, stored
  // as 32767, as paddsw would.
  for (; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp(out[i] + in[i], -32768, 32767));
}

// The fixed seed makes every call return the same sequence, so all runs work on equal input.
std::vector<int16_t> randomSamples(size_t n) {
  std::mt19937 rng(1);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(rng());
  return v;
}

// Samples per second of the saturated add, timed once per run.
double addRate() {
  // The first call does the timing and later ones reuse it. report() calls this after the
  // benchmark's loop, so the measurement never falls into a timed region.
  static const double rate = [] {
    std::vector<int16_t> out(kFrames, 0);
    const std::vector<int16_t> in = randomSamples(kFrames);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      const int reps = 2000;
      // `out` is never cleared and soon sits at the limits; that does not matter, since paddsw
      // takes the same time for any values.
      for (int r = 0; r < reps; ++r) {
        saturatedAdd(out.data(), in.data(), kFrames);
        benchmark::ClobberMemory();
      }
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      best = std::max(best, double(kFrames) * reps / s);
    }
    return best;
  }();
  return rate;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
  // kFrames / addRate() is the add's time for one pass; the counter multiplies it by the
  // iterations and divides by the time they took. A kernel needing 20 us where the add needs 4 us
  // shows 0.2.
  state.counters["vs_add"] = benchmark::Counter(double(kFrames) / addRate(),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline under the library's own timing; its vs_add should come out near 1, which checks
// addRate().
void BM_SaturatedAdd(benchmark::State& state) {
  std::vector<int16_t> out(kFrames, 0);
  const std::vector<int16_t> in = randomSamples(kFrames);
  for (auto _ : state) {
    saturatedAdd(out.data(), in.data(), kFrames);
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_SaturatedAdd);

void BM_MixPcm(benchmark::State& state) {
  const uint32_t flags = static_cast<uint32_t>(state.range(0));
  const int32_t gain = static_cast<int32_t>(state.range(1));
  const auto path = static_cast<kvo::PcmPath>(state.range(2));
  const int stride = static_cast<int>(state.range(3));
  // Checked before the first call, because running instructions the processor lacks would end the
  // whole program.
  if (!kvo::APcmPathAvailable(path)) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  // Output samples per input frame: 0x12 gives 1, 0x24 gives 2 and 0x38 gives 4.
  const int rep = flags == 2 ? 1 : (flags >> 1) & 7;
  // Bytes per input frame: 0x10 selects one byte per sample instead of two and 0x20 doubles the
  // count. Flags 0x38 thus read 65536 / 4 * 2 = 32768 bytes for one pass.
  const int bytes = (flags & 0x10 ? 1 : 2) * (flags & 0x20 ? 2 : 1);
  // The 16 extra samples leave 32 bytes behind the range handed to the kernel.
  const std::vector<int16_t> src = randomSamples(size_t(kFrames / rep * bytes / 2 + 16));
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src.data());
  const size_t inBytes = size_t(kFrames / rep * bytes);
  // `stride` counts bytes, so 2 packs the samples tightly and 4 writes every other 16-bit place.
  std::vector<uint8_t> out(size_t(kFrames) * stride + 64, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvo::AMixPcmOn(path, in, in + inBytes, out.data(),
                                            out.data() + kFrames * stride, flags, gain, stride));
    benchmark::ClobberMemory();
  }
  report(state);
}
// The default mix gain 1.0 (65536), a gain below 1.0 (40000), a whole one
// (131072) and one with both halves (100000).
BENCHMARK(BM_MixPcm)
    ->ArgNames({"flags", "gain", "path", "stride"})
    ->ArgsProduct({{0x02, 0x12, 0x22, 0x32, 0x04, 0x14, 0x24, 0x34, 0x08, 0x18, 0x28, 0x38},
                   {65536, 40000, 131072, 100000},
                   {0, 1, 2},
                   {2, 4}});

void BM_DecodeCoded(benchmark::State& state) {
  int16_t steps[256];
  kvo::ABuildDeltaTable(steps);
  std::vector<int16_t> pcm(kFrames + 1);
  // A sawtooth that climbs from -20000 to 19800 in steps of 200, then drops back.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 200) * 200 - 20000);
  // Encoder and decoder must be given the same step table.
  const tptest::Encoded enc = tptest::encodeTp(pcm, steps);
  std::vector<uint8_t> in = enc.bytes;
  // Padding behind the coded bytes. `end` below comes from enc.bytes.size(), so the zeros are not
  // part of the payload, and both pointers are taken after the resize, which may move the storage.
  in.resize(in.size() + 16, 0);
  std::vector<int16_t> dictionary(kvo::kDictionaryBytes / 2, 0);
  const int stride = static_cast<int>(state.range(1));
  std::vector<uint8_t> out(size_t(kFrames) * stride + 64, 0);
  const uint8_t* p = in.data() + enc.payloadOffset;
  const uint8_t* end = in.data() + enc.bytes.size();
  for (auto _ : state) {
    // Reset inside the loop so that each pass decodes from the same state; its cost is part of the
    // measured time.
    kvo::AResetCodedDictionary(dictionary.data());
    benchmark::DoNotOptimize(kvo::ADecodeCoded(p, end, out.data(), out.data() + kFrames * stride,
                                               enc.startValue, 1, dictionary.data(),
                                               int32_t(state.range(0)), steps, stride));
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_DecodeCoded)
    ->ArgNames({"gain", "stride"})
    ->ArgsProduct({{65536, 40000, 100000}, {2, 4}});

} // namespace
