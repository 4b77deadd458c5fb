// The records of pictures and screen effects (gfx/): the table of loaded
// pictures, the play cursor, the checkerboard brush and the busy pointer. All
// of it is the host thread's: written and read only by the gfx calls (ALoad,
// ABilder, Fade, Extra/ExtraAus, ASetCur) and by AInit's and AEnd's resets.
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
  plat::GdiObject bitmap; // the DIB section
  plat::DcHandle dc;      // the memory device context it is selected into
  void* bits;             // its pixel bytes
  plat::BitmapInfo info;  // header and colour table
};

struct PictureTable {
  PictureSlot* entries[kPictureEntries]; // null: free
  int32_t tableReady; // the table was cleared by the first ALoad
};

struct CursorState {
  intptr_t cursorWindow; // the window the cursor is drawn over
  intptr_t cursorDC;     // the device context ABilder gave, drawn into by Fade
  int32_t cursorOffset;  // milliseconds added to the heard time before scaling
  int32_t cursorScale; // milliseconds per 10 pixels; 0 disables the cursor
  int32_t cursorLeft;   // pixels
  int32_t cursorTop;    // pixels
  int32_t cursorHeight; // pixels
  int32_t cursorShown;  // 1 while Fade's cursor column is drawn
  int32_t cursorSpan; // the longest step of the cursor in milliseconds, set by AInit
};

struct BrushState {
  plat::GdiObject brushBitmap; // the 8x8 checkerboard
  plat::GdiObject brush;       // the pattern brush made from it
  int32_t brushExists;         // 1 while both exist
};

struct BusyPointer {
  plat::CursorHandle busyCursor;     // null while the busy pointer is not shown
  plat::CursorHandle previousCursor; // the pointer it replaced
};

} // namespace kvo
