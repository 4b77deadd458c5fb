// The SZDD reader: files made by the compressor expand to the originals, and
// hand-made streams show references, the window's start, early ends and
// reads in pieces.
#include "platform/lz.h"
#include "support/gfx_fixture.h"

namespace {

std::vector<uint8_t> expandAll(const std::string& path, int32_t piece = 4096) {
  const plat::LzHandle h = plat::lzOpen(path.c_str());
  EXPECT_GE(h, 0) << path;
  std::vector<uint8_t> out;
  if (h < 0) return out;
  std::vector<uint8_t> buf(static_cast<size_t>(piece));
  for (int32_t n; (n = plat::lzRead(h, buf.data(), piece)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + n);
  plat::lzClose(h);
  return out;
}

} // namespace

TEST_F(GfxTest, CompressedFixturesExpandToTheirOriginals) {
  for (const char* name : {"pal4_w9", "pal4_w5_noclr", "pal8_w7", "pal8_noclr", "rgb16_w5", "rgb24_w7"}) {
    const std::vector<uint8_t> plain = readAll(dataPath(std::string(name) + ".bmp"));
    EXPECT_EQ(expandAll(dataPath(std::string(name) + ".bm_")), plain) << name;
    // In pieces of 7 bytes the decoder's state carries across calls.
    EXPECT_EQ(expandAll(dataPath(std::string(name) + ".bm_"), 7), plain) << name;
    // A file without the signature reads as it is.
    EXPECT_EQ(expandAll(dataPath(std::string(name) + ".bmp")), plain) << name;
  }
}

TEST_F(GfxTest, HandMadeStreams) {
  auto lit = [](char c) { return LzItem{true, static_cast<uint8_t>(c), 0, 0}; };
  const uint16_t start = 4096 - 16; // where the first byte lands in the window
  const struct { const char* what; std::vector<LzItem> items; uint32_t length; std::string expected; } cases[] = {
      {"literals", {lit('a'), lit('b'), lit('c')}, 3, "abc"},
      {"overlapping reference repeats", {lit('x'), lit('y'), {false, 0, start, 7}}, 9, "xyxyxyxyx"},
      {"reference across the window's wrap", {lit('1'), lit('2'), {false, 0, start, 18}}, 20,
       "12121212121212121212"},
      {"window before its start is spaces", {lit('q'), {false, 0, 200, 4}}, 5, "q    "},
      {"header length stops output", {lit('a'), lit('b'), lit('c'), lit('d')}, 2, "ab"},
      {"stream ends before the length", {lit('a'), lit('b')}, 1000, "ab"},
  };
  for (const auto& c : cases) {
    const std::string path = write("s.bin", szdd(c.items, c.length));
    const std::vector<uint8_t> got = expandAll(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.expected) << c.what;
  }
  // A reference whose second byte is missing ends the data quietly.
  std::vector<uint8_t> cut = szdd({lit('a'), {false, 0, start, 5}}, 100);
  cut.pop_back();
  const std::vector<uint8_t> got = expandAll(write("cut.bin", cut));
  EXPECT_EQ(std::string(got.begin(), got.end()), "a");
}

TEST_F(GfxTest, LzOpenAndReadFailures) {
  EXPECT_EQ(plat::lzOpen((dir + "missing").c_str()), plat::kLzErrorBadInHandle);
  std::vector<uint8_t> modeB = szdd({}, 0);
  modeB[8] = 'B';
  EXPECT_EQ(plat::lzOpen(write("b.bin", modeB).c_str()), plat::kLzErrorUnknownAlg);
  char buf[4];
  EXPECT_EQ(plat::lzRead(3, buf, 4), plat::kLzErrorBadInHandle);
  EXPECT_EQ(plat::lzRead(-1, buf, 4), plat::kLzErrorBadInHandle);

  // Sixteen files may be open at once.
  const std::string path = dataPath("rgb24_w7.bm_");
  std::vector<plat::LzHandle> open;
  for (int i = 0; i < 16; ++i) {
    open.push_back(plat::lzOpen(path.c_str()));
    EXPECT_GE(open.back(), 0);
  }
  EXPECT_EQ(plat::lzOpen(path.c_str()), plat::kLzErrorGlobalAlloc);
  plat::lzClose(open[3]);
  EXPECT_EQ(plat::lzRead(open[3], buf, 4), plat::kLzErrorBadInHandle);
  const plat::LzHandle again = plat::lzOpen(path.c_str());
  EXPECT_EQ(again, open[3]);
  open[3] = again;
  for (plat::LzHandle h : open) plat::lzClose(h);

  // A failing read of the compressed data is an error, not an end.
  const plat::LzHandle h = plat::lzOpen(path.c_str());
  sim::failNext(sim::Op::FileRead, 1);
  EXPECT_EQ(plat::lzRead(h, buf, 4), plat::kLzErrorRead);
  plat::lzClose(h);
}
