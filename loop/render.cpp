// Producing the loop's samples while it plays: the grain engine or the matrix
// copy into the stretch ring, the effect chain into the output ring, the loop
// slot's refill from there, and the level of the sound being heard.
#include "base/fixed.h"
#include "dsound/dsound.h"
#include "dsp/grain.h"
#include "fx/fx.h"
#include "loop/loop.h"

#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kLoopTopUp = 256; // the loop slot is topped up above this many free bytes
constexpr int kPeakSamples = 10;
constexpr int32_t kPeakSpacing = 32; // bytes between the samples the peak looks at

// The loop data unchanged from readOffset on, repeating at `length`; bytes
// past the file read as 0.
void copyMatrix(uint8_t* out, int32_t bytes) {
  const LoopState& l = eng.loop;
  const int64_t length = l.length;
  int64_t at = l.readOffset % length;
  while (bytes > 0) {
    const int64_t n = bytes < length - at ? bytes : length - at;
    int64_t data = l.viewBytes - at;
    if (data > n) data = n;
    if (data < 0) data = 0;
    std::memcpy(out, l.view + at, static_cast<size_t>(data));
    std::memset(out + data, 0, static_cast<size_t>(n - data));
    out += n;
    bytes -= static_cast<int32_t>(n);
    at = 0;
  }
}

// k samples of loop at `out`, the read offset moving on by their bytes.
void produce(uint8_t* out, int32_t k) {
  LoopState& l = eng.loop;
  if (l.matrixMarker == kMatrixModeMarker) {
    copyMatrix(out, 2 * k);
  } else {
    l.grain.output = reinterpret_cast<int16_t*>(out);
    l.grain.outputCount = k;
    RStretchRender(l.grain);
  }
  l.readOffset += 2 * k;
  if (l.loopMode != 0) l.readOffset %= l.length;
}

} // namespace

void RRenderLoop(int32_t bytes) {
  LoopState& l = eng.loop;
  const int32_t size = l.outputRingSize;
  int32_t samples = bytes / 2;
  if (samples <= 0 || l.length <= 0) return;
  // A one-shot loop past its end renders silence; the read offset stays.
  const bool rendering = l.readOffset < l.length || l.loopMode != 0;
  if (rendering) RSetGrainParameters(l.grain, l.stretch, l.stretchMode);
  // Both rings are written at the same offset, which is the stream position
  // modulo the ring: half of it is the chain's phase within its half bar.
  int32_t at = static_cast<int32_t>(l.outputWrite - l.outputRing);
  while (samples > 0) {
    const int32_t room = (size - at) / 2;
    const int32_t k = samples < room ? samples : room;
    uint8_t* in = l.stretchRing + at;
    if (rendering)
      produce(in, k);
    else
      std::memset(in, 0, static_cast<size_t>(2 * k));
    int16_t* out = reinterpret_cast<int16_t*>(l.outputRing + at);
    RApplyEffects(out, out + k, at / 2, reinterpret_cast<const int16_t*>(in));
    samples -= k;
    at += 2 * k;
    if (at >= size) at = 0;
  }
  l.stretchWrite = l.stretchRing + at;
  l.outputWrite = l.outputRing + at;
}

namespace {

// Writes what was rendered and not yet taken into the slot, split where the
// ring ends; false when a write failed (the rest waits for the next pass).
bool writeRendered(int32_t slot, SoundSlot& s) {
  LoopState& l = eng.loop;
  const int32_t size = l.outputRingSize;
  while (l.outputUnwritten > 0) {
    int32_t from = static_cast<int32_t>(l.outputWrite - l.outputRing) - l.outputUnwritten;
    if (from < 0) from += size;
    const int32_t n = l.outputUnwritten < size - from ? l.outputUnwritten : size - from;
    s.source = l.outputRing + from;
    const int32_t expected = addWrap(s.written, n);
    DWriteSlot(n, slot);
    if (s.written != expected) return false;
    l.outputUnwritten -= n;
  }
  return true;
}

} // namespace

void RRefillLoopSlot(int32_t slot) {
  LoopState& l = eng.loop;
  if (l.loaded != 1 || !soundSlotValid(slot)) return;
  SoundSlot& s = eng.sound.slots[slot];
  const int32_t size = l.outputRingSize;
  const auto room = [&] {
    int32_t n = subWrap(addWrap(s.playTime, s.bufferSize - s.margin), s.written);
    if (n > size) n = size;
    return n & ~1;
  };
  // The renderer moves on only once the slot holds all it rendered: a
  // failed write is taken again, and the loop stays on its bar grid.
  if (room() > kLoopTopUp && writeRendered(slot, s)) {
    int32_t n = room();
    if (n > kLoopTopUp) {
      // Slider moves take effect from this chunk on.
      RComputeEffectCoefficients();
      const int32_t d = static_cast<int32_t>(l.outputWrite - l.outputRing);
      // Rendered in two parts where the ring ends.
      const int32_t first = d + n >= size ? size - d : n;
      RRenderLoop(first);
      l.outputUnwritten = first;
      if (writeRendered(slot, s) && first < n) {
        RRenderLoop(n - first);
        l.outputUnwritten = n - first;
        writeRendered(slot, s);
      }
    }
  }
  // The peak of the sound being heard: ten samples from its place in the
  // ring, which is as far behind the render as the slot's play position is
  // behind what was written.
  int32_t behind = subWrap(s.written, s.playTime);
  if (behind < 0 || behind >= size) behind = 0;
  const int32_t heard =
      (static_cast<int32_t>(l.outputWrite - l.outputRing) - l.outputUnwritten - behind + 2 * size) %
      size;
  int32_t peak = 0;
  for (int j = 0; j < kPeakSamples; ++j) {
    const int32_t at = ((heard + kPeakSpacing * j) % size) & ~1;
    int16_t v;
    std::memcpy(&v, l.outputRing + at, sizeof v);
    const int32_t a = v < 0 ? -v : v;
    if (a > peak) peak = a;
  }
  l.peak = peak > 32767 ? 32767 : peak;
}

} // namespace kvo
