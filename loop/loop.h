// The loop player's parameter and status calls.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up: settings and grain records, then the two loop blocks.
void RResetLoop();
bool RAllocLoopBlocks();
void RFreeLoopBlocks();
void RFreeGrainRecords();

int32_t RWaveParam(int32_t index, int32_t value);
int32_t RGetParam(int32_t index);
int32_t RWaveGetTime();
int32_t RRecoSave();
// Sets the stretch mode, and with it whether the loop slot keeps its own
// frequency under ASetPitch.
void RSetStretchMode(int32_t mode);
// The gain curve of the track volume slots, 16.16 fixed point.
int32_t trackGainFromVolume(int32_t value);

} // namespace kvo
