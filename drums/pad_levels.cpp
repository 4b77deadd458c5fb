// The drum pads' level display: a ring of peak values, one per 80 samples of
// time (945 entries, one bar), indexed by milliseconds since its clock started.
#include "drums/drums.h"

#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kStepBytes = 160; // 80 samples
constexpr int32_t kPeekBytes = 152; // samples 0, 5, .. 75 lie in the first 152 bytes

// Display entries since the clock started: 7/4 × 63/200 entries per millisecond,
// each step truncating, in 64 bits: 32 would overflow after 10.8 hours.
int64_t entriesSince(uint32_t clock) {
  const uint64_t ms = plat::tickMs() - clock;
  return static_cast<int64_t>(ms * 7u / 4u * 63u / 200u);
}

} // namespace

void RTickDrumDisplay() {
  DrumState& d = eng.drums;
  if (d.padClock == 0) {
    d.padClock = plat::tickMs();
    d.padCleared = 0;
    return;
  }
  const int64_t n = entriesSince(d.padClock) - 1;
  const int64_t previous = d.padCleared;
  int64_t count = n - previous;
  d.padCleared = n;
  if (count > kPadLevelEntries) count = kPadLevelEntries;
  if (count <= 0) return;
  int32_t i =
      static_cast<int32_t>(((previous % kPadLevelEntries) + kPadLevelEntries) % kPadLevelEntries);
  for (int64_t k = 0; k < count; ++k) {
    d.padLevels[i] = 0;
    i = i + 1 == kPadLevelEntries ? 0 : i + 1;
  }
}

void RMergePadLevels(const uint8_t* sound, int32_t bytes) {
  DrumState& d = eng.drums;
  RTickDrumDisplay();
  int32_t index = static_cast<int32_t>(entriesSince(d.padClock) % kPadLevelEntries);
  if (!sound) return;
  for (int32_t offset = 0; bytes - offset >= 11; offset += kStepBytes) {
    // One guarded copy per step: the file may shrink underneath.
    int16_t samples[kPeekBytes / 2];
    const int32_t take = bytes - offset < kPeekBytes ? bytes - offset : kPeekBytes;
    if (!plat::guardedCopy(samples, sound + offset, static_cast<size_t>(take))) return;
    int32_t peak = 0;
    for (int32_t k = 0; 10 * k + 2 <= take; ++k) {
      const int32_t v = samples[5 * k];
      const int32_t a = v < 0 ? -v : v;
      if (a > peak) peak = a;
    }
    if (peak > d.padLevels[index]) d.padLevels[index] = peak;
    index = index + 1 == kPadLevelEntries ? 0 : index + 1;
  }
}

int32_t RPadLevelNow() {
  return eng.drums.padLevels[entriesSince(eng.drums.padClock) % kPadLevelEntries];
}

} // namespace kvo
