// Pictures, the play cursor, the brush, the pointer, the waveform and the sort
// through the exported calls only.
#include "support/api.h"
#include "support/gfx_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compares loaded pictures with stored colours, then checks the cursor, brush, pointer, waveform
// and sort calls by their results. The fixtures are found through __FILE__, in the data directory
// next to this file's own directory, so the source tree must be in place when the tests run. For a
// picture, infoFor supplies the path, ALoad fills in the rest, and decodeRgb turns that into bytes
// to set against the .rgb file. The sort calls share a list that the library keeps between calls,
// so their order matters.
std::string dataPath(const char* name) {
  return (fs::path(__FILE__).parent_path().parent_path() / "data" / name).string();
}

// A file that cannot be opened gives an empty vector, so a missing fixture shows up as a colour
// mismatch.
std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The other fields start at zero, and a path too long for the field is cut but still terminated.
PictureInfo infoFor(const std::string& path) {
  PictureInfo info{};
  std::snprintf(info.pictureFile, sizeof info.pictureFile, "%s", path.c_str());
  return info;
}

} // namespace

// Every fixture, plain and compressed, loads to the colours the image tool
// that made it decodes (on Windows through GDI and the LZ library).
TEST(GfxApi, PicturesLoadAndClose) {
  // Each width gives a row that BMP must pad to four bytes: 7 pixels of 24 bits are 21 bytes,
  // stored as 24.
  const struct { const char* name; int bits; int32_t width, height; } files[] = {
      {"pal4_w9", 4, 9, 4},      {"pal4_w5_noclr", 4, 5, 3}, {"pal8_w7", 8, 7, 5},
      {"pal8_noclr", 8, 13, 20}, {"rgb16_w5", 16, 5, 3},     {"rgb24_w7", 24, 7, 3},
  };
  for (auto f : files) {
    SCOPED_TRACE(f.name);
    PictureInfo plain = infoFor(dataPath((std::string(f.name) + ".bmp").c_str()));
    PictureInfo packed = infoFor(dataPath((std::string(f.name) + ".bm_").c_str()));
    EXPECT_EQ(api().ALoad(&plain), 0);
    EXPECT_EQ(api().ALoad(&packed), 0);
    ASSERT_NE(plain.pictureDC, 0);
    ASSERT_NE(packed.pictureDC, 0);
    EXPECT_EQ(plain.pictureWidth, f.width);
    EXPECT_EQ(plain.pictureHeight, f.height);
    std::vector<uint8_t> expected = readAll(dataPath((std::string(f.name) + ".rgb").c_str()));
    // The .rgb files hold 8 bits per colour, so for the 16-bit picture a 200 is compared as 25.
    if (f.bits == 16)
      for (uint8_t& v : expected) v >>= 3; // 5 bits per colour
    EXPECT_EQ(decodeRgb(plain, f.bits), expected);
    EXPECT_EQ(decodeRgb(packed, f.bits), expected);
    EXPECT_EQ(api().AClose(plain.pictureDC), 1);
    EXPECT_EQ(api().AClose(plain.pictureDC), 1); // gone already: nothing happens
  }
  // The packed pictures were not closed in the loop, so they are still open for this call.
  EXPECT_EQ(api().ACloseAll(), 1);

  PictureInfo missing = infoFor("/nonexistent/x.bmp");
  // ALoad answers 0 for a missing file too; a caller has to look at pictureDC to see that it
  // failed.
  EXPECT_EQ(api().ALoad(&missing), 0);
  EXPECT_EQ(missing.pictureDC, 0);
  EXPECT_EQ(missing.pictureBits, nullptr);
}

TEST(GfxApi, CursorBrushAndPointer) {
  // Without playback the cursor draws nothing.
  EXPECT_EQ(api().ABilder(0, 0, 0, 100, 0, 0, 20), 0);
  EXPECT_EQ(api().Fade(), 1);
  EXPECT_EQ(api().ABildpos(0), 0);
  EXPECT_EQ(api().ABilder(0, 0, 0, 0, 0, 0, 0), 0);

  const intptr_t brush = api().Extra();
  EXPECT_NE(brush, 0);
  // A second Extra before ExtraAus gives no handle, so the caller has to keep the first one.
  EXPECT_EQ(api().Extra(), 0);
  EXPECT_EQ(api().ExtraAus(), 1);
  EXPECT_EQ(api().ExtraAus(), 1);

  EXPECT_EQ(api().ASetCur(0), 1);
  EXPECT_EQ(api().ASetCur(1), 1);
  EXPECT_EQ(api().ASetCur(1), 1);
}

TEST(GfxApi, WaveformColumns) {
  const fs::path path = fs::temp_directory_path() / "kvo-api-welle.raw";
  {
    std::ofstream out(path, std::ios::binary);
    const std::vector<char> head(90, 0);
    out.write(head.data(), 90);
    const int16_t samples[] = {-4, 9, 100, -100};
    out.write(reinterpret_cast<const char*>(samples), sizeof samples);
  }
  int16_t columns[4] = {};
  EXPECT_EQ(api().AWelle(path.string().c_str(), 2, columns), 0);
  // Two columns over four samples take two each, stored as lowest then highest, so 100, -100
  // becomes -100, 100. The 90 leading bytes are not counted; otherwise the first column would be
  // all zeros.
  EXPECT_EQ(std::vector<int16_t>(columns, columns + 4), (std::vector<int16_t>{-4, 9, -100, 100}));
  EXPECT_EQ(api().AWelle(path.string().c_str(), 0, columns), 1);
  EXPECT_EQ(api().AWelle("/nonexistent/w.raw", 2, columns), 1);
  EXPECT_EQ(api().RWaveTransfer(0), 0);
  fs::remove(path);
}

TEST(GfxApi, Sort) {
  EXPECT_EQ(api().ASortInit(), 0);
  for (const char* s : {"m", "k**", "p*", "q"}) EXPECT_EQ(api().ASortIn(s), 0);
  EXPECT_EQ(api().ASortStart2(), 0);
  // After a sort, ASortInit keeps the entries and lets ASortOut read from the first one.
  api().ASortInit();
  std::vector<int32_t> order;
  for (int i = 0; i < 4; ++i) order.push_back(api().ASortOut());
  // ASortOut gives the positions in which the strings were added: p* (2), k** (1), m (0), q (3).
  // Once they are used up it answers -1.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0, 3}));
  EXPECT_EQ(api().ASortOut(), -1);

  // When ASortIn follows ASortInit, a new list begins and its positions count from 0 again.
  api().ASortInit();
  for (const char* s : {"beta", "Alpha", "alpha2"}) api().ASortIn(s);
  EXPECT_EQ(api().ASortStart(), 0);
  api().ASortInit();
  order.clear();
  for (int i = 0; i < 3; ++i) order.push_back(api().ASortOut());
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0}));
}
