// The vector mixing loops on SSE2's 8 lanes (mix_lanes.h).
#include "dsp/mix_vector.h"

#if KVO_MIX_VECTOR

#include <emmintrin.h>

#define KVO_LANES_TARGET

namespace kvo {

namespace {

// SSE2 is part of the x86-64 baseline, so no target attribute is needed and KVO_LANES_TARGET stays
// empty.
#define KVO_OP __attribute__((always_inline)) static inline

// The 8-lane set of operations. It lies in the unnamed namespace together with the included loops,
// so this file's instantiations stay separate from those built for AVX2.
struct Sse2 {
  using V = __m128i;
  static constexpr int kWords = 8;
  // Bytes moved by one load or store, twice kWords; loadBytes takes in just kWords bytes.
  static constexpr int kBytes = 16;
  // Load and store accept unaligned addresses, so callers need not align their buffers.
  KVO_OP V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  KVO_OP void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  KVO_OP V loadBytes(const void* p) {
    // Reads exactly 8 bytes and interleaves them with zeros. The zero lands in each word's high
    // byte, so byte 200 becomes word 200.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(static_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  KVO_OP V zero() { return _mm_setzero_si128(); }
  KVO_OP V set1x32(int32_t v) { return _mm_set1_epi32(v); }
  // Multiplies signed words and adds neighbouring products into one 32-bit lane: (3, 4) with (10,
  // 20) gives 30 + 80 = 110.
  KVO_OP V madd(V a, V b) { return _mm_madd_epi16(a, b); }
  KVO_OP V set1(int16_t v) { return _mm_set1_epi16(v); }
  KVO_OP V band(V a, V b) { return _mm_and_si128(a, b); }
  KVO_OP V add16(V a, V b) { return _mm_add_epi16(a, b); }
  KVO_OP V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  KVO_OP V adds16(V a, V b) { return _mm_adds_epi16(a, b); }
  KVO_OP V add32(V a, V b) { return _mm_add_epi32(a, b); }
  // The signed product's upper 16 bits, with mullo giving the lower: 300 * 300 = 90000 splits into
  // 1 and 24464.
  KVO_OP V mulhi(V a, V b) { return _mm_mulhi_epi16(a, b); }
  KVO_OP V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
  // Shifts in the sign and so rounds down: -3 shifted by 1 gives -2, not -1.
  KVO_OP V srai16(V a, int k) { return _mm_srai_epi16(a, k); }
  KVO_OP V slli16(V a, int k) { return _mm_slli_epi16(a, k); }
  KVO_OP V srai32(V a, int k) { return _mm_srai_epi32(a, k); }
  KVO_OP V slli32(V a, int k) { return _mm_slli_epi32(a, k); }
  KVO_OP V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  KVO_OP V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  KVO_OP V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  KVO_OP V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  KVO_OP V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  // One 128-bit half: the unpacks and packs keep sample order as they are.
  KVO_OP V order(V a) { return a; }
};

#include "dsp/mix_lanes.h"

} // namespace

// Needs no processor test on x86-64, unlike its AVX2 counterpart.
int64_t AMixPcmBlocksSse2(const uint8_t* in, uint8_t* out, int64_t n, int width, bool stereo,
                          int rep, int stride, int32_t high, int32_t low) {
  return mixPcmBlocks<Sse2>(in, out, n, width, stereo, rep, stride, high, low);
}

int64_t AMixValuesSse2(const int16_t* v, uint8_t* out, int64_t n, int stride, int32_t high,
                       int32_t low) {
  return mixValueRun<Sse2>(v, out, n, stride, high, low);
}

} // namespace kvo

#endif
