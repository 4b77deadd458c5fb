// Pictures and screen effects: the table of loaded pictures, the play cursor,
// the checkerboard brush and the busy pointer.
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

struct CursorGroup {
  intptr_t cursorWindow;
  intptr_t cursorDC;
  int32_t cursorOffset;
  int32_t cursorScale; // milliseconds per 10 pixels; 0 disables the cursor
  int32_t cursorLeft;
  int32_t cursorTop;
  int32_t cursorHeight;
  int32_t cursorShown;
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

// Bitmaps.
int32_t ALoad(PictureInfo* info);
int32_t AClose(intptr_t dc);
int32_t ACloseAll();
// Bytes per row read from a file for this width and bit count.
int32_t APictureRowBytes(int32_t width, int32_t bitCount);
// Colour table bytes read from a file for this header.
int32_t APictureColourBytes(const plat::BitmapInfoHeader& header);

// Play cursor, pattern brush and busy pointer.
int32_t ABilder(intptr_t dc, intptr_t window, int32_t offset, int32_t scale, int32_t left,
                int32_t top, int32_t height);
int32_t ABildpos();
int32_t Fade();
intptr_t Extra();
int32_t ExtraAus();
int32_t ASetCur(int32_t restore);

} // namespace kvo
