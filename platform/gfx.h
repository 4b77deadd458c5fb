// Drawing services the engine needs, shaped after GDI and USER so the Windows
// build forwards each call: DIB sections, memory device contexts, a WHITENESS
// block transfer, window invalidation, monochrome bitmaps, pattern brushes and
// the system pointers. On Linux the objects live in memory (see
// platform/posix/sim/gfx.h for what tests can inspect).
#pragma once

#include <cstdint>

namespace plat {

// Handles of device contexts, GDI objects (bitmaps, brushes), windows and
// pointers; 0 is no handle.
using DcHandle = intptr_t;
using GdiObject = intptr_t;
using WindowHandle = intptr_t;
using CursorHandle = intptr_t;

#pragma pack(push, 1)
// BITMAPFILEHEADER, 14 bytes.
struct BitmapFileHeader {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BitmapFileHeader) == 14);

// BITMAPINFOHEADER, 40 bytes.
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight; // negative: top-down rows
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression; // 0: uncompressed RGB
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// BITMAPINFO with room for a full colour table.
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  RgbQuad bmiColors[256];
};
static_assert(sizeof(BitmapInfo) == 40 + 1024);

constexpr uint32_t kDibRgbColors = 0;        // DIB_RGB_COLORS
constexpr uint32_t kRopWhiteness = 0x00FF0062; // WHITENESS
constexpr int32_t kCursorArrow = 32512;       // IDC_ARROW
constexpr int32_t kCursorAppStarting = 32650; // IDC_APPSTARTING

// BITMAP, as GetObject describes a bitmap.
struct BitmapDesc {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes; // bytes per row
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits; // the pixels of a DIB section, null for other bitmaps
};

// CreateDIBSection without a file mapping: a bitmap of the header's size and
// bit count (1, 4, 8, 16, 24 or 32) with zeroed pixels at *bits; 0 (and *bits
// null) when the header does not describe one or the memory cannot be had.
GdiObject createDIBSection(DcHandle dc, const BitmapInfo* info, uint32_t usage, void** bits);
// CreateBitmap: a device-dependent bitmap from rows padded to 16 bits.
GdiObject createBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel,
                       const void* bits);
// CreatePatternBrush: a brush with a copy of the bitmap's pattern.
GdiObject createPatternBrush(GdiObject bitmap);
// GetObject for a bitmap; false for anything else.
bool getBitmap(GdiObject bitmap, BitmapDesc* out);
// DeleteObject; fails for a bitmap that is selected into a device context.
bool deleteObject(GdiObject object);

// CreateCompatibleDC (dc 0: compatible with the screen), SelectObject (the
// object it replaces, 0 on failure), DeleteDC.
DcHandle createCompatibleDC(DcHandle dc);
GdiObject selectObject(DcHandle dc, GdiObject object);
bool deleteDC(DcHandle dc);

// BitBlt. Only the WHITENESS operation is offered (the source is unused); it
// paints the rectangle, clipped to the bitmap selected into `dest`, white.
bool bitBlt(DcHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle source,
            int32_t sourceX, int32_t sourceY, uint32_t rop);

struct Rect {
  int32_t left, top, right, bottom;
};
// InvalidateRect.
bool invalidateRect(WindowHandle window, const Rect* rect, bool erase);

// LoadCursor of a system pointer (instance 0); SetCursor (the previous pointer).
CursorHandle loadCursor(intptr_t instance, int32_t id);
CursorHandle setCursor(CursorHandle cursor);

} // namespace plat
