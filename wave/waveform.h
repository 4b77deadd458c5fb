// Waveform data for display: a sound file reduced to columns of the smallest
// and the largest sample.
#pragma once

#include "base/calls.h" // the exported calls defined here

#include <cstdint>

namespace kvo {

// The header bytes skipped without being looked at.
constexpr int32_t kWaveformSkip = 90;

} // namespace kvo
