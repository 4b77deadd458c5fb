// The play matrix: one short sample struck on a grid of sixteenth steps, each
// strike at one of the 25 pitches of the pitch table, rendered into the loop
// data, which the loop player then plays in matrix mode.
#include "loop/loop.h"

#include <cstdio>
#include <cstring>

namespace kvo {

namespace {

using namespace plat;

constexpr int32_t kUnisonEntry = 12; // pitch table entry 12 is 1.0
constexpr int32_t kFracBits = 14;
constexpr int32_t kFracMask = (1 << kFracBits) - 1;
constexpr int32_t kFadeShift = 6;
constexpr int64_t kStepBytes = 2 * int64_t(kMatrixStepSamples);

// One render: the source, the destination's whole steps and the running
// note (read position, rate and phase carry from step to step).
struct MatrixRender {
  const int16_t* source;
  int32_t sourceSamples;
  int16_t* out;
  int32_t steps;      // the matrix's steps that fit the parameter block and the destination
  int32_t first;      // as RBuildPlayMatrix got it
  int64_t clearBytes; // after the steps: cleared, the rest of a replaced loop file
  bool shortMode;
  int32_t position; // in source samples; at sourceSamples or beyond nothing sounds
  int32_t rate;     // source samples per output sample, 1/16384
  int32_t phase;    // the fraction of a sample the position is past `position`, 1/16384
};

// The value of step i: 0 when not struck, else 1..25 (above plays as 25). A
// step past the parameter block is not struck.
int32_t stepValue(int32_t i) {
  const int32_t slot = kParamMatrixFirstStep + i;
  if (slot >= kParamSlots) return 0;
  const int32_t v = eng.core.paramBlock[slot];
  return v <= 0 ? 0 : v > kPitchEntries ? kPitchEntries : v;
}

// One step of 4725 samples at `out`: the note going on from where it is, or
// silence once it has passed the source's end; faded out over its last 63
// samples when `fade`. The read position and the phase advance as one fixed
// point number, `rate` a sample: relative to the step's start it stays
// within 32 bits (4725 x 32768 and a phase), so each sample's place is
// computed from its index alone.
void renderStep(MatrixRender& r, int16_t* out, bool fade) {
  const int16_t* s = r.source;
  const int32_t end = r.sourceSamples, p0 = r.position, f0 = r.phase & kFracMask, rate = r.rate;
  int32_t n = 0;
  if (p0 < end) {
    // Samples until the position reaches the end, and until its next
    // sample is the end (which reads as 0).
    const int64_t left = int64_t(end - p0) << kFracBits;
    const int64_t untilEnd = (left - f0 + rate - 1) / rate;
    const int64_t untilLast = (left - (int64_t(1) << kFracBits) - f0 + rate - 1) / rate;
    n = untilEnd < kMatrixStepSamples ? static_cast<int32_t>(untilEnd) : kMatrixStepSamples;
    const int32_t whole = untilLast <= 0 ? 0 : untilLast < n ? static_cast<int32_t>(untilLast) : n;
    const int16_t* from = s + p0;
    for (int32_t j = 0; j < whole; ++j) {
      const int32_t at = f0 + j * rate, f = at & kFracMask, p = at >> kFracBits;
      out[j] = static_cast<int16_t>((from[p + 1] * f + from[p] * (kFracMask - f)) >> kFracBits);
    }
    for (int32_t j = whole; j < n; ++j) {
      const int32_t at = f0 + j * rate, f = at & kFracMask, p = at >> kFracBits;
      out[j] = static_cast<int16_t>((from[p] * (kFracMask - f)) >> kFracBits);
    }
    const int32_t at = f0 + n * rate;
    r.position = p0 + (at >> kFracBits);
    r.phase = at & kFracMask;
  } else {
    fade = false;
  }
  if (n < kMatrixStepSamples)
    std::memset(out + n, 0, sizeof(int16_t) * size_t(kMatrixStepSamples - n));
  if (!fade) return;
  for (int32_t k = 1; k <= kMatrixFadeSamples; ++k) {
    int16_t& v = out[kMatrixStepSamples - k];
    v = static_cast<int16_t>((v * k) >> kFadeShift);
  }
}

void renderMatrix(void* arg) {
  MatrixRender& r = *static_cast<MatrixRender*>(arg);
  for (int32_t i = 0; i < r.steps; ++i) {
    int16_t* out = r.out + int64_t(i) * kMatrixStepSamples;
    const int32_t v = stepValue(i);
    // A re-render from a given step keeps the steps before it, and ends
    // before the next strike after it.
    if (r.first > 0 && i < r.first - 1) continue;
    if (r.first > 0 && i >= r.first && v > 0) break;
    if (v > 0) {
      r.position = 0;
      r.rate = static_cast<int32_t>(eng.core.pitchTable[v - 1]);
    }
    // The step after the matrix's last one is read too: for four bars that
    // is the bar count, so the last step of a full grid always fades.
    const bool fade = stepValue(i + 1) > 0 || r.shortMode;
    // In short mode a strike sounds for its own step only.
    if (r.shortMode && r.position > 0) r.position = r.sourceSamples;
    renderStep(r, out, fade);
  }
  std::memset(r.out + int64_t(r.steps) * kMatrixStepSamples, 0, size_t(r.clearBytes));
}

struct Opened {
  FileHandle file = kNoFile;
  Mapping mapping;
};

void release(Opened& o) {
  unmapFile(&o.mapping);
  if (o.file != kNoFile) fileClose(o.file);
  o.file = kNoFile;
}

// The sample, mapped read-only. A source that cannot be opened, sized or
// mapped (an empty one included) is missing.
bool openSource(Opened& o, int32_t* samples) {
  char name[kPathCapacity + 16];
  const int n = std::snprintf(name, sizeof name, "%skvo32r%c.tmp", eng.core.tempDirectory,
                              kMatrixSourceLetter);
  if (n <= 0 || n >= static_cast<int>(sizeof name)) return false;
  o.file = fileOpen(name, AccessRead, ShareRead, OpenExisting, HintNone);
  if (o.file == kNoFile) return false;
  const int64_t size = fileSize(o.file);
  if (size < 2 || size > INT32_MAX || !mapFile(o.file, false, 0, &o.mapping) || !o.mapping.base) {
    release(o);
    return false;
  }
  *samples = static_cast<int32_t>(size / 2);
  return true;
}

// The loop file, mapped for writing. For a whole render its content is
// replaced: it is cut or lengthened to four bars and the render clears what
// it does not write (reusing the file's blocks, which is far cheaper than
// truncating it to nothing and growing it again). For a re-render from a
// given step the file is kept (the earlier steps are in it) and only
// lengthened to four bars when shorter.
bool openDestination(Opened& o, bool keep, int64_t* bytes) {
  const char* path = eng.core.tempFiles[TempLoop];
  const uint32_t rw = AccessRead | AccessWrite, share = ShareRead | ShareWrite;
  FileHandle f = fileOpen(path, rw, share, OpenAlways, HintNone);
  if (f == kNoFile) return false;
  const int64_t size = fileSize(f);
  bool sized = size >= 0;
  if (sized && (keep ? size < kMatrixFileBytes : size != kMatrixFileBytes))
    sized = fileSeek(f, kMatrixFileBytes, SeekBegin) == kMatrixFileBytes && fileSetEnd(f);
  fileClose(f);
  if (!sized) return false;
  o.file = fileOpen(path, rw, share, OpenExisting, HintNone);
  if (o.file == kNoFile) return false;
  const int64_t now = fileSize(o.file);
  if (now <= 0 || !mapFile(o.file, true, 0, &o.mapping) || !o.mapping.base) {
    release(o);
    return false;
  }
  *bytes = now;
  return true;
}

} // namespace

int32_t RBuildPlayMatrix(int32_t first) {
  if (!engineReady()) return 0;
  LoopState& l = eng.loop;
  MatrixRender r{};
  Opened source, destination;
  if (!openSource(source, &r.sourceSamples)) return 0;
  r.source = static_cast<const int16_t*>(source.mapping.base);

  // A loaded loop is rendered in place, where the loop player reads it.
  int64_t bytes = 0;
  if (l.loaded == 1) {
    r.out = static_cast<int16_t*>(l.mapping.base);
    bytes = l.viewBytes;
  } else if (openDestination(destination, first > 0, &bytes)) {
    r.out = static_cast<int16_t*>(destination.mapping.base);
  } else {
    release(source);
    return 0;
  }

  // Only the steps the parameter block holds and the destination takes.
  int64_t steps = int64_t(eng.core.paramBlock[kParamMatrixBars]) * kMatrixStepsPerBar;
  if (steps > kParamSlots - kParamMatrixFirstStep) steps = kParamSlots - kParamMatrixFirstStep;
  if (steps > bytes / kStepBytes) steps = bytes / kStepBytes;
  r.steps = steps > 0 ? static_cast<int32_t>(steps) : 0;
  if (l.loaded != 1 && first <= 0) r.clearBytes = bytes - r.steps * kStepBytes;
  r.first = first;
  r.shortMode = eng.core.paramBlock[kParamMatrixShort] > 0;
  r.position = r.sourceSamples;
  r.rate = static_cast<int32_t>(eng.core.pitchTable[kUnisonEntry]);
  r.phase = 0;
  // A source or loop file cut short meanwhile ends the render where it was.
  const bool whole = runGuarded(renderMatrix, &r);

  release(source);
  release(destination);
  return whole ? 1 : 0;
}

} // namespace kvo
