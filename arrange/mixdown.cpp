// Mix-down writer: the finished part of the mix ring, in steps of 18900 bytes,
// resampled to the playback speed, gathered and appended to the export file in
// pieces of 128 KiB or more, and the export file's WAV header.
#include "arrange/arrange.h"
#include "base/fixed.h"
#include "base/wav_header.h"
#include "dsp/dsp.h"

#include <algorithm>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kStep = 18900;
// The gathered sound is written once it holds this much: fewer and larger
// writes cost the system less than one per step. The buffer keeps room for a
// step's output (at most 22056 bytes at the slowest speed) on top of it.
constexpr int32_t kWriteBatch = 131072;
static_assert(kExportBufferBytes - kWriteBatch >= 2 * kStep);
// The export starts the disk's write-back each time its sound passes a
// multiple of 2^kWriteBackShift bytes: a start per write would cost more than
// the write.
constexpr int kWriteBackShift = 22;
constexpr int32_t kLastStepExtra = 56700; // with kStep: one bar past the end
constexpr int32_t kRestateBytes = 176400;  // a second of stereo sound

// Zeroes ring positions [from, to) and the frame after them, across the ring's
// end where needed.
void silenceRing(int32_t from, int32_t to) {
  uint8_t* ring = eng.arrange.mixRing;
  int32_t left = to - from + 4;
  int32_t at = from % kMixRingSize;
  while (left > 0) {
    const int32_t n = std::min(left, kMixRingSize - at);
    std::memset(ring + at, 0, static_cast<size_t>(n));
    left -= n;
    at = 0;
  }
}

// The arrangement slot's playback frequency; before the slot defaults were
// first filled (the first DStart) the field is still zero and stands for the
// default.
int32_t arrangementFrequency() {
  const SoundDevice& sd = eng.sound;
  const int32_t f = sd.slots[ArrangementSlot].frequency;
  return f == 0 && !sd.slotsReady ? kDefaultFrequency : f;
}

constexpr int32_t kUnitStep = 65536;  // a step of 1.0 in 16.16
constexpr int32_t kPitchSpan = 12600; // slot frequencies kPitchBase .. 50400 Hz

// The 16.16 step for a slot frequency `offset` Hz above kPitchBase: a straight
// line from 56174 (37800 Hz) to 74898 (50400 Hz), truncated once.
constexpr int32_t stepForOffset(int32_t offset) { return offset * 18724 / kPitchSpan + 56174; }

} // namespace

int32_t AExportStep(int32_t frequency) {
  int32_t c = frequency - kPitchBase;
  c = std::clamp(c, 0, kPitchSpan);
  // 44100 Hz, the middle, steps exactly 1.0.
  return c == kPitchSpan / 2 ? kUnitStep : stepForOffset(c);
}

void AWriteExportPending() {
  ArrangeGroup& a = eng.arrange;
  const int32_t bytes = a.exportPending;
  if (bytes == 0) return;
  a.exportPending = 0;
  const int32_t before = a.exportBytes;
  const int32_t stored =
      plat::fileWrite(a.outputFile, a.exportBuffer, static_cast<uint32_t>(bytes));
  // The sound goes on to the disk without the export waiting for it there;
  // the export's finish flushes the file once.
  if (stored > 0 && (before >> kWriteBackShift) != ((before + stored) >> kWriteBackShift))
    plat::fileStartWriteBack(a.outputFile);
  // A full disk must not pass for a finished export: the status word says so
  // and only what reached the file is counted.
  if (stored != bytes) {
    statusSet(StatusWriteFailed);
    a.exportBytes = before + (stored > 0 ? stored : 0);
    return;
  }
  a.exportBytes = before + bytes;
  // The header states what the file holds at least once a second of sound,
  // so that an export a killed process leaves says how long it is.
  if (a.exportBytes - a.exportStatedBytes >= kRestateBytes) AStateExportLengths();
}

