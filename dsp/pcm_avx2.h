// The PCM mixer's AVX2 loops (x86-64 Linux builds only; the DLL and
// processors without AVX2 run the portable code of clip_kernels.cpp). They
// give the same bytes as the portable code.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__linux__)
#define KVO_PCM_AVX2 1
#else
#define KVO_PCM_AVX2 0
#endif

namespace kvo {

#if KVO_PCM_AVX2
// True when the processor runs AVX2.
bool APcmAvx2Supported();

// Mixes input frames [0, n) of a PCM format (width 1 or 2 bytes, mono or
// stereo, each sample into rep = 1, 2 or 4 output frames) with the gain's
// halves (high, low) into whole 32-bit output frames, in blocks of 8 input
// frames. Returns the frames it mixed: the largest multiple of 8 not above n
// (0 for another rep); the caller mixes the rest.
int64_t AMixPcmBlocksAvx2(const uint8_t* in, uint8_t* out, int64_t n, int width, bool stereo,
                          int rep, int32_t high, int32_t low);

// The same for n 16-bit values taken as they are (the coded decoder's
// samples), each into one frame.
int64_t AMixValuesAvx2(const int16_t* v, uint8_t* out, int64_t n, int32_t high, int32_t low);
#endif

} // namespace kvo
