// The objects of the Linux drawing services (models/gfx.cpp), shared with
// their simulation control (sim/gfx.cpp). Everything here is guarded by
// gfxMutex, except the pointer.
#pragma once

#include "platform/gfx.h"
#include "platform/posix/sim/gfx.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace plat::gfxmodel {

// What a new device context holds before a bitmap is selected into it.
constexpr GdiObject kStockBitmap = 0x0188;
constexpr CursorHandle kCursorBase = 0x10000;

struct Object {
  enum Kind { Dc, Bitmap, Brush } kind;
  explicit Object(Kind k) : kind(k) {}
  // Bitmaps and brushes (a brush keeps a copy of its pattern's bitmap).
  int32_t width = 0, height = 0; // height < 0: top-down rows
  uint16_t bitsPixel = 0;
  int32_t stride = 0;
  bool dib = false;
  std::unique_ptr<uint8_t[]> pixels;
  RgbQuad colours[256] = {};
  int colourCount = 0;
  DcHandle selectedIn = 0;
  // Device contexts.
  GdiObject selected = kStockBitmap;
};

extern std::mutex gfxMutex;
extern std::map<intptr_t, Object> objects;
// The log of block transfers and invalidations: eventCount counts them all,
// the first kGfxLogSize are kept.
extern sim::GfxEvent events[sim::kGfxLogSize];
extern size_t eventCount;
extern std::atomic<CursorHandle> cursor;

} // namespace plat::gfxmodel
