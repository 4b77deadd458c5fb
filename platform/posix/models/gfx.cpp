// The drawing services on Linux: device contexts, bitmaps and brushes as
// objects in memory, a log of block transfers and invalidations, and the
// system pointers as fixed handles.
#include "platform/gfx.h"
#include "platform/posix/models/gfx_model.h"
#include "platform/posix/sim/hooks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace plat {

namespace gfxmodel {
std::mutex gfxMutex;
// A map keeps its nodes in place, so the pointers `find` returns stay good while other objects are
// added or erased; `selectObject` relies on this when it works on a device context and two bitmaps
// at once.
std::map<intptr_t, Object> objects;
sim::GfxEvent events[sim::kGfxLogSize];
size_t eventCount = 0;
std::atomic<CursorHandle> cursor{kCursorBase + kCursorArrow};
} // namespace gfxmodel

using namespace gfxmodel;

namespace {

// A DIB section larger than this is refused, as GDI refuses one it cannot
// allocate.
constexpr int64_t kMaxDibBytes = 64 << 20;
// Changed only under gfxMutex. Handles start at 0x1000 and rise by 4, so none is 0 (failure) or
// kStockBitmap, and a deleted object's handle is not handed out again.
intptr_t nextHandle = 0x1000;

// The caller holds gfxMutex. Moving the object moves only the owner of its pixels, not the memory,
// so the address `createDIBSection` has already stored in *bits stays right.
intptr_t addObject(Object&& o) {
  const intptr_t h = nextHandle;
  nextHandle += 4;
  objects.emplace(h, std::move(o));
  return h;
}

// Null for an unknown handle, for one of another kind and for kStockBitmap, which is not in the
// map. The caller holds gfxMutex for as long as it uses the result.
Object* find(intptr_t h, Object::Kind kind) {
  auto it = objects.find(h);
  return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// Once the log is full, events are still counted but no longer stored, so eventCount may exceed
// kGfxLogSize and must not be used as an index unchecked.
void logEvent(const sim::GfxEvent& e) {
  if (eventCount < sim::kGfxLogSize) events[eventCount] = e;
  ++eventCount;
}

// Bytes of one row, rounded up to a multiple of `align` bytes. 10 pixels of 24 bits are 240 bits;
// with align 4 that is (240 + 31) / 32 = 8 units, 32 bytes. The sum is 64-bit because width * bits
// can exceed 32 bits.
int64_t rowBytes(int64_t width, int bits, int align) {
  const int64_t alignBits = align * 8;
  return (width * bits + alignBits - 1) / alignBits * align;
}

// The pixel value GDI paints for white in this bitmap: all ones, or for a
// colour table the entry nearest white.
uint32_t whiteOf(const Object& b) {
  // Five bits each of red, green and blue; the top bit stays clear.
  if (b.bitsPixel == 16) return 0x7FFF;
  if (b.bitsPixel > 8 || b.colourCount == 0) return 0xFFFFFFFFu;
  int best = 0, bestSum = -1;
  for (int i = 0; i < b.colourCount; ++i) {
    const RgbQuad& c = b.colours[i];
    const int sum = c.rgbRed + c.rgbGreen + c.rgbBlue;
    // Of equally bright entries the first wins; starting from -1 makes even an all-black table
    // yield entry 0.
    if (sum > bestSum) best = i, bestSum = sum;
  }
  return static_cast<uint32_t>(best);
}

// x and y count from the top left and must lie inside the bitmap; `bitBlt` clips before it calls.
// In a bottom-up bitmap of 10 rows, y = 0 is stored in row 9.
void setPixel(Object& b, int32_t x, int32_t y, uint32_t v) {
  const int32_t rows = b.height < 0 ? -b.height : b.height;
  const int32_t row = b.height < 0 ? y : rows - 1 - y;
  uint8_t* p = b.pixels.get() + static_cast<int64_t>(row) * b.stride;
  switch (b.bitsPixel) {
  case 1: {
    // The leftmost pixel is the top bit: x = 10 is bit 0x20 of byte 1.
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    p[x >> 3] = v & 1 ? p[x >> 3] | bit : p[x >> 3] & ~bit;
    break;
  }
  case 4: {
    uint8_t& q = p[x >> 1];
    // An even x takes the high half of the byte, an odd x the low half; the neighbour's half is
    // kept.
    q = x & 1 ? (q & 0xF0) | (v & 0x0F) : (q & 0x0F) | (v & 0x0F) << 4;
    break;
  }
  case 8: p[x] = static_cast<uint8_t>(v); break;
  case 16: p[2 * x] = static_cast<uint8_t>(v), p[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
  // The two deepest formats ignore v and write white, the one colour `bitBlt` paints; the fourth
  // byte of a 32-bit pixel becomes 0.
  case 24: std::memset(p + 3 * x, 0xFF, 3); break;
  default: std::memset(p + 4 * x, 0xFF, 3), p[4 * x + 3] = 0; break;
  }
}

} // namespace

GdiObject createDIBSection(DcHandle, const BitmapInfo* info, uint32_t usage, void** bits) {
  // Cleared before any check, so that a refused call leaves null rather than an old pointer.
  if (bits) *bits = nullptr;
  KVO_FAULT(sim::Op::GfxCreateDib, 0);
  if (!info || !bits || usage != kDibRgbColors) return 0;
  const BitmapInfoHeader& h = info->bmiHeader;
  const int bpp = h.biBitCount;
  if (h.biSize < sizeof(BitmapInfoHeader) || h.biCompression != 0) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  // Widened before the sign is turned, since the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (h.biWidth <= 0 || rows == 0) return 0;
  const int64_t stride = rowBytes(h.biWidth, bpp, 4);
  // Passing this also bounds the rows: a stride is at least 4, so at most 16777216 remain, and
  // later code may negate the height in 32 bits.
  if (stride > kMaxDibBytes || rows > kMaxDibBytes / stride) return 0; // no overflow either

  Object b(Object::Bitmap);
  b.width = h.biWidth;
  b.height = h.biHeight;
  b.bitsPixel = static_cast<uint16_t>(bpp);
  b.stride = static_cast<int32_t>(stride);
  b.dib = true;
  b.pixels.reset(new (std::nothrow) uint8_t[stride * rows]());
  if (!b.pixels) return 0;
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    // A count of 0 means the full table, 16 entries at 4 bits, and a larger count is cut to it.
    // The caller's info must hold that many entries behind the header.
    b.colourCount = static_cast<int>(h.biClrUsed == 0 ? full : std::min(h.biClrUsed, full));
    std::memcpy(b.colours, info->bmiColors, sizeof(RgbQuad) * b.colourCount);
  }
  *bits = b.pixels.get();
  std::lock_guard<std::mutex> guard(gfxMutex);
  return addObject(std::move(b));
}

GdiObject createBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel,
                       const void* bits) {
  KVO_FAULT(sim::Op::GfxCreateBitmap, 0);
  // Monochrome only, of a sensible size.
  if (planes != 1 || bitsPerPixel != 1 || width <= 0 || height <= 0 || width > 4096 ||
      height > 4096)
    return 0;
  Object b(Object::Bitmap);
  b.width = width;
  b.height = -height; // device-dependent bitmaps store the top row first
  b.bitsPixel = 1;
  b.stride = static_cast<int32_t>(rowBytes(width, 1, 2));
  const size_t bytes = static_cast<size_t>(b.stride) * height;
  b.pixels.reset(new (std::nothrow) uint8_t[bytes]());
  if (!b.pixels) return 0;
  // The caller's rows must be padded to 2 bytes as well: for 20 by 20 pixels, 4 bytes a row and 80
  // in all are read.
  if (bits) std::memcpy(b.pixels.get(), bits, bytes);
  // Entry 0 is already black, so `whiteOf` picks 1 for these bitmaps.
  b.colours[1] = RgbQuad{255, 255, 255, 0};
  b.colourCount = 2;
  std::lock_guard<std::mutex> guard(gfxMutex);
  return addObject(std::move(b));
}

