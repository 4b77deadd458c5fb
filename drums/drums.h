// The drum machine: so far the pads' sounds and their level display.
#pragma once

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

// Plays a headerless 16-bit file on a slot with the pads' rules: from the
// first pad slot on the level display ticks first and takes the file's first
// bytes; a muted pad's voice plays nothing; a pad plays on its voice's channel
// and the pad slot without a voice centred.
int32_t DPlayFile(const char* name, int32_t loop, int32_t slot);

} // namespace kvo
