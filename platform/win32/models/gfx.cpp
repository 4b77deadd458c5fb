// The drawing services on Windows: thin forwarding to GDI and USER.
#include "platform/gfx.h"

#include <windows.h>

namespace plat {

static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER));
static_assert(sizeof(RgbQuad) == sizeof(RGBQUAD));
static_assert(sizeof(Rect) == sizeof(RECT));

namespace {
// A DIB section larger than this is refused before GDI is asked, as on Linux.
constexpr int64_t kMaxDibBytes = 64 << 20;

HDC asDc(DcHandle dc) { return reinterpret_cast<HDC>(dc); }
HGDIOBJ asObject(GdiObject o) { return reinterpret_cast<HGDIOBJ>(o); }
} // namespace

GdiObject createDIBSection(DcHandle dc, const BitmapInfo* info, uint32_t usage, void** bits) {
  if (bits) *bits = nullptr;
  if (!info || !bits) return 0;
  const BitmapInfoHeader& h = info->bmiHeader;
  const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const int64_t stride = (static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  if (h.biWidth <= 0 || rows == 0 || stride * rows > kMaxDibBytes) return 0;
  HBITMAP b = CreateDIBSection(asDc(dc), reinterpret_cast<const BITMAPINFO*>(info), usage, bits,
                               nullptr, 0);
  if (!b) *bits = nullptr;
  return reinterpret_cast<GdiObject>(b);
}

GdiObject createBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel,
                       const void* bits) {
  return reinterpret_cast<GdiObject>(CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

GdiObject createPatternBrush(GdiObject bitmap) {
  return reinterpret_cast<GdiObject>(CreatePatternBrush(reinterpret_cast<HBITMAP>(bitmap)));
}

bool getBitmap(GdiObject bitmap, BitmapDesc* out) {
  BITMAP bm;
  if (!out || GetObjectA(asObject(bitmap), sizeof bm, &bm) != sizeof bm) return false;
  *out = BitmapDesc{bm.bmType,   bm.bmWidth,     bm.bmHeight, bm.bmWidthBytes,
                    bm.bmPlanes, bm.bmBitsPixel, bm.bmBits};
  return true;
}

bool deleteObject(GdiObject object) { return DeleteObject(asObject(object)) != 0; }

DcHandle createCompatibleDC(DcHandle dc) {
  return reinterpret_cast<DcHandle>(CreateCompatibleDC(asDc(dc)));
}

GdiObject selectObject(DcHandle dc, GdiObject object) {
  HGDIOBJ previous = SelectObject(asDc(dc), asObject(object));
  return previous == HGDI_ERROR ? 0 : reinterpret_cast<GdiObject>(previous);
}

bool deleteDC(DcHandle dc) { return DeleteDC(asDc(dc)) != 0; }

bool bitBlt(DcHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle source,
            int32_t sourceX, int32_t sourceY, uint32_t rop) {
  return BitBlt(asDc(dest), x, y, width, height, asDc(source), sourceX, sourceY, rop) != 0;
}

bool invalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  return InvalidateRect(reinterpret_cast<HWND>(window), reinterpret_cast<const RECT*>(rect),
                        erase) != 0;
}

CursorHandle loadCursor(intptr_t instance, int32_t id) {
  return reinterpret_cast<CursorHandle>(
      LoadCursorA(reinterpret_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(id)));
}

CursorHandle setCursor(CursorHandle cursor) {
  return reinterpret_cast<CursorHandle>(SetCursor(reinterpret_cast<HCURSOR>(cursor)));
}

} // namespace plat
