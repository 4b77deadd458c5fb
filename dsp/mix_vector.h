// The clip mixers' vector loops: SSE2 in every x86 build (x86-64 has it; the
// DLL is built for it, as every 32-bit Windows since 8 requires it) and AVX2,
// taken at run time where the processor and the OS run it. Both give the
// same bytes as the portable code of clip_kernels.cpp.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define KVO_MIX_VECTOR 1
#else
#define KVO_MIX_VECTOR 0
#endif

namespace kvo {

#if KVO_MIX_VECTOR
// True when the processor runs AVX2 and the OS keeps its registers.
bool AAvx2Supported();

// Mixes input frames [0, n) of a PCM format (width 1 or 2 bytes, mono or
// stereo, each sample into rep = 1, 2 or 4 successive output samples) with
// the gain's halves (high, low) into 16-bit words `stride` bytes apart (2: a
// mono accumulator; 4: one channel of stereo frames, written as whole frames
// with 0 added to the other channel), in blocks of 8 (SSE2) or 16 (AVX2)
// input frames. Returns the frames it mixed, a whole number of blocks (0 for
// another rep); the caller mixes the rest.
int64_t AMixPcmBlocksSse2(const uint8_t* in, uint8_t* out, int64_t n, int width, bool stereo,
                          int rep, int stride, int32_t high, int32_t low);
int64_t AMixPcmBlocksAvx2(const uint8_t* in, uint8_t* out, int64_t n, int width, bool stereo,
                          int rep, int stride, int32_t high, int32_t low);

// The same for n 16-bit values taken as they are (the coded decoder's
// samples), each into one output sample.
int64_t AMixValuesSse2(const int16_t* v, uint8_t* out, int64_t n, int stride, int32_t high,
                       int32_t low);
int64_t AMixValuesAvx2(const int16_t* v, uint8_t* out, int64_t n, int stride, int32_t high,
                       int32_t low);
#endif

} // namespace kvo
