// Waveform data for display: a sound file reduced to columns of the smallest
// and the largest sample.
#pragma once

#include <cstdint>

namespace kvo {

// The header bytes skipped without being looked at.
constexpr int32_t kWaveformSkip = 90;

int32_t AWelle(const char* path, int32_t count, int16_t* columns);
int32_t RWaveTransfer();

} // namespace kvo
