// The play cursor line, the checkerboard brush and the busy pointer.
#include "support/gfx_fixture.h"

using namespace kvo;

namespace {

constexpr intptr_t kWindow = 0x4242;

std::vector<sim::GfxEvent> events() {
  sim::GfxEvent buf[sim::kGfxLogSize];
  const size_t n = sim::gfxLog(buf, sim::kGfxLogSize);
  return std::vector<sim::GfxEvent>(buf, buf + std::min(n, sim::kGfxLogSize));
}

} // namespace

class CursorTest : public GfxTest {
protected:
  // A 24-bit picture of 300 x 50 in a memory device context stands in for the
  // host's window.
  void SetUp() override {
    GfxTest::SetUp();
    plat::BitmapInfo bi{};
    bi.bmiHeader = {40, 300, 50, 1, 24, 0, 0, 0, 0, 0, 0};
    bitmap = plat::createDIBSection(0, &bi, plat::kDibRgbColors, reinterpret_cast<void**>(&pixels));
    dc = plat::createCompatibleDC(0);
    plat::selectObject(dc, bitmap);
    eng.cursor.cursorSpan = 29300;
    ABilder(dc, kWindow, 0, 100, 10, 5, 30);
    sim::clearGfxLog();
  }
  void TearDown() override {
    plat::deleteDC(dc);
    plat::deleteObject(bitmap);
    GfxTest::TearDown();
  }
  void play(int32_t ms, int32_t heardBytes) {
    eng.arrange.timerMs = ms;
    eng.sound.slots[1].playTime = heardBytes;
  }
  bool white(int x, int y) const {
    const uint8_t* p = pixels + (49 - y) * 900 + 3 * x; // bottom-up rows of 900 bytes
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
  plat::GdiObject bitmap = 0;
  plat::DcHandle dc = 0;
  uint8_t* pixels = nullptr;
};

TEST_F(CursorTest, DrawsAtTheHeardColumn) {
  play(500, 176400); // heard 1000 ms, ahead of the timer
  EXPECT_EQ(Fade(), 1);
  EXPECT_EQ(eng.core.readoutBlock[62], 101);
  EXPECT_EQ(ABildpos(0), 1);
  // The line: one pixel wide at left + 101, from the top for height - 2 rows.
  for (int y = 0; y < 50; ++y) EXPECT_EQ(white(111, y), y >= 5 && y < 33) << y;
  EXPECT_FALSE(white(110, 10));
  EXPECT_FALSE(white(112, 10));
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, sim::GfxEvent::Blit);
  EXPECT_EQ(ev[0].target, dc);
  // The old column (0) is repainted by the host: invalidated without erasing.
  EXPECT_EQ(ev[1].kind, sim::GfxEvent::Invalidate);
  EXPECT_EQ(ev[1].target, kWindow);
  EXPECT_EQ(std::vector<int32_t>({ev[1].left, ev[1].top, ev[1].right, ev[1].bottom}),
            std::vector<int32_t>({10, 5, 11, 35}));
  EXPECT_FALSE(ev[1].erase);
}

TEST_F(CursorTest, ColumnFromTimeOffsetAndSpan) {
  const struct { const char* what; int32_t ms, heard, offset, scale, span, column; } cases[] = {
      {"heard position", 500, 176400, 0, 100, 29300, 101},
      {"timer ahead of the heard position", 1000, 0, 0, 100, 29300, 101},
      {"heard in whole 5 ms steps", 1, 1763, 0, 10, 29300, 6},
      {"offset added", 1000, 0, 250, 100, 29300, 126},
      {"negative result clamped to 0", 1000, 0, -5000, 100, 29300, 1},
      {"beyond the span", 1000, 176400 * 60, 0, 100, 29300, 2931},
      {"longer span", 1000, 176400 * 60, 0, 100, 37716, 3772},
      {"column kept to 16 bits", 1000, 176400 * 60, 0, 1, 29300, static_cast<int16_t>(293001)},
  };
  for (auto c : cases) {
    eng.core.readoutBlock[62] = 0;
    eng.cursor.cursorShown = 0;
    eng.cursor.cursorSpan = c.span;
    ABilder(dc, kWindow, c.offset, c.scale, 10, 5, 30);
    play(c.ms, c.heard);
    Fade();
    EXPECT_EQ(eng.core.readoutBlock[62], c.column) << c.what;
  }
}

