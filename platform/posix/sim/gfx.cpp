// Simulation control of the Linux drawing services (gfx.h): the log, the
// live objects, the pointer and a bitmap's bits.
#include "platform/posix/models/gfx_model.h"
#include "platform/posix/sim/gfx.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sim {

using namespace plat::gfxmodel;

size_t gfxLog(GfxEvent* out, size_t cap) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  // eventCount runs on past the log's end: after 300 events, 256 can be copied while 300 is
  // returned.
  const size_t kept = std::min(eventCount, kGfxLogSize);
  for (size_t i = 0; i < kept && i < cap; ++i) out[i] = events[i];
  return eventCount;
}

void clearGfxLog() {
  std::lock_guard<std::mutex> guard(gfxMutex);
  eventCount = 0;
}

size_t gfxLiveObjects() {
  std::lock_guard<std::mutex> guard(gfxMutex);
  return objects.size();
}

intptr_t currentCursor() { return cursor.load(); }

size_t objectBits(intptr_t object, void* out, size_t cap) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  auto it = objects.find(object);
  // Device contexts live in the same table as bitmaps and brushes, so a valid handle may still
  // have no rows to copy.
  if (it == objects.end() || it->second.kind == Object::Dc) return 0;
  const Object& b = it->second;
  // Widening before the negation keeps the most negative 32-bit height from overflowing; a height
  // of -32 gives 32 rows.
  const size_t rows = static_cast<size_t>(b.height < 0 ? -static_cast<int64_t>(b.height) : b.height);
  const size_t n = std::min(cap, static_cast<size_t>(b.stride) * rows);
  std::memcpy(out, b.pixels.get(), n);
  return n;
}

} // namespace sim
