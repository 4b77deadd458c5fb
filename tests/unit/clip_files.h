// Clip files made in code for the stream reader and playback tests: RIFF WAVE
// files with every field settable (and breakable), and functions that queue them.
#pragma once

#include "host/engine.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace clipfiles {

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
  Bytes data;
  int64_t riffSize = -1;   // the RIFF size field; -1: the true size
  int64_t dataSize = -1;   // the data chunk's size field; -1: the true size
  uint32_t fmtBytes = 16;  // bytes of the format chunk as written
  int64_t fmtField = -1;   // its size field; -1: fmtBytes
  Bytes trailer;           // bytes after the data chunk
};

inline Bytes build(const Wav& w) {
  const size_t h = 20 + w.fmtBytes + 8;
  Bytes b(h + w.data.size() + w.trailer.size());
  std::memcpy(&b[0], "RIFF", 4);
  put32(b, 4, static_cast<uint32_t>(w.riffSize >= 0 ? w.riffSize : int64_t(b.size()) - 8));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(b, 16, static_cast<uint32_t>(w.fmtField >= 0 ? w.fmtField : w.fmtBytes));
  put16(b, 20, 1);
  put16(b, 22, w.channels);
  put32(b, 24, w.rate);
  const uint32_t align = w.channels * w.bits / 8u;
  put32(b, 28, w.rate * align);
  put16(b, 32, align);
  put16(b, 34, w.bits);
  std::memcpy(&b[20 + w.fmtBytes], "data", 4);
  put32(b, 24 + w.fmtBytes,
        static_cast<uint32_t>(w.dataSize >= 0 ? w.dataSize : int64_t(w.data.size())));
  std::memcpy(&b[h], w.data.data(), w.data.size());
  if (!w.trailer.empty()) std::memcpy(&b[h + w.data.size()], w.trailer.data(), w.trailer.size());
  return b;
}

// Data bytes that differ from byte to byte, so misplaced reads show.
inline Bytes pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& v : b) {
    x = x * 1103515245u + 12345;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

inline void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline const int16_t kNamedFile = 99;
inline const int16_t kHandlePair = 1;
inline const int16_t kHandleA = 0;

// Queues the named file on a track.
inline void queueFile(int track, const std::string& path, int32_t start, int32_t length = 0,
                      int32_t skip = 0, int32_t gain = 256, int32_t clipId = 0) {
  kvo::APlay(clipId, plat::kNoFile, plat::kNoFile, 0, 0, &kNamedFile, path.c_str(), track, start,
             length, skip, gain);
}

// Queues `bytes` at `offset` of an open host file.
inline void queueHandle(int track, plat::FileHandle h, int32_t bytes, int32_t offset,
                        int32_t start, int32_t length = 0, int32_t skip = 0, int32_t gain = 256,
                        int32_t clipId = 0) {
  kvo::APlay(clipId, h, plat::kNoFile, bytes, offset, &kHandleA, "", track, start, length, skip,
             gain);
}

inline plat::FileHandle openRead(const std::string& path) {
  return plat::fileOpen(path.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting,
                        plat::HintNone);
}

} // namespace clipfiles
