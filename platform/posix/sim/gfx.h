// Inspection of the Linux drawing layer, for tests and tools only: the block
// transfers and invalidations it was asked for, the objects still alive, the
// current pointer and the bits of a bitmap. Its faults (and the compressed-file
// opening's) are armed with sim::failNext like every other service's.
#pragma once

#include "platform/posix/sim/sim.h"

#include <cstddef>
#include <cstdint>

namespace sim {

struct GfxEvent {
  enum Kind : int { Blit, Invalidate } kind;
  intptr_t target; // the device context of a blit, the window of an invalidation
  int32_t left, top, right, bottom;
  bool erase;
};

// Up to `cap` of the events since the last clearGfxLog, oldest first; returns
// how many happened (the log keeps the first kGfxLogSize).
constexpr size_t kGfxLogSize = 256;
size_t gfxLog(GfxEvent* out, size_t cap);
void clearGfxLog();

// Device contexts, bitmaps and brushes not deleted yet.
size_t gfxLiveObjects();
intptr_t currentCursor();
// Copies up to `cap` bytes of a bitmap's rows (a brush: its pattern's rows) as
// stored; returns the bytes copied, 0 for an unknown handle.
size_t objectBits(intptr_t object, void* out, size_t cap);

} // namespace sim
