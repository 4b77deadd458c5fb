// Clip files made in code for the stream reader and playback tests: RIFF WAVE
// files from the shared builder, patterned data, and functions that queue them.
#pragma once

#include "host/engine.h"
#include "wav_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace clipfiles {

using wavtest::Bytes;
using wavtest::build;
using wavtest::put16;
using wavtest::put32;
using wavtest::Wav;
using wavtest::writeFile;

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
