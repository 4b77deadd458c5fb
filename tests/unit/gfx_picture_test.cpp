// Bitmap loading: real files in every supported depth, plain and compressed,
// the row and colour table sizes, the picture table, and files that cannot be
// trusted.
#include "support/gfx_fixture.h"

using namespace kvo;

namespace {

// The bit count of a loaded picture, from the engine's table.
int bitsOf(intptr_t dc) {
  for (PictureSlot* e : eng.pictures.entries)
    if (e && e->dc == dc) return e->info.bmiHeader.biBitCount;
  return -1;
}

std::vector<uint8_t> truncated(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

int usedEntries() {
  int n = 0;
  for (PictureSlot* e : eng.pictures.entries) n += e != nullptr;
  return n;
}

// The DIB's whole pixel area.
std::vector<uint8_t> dibBytes(const PictureInfo& info) {
  for (PictureSlot* e : eng.pictures.entries) {
    if (e && e->dc == info.pictureDC) {
      plat::BitmapDesc d{};
      plat::getBitmap(e->bitmap, &d);
      const auto* p = static_cast<const uint8_t*>(d.bmBits);
      return std::vector<uint8_t>(p, p + static_cast<size_t>(d.bmWidthBytes) * d.bmHeight);
    }
  }
  return {};
}

} // namespace

TEST(PictureSizes, RowBytes) {
  const struct { int32_t width; int32_t bits; int32_t row; } cases[] = {
      {3, 24, 12},     // 9 rounded up
      {5, 4, 4},       // 3 bytes rounded up
      {9, 4, 8},       // the ninth pixel needs a fifth byte
      {8, 4, 4},   {7, 8, 8},   {5, 16, 12}, {100, 1, 16}, {10, 32, 40},
      {10, 0, 12},     // other bit counts: from the width alone
      {10, 99, 12},
      {30000, 24, 24464}, // 90003 kept to 16 bits
      {-5, 8, 65532}, {0, 24, 0},
  };
  for (auto c : cases) EXPECT_EQ(APictureRowBytes(c.width, c.bits), c.row) << c.width << "x" << c.bits;
}

TEST(PictureSizes, ColourTableBytes) {
  const struct { uint16_t bits; uint32_t used; int32_t bytes; } cases[] = {
      {8, 0, 1024}, {8, 16, 64}, {8, 255, 1020}, {8, 256, 1024}, {8, 1000, 1024},
      {4, 0, 64},   {4, 16, 64}, {1, 0, 8},      {24, 0, 0},     {16, 0, 0},
      {32, 0, 0},   {24, 2, 8},  {16, 300, 0},   {99, 0, 1024},  {0, 0, 1024},
  };
  for (auto c : cases) {
    plat::BitmapInfoHeader h{};
    h.biBitCount = c.bits;
    h.biClrUsed = c.used;
    EXPECT_EQ(APictureColourBytes(h), c.bytes) << c.bits << " bits, " << c.used << " colours";
  }
}

// Every fixture, plain and compressed, loads to identical pixels, and to the
// colours the image tool that made it decodes.
TEST_F(GfxTest, FixturesLoadPlainAndCompressedAlike) {
  const struct { const char* name; int bits; int32_t width, height; } files[] = {
      {"pal4_w9", 4, 9, 4},   {"pal4_w5_noclr", 4, 5, 3}, {"pal8_w7", 8, 7, 5},
      {"pal8_noclr", 8, 13, 20}, {"rgb16_w5", 16, 5, 3},  {"rgb24_w7", 24, 7, 3},
  };
  for (auto f : files) {
    SCOPED_TRACE(f.name);
    PictureInfo plain = infoFor(dataPath(std::string(f.name) + ".bmp"));
    PictureInfo packed = infoFor(dataPath(std::string(f.name) + ".bm_"));
    EXPECT_EQ(ALoad(&plain), 0);
    EXPECT_EQ(ALoad(&packed), 0);
    ASSERT_NE(plain.pictureDC, 0);
    ASSERT_NE(packed.pictureDC, 0);
    EXPECT_NE(plain.pictureDC, packed.pictureDC);
    EXPECT_EQ(plain.pictureWidth, f.width);
    EXPECT_EQ(plain.pictureHeight, f.height);
    EXPECT_EQ(packed.pictureWidth, f.width);
    EXPECT_EQ(packed.pictureHeight, f.height);
    EXPECT_EQ(bitsOf(plain.pictureDC), f.bits);
    EXPECT_EQ(dibBytes(plain), dibBytes(packed));

    std::vector<uint8_t> expected = readAll(dataPath(std::string(f.name) + ".rgb"));
    if (f.bits == 16)
      for (uint8_t& v : expected) v >>= 3; // 5 bits per colour
    EXPECT_EQ(decodeRgb(plain, f.bits), expected);
    EXPECT_EQ(decodeRgb(packed, f.bits), expected);
  }
  EXPECT_EQ(usedEntries(), 12);
}

// A 16-entry colour table in an 8-bit file: the pixels start right after it.
TEST_F(GfxTest, EightBitFileWithSixteenColours) {
  std::vector<uint8_t> colours(64);
  for (int i = 0; i < 16; ++i) colours[4 * i + 2] = static_cast<uint8_t>(i * 16); // red
  const std::vector<uint8_t> pixels = {1, 2, 3, 0, 15, 14, 13, 0}; // 3x2, rows of 4
  PictureInfo info = infoFor(write("c16.bmp", makeBmp(3, 2, 8, 16, colours, pixels)));
  ALoad(&info);
  ASSERT_NE(info.pictureDC, 0);
  const auto* pal = static_cast<const plat::RgbQuad*>(info.pictureColours);
  EXPECT_EQ(pal[15].rgbRed, 240);
  EXPECT_EQ(pal[16].rgbRed, 0); // nothing read beyond the 16 entries
  EXPECT_EQ(std::memcmp(info.pictureBits, pixels.data(), pixels.size()), 0);
}

TEST_F(GfxTest, CloseReleasesOnlyItsPicture) {
  PictureInfo a = infoFor(dataPath("rgb24_w7.bmp")), b = a;
  ALoad(&a);
  ALoad(&b);
  const size_t live = sim::gfxLiveObjects();
  EXPECT_EQ(AClose(12345), 1); // no such picture: nothing changes
  EXPECT_EQ(AClose(0), 1);
  EXPECT_EQ(sim::gfxLiveObjects(), live);
  EXPECT_EQ(usedEntries(), 2);
  EXPECT_EQ(AClose(a.pictureDC), 1);
  EXPECT_EQ(sim::gfxLiveObjects(), live - 2); // its device context and bitmap
  EXPECT_EQ(eng.pictures.entries[0], nullptr);
  EXPECT_NE(eng.pictures.entries[1], nullptr);
  PictureInfo c = infoFor(dataPath("rgb24_w7.bmp"));
  ALoad(&c); // takes the first empty entry again
  EXPECT_EQ(eng.pictures.entries[0]->dc, c.pictureDC);
  EXPECT_EQ(ACloseAll(), 1);
  EXPECT_EQ(usedEntries(), 0);
  EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart);
}

