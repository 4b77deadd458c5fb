// The records of pictures and screen effects: the table of loaded pictures, the
// play cursor, the checkerboard brush and the busy pointer.
#pragma once

#include "kvo32t2_types.h"
#include "platform/gfx.h"
#include <cstdint>

namespace kvo {

constexpr int kPictureEntries = 200;
constexpr int kPictureFileBytes = sizeof(PictureInfo::pictureFile);
// The most pixel bytes a picture reads.
constexpr int32_t kMaxPictureBytes = 9000000;

// One loaded picture. The header and the colour table together form the
// BITMAPINFO the DIB section was made from.
struct PictureSlot {
  plat::GdiObject bitmap;
  plat::DcHandle dc;
  void* bits;
  plat::BitmapInfo info;
};

struct PictureTable {
  PictureSlot* entries[kPictureEntries];
  int32_t tableReady; // the table was cleared by the first ALoad
};

struct CursorState {
  intptr_t cursorWindow;
  intptr_t cursorDC;
  int32_t cursorOffset;
  int32_t cursorScale; // milliseconds per 10 pixels; 0 disables the cursor
  int32_t cursorLeft;
  int32_t cursorTop;
  int32_t cursorHeight;
  int32_t cursorShown;
  int32_t cursorSpan; // the longest step of the cursor in milliseconds, set by AInit
};

struct BrushState {
  plat::GdiObject brushBitmap;
  plat::GdiObject brush;
  int32_t brushExists;
};

struct BusyPointer {
  plat::CursorHandle busyCursor;     // null while the busy pointer is not shown
  plat::CursorHandle previousCursor; // the pointer it replaced
};

} // namespace kvo
