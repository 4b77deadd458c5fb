// The parts of the wave import both conversions share: the source and target
// files as mapped, the descriptor's set-up and the finishing; and the drum
// voice branch of RWavToTemp.
#pragma once

#include "dsp/dsp.h"
#include "engine/state.h"
#include "platform/kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kvo {

// The source of a conversion, open and mapped for the whole of it.
struct Source {
  plat::FileHandle file = plat::kNoFile;
  plat::Mapping map;
  int32_t size = 0;
};

// The target: open, mapped, and how much of it a conversion may fill.
struct Target {
  plat::FileHandle file = plat::kNoFile;
  plat::Mapping map;
  int64_t most = 0; // the most bytes the source can make (never more than 1 GiB)
};

// A zero-padded copy of the source's last bytes: the kernels read up to
// kInputReadPast bytes past their input's end.
using PaddedTail = uint8_t[2 * kInputReadPast + 8];

// Points the track's input at `tail`, a copy of the source from its read
// position up to `end` followed by zeros, so that the kernels' reads past the
// end find zeros and never pass the mapping. Returns where the copy starts in
// the source.
inline int32_t readFromPaddedTail(Track& t, const uint8_t* input, int32_t end, PaddedTail& tail) {
  const int32_t shift = t.data.readPos;
  const int32_t left = std::max(end - shift, 0);
  std::memcpy(tail, input + shift, static_cast<size_t>(left));
  t.data.inputBase = tail;
  t.data.inputEnd = left;
  t.data.readPos = 0;
  return shift;
}

void releaseSource(Source& s);
void releaseTarget(Target& t);
uint8_t* targetBytes(const Target& t);

// Makes the target's mapping at least `bytes` long (a mapping that grows
// extends the file). False when it cannot be remapped.
bool ensureTargetRoom(Target& t, int64_t bytes);

// Reads the source's size and first bytes into the descriptor's header and
// maps it. False when it cannot be opened or mapped.
bool openSource(const char* path, Source& s);

// The descriptor for a conversion of the source whose header was read:
// unity gains, the left channel, passes of 75632 bytes, the decoder afresh.
// False for a RIFF source that is not PCM.
bool prepareDescriptor(int32_t size);

// Creates the file anew at `bytes`, opens it again and maps it whole.
bool createTarget(const char* path, int64_t bytes, Target& t);

// Fades the last 128 samples before byte T out and pads with silence to the
// next whole step past T (at most one bar): the new length.
int64_t fadeAndPad(Target& target, int64_t T);

// The drum voice branch of RWavToTemp: at most one bar of the source, at the
// voice's gain and pitch, reversed if set, through the drum effects, into the
// voice's file "kvo32r?.tmp" (d..m for slots 1..10). 0 on success, else 1.
int32_t RImportDrumVoice(const char* source, int32_t slot, int32_t fade);

} // namespace kvo
