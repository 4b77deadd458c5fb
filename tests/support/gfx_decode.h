// Decoding of a loaded picture's DIB to RGB, for the unit and the API tests.
#pragma once

#include "kvo32t2_types.h"

#include <cstdint>
#include <vector>

// The pixels of a loaded picture as 8-bit RGB triplets, top row first.
inline std::vector<uint8_t> decodeRgb(const PictureInfo& info, int bits) {
  const int32_t w = info.pictureWidth;
  const int32_t rows = info.pictureHeight < 0 ? -info.pictureHeight : info.pictureHeight;
  const int32_t stride = (w * bits + 31) / 32 * 4;
  const auto* px = static_cast<const uint8_t*>(info.pictureBits);
  const auto* pal = static_cast<const uint8_t*>(info.pictureColours); // blue, green, red, unused
  std::vector<uint8_t> out;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = px + (info.pictureHeight > 0 ? rows - 1 - r : r) * stride;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t rgb[3];
      auto fromTable = [&](int i) { rgb[0] = pal[4 * i + 2], rgb[1] = pal[4 * i + 1], rgb[2] = pal[4 * i]; };
      switch (bits) {
      case 1: fromTable(row[x / 8] >> (7 - x % 8) & 1); break;
      case 4: fromTable(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4); break;
      case 8: fromTable(row[x]); break;
      case 16: {
        const int v = row[2 * x] | row[2 * x + 1] << 8;
        rgb[0] = static_cast<uint8_t>(v >> 10 & 31), rgb[1] = static_cast<uint8_t>(v >> 5 & 31),
        rgb[2] = static_cast<uint8_t>(v & 31);
        break;
      }
      default: {
        const uint8_t* p = row + x * (bits / 8);
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
      }
      }
      out.insert(out.end(), rgb, rgb + 3);
    }
  }
  return out;
}