TEST_F(CursorTest, SameTimeDrawsOnceAndAMoveRepaintsTheOldLine) {
  play(1000, 176400);
  Fade();
  sim::clearGfxLog();
  Fade();
  EXPECT_TRUE(events().empty());

  play(1100, 176400 + 17640); // 1100 ms: column 111
  Fade();
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].left, 10 + 111);
  EXPECT_EQ(std::vector<int32_t>({ev[1].left, ev[1].top, ev[1].right, ev[1].bottom}),
            std::vector<int32_t>({111, 5, 112, 35}));
  EXPECT_EQ(eng.core.readoutBlock[62], 111);
}

TEST_F(CursorTest, LineRemovedWhenPlaybackEnds) {
  play(1000, 176400);
  Fade();
  sim::clearGfxLog();
  play(0, 0);
  Fade();
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, sim::GfxEvent::Invalidate);
  EXPECT_EQ(ev[0].left, 111);
  EXPECT_EQ(ABildpos(0), 0);
  EXPECT_EQ(eng.core.readoutBlock[62], 0);
  sim::clearGfxLog();
  Fade(); // nothing shown: nothing to do
  EXPECT_TRUE(events().empty());

  // A scale of 0 disables the cursor, but still removes a line.
  play(1000, 176400);
  Fade();
  sim::clearGfxLog();
  ABilder(dc, kWindow, 0, 0, 10, 5, 30);
  Fade();
  ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, sim::GfxEvent::Invalidate);
  Fade();
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(CursorTest, BufferAllocationResetsTheCursor) {
  play(1000, 176400);
  Fade();
  init();
  EXPECT_EQ(eng.cursor.cursorScale, 0);
  EXPECT_EQ(eng.cursor.cursorDC, 0);
  EXPECT_EQ(eng.cursor.cursorWindow, 0);
  EXPECT_EQ(ABildpos(0), 0);
  EXPECT_EQ(eng.core.readoutBlock[62], 0);
}

TEST_F(GfxTest, CheckerboardBrush) {
  const intptr_t brush = Extra();
  ASSERT_NE(brush, 0);
  uint8_t bits[32] = {};
  ASSERT_EQ(sim::objectBits(brush, bits, sizeof bits), 16u);
  const uint8_t expected[16] = {0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55,
                                0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55};
  EXPECT_EQ(std::memcmp(bits, expected, 16), 0);
  const size_t live = sim::gfxLiveObjects();
  EXPECT_EQ(Extra(), 0); // exists already: nothing made
  EXPECT_EQ(sim::gfxLiveObjects(), live);
  EXPECT_EQ(ExtraAus(), 1);
  EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart);
  EXPECT_EQ(ExtraAus(), 1);
  const intptr_t again = Extra();
  EXPECT_NE(again, 0);
  EXPECT_EQ(ExtraAus(), 1);

  // A brush that cannot be made leaves no bitmap behind, and a later call
  // makes it.
  sim::failNext(sim::Op::GfxCreateBrush, 1);
  EXPECT_EQ(Extra(), 0);
  EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart);
  EXPECT_NE(Extra(), 0);
}

