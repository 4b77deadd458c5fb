// The drum voice import: RWavToTemp with a slot of 1..10 converts at most one
// bar of the source for voice slot - 1 (its gain, pitch and direction), runs
// it through the drum effects and writes it to the voice's own file, which the
// drum machine maps. The conversion borrows the effect chain's buffers: the
// work buffer takes the kernel's stereo frames, the robot line's area the
// resampled voice, which the chain then reads as its input.
#include "wave/import_parts.h"
#include "wave/wave.h"

#include "base/fixed.h"
#include "base/locks.h"
#include "base/status.h"
#include "dsp/dsp.h"
#include "fx/fx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kBarSamples = 75600;
constexpr int32_t kBarFrameBytes = 4 * kBarSamples; // the kernel's limit: one bar of frames
constexpr int32_t kWorkBytes = kWorkEntries * 4;    // the whole work buffer, cleared
constexpr int32_t kVoiceFileBytes = 302464;         // the voice file as first created
constexpr int32_t kEchoClearMargin = 20;            // samples cleared past an echo's tail
constexpr int32_t kUnityStep = 16384;               // pitch table entry 12
constexpr int32_t kPitchReach = 12;                 // semitones either way of entry 12
static_assert(2 * kPitchReach + 1 == kPitchEntries);
static_assert(kBarFrameBytes + kWrapBytes <= kWorkBytes); // the kernels' run-over stays inside
// The voice and the cleared echo tail fit the robot line's whole area.
static_assert((kBarSamples + kEchoClearMargin) * 2 <= static_cast<int32_t>(kRobotAreaBytes));
static_assert(2 * kBarSamples <= kVoiceFileBytes);

// The kernel over the source into the cleared work buffer, up to one bar of
// frames. The last bytes of the source are read from a zero-padded copy, so
// that the kernels' reads past the input's end never pass the mapping.
// Returns the frames produced.
int32_t convertBar(Track& t, const uint8_t* input) {
  const int32_t end = t.data.inputEnd;
  const int32_t mainEnd = end - kInputReadPast;
  uint8_t* work = reinterpret_cast<uint8_t*>(eng.effects.workBuffer);
  t.render.outputBase = work;
  t.render.outputSize = kWorkBytes;
  t.render.outputPos = 0;
  t.render.chunkLimit = kBarFrameBytes;
  LockScope render(RenderLock);
  std::memset(work, 0, kWorkBytes);
  const auto run = [&t] {
    t.render.produced = 0;
    if (t.source.formatFlags == FormatCoded)
      AMixCodedTrack(t);
    else
      AMixPcmTrack(t);
  };
  int32_t produced = 0;
  if (t.data.readPos < mainEnd) {
    t.data.inputBase = const_cast<uint8_t*>(input);
    t.data.inputEnd = mainEnd;
    run();
    produced = t.render.produced;
  }
  if (produced < kBarFrameBytes && t.data.readPos < end) {
    PaddedTail tail = {};
    const int32_t shift = readFromPaddedTail(t, input, end, tail);
    t.render.outputPos = produced;
    t.render.chunkLimit = kBarFrameBytes - produced;
    run();
    produced += t.render.produced;
    t.data.readPos += shift;
  }
  t.data.inputBase = nullptr;
  t.data.inputEnd = end;
  return produced / 4;
}

// Resamples the left samples of the n frames in `frames` into m samples at
// `out`, stepping p/16384 source samples per output sample with a 14-bit
// phase, forwards or from the last sample backwards. Neighbours outside the
// n samples are silence.
void resampleVoice(const int16_t* frames, int32_t n, int16_t* out, int32_t m, int32_t p,
                   bool reverse) {
  const auto at = [frames, n](int64_t k) -> int32_t { return k >= 0 && k < n ? frames[2 * k] : 0; };
  const int32_t dir = reverse ? -1 : 1;
  int64_t k = reverse ? n - 1 : 0;
  int32_t f = 0;
  for (int32_t i = 0; i < m; ++i) {
    f &= 0x3FFF;
    out[i] = static_cast<int16_t>(sar(at(k + dir) * f + at(k) * (16383 - f), 14));
    f += p;
    k += dir * (f >> 14);
  }
}