TEST_F(GfxTest, TableHoldsTwoHundredPictures) {
  const std::string path = dataPath("rgb16_w5.bmp");
  std::vector<intptr_t> dcs;
  for (int i = 0; i < kPictureEntries; ++i) {
    PictureInfo info = infoFor(path);
    ALoad(&info);
    ASSERT_NE(info.pictureDC, 0) << i;
    dcs.push_back(info.pictureDC);
  }
  const size_t live = sim::gfxLiveObjects();
  PictureInfo extra = infoFor(path);
  extra.pictureDC = 77;
  extra.pictureBits = &extra;
  EXPECT_EQ(ALoad(&extra), 0);
  EXPECT_EQ(extra.pictureDC, 0);
  EXPECT_EQ(extra.pictureBits, nullptr);
  EXPECT_EQ(extra.pictureColours, nullptr);
  EXPECT_EQ(sim::gfxLiveObjects(), live);
  AClose(dcs[57]);
  ALoad(&extra);
  EXPECT_NE(extra.pictureDC, 0);
  EXPECT_EQ(eng.pictures.entries[57]->dc, extra.pictureDC);
}

TEST_F(GfxTest, FileThatCannotBeOpened) {
  PictureInfo info = infoFor(dir + "missing.bmp");
  info.pictureDC = 5;
  EXPECT_EQ(ALoad(&info), 0);
  EXPECT_EQ(info.pictureDC, 0);
  EXPECT_EQ(info.pictureBits, nullptr);
  EXPECT_EQ(usedEntries(), 0);
  EXPECT_EQ(ALoad(nullptr), 0);
}