void AWriteResampled(const uint8_t* p, int32_t len) {
  ArrangeGroup& a = eng.arrange;
  const bool toFile = a.outputFile != plat::kNoFile;
  const int32_t d = AExportStep(arrangementFrequency());
  const uint8_t* s = p + a.exportCarry;
  const uint8_t* end = p + len;
  int16_t* out = reinterpret_cast<int16_t*>(a.exportBuffer + (toFile ? a.exportPending : 0));
  int16_t* const outEnd = reinterpret_cast<int16_t*>(a.exportBuffer + kExportBufferBytes);
  int32_t phase = a.exportPhase;
  int16_t* o = out;
  if (d == kUnitStep && s < end) {
    // The fraction stays as it is: the loop below, frame for frame, in one go.
    const int32_t f = phase & 0xFFFF;
    const int64_t frames = std::min<int64_t>((end - s + 3) / 4, (outEnd - o + 1) / 2);
    AResampleAtUnity(s, o, frames, f);
    s += frames * 4;
    o += frames * 2;
    phase = f + kUnitStep;
  }
  while (s < end && o < outEnd) {
    const int32_t f = phase & 0xFFFF;
    phase = f;
    int16_t w[4];
    std::memcpy(w, s, sizeof w);
    o[0] = static_cast<int16_t>(sar(w[2] * f + w[0] * (65535 - f), 16));
    o[1] = static_cast<int16_t>(sar(w[3] * f + w[1] * (65535 - f), 16));
    o += 2;
    phase += d;
    s += (phase >> 16) * 4;
  }
  a.exportPhase = phase;
  a.exportCarry = static_cast<int32_t>(s - end);
  const int32_t bytes = static_cast<int32_t>(o - out) * 2;
  if (!toFile) {
    a.exportBytes += bytes;
    return;
  }
  a.exportPending += bytes;
  if (a.exportPending >= kWriteBatch) AWriteExportPending();
}

namespace {

// The export's next position, held below 2^31: a file of nearly 2 GiB is the
// longest a 32-bit position can count to.
int32_t positionAfter(int32_t w, int32_t extra) {
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t(w) + kStep + extra));
}

} // namespace

void AMixdownStep() {
  ArrangeGroup& a = eng.arrange;
  const int32_t W = a.exportPosition;
  const int64_t full = int64_t(W) + kStep;
  int64_t h = std::min<int64_t>(finishedLimit(), full);
  if (h < full || h < 0) {
    // An export that reaches the arrangement's end: nothing more will be
    // mixed, so beyond the centre mark the export is silence.
    if (!arrangementComplete() || W >= a.fileByteCount) return;
    h = full;
    silenceRing(std::max(W, int32_t(a.centreMark)),
                static_cast<int32_t>(std::min<int64_t>(h, a.fileByteCount)));
  }
  if (h > a.fileByteCount) {
    h = a.fileByteCount;
    if (h < W) {
      a.exportPosition = positionAfter(W, 0);
      return;
    }
  }
  int32_t e = W % kMixRingSize;
  const int32_t g = static_cast<int32_t>(h % kMixRingSize);
  uint8_t* ring = a.mixRing;
  if (e >= g) {
    std::memcpy(ring + kMixRingSize, ring, 8);
    AWriteResampled(ring + e, kMixRingSize - e);
    e = 0;
  }
  if (e < g) AWriteResampled(ring + e, g - e);
  const bool last = h >= a.fileByteCount;
  // The last step leaves nothing gathered: the file is whole before the finish.
  if (last && a.outputFile != plat::kNoFile) AWriteExportPending();
  a.exportPosition = positionAfter(W, last ? kLastStepExtra : 0);
}

bool AStateExportLengths() {
  ArrangeGroup& a = eng.arrange;
  uint8_t h[kWaveHeaderBytes];
  formWaveHeader(h, 44100, a.output() >= OutputMode::MonoFile ? 1 : 2,
                 static_cast<uint32_t>(a.exportBytes));
  if (plat::fileWriteAt(a.outputFile, 4, h + 4, kWaveHeaderBytes - 4) != kWaveHeaderBytes - 4)
    return false;
  a.exportStatedBytes = a.exportBytes;
  return true;
}

int32_t AWriteWaveHeader() {
  const ArrangeGroup& a = eng.arrange;
  uint8_t h[kWaveHeaderBytes];
  formWaveHeader(h, 44100, a.output() >= OutputMode::MonoFile ? 1 : 2, static_cast<uint32_t>(a.fileByteCount));
  return plat::fileWrite(a.outputFile, h, kWaveHeaderBytes) == kWaveHeaderBytes ? 1 : 0;
}

} // namespace kvo
