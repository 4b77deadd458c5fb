// The drum machine: so far the pads' sounds and their level display.
#pragma once

#include "base/calls.h"
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up: empty voices and display, then the drum block.
void RResetDrums();
bool RAllocDrumBlock();
void RFreeDrumBlock();

// The level display: advances its clock and clears the levels whose time has
// passed; and merges the peaks of a pad sound that starts now.
void RTickDrumDisplay();
void RMergePadLevels(const uint8_t* sound, int32_t bytes);

} // namespace kvo