TEST_F(GfxTest, NameMustEndWithinItsField) {
  const std::vector<uint8_t> bmp = readAll(dataPath("rgb24_w7.bmp"));
  // A path of exactly 127 characters loads.
  std::string name(127 - dir.size() - 4, 'n');
  const std::string path = write(name + ".bmp", bmp);
  ASSERT_EQ(path.size(), 127u);
  PictureInfo info = infoFor(path);
  ALoad(&info);
  EXPECT_NE(info.pictureDC, 0);
  // 128 characters without an end are refused, whatever follows the field.
  PictureInfo full{};
  std::memset(full.pictureFile, 'x', sizeof full.pictureFile);
  ALoad(&full);
  EXPECT_EQ(full.pictureDC, 0);
}

TEST_F(GfxTest, ShutdownClosesPictures) {
  init();
  PictureInfo info = infoFor(dataPath("pal8_w7.bmp"));
  ALoad(&info);
  ASSERT_NE(info.pictureDC, 0);
  AEnd();
  EXPECT_EQ(usedEntries(), 0);
  EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart);
}

// Headers that describe no bitmap GDI makes, or one too big to make: nothing
// is loaded and nothing is left behind.
TEST_F(GfxTest, DibSizesBeyondTheLimitAreRefusedWithoutOverflow) {
  const struct { int32_t width, height; uint16_t bits; } cases[] = {
      {0x7FFFFFFF, 0x7E000000, 32}, {0x7FFFFFFF, -0x7FFFFFFF, 24}, {4096, 4097, 32}};
  for (auto c : cases) {
    plat::BitmapInfo bi{};
    bi.bmiHeader = {40, c.width, c.height, 1, c.bits, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    EXPECT_EQ(plat::createDIBSection(0, &bi, plat::kDibRgbColors, &bits), 0) << c.width;
    EXPECT_EQ(bits, nullptr);
  }
}

TEST_F(GfxTest, UntrustedHeadersLoadNothing) {
  const std::vector<uint8_t> px(64, 0x5A);
  const struct { const char* what; std::vector<uint8_t> file; } cases[] = {
      {"empty file", {}},
      {"truncated header", truncated(makeBmp(4, 4, 8, 0, {}, {}), 26)},
      {"negative width", makeBmp(-4, 4, 24, 0, {}, px)},
      {"zero width", makeBmp(0, 4, 24, 0, {}, px)},
      {"zero height", makeBmp(4, 0, 24, 0, {}, px)},
      {"huge width", makeBmp(0x7FFFFFFF, 4, 24, 0, {}, px)},
      {"huge height", makeBmp(4, 0x7FFFFFFF, 24, 0, {}, px)},
      {"most negative height", makeBmp(4, INT32_MIN, 24, 0, {}, px)},
      {"0 bits", makeBmp(4, 4, 0, 0, {}, px)},
      {"2 bits", makeBmp(4, 4, 2, 0, {}, px)},
      {"99 bits", makeBmp(4, 4, 99, 0, {}, px)},
  };
  for (const auto& c : cases) {
    PictureInfo info = infoFor(write("bad.bmp", c.file));
    EXPECT_EQ(ALoad(&info), 0) << c.what;
    EXPECT_EQ(info.pictureDC, 0) << c.what;
    EXPECT_EQ(info.pictureBits, nullptr) << c.what;
    EXPECT_EQ(usedEntries(), 0) << c.what;
    EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart) << c.what;
    ACloseAll();
  }
}

