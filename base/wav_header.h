// The one 44-byte WAV header: a canonical RIFF header of 16-bit PCM, formed
// into the caller's buffer. Used for the export file and the wav: sound sink.
#pragma once

#include <cstdint>

namespace kvo {

constexpr int kWaveHeaderBytes = 44;

// 16-bit PCM at `rate` Hz with `channels` channels and `dataBytes` bytes of
// sound behind the header; the RIFF size is dataBytes + 36, wrapping at 32 bits.
void formWaveHeader(uint8_t out[kWaveHeaderBytes], uint32_t rate, uint16_t channels,
                    uint32_t dataBytes);

} // namespace kvo
