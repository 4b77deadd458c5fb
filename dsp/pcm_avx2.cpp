// The vector mixing loops on AVX2's 16 lanes (mix_lanes.h), and the test
// whether the processor runs them.
#include "dsp/mix_vector.h"

#if KVO_MIX_VECTOR

#include <immintrin.h>

// Turns on AVX2 for the functions that carry it and no others, so AAvx2Supported, which goes
// without, does not demand the feature it tests for.
#define KVO_LANES_TARGET __attribute__((target("avx2")))
// An always_inline function can be inlined only into a caller whose target includes its own, so
// whatever calls these operations has to carry KVO_LANES_TARGET too.
#define KVO_OP KVO_LANES_TARGET __attribute__((always_inline)) static inline

namespace kvo {

namespace {

// The operations the shared loops are instantiated with. Except for order, the names and meanings
// match those of the Sse2 struct, so an operation added to one is needed in the other.
struct Avx2 {
  using V = __m256i;
  static constexpr int kWords = 16;
  static constexpr int kBytes = 32;
  KVO_OP V load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  KVO_OP void store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  KVO_OP V loadBytes(const void* p) {
    // Reads 16 bytes and widens them without sign: byte 200 becomes word 200, not -56.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(p)));
  }
  KVO_OP V zero() { return _mm256_setzero_si256(); }
  KVO_OP V set1x32(int32_t v) { return _mm256_set1_epi32(v); }
  KVO_OP V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
  KVO_OP V set1(int16_t v) { return _mm256_set1_epi16(v); }
  KVO_OP V band(V a, V b) { return _mm256_and_si256(a, b); }
  KVO_OP V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  KVO_OP V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  // Saturates where add16 wraps: 30000 + 10000 gives 32767 here and -25536 there.
  KVO_OP V adds16(V a, V b) { return _mm256_adds_epi16(a, b); }
  KVO_OP V add32(V a, V b) { return _mm256_add_epi32(a, b); }
  KVO_OP V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  KVO_OP V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
  KVO_OP V srai16(V a, int k) { return _mm256_srai_epi16(a, k); }
  KVO_OP V slli16(V a, int k) { return _mm256_slli_epi16(a, k); }
  KVO_OP V srai32(V a, int k) { return _mm256_srai_epi32(a, k); }
  KVO_OP V slli32(V a, int k) { return _mm256_slli_epi32(a, k); }
  // Works within each 128-bit half: of words 0..15 it takes 0..3 and 8..11. After order() on the
  // inputs it takes 0..7.
  KVO_OP V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  KVO_OP V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  KVO_OP V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  KVO_OP V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  // Clamps to 16 bits, so 40000 becomes 32767. The result holds a's low half, b's low half, a's
  // high half, b's high half, until order() puts a's eight words first.
  KVO_OP V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
  // Quarters 0 2 1 3: what the halves' unpacks and packs need to keep (or
  // give back) sample order; its own inverse.
  KVO_OP V order(V a) { return _mm256_permute4x64_epi64(a, 0xD8); }
};

#include "dsp/mix_lanes.h"

} // namespace

// Asks the processor once, on the first call, and keeps the answer in a static whose
// initialisation is thread-safe.
bool AAvx2Supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

// Call it only where AAvx2Supported() is true; elsewhere its instructions would fault.
KVO_LANES_TARGET int64_t AMixPcmBlocksAvx2(const uint8_t* in, uint8_t* out, int64_t n, int width,
                                           bool stereo, int rep, int stride, int32_t high,
                                           int32_t low) {
  return mixPcmBlocks<Avx2>(in, out, n, width, stereo, rep, stride, high, low);
}

KVO_LANES_TARGET int64_t AMixValuesAvx2(const int16_t* v, uint8_t* out, int64_t n, int stride,
                                        int32_t high, int32_t low) {
  return mixValueRun<Avx2>(v, out, n, stride, high, low);
}

} // namespace kvo

#endif
