// The play cursor over the host's arrangement picture, the checkerboard
// pattern brush and the busy pointer.
#include "base/fixed.h"
#include "dsound/dsound.h"
#include "gfx/gfx.h"

namespace kvo {
namespace {

// The arrangement slot's stream position, brought up to date: what the
// listener hears.
int32_t heardBytes() {
  DGetZeit(ArrangementSlot);
  return eng.sound.slots[ArrangementSlot].playTime;
}

// Queues a repaint of a one-pixel strip without erasing the background, so the window's own
// painting covers the white line Fade drew there.
void invalidateColumn(int32_t column) {
  const CursorState& c = eng.cursor;
  // Host values: sums wrap as 32-bit values rather than overflow.
  const int32_t x = addWrap(c.cursorLeft, column);
  const plat::Rect r{x, c.cursorTop, addWrap(x, 1), addWrap(c.cursorTop, c.cursorHeight)};
  plat::invalidateRect(c.cursorWindow, &r, false);
}

// Two bytes per row, the first giving the row's eight pixels.
constexpr uint8_t kCheckerboard[16] = {0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55,
                                       0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55};

} // namespace

void AResetCursor() {
  CursorState& c = eng.cursor;
  c.cursorWindow = 0;
  c.cursorDC = 0;
  c.cursorScale = 0;
  c.cursorShown = 0;
  // Upper limit in milliseconds for the position Fade draws. The configuration type is read here,
  // at reset, so a later ATyp alone does not move the limit.
  c.cursorSpan = eng.core.configType == 2 || eng.core.configType == 3 ? 37716 : 29300;
  eng.core.readoutBlock[ReadoutCursorColumn] = 0;
}

int32_t ABilder(intptr_t dc, intptr_t window, int32_t offset, int32_t scale, int32_t left,
                int32_t top, int32_t height) {
  CursorState& c = eng.cursor;
  c.cursorDC = dc;
  c.cursorWindow = window;
  c.cursorOffset = offset;
  c.cursorScale = scale;
  c.cursorLeft = left;
  c.cursorTop = top;
  c.cursorHeight = height;
  return 0;
}

int32_t ABildpos(int32_t) { return eng.cursor.cursorShown; }

// Moves the cursor line to the current play position, or takes it away once the timer reads 0 or
// the scale is not positive.
int32_t Fade() {
  CursorState& c = eng.cursor;
  Shared<int32_t>& shownColumn = eng.core.readoutBlock[ReadoutCursorColumn];
  const int32_t now = eng.arrange.timerMs;
  if (c.cursorScale > 0 && now != 0) {
    // The later of heard position and timer wins; the offset is added before clamping, so a
    // negative offset cannot go below 0.
    int32_t t = ringBytesToMs(heardBytes());
    if (t < now) t = now;
    t = addWrap(t, c.cursorOffset);
    if (t < 0) t = 0;
    if (t > eng.cursor.cursorSpan) t = eng.cursor.cursorSpan;
    // With a scale of 100, t = 5000 gives 50000 / 100 + 1 = 501, and each column lasts 10 ms. The
    // added 1 makes t = 0 give column 1, distinct from the reset value 0, so the first pass draws.
    const int32_t column = wrap16(static_cast<int32_t>(static_cast<int64_t>(t) * 10 / c.cursorScale + 1));
    if (column != shownColumn) {
      plat::bitBlt(c.cursorDC, addWrap(c.cursorLeft, column), c.cursorTop, 1,
                   addWrap(c.cursorHeight, -2), 0, 0, 0, plat::kRopWhiteness);
      // Must run before shownColumn is overwritten, as it needs the old position.
      invalidateColumn(shownColumn);
      shownColumn = column;
      c.cursorShown = 1;
    }
  } else if (c.cursorShown > 0) {
    invalidateColumn(shownColumn);
    c.cursorShown = 0;
    shownColumn = 0;
  }
  return 1;
}

intptr_t Extra() {
  BrushState& b = eng.brush;
  // The handle is returned only by the call that creates it; 0 means either failure or an existing
  // brush.
  if (b.brushExists) return 0;
  const plat::GdiObject bitmap = plat::createBitmap(8, 8, 1, 1, kCheckerboard);
  const plat::GdiObject brush = bitmap ? plat::createPatternBrush(bitmap) : 0;
  if (!brush) {
    if (bitmap) plat::deleteObject(bitmap);
    return 0;
  }
  b.brushBitmap = bitmap;
  b.brush = brush;
  b.brushExists = 1;
  return brush;
}

int32_t ExtraAus() {
  BrushState& b = eng.brush;
  if (b.brushExists) {
    // Deleting a pattern brush leaves its bitmap alive, so both are deleted.
    plat::deleteObject(b.brush);
    plat::deleteObject(b.brushBitmap);
    b.brush = b.brushBitmap = 0;
    b.brushExists = 0;
  }
  return 1;
}

int32_t ASetCur(int32_t restore) {
  BusyPointer& p = eng.busy;
  if (restore == 0) {
    // A repeated busy call must not save the busy pointer as the previous one.
    if (!p.busyCursor) {
      p.busyCursor = plat::loadCursor(0, plat::kCursorAppStarting);
      if (p.busyCursor) p.previousCursor = plat::setCursor(p.busyCursor);
    }
  } else if (p.busyCursor) {
    plat::setCursor(p.previousCursor);
    p.busyCursor = 0;
  }
  return 1;
}

} // namespace kvo
