// AWelle and RWaveTransfer.
#include "wave/waveform.h"

#include "engine/state.h"

#include "platform/kernel.h"

#include <algorithm>
#include <new>

namespace kvo {

int32_t AWelle(const char* path, int32_t count, int16_t* columns) {
  if (!path || !columns || count <= 0) return 1;
  const plat::FileHandle f =
      plat::fileOpen(path, plat::AccessRead, plat::ShareRead, plat::OpenExisting, plat::HintSequential);
  if (f == plat::kNoFile) return 1;
  const int64_t size = plat::fileSize(f);
  if (size < kWaveformSkip || plat::fileSeek(f, kWaveformSkip, plat::SeekBegin) != kWaveformSkip) {
    plat::fileClose(f);
    return 1;
  }
  // Whole samples per column; the bytes the division leaves over are not read.
  const int64_t stretch = (size - kWaveformSkip) / count & ~int64_t{1};

  // Each column is read in pieces of this buffer, so a long stretch needs no
  // buffer of its own size.
  static constexpr int32_t kChunk = 65536;
  int16_t* chunk = new (std::nothrow) int16_t[kChunk / 2];
  if (!chunk) {
    plat::fileClose(f);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t lo = 32760, hi = -32760;
    for (int64_t left = stretch; left > 0;) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, kChunk));
      const int32_t got = plat::fileRead(f, chunk, static_cast<uint32_t>(want));
      if (got <= 0) break; // a read error leaves the column as it stands
      left -= got;
      for (int32_t j = 0; j < got / 2; ++j) {
        // Samples are little-endian, as the machine is.
        const int32_t v = chunk[j];
        if (v > hi) hi = v;
        if (v < lo) lo = v;
      }
    }
    columns[2 * i] = static_cast<int16_t>(lo);
    columns[2 * i + 1] = static_cast<int16_t>(hi);
  }
  delete[] chunk;
  plat::fileClose(f);
  return 0;
}

int32_t RWaveTransfer(int32_t) {
  if (!eng.core.locksReady) return 0;
  // The loop player has no waveform to transfer: the step yields 0.
  LockScope guard(WaveViewLock);
  return 0;
}

} // namespace kvo
