// kvo wave FILE [--columns N] [--png OUT.png]: the columns AWelle computes for
// a sound file, printed or drawn as a waveform picture.
#include "kvo32t2.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reduces a sound file to a minimum and a maximum per column and prints the pairs or draws them as
// a PNG. waveCommand has AWelle fill the pairs, then paints palette indices into a grid of rows
// that writePng packs into chunks. Pixel data goes into stored blocks, so no compression library
// is needed. The checksum table is shared by the chunks and must be built before the first one,
// which writePng sees to.
constexpr int kDefaultColumns = 80;
constexpr int kMaxColumns = 100000;
constexpr int kPictureHeight = 201;

// ---- a small PNG writer: 8-bit palette pixels in stored deflate blocks ----

uint32_t crcTable[256];

void buildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crcTable[n] = c;
  }
}

// Returns the running value without the final inversion, which chunk applies. Passing a result
// back in as c continues the sum over further bytes.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) c = crcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

// Most significant byte first, as PNG fields and the zlib checksum need it.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length field, because the chunk's CRC covers the type and the data but not the
  // length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

// A zlib stream of stored (uncompressed) blocks.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  // The body runs at least once, so empty input still yields the final block a valid stream needs.
  do {
    // A stored block holds its size in 16 bits: 200000 bytes become three blocks of 65535 and one
    // of 3395.
    const size_t n = std::min<size_t>(raw.size() - pos, 65535);
    // 1 marks the last block. The size and its complement follow, low byte first.
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes. Reducing at every step keeps both sums below 65521, so b
  // fits the upper half of the result.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);
  return z;
}

// Rows of palette indices, top first.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
              const std::vector<uint8_t>& palette) {
  buildCrcTable();
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0}); // 8 bits, palette, deflate, no filter, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "PLTE", palette);
  std::vector<uint8_t> raw;
  // One byte more than the width per row, for the filter type in front of the pixels.
  raw.reserve(static_cast<size_t>(width + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0); // no filter
    raw.insert(raw.end(), pixels.begin() + static_cast<long>(y) * width,
               pixels.begin() + static_cast<long>(y + 1) * width);
  }
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the test so that the file is closed even after a short write, and an
  // error while flushing counts as a failure.
  return std::fclose(f) == 0 && ok;
}

// The row of a sample value, 32767 at the top.
int rowOf(int v) { return (32767 - v) * (kPictureHeight - 1) / 65535; }

int usage() {
  std::fprintf(stderr, "usage: kvo wave FILE [--columns N] [--png OUT.png]\n"
                       "  N: 1 to %d columns (default %d)\n",
               kMaxColumns, kDefaultColumns);
  return 2;
}

} // namespace

int waveCommand(int argc, char** argv) {
  std::string file, png;
  int columns = kDefaultColumns;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--columns" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      // Trailing characters leave *end set; an empty argument converts to 0 and fails the lower
      // bound.
      if (*end || n < 1 || n > kMaxColumns) return usage();
      columns = static_cast<int>(n);
    } else if (a == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (file.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();

  std::vector<int16_t> col(2 * static_cast<size_t>(columns));
  if (AWelle(file.c_str(), columns, col.data()) != 0) {
    std::fprintf(stderr, "kvo wave: cannot read %s (missing, or shorter than 90 bytes)\n", file.c_str());
    return 1;
  }
  if (png.empty()) {
    std::printf("# column minimum maximum\n");
    for (int i = 0; i < columns; ++i) std::printf("%d %d %d\n", i, col[2 * i], col[2 * i + 1]);
    return 0;
  }

  // White ground, a grey centre line, the columns in dark blue. A column that
  // read nothing (minimum above maximum) stays empty.
  std::vector<uint8_t> pixels(static_cast<size_t>(columns) * kPictureHeight, 0);
  // Drawn before the columns, which paint over it.
  for (int x = 0; x < columns; ++x) pixels[static_cast<size_t>(rowOf(0)) * columns + x] = 1;
  for (int x = 0; x < columns; ++x) {
    const int lo = col[2 * x], hi = col[2 * x + 1];
    if (lo > hi) continue;
    // Rows grow downwards, so the maximum gives the first row. Equal values still paint one pixel.
    for (int y = rowOf(hi); y <= rowOf(lo); ++y) pixels[static_cast<size_t>(y) * columns + x] = 2;
  }
  if (!writePng(png, columns, kPictureHeight, pixels, {255, 255, 255, 190, 190, 190, 20, 40, 140})) {
    std::fprintf(stderr, "kvo wave: cannot write %s\n", png.c_str());
    return 1;
  }
  std::fprintf(stderr, "kvo wave: %d columns drawn into %s\n", columns, png.c_str());
  return 0;
}
