// Shared helpers of the picture tests: a fixture that releases every picture
// and drawing fault, bitmap files made in code, and decoding of a loaded DIB.
#pragma once

#include "engine_fixture.h"
#include "gfx_decode.h"
#include "platform/gfx.h"
#include "platform/posix/sim/gfx.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class GfxTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    sim::clearFaults();
    sim::clearGfxLog();
    liveAtStart = sim::gfxLiveObjects();
  }
  void TearDown() override {
    kvo::ACloseAll();
    kvo::ExtraAus();
    sim::clearFaults();
    // Every test leaves the drawing objects as it found them.
    EXPECT_EQ(sim::gfxLiveObjects(), liveAtStart);
    EngineTest::TearDown();
  }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static PictureInfo infoFor(const std::string& path) {
    PictureInfo info{};
    std::snprintf(info.pictureFile, sizeof info.pictureFile, "%s", path.c_str());
    return info;
  }

  size_t liveAtStart = 0;
};

inline std::string dataPath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / name).string();
}

inline std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A bitmap file: file header, 40-byte header, `colours` bytes of colour
// table and then `pixels`.
inline std::vector<uint8_t> makeBmp(int32_t width, int32_t height, uint16_t bits, uint32_t clrUsed,
                                    const std::vector<uint8_t>& colours,
                                    const std::vector<uint8_t>& pixels) {
  plat::BitmapFileHeader f{};
  f.bfType = 0x4D42;
  f.bfOffBits = static_cast<uint32_t>(54 + colours.size());
  f.bfSize = static_cast<uint32_t>(f.bfOffBits + pixels.size());
  plat::BitmapInfoHeader h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biClrUsed = clrUsed;
  std::vector<uint8_t> out(sizeof f + sizeof h);
  std::memcpy(out.data(), &f, sizeof f);
  std::memcpy(out.data() + sizeof f, &h, sizeof h);
  out.insert(out.end(), colours.begin(), colours.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// An item of an SZDD stream: a literal byte, or a reference copying `length`
// (3 to 18) bytes from window position `pos`.
struct LzItem {
  bool literal;
  uint8_t byte;
  uint16_t pos;
  uint8_t length;
};

// An SZDD file of these items, its header declaring `length` expanded bytes.
inline std::vector<uint8_t> szdd(const std::vector<LzItem>& items, uint32_t length) {
  std::vector<uint8_t> out = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  for (size_t i = 0; i < items.size(); i += 8) {
    const size_t control = out.size();
    out.push_back(0);
    for (size_t j = i; j < i + 8 && j < items.size(); ++j) {
      const LzItem& it = items[j];
      if (it.literal) {
        out[control] = static_cast<uint8_t>(out[control] | 1 << (j - i));
        out.push_back(it.byte);
      } else {
        out.push_back(static_cast<uint8_t>(it.pos & 0xFF));
        out.push_back(static_cast<uint8_t>((it.pos >> 4 & 0xF0) | (it.length - 3)));
      }
    }
  }
  return out;
}
