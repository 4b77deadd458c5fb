// The delay stages' AVX2 loops: 32-bit lanes, vpmulld for the wrapping
// products, vpsrad for the arithmetic shifts, vpminsd/vpmaxsd for the clamps.
#include "fx/delay_avx2.h"

#if KVO_FX_AVX2

#include <immintrin.h>

// The attribute works per function, so the file needs no AVX2 compiler flag; a marked function may
// run only where RFxAvx2Supported is true.
#define KVO_AVX2 __attribute__((target("avx2")))

namespace kvo {

bool RFxAvx2Supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

// from and to point into the same line. With a write 4 ahead, samples 4 to 7 should read what
// samples 0 to 3 just stored, but the group has already loaded the old values; hence the excluded
// distances 1 to 7.
KVO_AVX2 int32_t RDelayLineAvx2(int32_t* v, const int32_t* from, int32_t* to, int32_t n,
                                int32_t limit, int32_t feedback, int32_t level, int32_t dry,
                                bool useDry) {
  const __m256i hi = _mm256_set1_epi32(limit), lo = _mm256_set1_epi32(-limit);
  const __m256i fb = _mm256_set1_epi32(feedback), lv = _mm256_set1_epi32(level);
  const __m256i dr = _mm256_set1_epi32(dry);
  int32_t i = 0;
  // Whole groups only: n = 20 does 16 samples and leaves 4 to the caller's loop.
  for (; i + 8 <= n; i += 8) {
    // Read before written: a write 8 or more ahead, at the read or behind it
    // sees what the loop one sample at a time sees.
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
    const __m256i d = _mm256_max_epi32(_mm256_min_epi32(f, hi), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_add_epi32(x, _mm256_srai_epi32(_mm256_mullo_epi32(fb, d), 10)));
    // Each product is shifted before the sum, as in the scalar loop; shifting the sum instead
    // could round differently.
    const __m256i wet = _mm256_srai_epi32(_mm256_mullo_epi32(lv, d), 10);
    const __m256i rest = useDry ? _mm256_srai_epi32(_mm256_mullo_epi32(dr, x), 10) : x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm256_add_epi32(wet, rest));
  }
  return i;
}

KVO_AVX2 int32_t RSlopeAvx2(int32_t* v, int32_t n, int32_t slope, int32_t gain, int32_t& prev) {
  const __m256i sl = _mm256_set1_epi32(slope), gn = _mm256_set1_epi32(gain);
  const __m256i k256 = _mm256_set1_epi32(256), cap = _mm256_set1_epi32(9999);
  // Lane k takes lane k - 1; lane 0 gets lane 7, which the blend then replaces with the carry.
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  int32_t i = 0;
  int32_t carry = prev;
  for (; i + 8 <= n; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
    // Each lane's previous input: the lane before, the carry in lane 0.
    const __m256i p =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, rotate), _mm256_set1_epi32(carry), 1);
    const __m256i d = _mm256_sub_epi32(x, p);
    // With slope 16, d = 100 gives 356 * 100 >> 8 = 139 and d = -100 gives 156 * -100 >> 8 = -61;
    // only the upper side is capped.
    const __m256i t = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(d, sl), 4), k256);
    const __m256i h = _mm256_min_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(t, d), 8), cap);
    const __m256i y = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_add_epi32(p, h), gn), 13);
    // Taken before the store below: the next group needs lane 7's input, not its output.
    carry = v[i + 7];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), y);
  }
  prev = carry;
  return i;
}

KVO_AVX2 int32_t RLevelAvx2(int32_t* w, int32_t n, bool scaled, int32_t lo, int32_t hi,
                            int32_t volume) {
  const __m256i l = _mm256_set1_epi32(lo), h = _mm256_set1_epi32(hi);
  const __m256i vol = _mm256_set1_epi32(volume);
  const __m256i top = _mm256_set1_epi32(32767), bottom = _mm256_set1_epi32(-32767);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    // The clamp comes before the multiply to bound the product. At volume 4096, 40000 becomes
    // 160000, which the last clamp cuts to 32767.
    if (scaled)
      x = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_max_epi32(_mm256_min_epi32(x, h), l), vol),
                            10);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i),
                        _mm256_max_epi32(_mm256_min_epi32(x, top), bottom));
  }
  return i;
}

} // namespace kvo

#endif