// Headers that make a picture, however odd: what is read fits the DIB.
TEST_F(GfxTest, OddHeadersLoadWithinTheirBitmap) {
  std::vector<uint8_t> lots(4096);
  for (size_t i = 0; i < lots.size(); ++i) lots[i] = static_cast<uint8_t>(i * 7 + 1);

  // 1 bit, 100 wide: rows of 16 bytes, not 100.
  PictureInfo mono = infoFor(write("mono.bmp", makeBmp(100, 3, 1, 2, {0, 0, 0, 0, 255, 255, 255, 0}, lots)));
  ALoad(&mono);
  ASSERT_NE(mono.pictureDC, 0);
  std::vector<uint8_t> dib = dibBytes(mono);
  ASSERT_EQ(dib.size(), 48u);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), lots.begin()));

  // 32 bits: four bytes a pixel, no colour table.
  PictureInfo deep = infoFor(write("deep.bmp", makeBmp(3, 2, 32, 0, {}, lots)));
  ALoad(&deep);
  ASSERT_NE(deep.pictureDC, 0);
  dib = dibBytes(deep);
  ASSERT_EQ(dib.size(), 24u);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), lots.begin()));

  // biClrUsed above 256: the full table for 8 bits, none for 24 bits.
  std::vector<uint8_t> table(1024, 0x11);
  PictureInfo many = infoFor(write("many.bmp", makeBmp(2, 2, 8, 5000, table, lots)));
  ALoad(&many);
  ASSERT_NE(many.pictureDC, 0);
  EXPECT_EQ(std::memcmp(many.pictureBits, lots.data(), 8), 0);
  PictureInfo many24 = infoFor(write("many24.bmp", makeBmp(2, 2, 24, 5000, {}, lots)));
  ALoad(&many24);
  ASSERT_NE(many24.pictureDC, 0);
  EXPECT_EQ(std::memcmp(many24.pictureBits, lots.data(), 16), 0);

  // Top-down (negative height): the bitmap exists, no pixels are read.
  PictureInfo top = infoFor(write("top.bmp", makeBmp(4, -3, 24, 0, {}, lots)));
  ALoad(&top);
  ASSERT_NE(top.pictureDC, 0);
  EXPECT_EQ(top.pictureHeight, -3);
  dib = dibBytes(top);
  ASSERT_EQ(dib.size(), 36u);
  EXPECT_EQ(std::count(dib.begin(), dib.end(), 0), 36);

  // A file that ends inside the pixels: the rest stays zero.
  PictureInfo shortFile = infoFor(write("short.bmp", makeBmp(4, 4, 24, 0, {}, {9, 9, 9, 9, 9})));
  ALoad(&shortFile);
  ASSERT_NE(shortFile.pictureDC, 0);
  dib = dibBytes(shortFile);
  EXPECT_EQ(std::count(dib.begin(), dib.end(), 9), 5);
  EXPECT_EQ(std::count(dib.begin(), dib.end(), 0), 43);
}

TEST_F(GfxTest, PixelBytesAreClampedToNineMillion) {
  // 3000 x 1000 at 24 bits is 9,000,000 bytes of rows; 3001 rows would be more.
  std::vector<uint8_t> px(9000000 + 9000, 0xEE);
  PictureInfo info = infoFor(write("big.bmp", makeBmp(3000, 1001, 24, 0, {}, px)));
  ALoad(&info);
  ASSERT_NE(info.pictureDC, 0);
  const auto* bits = static_cast<const uint8_t*>(info.pictureBits);
  EXPECT_EQ(bits[kMaxPictureBytes - 1], 0xEE);
  EXPECT_EQ(bits[kMaxPictureBytes], 0);
}

