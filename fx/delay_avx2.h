// The delay stages' AVX2 loops (x86 builds, the DLL's too; processors
// without AVX2 run the loops of chain.cpp). Each gives the same
// values as its loop in chain.cpp, 8 samples at a time, and returns how many
// samples it did (a multiple of 8); the caller does the rest.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define KVO_FX_AVX2 1
#else
#define KVO_FX_AVX2 0
#endif

namespace kvo {

#if KVO_FX_AVX2
// True when the processor runs AVX2.
bool RFxAvx2Supported();

// A delay line's stage over v[0, n): d = from[i] clamped to +-limit; to[i] =
// v[i] + (feedback * d >> 10); v[i] = (level * d >> 10) + (dry * v[i] >> 10)
// when dry is used (the robot), v[i] + (level * d >> 10) when not (the echo).
// The line's write must not lie 1 to 7 samples ahead of its read.
int32_t RDelayLineAvx2(int32_t* v, const int32_t* from, int32_t* to, int32_t n, int32_t limit,
                       int32_t feedback, int32_t level, int32_t dry, bool useDry);

// The slope stage over v[0, n) from the previous input prev, which it
// advances: h = ((d * slope >> 4) + 256) * d >> 8 at most 9999 with d = v[i] -
// prev; v[i] = (prev + h) * gain >> 13.
int32_t RSlopeAvx2(int32_t* v, int32_t n, int32_t slope, int32_t gain, int32_t& prev);

// The output level over w[0, n) in place: w[i] clamped to lo..hi, times
// volume, >> 10 when scaled; then clamped to -32767..32767.
int32_t RLevelAvx2(int32_t* w, int32_t n, bool scaled, int32_t lo, int32_t hi, int32_t volume);
#endif

} // namespace kvo
