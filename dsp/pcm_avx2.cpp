// The PCM mixer's AVX2 loops: 8 input samples at a time in 32-bit lanes,
// with the portable code's arithmetic step for step. A sample is sign-extended
// and halved; the gain's 16.16 value is applied as its two 16-bit halves
// through vpmaddwd (s * high, and s * low with the low half read as signed,
// made exact again by adding s * 2^16 before the shift when its top bit is
// set); vpmaxsd/vpminsd clamp to 16 bits where the product can exceed them;
// and vpaddsw adds the result with saturation into the chosen channel's word
// of whole 32-bit frames, adding 0 to the other channel's word.
#include "dsp/pcm_avx2.h"

#if KVO_PCM_AVX2

#include <immintrin.h>

#define KVO_AVX2 __attribute__((target("avx2")))
#define KVO_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace kvo {

namespace {

// The portable code's gain kinds: 1.0, below 1.0, whole numbers, any.
enum Kind { Unity, Low, Whole, Any };

struct VectorGain {
  __m256i high; // the signed high half in each lane's low word
  __m256i low;  // the low half, read by vpmaddwd as signed
  __m256i top;  // all ones where the low half is 32768 or more
};

template <int Width, bool Stereo> KVO_AVX2_INLINE __m256i halvedSamples(const uint8_t* p) {
  if constexpr (Width == 2 && !Stereo) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_srai_epi32(_mm256_cvtepi16_epi32(s), 1);
  } else if constexpr (Width == 2) {
    // The left word of each frame, sign-extended and halved in one shift.
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_srai_epi32(_mm256_slli_epi32(f, 16), 17);
  } else {
    __m256i u;
    if constexpr (Stereo)
      u = _mm256_and_si256(
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          _mm256_set1_epi32(0xFF));
    else
      u = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    // (u - 128) * 256, halved.
    return _mm256_slli_epi32(_mm256_sub_epi32(u, _mm256_set1_epi32(128)), 7);
  }
}

// s * g >> 16 clamped to 16 bits, s a 16-bit value: s * high + (s * low >> 16),
// where each product and the sum stay inside 32 bits.
template <Kind K> KVO_AVX2_INLINE __m256i scaled(__m256i s, const VectorGain& g) {
  if constexpr (K == Unity) return s;
  __m256i low = _mm256_madd_epi16(s, g.low);
    low = _mm256_add_epi32(low, _mm256_and_si256(_mm256_slli_epi32(s, 16), g.top));
  low = _mm256_srai_epi32(low, 16);
  if constexpr (K == Low) return low;
  __m256i v = _mm256_madd_epi16(s, g.high);
  if constexpr (K == Any) v = _mm256_add_epi32(v, low);
  v = _mm256_max_epi32(v, _mm256_set1_epi32(-32768));
  return _mm256_min_epi32(v, _mm256_set1_epi32(32767));
}

KVO_AVX2_INLINE void mixFrames(uint8_t* p, __m256i words) {
  __m256i* q = reinterpret_cast<__m256i*>(p);
  _mm256_storeu_si256(q, _mm256_adds_epi16(_mm256_loadu_si256(q), words));
}

// Eight values (one per lane, within 16 bits) into 8 * Rep frames.
template <int Rep> KVO_AVX2_INLINE void mixBlock(uint8_t* out, __m256i v) {
  const __m256i w = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
  if constexpr (Rep == 1) {
    mixFrames(out, w);
  } else if constexpr (Rep == 2) {
    mixFrames(out, _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
    mixFrames(out + 32,
              _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)));
  } else {
    for (int k = 0; k < 4; ++k) {
      const __m256i lanes = _mm256_setr_epi32(2 * k, 2 * k, 2 * k, 2 * k, 2 * k + 1, 2 * k + 1,
                                              2 * k + 1, 2 * k + 1);
      mixFrames(out + 32 * k, _mm256_permutevar8x32_epi32(w, lanes));
    }
  }
}