TEST_F(GfxTest, BusyPointer) {
  const intptr_t arrow = plat::loadCursor(0, plat::kCursorArrow);
  const intptr_t busy = plat::loadCursor(0, plat::kCursorAppStarting);
  plat::setCursor(arrow);
  EXPECT_EQ(ASetCur(1), 1); // not shown: the pointer is left alone
  EXPECT_EQ(sim::currentCursor(), arrow);
  EXPECT_EQ(ASetCur(0), 1);
  EXPECT_EQ(sim::currentCursor(), busy);
  EXPECT_EQ(ASetCur(0), 1); // already shown: the remembered pointer stays the arrow
  EXPECT_EQ(ASetCur(5), 1);
  EXPECT_EQ(sim::currentCursor(), arrow);
  plat::setCursor(busy + 1); // the host changed it meanwhile
  EXPECT_EQ(ASetCur(1), 1);
  EXPECT_EQ(sim::currentCursor(), busy + 1);
  plat::setCursor(arrow);
}

// The Linux block transfer paints white in every depth, clipped to the bitmap.
TEST_F(GfxTest, WhitenessInEveryDepth) {
  const struct { uint16_t bits; std::vector<uint8_t> pixelOfWhite; } cases[] = {
      {1, {0x01}}, {4, {0x02}}, {8, {0x02}}, {16, {0xFF, 0x7F}}, {24, {0xFF, 0xFF, 0xFF}},
      {32, {0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    plat::BitmapInfo bi{};
    bi.bmiHeader = {40, 9, -3, 1, c.bits, 0, 0, 0, 0, 3, 0}; // top-down, 3 colours
    bi.bmiColors[1] = {200, 200, 200, 0};
    bi.bmiColors[2] = {255, 255, 250, 0}; // nearest white
    uint8_t* px = nullptr;
    const plat::GdiObject bmp = plat::createDIBSection(0, &bi, plat::kDibRgbColors, reinterpret_cast<void**>(&px));
    ASSERT_NE(bmp, 0) << c.bits;
    const plat::DcHandle dc = plat::createCompatibleDC(0);
    plat::selectObject(dc, bmp);
    // Column 8, rows 1 to 2 (the rectangle runs past the bottom).
    EXPECT_TRUE(plat::bitBlt(dc, 8, 1, 5, 9, 0, 0, 0, plat::kRopWhiteness));
    EXPECT_FALSE(plat::bitBlt(dc, 0, 0, 1, 1, 0, 0, 0, 0x00CC0020)); // only WHITENESS
    const int stride = (9 * c.bits + 31) / 32 * 4;
    auto pixel = [&](int x, int y) {
      if (c.bits < 8) {
        const int perByte = 8 / c.bits;
        const int shift = 8 - c.bits * (x % perByte + 1);
        return std::vector<uint8_t>{static_cast<uint8_t>(px[y * stride + x / perByte] >> shift & ((1 << c.bits) - 1))};
      }
      const uint8_t* p = px + y * stride + x * (c.bits / 8);
      return std::vector<uint8_t>(p, p + c.bits / 8);
    };
    const std::vector<uint8_t> zero(c.pixelOfWhite.size(), 0);
    EXPECT_EQ(pixel(8, 0), zero) << c.bits;
    EXPECT_EQ(pixel(8, 1), c.pixelOfWhite) << c.bits;
    EXPECT_EQ(pixel(8, 2), c.pixelOfWhite) << c.bits;
    EXPECT_EQ(pixel(7, 1), zero) << c.bits;
    EXPECT_FALSE(plat::deleteObject(bmp)); // still selected
    plat::deleteDC(dc);
    EXPECT_TRUE(plat::deleteObject(bmp));
  }
}

TEST_F(CursorTest, ExtremeHostValuesWrapInsteadOfOverflowing) {
  play(1000, 176400);
  ABilder(dc, kWindow, INT32_MAX, 100, INT32_MAX, INT32_MIN, INT32_MIN);
  EXPECT_EQ(Fade(), 1);
  EXPECT_EQ(eng.core.readoutBlock[62], 1); // 1000 + INT32_MAX wraps negative: clamped to 0
  play(0, 0);
  EXPECT_EQ(Fade(), 1);
  ABilder(dc, kWindow, 0, -100, 0, 0, 30); // a negative scale disables the cursor
  play(1000, 176400);
  sim::clearGfxLog();
  Fade();
  EXPECT_TRUE(events().empty());
}
