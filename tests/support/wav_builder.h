// RIFF WAVE files made in code for the unit, API and bench tests: every field
// settable (and breakable), plain portable C++ with nothing of the engine, so
// that the API tests build for the Windows DLL too.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

struct Wav {
  uint32_t rate = 44100;
  uint16_t channels = 1;
  uint16_t bits = 16;
  uint16_t formatTag = 1;  // 1: PCM
  Bytes data;
  int64_t riffSize = -1;   // the RIFF size field; -1: the true size
  int64_t dataSize = -1;   // the data chunk's size field; -1: the true size
  uint32_t fmtBytes = 16;  // bytes of the format chunk as written (beyond 16: zeros)
  int64_t fmtField = -1;   // its size field; -1: fmtBytes
  Bytes between;           // bytes between the format chunk and the data chunk
  Bytes trailer;           // bytes after the data chunk
};

// Offset of the sound data in the file build() makes.
inline size_t dataOffset(const Wav& w) { return 20 + w.fmtBytes + w.between.size() + 8; }

inline Bytes build(const Wav& w) {
  const size_t h = dataOffset(w);
  Bytes b(h + w.data.size() + w.trailer.size());
  std::memcpy(&b[0], "RIFF", 4);
  put32(b, 4, static_cast<uint32_t>(w.riffSize >= 0 ? w.riffSize : int64_t(b.size()) - 8));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(b, 16, static_cast<uint32_t>(w.fmtField >= 0 ? w.fmtField : w.fmtBytes));
  put16(b, 20, w.formatTag);
  put16(b, 22, w.channels);
  put32(b, 24, w.rate);
  const uint32_t align = w.channels * w.bits / 8u;
  put32(b, 28, w.rate * align);
  put16(b, 32, align);
  put16(b, 34, w.bits);
  if (!w.between.empty()) std::memcpy(&b[20 + w.fmtBytes], w.between.data(), w.between.size());
  std::memcpy(&b[h - 8], "data", 4);
  put32(b, h - 4, static_cast<uint32_t>(w.dataSize >= 0 ? w.dataSize : int64_t(w.data.size())));
  if (!w.data.empty()) std::memcpy(&b[h], w.data.data(), w.data.size());
  if (!w.trailer.empty()) std::memcpy(&b[h + w.data.size()], w.trailer.data(), w.trailer.size());
  return b;
}

// A chunk of `size` zero bytes under a four-letter tag.
inline Bytes chunk(const char* tag, uint32_t size) {
  Bytes c(8 + size, 0);
  std::memcpy(&c[0], tag, 4);
  put32(c, 4, size);
  return c;
}

// Samples as the data of a 16-bit file (little-endian) or an 8-bit one
// (each value, -128 .. 127, stored offset by 128).
inline Bytes pcm(const std::vector<int16_t>& samples, uint16_t bits = 16) {
  Bytes b;
  b.reserve(samples.size() * (bits == 8 ? 1 : 2));
  for (int16_t v : samples) {
    if (bits == 8) {
      b.push_back(static_cast<uint8_t>(v + 128));
    } else {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return b;
}

// A canonical 44-byte-header file of `dataBytes` zero bytes.
inline Bytes canonical(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes,
                       uint16_t formatTag = 1) {
  Wav w;
  w.channels = channels;
  w.rate = rate;
  w.bits = bits;
  w.formatTag = formatTag;
  w.data.assign(dataBytes, 0);
  return build(w);
}

inline bool writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

} // namespace wavtest
