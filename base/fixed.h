// Integer sound arithmetic used by every kernel: saturation, 16-bit wrap,
// arithmetic shift and truncating division, each defined for every input.
#pragma once

#include <cstdint>

namespace kvo {

// Unity in 16.16 fixed point: the track gain of a track at full level.
constexpr int32_t kUnityGain = 65536;

// Bytes of 16-bit 44100 Hz sound to milliseconds in whole steps of 5 ms,
// divided first: 882 bytes of stereo (the ring's format) or 441 of mono are
// 5 ms.
constexpr int32_t ringBytesToMs(int32_t bytes) { return bytes / 882 * 5; }
constexpr int32_t monoBytesToMs(int32_t bytes) { return bytes / 441 * 5; }

constexpr int32_t sat16(int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }
constexpr int32_t sat16(int64_t v) {
  return v > 32767 ? 32767 : v < -32768 ? -32768 : static_cast<int32_t>(v);
}

// Two's-complement wrap to 16 bits (what a 16-bit store of the value keeps).
constexpr int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// Two's-complement wrap to 32 bits (what a 32-bit register keeps).
constexpr int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
constexpr int32_t addWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t subWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t mulWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Arithmetic (sign-keeping) right shift: rounds toward minus infinity.
constexpr int32_t sar(int32_t v, int s) { return v >> s; }
constexpr int64_t sar(int64_t v, int s) { return v >> s; }

// Division truncating toward zero, defined for every input (x / 0 is 0 and
// INT32_MIN / -1 wraps), as the integer divide of the sound code expects.
constexpr int32_t divTrunc(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
  return a / b;
}

} // namespace kvo