// The drum voice conversion of the mapped source `input` into the mapped
// voice file `out` (at least one bar long): returns T, the voice's length in
// bytes.
int32_t RConvertDrumVoice(int32_t slot, const uint8_t* input, int16_t* out) {
  const DrumVoice& voice = eng.drums.voices[slot - 1];
  // The conversion borrows the effect chain's buffers, coefficients and run
  // state from the loop player: the refill pass that renders the loop waits
  // for it instead of running through it. The loop's chain then starts
  // afresh, as after a load.
  LockScope playback(PlaybackLock);
  const int32_t n = convertBar(eng.import.descriptor, input);

  // A pitch outside the table's reach plays at its nearest end.
  const int32_t pitch = std::clamp(voice.pitch, -kPitchReach, kPitchReach);
  const int32_t p = static_cast<int32_t>(eng.core.pitchTable[kPitchReach - pitch]);
  const int64_t wanted = p > 0 ? int64_t(n) * kUnityStep / p : int64_t(n) * kUnityStep;
  int32_t m = static_cast<int32_t>(std::min<int64_t>(wanted, kBarSamples));
  int16_t* voiceSamples = reinterpret_cast<int16_t*>(eng.effects.robotBuffer);
  resampleVoice(reinterpret_cast<const int16_t*>(eng.effects.workBuffer), n, voiceSamples, m, p,
                voice.reverse != 0);

  RSetDrumEffectParams();
  // The echo rings on past the sound: the voice grows by the echo's delay
  // plus the raw feedback setting, silence for the echo to sound over.
  const int32_t delay = eng.core.paramBlock[SlotEchoDelay];
  if (delay > 0 && eng.drums.drumEchoOn != 0) {
    const int64_t grown = int64_t(m) + delay + eng.drums.drumFeedback;
    const int32_t longer = static_cast<int32_t>(std::clamp<int64_t>(grown, m, kBarSamples));
    std::memset(voiceSamples + m, 0, size_t(longer - m + kEchoClearMargin) * sizeof(int16_t));
    m = longer;
  }

  // The chain starts afresh, as for a loop that loads; so does the export
  // writer's resampling phase.
  RResetEffectRun();
  eng.arrange.exportPhase = 0;
  RRunEffectChain(out, out + m, 0, voiceSamples);
  return 2 * m;
}

} // namespace

int32_t RImportDrumVoice(const char* source, int32_t slot, int32_t fade) {
  if (slot < 1 || slot > kDrumVoices) return 1;
  if (AWaveDauer(source) < 0) return 1;
  char name[kVoiceNameBytes];
  const int chars = std::snprintf(name, sizeof name, "%skvo32r%c.tmp", eng.core.tempDirectory,
                                  static_cast<char>('c' + slot));
  if (chars < 0 || chars >= static_cast<int>(sizeof name)) return 1;

  Source s;
  if (!openSource(source, s) || !prepareDescriptor(s.size)) {
    releaseSource(s);
    return 1;
  }
  Track& t = eng.import.descriptor;
  const int64_t gain = 2 * int64_t(eng.drums.voices[slot - 1].voiceGain);
  t.trackGain = static_cast<int32_t>(std::clamp<int64_t>(gain, INT32_MIN, INT32_MAX));
  t.render.clipGain = 256;

  // A new file, never the old one cut in place: the drum machine may still
  // play the old one from its mapping (where the system lets a mapped file be
  // deleted, that mapping stays valid; where not, the import fails).
  if (!plat::fileDelete(name) && plat::fileExists(name)) {
    releaseSource(s);
    return 1;
  }
  Target out;
  if (!createTarget(name, kVoiceFileBytes, out)) {
    releaseTarget(out);
    releaseSource(s);
    return 1;
  }
  int64_t T = 0;
  if (s.size > 0)
    T = RConvertDrumVoice(slot, static_cast<const uint8_t*>(s.map.base),
                          reinterpret_cast<int16_t*>(targetBytes(out)));
  releaseSource(s);
  if (T > 0 && fade > 0) T = fadeAndPad(out, T);
  plat::unmapFile(&out.map);
  const bool ended = T == 0 || (T > 0 && plat::fileSeek(out.file, T, plat::SeekBegin) == T &&
                                plat::fileSetEnd(out.file));
  releaseTarget(out);
  return ended ? 0 : 1;
}

} // namespace kvo
