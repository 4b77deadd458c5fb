// Wave files: the one WAV header writer and the tolerant header readers.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

constexpr int kWaveHeaderBytes = 44;
constexpr int kProbeBytes = 270;

// Writes the 44-byte header at outputFile's current position: stereo while
// outputMode is 0 or 1, mono from 2; data length fileByteCount. Nonzero when
// all 44 bytes were written.
int32_t AWriteWaveHeader();
// Builds that header into `out` without writing it.
void AFormWaveHeader(uint8_t out[kWaveHeaderBytes], bool mono, int32_t dataLength);

// Normalised length (bytes as 44100 Hz 16-bit stereo) of a sound whose first
// 270 bytes are `head` and whose base length is `length`; negative for a RIFF
// file that is not PCM, 0 for an unknown file.
int32_t AProbeDuration(const uint8_t head[kProbeBytes], int32_t length);

// Fills formatFlags, readPos, headerLength, sourceLength and bytesRead of a
// conversion descriptor from its header (at least 220 bytes) and sourceLength.
void AReadWaveHeader(Track& t);
constexpr int kConversionHeaderBytes = 220;

} // namespace kvo