// Compressed files whose stream cannot be trusted.
TEST_F(GfxTest, UntrustedCompressedFiles) {
  const std::vector<uint8_t> packed = readAll(dataPath("pal8_noclr.bm_"));
  PictureInfo whole = infoFor(dataPath("pal8_noclr.bmp"));
  ALoad(&whole);
  const std::vector<uint8_t> full = dibBytes(whole);

  // The stream ends early: the pixels read so far are there, the rest is zero.
  PictureInfo cut = infoFor(write("cut.bm_", {packed.begin(), packed.end() - 40}));
  ALoad(&cut);
  ASSERT_NE(cut.pictureDC, 0);
  const std::vector<uint8_t> part = dibBytes(cut);
  ASSERT_EQ(part.size(), full.size());
  size_t same = 0;
  while (same < part.size() && part[same] == full[same]) ++same;
  EXPECT_GT(same, 0u);
  EXPECT_LT(same, part.size());
  EXPECT_TRUE(std::all_of(part.begin() + static_cast<long>(same) + 1, part.end(), [](uint8_t v) { return v == 0; }));

  // References to the window before anything was written to it read spaces:
  // a 24-bit picture of 2x1 whose 8 bytes of pixels come from window
  // position 100, which the 54 bytes of headers did not reach.
  std::vector<LzItem> items;
  for (uint8_t b : makeBmp(2, 1, 24, 0, {}, {})) items.push_back({true, b, 0, 0});
  items.push_back({false, 0, 100, 8});
  PictureInfo back = infoFor(write("back.bm_", szdd(items, 62)));
  ALoad(&back);
  ASSERT_NE(back.pictureDC, 0);
  EXPECT_EQ(std::memcmp(back.pictureBits, "        ", 8), 0);

  // An unknown compression mode, or a header cut short, loads nothing.
  std::vector<uint8_t> modeB = packed;
  modeB[8] = 'B';
  PictureInfo b = infoFor(write("b.bm_", modeB));
  ALoad(&b);
  EXPECT_EQ(b.pictureDC, 0);
  PictureInfo stub = infoFor(write("stub.bm_", {packed.begin(), packed.begin() + 9}));
  ALoad(&stub);
  EXPECT_EQ(stub.pictureDC, 0);
}

// A failing GDI or LZ call during the load leaves nothing behind.
TEST_F(GfxTest, PlatformFailuresLeaveNothing) {
  const struct { sim::Op op; const char* file; } cases[] = {
      {sim::Op::GfxCreateDib, "rgb24_w7.bmp"},
      {sim::Op::GfxCreateDC, "rgb24_w7.bmp"},
      {sim::Op::LzOpen, "rgb24_w7.bm_"},
  };
  for (auto c : cases) {
    sim::failNext(c.op, 1);
    PictureInfo info = infoFor(dataPath(c.file));
    ALoad(&info);
    EXPECT_EQ(info.pictureDC, 0) << c.file;
    EXPECT_EQ(usedEntries(), 0);
    EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart);
    ALoad(&info); // works again once the fault is gone
    EXPECT_NE(info.pictureDC, 0) << c.file;
    ACloseAll();
  }
  sim::failNext(sim::Op::FileOpen, 1);
  PictureInfo info = infoFor(dataPath("rgb24_w7.bmp"));
  ALoad(&info);
  EXPECT_EQ(info.pictureDC, 0);
}

// Each file operation of a compressed load failing in turn: the load ends
// with or without a picture, never leaves anything behind, and works again.
TEST_F(GfxTest, EveryFileOperationFailingInTurn) {
  const std::string path = dataPath("pal8_noclr.bm_");
  PictureInfo good = infoFor(path);
  sim::resetCounts();
  ALoad(&good);
  ASSERT_NE(good.pictureDC, 0);
  const std::vector<uint8_t> expected = dibBytes(good);
  ACloseAll();
  const struct { sim::Op op; uint64_t calls; } ops[] = {
      {sim::Op::FileOpen, sim::callCount(sim::Op::FileOpen)},
      {sim::Op::FileRead, sim::callCount(sim::Op::FileRead)},
      {sim::Op::FileSeek, sim::callCount(sim::Op::FileSeek)},
  };
  for (auto o : ops) {
    for (uint64_t k = 0; k < o.calls; ++k) {
      sim::failNext(o.op, 1, -1, static_cast<int>(k));
      PictureInfo info = infoFor(path);
      EXPECT_EQ(ALoad(&info), 0);
      sim::clearFaults();
      ACloseAll();
      EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart) << static_cast<int>(o.op) << " call " << k;
      PictureInfo again = infoFor(path);
      ALoad(&again);
      ASSERT_NE(again.pictureDC, 0);
      EXPECT_EQ(dibBytes(again), expected);
      ACloseAll();
    }
  }
}