GdiObject createPatternBrush(GdiObject bitmap) {
  KVO_FAULT(sim::Op::GfxCreateBrush, 0);
  std::lock_guard<std::mutex> guard(gfxMutex);
  const Object* b = find(bitmap, Object::Bitmap);
  if (!b) return 0;
  const int32_t rows = b->height < 0 ? -b->height : b->height;
  const size_t bytes = static_cast<size_t>(b->stride) * rows;
  Object brush(Object::Brush);
  brush.width = b->width;
  brush.height = b->height;
  brush.bitsPixel = b->bitsPixel;
  brush.stride = b->stride;
  brush.pixels.reset(new (std::nothrow) uint8_t[bytes]);
  if (!brush.pixels) return 0;
  // With its own pixels the brush outlives the bitmap, which may be changed or deleted afterwards.
  // The colour table is not copied.
  std::memcpy(brush.pixels.get(), b->pixels.get(), bytes);
  return addObject(std::move(brush));
}

bool getBitmap(GdiObject bitmap, BitmapDesc* out) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  const Object* b = find(bitmap, Object::Bitmap);
  if (!b || !out) return false;
  out->bmType = 0;
  out->bmWidth = b->width;
  out->bmHeight = b->height < 0 ? -b->height : b->height;
  out->bmWidthBytes = b->stride;
  out->bmPlanes = 1;
  out->bmBitsPixel = b->bitsPixel;
  // Only a DIB section shows its memory; the pointer is good until the bitmap is deleted.
  out->bmBits = b->dib ? b->pixels.get() : nullptr;
  return true;
}

