// The loop player's parameter and status calls.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up: settings and grain records, then the two loop blocks.
void RResetLoop();
bool RAllocLoopBlocks();
void RFreeLoopBlocks();
void RFreeGrainRecords();

// Sets the stretch mode, and with it whether the loop slot keeps its own
// frequency under ASetPitch.
void RSetStretchMode(int32_t mode);
// The gain curve of the track volume slots, 16.16 fixed point.
int32_t trackGainFromVolume(int32_t value);

} // namespace kvo
