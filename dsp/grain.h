// The granular pitch and tempo engine: five overlapping windowed grains read
// the source one sample per grain-sum sample; their sum is resampled by
// linear interpolation at `ratio`.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// The stretch range the grain parameters are computed for: every grain then
// starts inside the window, and the ratio stays positive.
constexpr int32_t kMinStretch = 1013;
constexpr int32_t kMaxStretch = 50641;

// Sets inputHop, outputHop, windowStep and ratio from the stretch (1/16384,
// clamped to kMinStretch..kMaxStretch) and publishes the first three in
// readout slots 20..22. In stretch mode 1 the ratio stays 16384.
void RSetGrainParameters(GrainEngine& e, int32_t stretch, int32_t stretchMode);

// Starts the engine on a source of sourceLength (at least 1) samples, with
// the grains that would already be sounding; the hops and windowStep must be
// set. Uses the loop player's grain records and window.
void RStretchInit(GrainEngine& e, const int16_t* source, int16_t* output, int32_t sourceLength,
                  int32_t outputCount);

// Writes outputCount samples to output, carrying every grain on. The hops,
// windowStep and ratio are positive, as RSetGrainParameters sets them.
void RStretchRender(GrainEngine& e);

} // namespace kvo