bool deleteObject(GdiObject object) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  auto it = objects.find(object);
  // A selected bitmap stays until it is deselected or its device context is deleted; a device
  // context itself goes through `deleteDC`.
  if (it == objects.end() || it->second.kind == Object::Dc || it->second.selectedIn != 0)
    return false;
  objects.erase(it);
  return true;
}

DcHandle createCompatibleDC(DcHandle dc) {
  KVO_FAULT(sim::Op::GfxCreateDC, 0);
  std::lock_guard<std::mutex> guard(gfxMutex);
  if (dc != 0 && !find(dc, Object::Dc)) return 0;
  return addObject(Object(Object::Dc));
}

GdiObject selectObject(DcHandle dc, GdiObject object) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  Object* d = find(dc, Object::Dc);
  if (!d) return 0;
  Object* b = object == kStockBitmap ? nullptr : find(object, Object::Bitmap);
  // A bitmap can be in one device context at a time; selecting it again into the same one is
  // allowed.
  if (object != kStockBitmap && (!b || (b->selectedIn != 0 && b->selectedIn != dc))) return 0;
  const GdiObject previous = d->selected;
  // The old bitmap is released before the new one is marked: when both are the same object, the
  // other order would leave it selected but marked free.
  if (Object* old = find(previous, Object::Bitmap)) old->selectedIn = 0;
  d->selected = object;
  if (b) b->selectedIn = dc;
  return previous;
}

bool deleteDC(DcHandle dc) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  Object* d = find(dc, Object::Dc);
  if (!d) return false;
  // Released before the erase, which destroys the object `d` points to; otherwise the bitmap could
  // never be deleted.
  if (Object* b = find(d->selected, Object::Bitmap)) b->selectedIn = 0;
  objects.erase(dc);
  return true;
}

bool bitBlt(DcHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle,
            int32_t, int32_t, uint32_t rop) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  Object* d = find(dest, Object::Dc);
  if (!d || rop != kRopWhiteness) return false;
  // Logged as asked for, before clipping, so that empty transfers and those with no bitmap
  // selected appear too.
  logEvent({sim::GfxEvent::Blit, dest, x, y, x + width, y + height, false});
  Object* b = find(d->selected, Object::Bitmap);
  if (!b || width <= 0 || height <= 0) return true;
  const int64_t rows = b->height < 0 ? -static_cast<int64_t>(b->height) : b->height;
  // Clipped in 64 bits, where x + width cannot overflow: x = -5 and width 20 on a bitmap 10 wide
  // paint columns 0 to 9.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + width, b->width);
  const int64_t y1 = std::min<int64_t>(int64_t(y) + height, rows);
  const uint32_t white = whiteOf(*b);
  for (int64_t yy = y0; yy < y1; ++yy)
    for (int64_t xx = x0; xx < x1; ++xx)
      setPixel(*b, static_cast<int32_t>(xx), static_cast<int32_t>(yy), white);
  return true;
}

bool invalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  std::lock_guard<std::mutex> guard(gfxMutex);
  // A null rectangle is logged as four zeros.
  const Rect r = rect ? *rect : Rect{0, 0, 0, 0};
  logEvent({sim::GfxEvent::Invalidate, window, r.left, r.top, r.right, r.bottom, erase});
  return true;
}

CursorHandle loadCursor(intptr_t instance, int32_t id) {
  KVO_FAULT(sim::Op::GfxLoadCursor, 0);
  if (instance != 0) return 0;
  const bool known = (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651);
  // The handle follows from the id alone, so loading a pointer twice gives the same handle and
  // nothing has to be freed.
  return known ? kCursorBase + id : 0;
}

// Returns the handle that was set before; the atomic exchange makes gfxMutex unnecessary here.
CursorHandle setCursor(CursorHandle c) { return cursor.exchange(c); }

} // namespace plat
