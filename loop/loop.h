// The loop player: loading a loop and starting its slot or rendering it into
// a file, producing its samples while it plays, the effect commands, and the
// parameter and status calls.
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

// Loading. The mode of RWaveLaden that reloads the loop file as it is.
constexpr int32_t kReloadLoop = 123;
// Starts the loaded loop on `slot` (always the loop slot), or renders it into
// captureFileName when renderToFile is set: false when that render failed
// (refused during an export, or the file not written whole).
bool RStartLoopSlot(int32_t slot);
// Unmaps and closes the loop file (AFreeBuffers).
void RCloseLoopFile();

// Playback. Renders `bytes` (whole samples) into the output ring at
// outputWrite: grain engine or matrix copy into the stretch ring, then the
// effect chain at the same offset, whose half of it is the chain's phase.
void RRenderLoop(int32_t bytes);
// The refill pass's rule for the loop slot (dsound's refill hook): what has
// been heard since the last pass, once over 256 bytes, and the peak.
void RRefillLoopSlot(int32_t slot);

// The play matrix of parameter slots 100..165, rendered from the sample
// "kvo32ro.tmp" into the loaded loop's data, or else into the loop file made
// anew at four bars. first <= 0: the whole matrix; first > 0: from step
// first - 1 up to the next strike after it, the other steps kept (and the
// loop file kept when no loop is loaded). 1 when rendered; 0 when nothing
// was (before AInit, a source missing or unmappable, which changes nothing, a
// loop file that could not be made or mapped) or a file cut short ended the
// render.
int32_t RBuildPlayMatrix(int32_t first);

// Sets the stretch mode, and with it whether the loop slot keeps its own
// frequency under ASetPitch.
void RSetStretchMode(int32_t mode);
// The gain curve of the track volume slots, 16.16 fixed point.
int32_t trackGainFromVolume(int32_t value);

} // namespace kvo