template <int Width, bool Stereo, int Rep, Kind K>
KVO_AVX2 int64_t mixBlocks(const uint8_t* __restrict in, uint8_t* __restrict out, int64_t n,
                           const VectorGain& g) {
  constexpr int inStep = 8 * Width * (Stereo ? 2 : 1);
  constexpr int outStep = 8 * Rep * 4;
  const int64_t whole = n & ~int64_t(7);
  for (int64_t i = 0; i < whole; i += 8, in += inStep, out += outStep)
    mixBlock<Rep>(out, scaled<K>(halvedSamples<Width, Stereo>(in), g));
  return whole;
}

template <int Width, bool Stereo, int Rep>
KVO_AVX2 int64_t mixBlocksOfRep(const uint8_t* in, uint8_t* out, int64_t n, int32_t high,
                                int32_t low) {
  const VectorGain g{_mm256_set1_epi32(high & 0xFFFF), _mm256_set1_epi32(low & 0xFFFF),
                     _mm256_set1_epi32(low >= 32768 ? -1 : 0)};
  if (high == 1 && low == 0) return mixBlocks<Width, Stereo, Rep, Unity>(in, out, n, g);
  if (high == 0) return mixBlocks<Width, Stereo, Rep, Low>(in, out, n, g);
  if (low == 0) return mixBlocks<Width, Stereo, Rep, Whole>(in, out, n, g);
  return mixBlocks<Width, Stereo, Rep, Any>(in, out, n, g);
}

template <int Width, bool Stereo>
int64_t mixBlocksOfFormat(const uint8_t* in, uint8_t* out, int64_t n, int rep, int32_t high,
                          int32_t low) {
  switch (rep) {
  case 1: return mixBlocksOfRep<Width, Stereo, 1>(in, out, n, high, low);
  case 2: return mixBlocksOfRep<Width, Stereo, 2>(in, out, n, high, low);
  case 4: return mixBlocksOfRep<Width, Stereo, 4>(in, out, n, high, low);
  default: return 0;
  }
}

template <Kind K>
KVO_AVX2 int64_t mixValueBlocks(const int16_t* __restrict v, uint8_t* __restrict out, int64_t n,
                                const VectorGain& g) {
  const int64_t whole = n & ~int64_t(7);
  for (int64_t i = 0; i < whole; i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    mixBlock<1>(out + 4 * i, scaled<K>(_mm256_cvtepi16_epi32(s), g));
  }
  return whole;
}

} // namespace

KVO_AVX2 int64_t AMixValuesAvx2(const int16_t* v, uint8_t* out, int64_t n, int32_t high,
                                int32_t low) {
  if (n < 8) return 0;
  const VectorGain g{_mm256_set1_epi32(high & 0xFFFF), _mm256_set1_epi32(low & 0xFFFF),
                     _mm256_set1_epi32(low >= 32768 ? -1 : 0)};
  if (high == 1 && low == 0) return mixValueBlocks<Unity>(v, out, n, g);
  if (high == 0) return mixValueBlocks<Low>(v, out, n, g);
  if (low == 0) return mixValueBlocks<Whole>(v, out, n, g);
  return mixValueBlocks<Any>(v, out, n, g);
}

bool APcmAvx2Supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

int64_t AMixPcmBlocksAvx2(const uint8_t* in, uint8_t* out, int64_t n, int width, bool stereo,
                          int rep, int32_t high, int32_t low) {
  if (n < 8) return 0;
  if (width == 1)
    return stereo ? mixBlocksOfFormat<1, true>(in, out, n, rep, high, low)
                  : mixBlocksOfFormat<1, false>(in, out, n, rep, high, low);
  return stereo ? mixBlocksOfFormat<2, true>(in, out, n, rep, high, low)
                : mixBlocksOfFormat<2, false>(in, out, n, rep, high, low);
}

} // namespace kvo

#endif
