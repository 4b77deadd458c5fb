// The 44-byte WAV header, little-endian fields at their canonical offsets.
#include "base/wav_header.h"

#include <cstring>

namespace kvo {

namespace {

// Keeps only the low 16 bits of v and drops the rest, which is why put32 can pass its whole value
// for the low half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

} // namespace

void formWaveHeader(uint8_t h[kWaveHeaderBytes], uint32_t rate, uint16_t channels,
                    uint32_t dataBytes) {
  // Bytes of one frame at two bytes a sample: stereo gives 4, so 44100 Hz makes a byte rate of
  // 176400.
  const uint32_t block = 2u * channels;
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, dataBytes + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, channels);
  put32(h + 24, rate);
  put32(h + 28, rate * block);
  put16(h + 32, block);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

} // namespace kvo
