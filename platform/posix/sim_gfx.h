// Inspection and fault injection of the Linux drawing layer, for tests and
// tools only: the block transfers and invalidations it was asked for, the
// objects still alive, the current pointer and the bits of a bitmap.
#pragma once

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

enum class GfxOp : int { CreateDib, CreateBitmap, CreateBrush, CreateDC, LoadCursor, LzOpen, Count };
// The next `count` calls of `op` fail (negative: every call until clearGfxFaults).
void failGfx(GfxOp op, int count);
void clearGfxFaults();
// For the platform layer: whether this call is to fail.
bool gfxShouldFail(GfxOp op);

} // namespace sim
