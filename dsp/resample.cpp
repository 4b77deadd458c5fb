// The export resampler's loop at a step of exactly 1.0 (44100 Hz): the phase
// fraction stays what it was, so every output word is the same blend of a
// word and the word one frame later, which runs vectorised: with SSE2 in the
// x86 builds, and as an AVX2 build of the same loop where the processor has
// AVX2. Every path computes the same words.
#include "dsp/dsp.h"

#include "base/fixed.h"
#include "dsp/mix_vector.h"

#include <cstring>

namespace kvo {

namespace {

// Word i: (in[i + 2] * f + in[i] * (65535 - f)) >> 16. The two weights add up
// to 65535, so the sum stays inside 32 bits.
inline void blendWords(const uint8_t* __restrict in, int16_t* __restrict out, int64_t words,
                       int32_t f) {
  const int32_t a = f, b = 65535 - f;
  for (int64_t i = 0; i < words; ++i) {
    int16_t w[3];
    std::memcpy(&w[0], in + 2 * i, 2);
    std::memcpy(&w[2], in + 2 * i + 4, 2);
    out[i] = static_cast<int16_t>(sar(w[2] * a + w[0] * b, 16));
  }
}

// At a fraction of 0 the blend is w * 65535 >> 16: the word less one where it
// is positive, as it is at every other value, without a multiply.
inline void scaleWords(const uint8_t* __restrict in, int16_t* __restrict out, int64_t words) {
  for (int64_t i = 0; i < words; ++i) {
    int16_t w;
    std::memcpy(&w, in + 2 * i, 2);
    out[i] = static_cast<int16_t>(w - (w > 0));
  }
}

void resampleWords(const uint8_t* in, int16_t* out, int64_t words, int32_t f) {
  if (f == 0)
    scaleWords(in, out, words);
  else
    blendWords(in, out, words, f);
}

#if KVO_MIX_VECTOR
__attribute__((target("avx2"), flatten)) void resampleWordsAvx2(const uint8_t* in, int16_t* out,
                                                                int64_t words, int32_t f) {
  resampleWords(in, out, words, f);
}
#endif

} // namespace

void AResampleAtUnityOn(PcmPath path, const uint8_t* input, int16_t* output, int64_t frames,
                        int32_t fraction) {
#if KVO_MIX_VECTOR
  if (path == PcmPath::Avx2) {
    resampleWordsAvx2(input, output, frames * 2, fraction);
    return;
  }
#else
  (void)path;
#endif
  resampleWords(input, output, frames * 2, fraction);
}

void AResampleAtUnity(const uint8_t* input, int16_t* output, int64_t frames, int32_t fraction) {
  AResampleAtUnityOn(ABestPath(), input, output, frames, fraction);
}

} // namespace kvo
