// Wave files: the duration readers over the one header parser, and the wave
// import (RWavToTemp).
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "platform/kernel.h"
#include "wave/sound_format.h"

#include <cstdint>

namespace kvo {

constexpr int kProbeBytes = 270;

// Normalised length (bytes as 44100 Hz 16-bit stereo) of a sound whose first
// 270 bytes are `head` and whose base length is `length`; negative for a RIFF
// file that is not PCM, 0 for an unknown file.
int32_t AProbeDuration(const uint8_t head[kProbeBytes], int32_t length);

// Forgets which stretch of a host file the extraction file holds: at AInit
// and whenever the extraction file is deleted.
void RResetImport();

} // namespace kvo
