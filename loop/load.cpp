// Loading a loop: the import, the mapping of the loop file, the start of the
// loop slot or the render of the processed loop into a WAV file, and the
// unloading.
#include "arrange/arrange.h"
#include "dsound/dsound.h"
#include "dsp/grain.h"
#include "fx/fx.h"
#include "loop/loop.h"
#include "wave/wave.h"

#include <climits>

namespace kvo {

namespace {

using namespace plat;

constexpr int32_t kLoopMargin = 114000; // the loop is written 37200 bytes (0.42 s) ahead
constexpr uint32_t kStopWaitMs = 100;
constexpr int32_t kRenderExtra = 3000; // bytes added to the loop before it is counted in blocks
constexpr int32_t kEchoTailBlocks = 2;
constexpr int kFadeSamples = 32;
// The most blocks whose data length the WAV header's 32 bits still state.
constexpr int64_t kMaxRenderBlocks = (INT32_MAX - 36) / kLoopRingSize;

// Under PlaybackLock, so that no refill pass reads the view meanwhile.
void unmapLoop() {
  LoopState& l = eng.loop;
  unmapFile(&l.mapping);
  if (l.file != kNoFile) fileClose(l.file);
  l.file = kNoFile;
  l.view = nullptr;
  l.viewBytes = 0;
  l.loaded = 0;
}

// The loop slot stops being the loop's: released, and a plain slot even
// where the device is closed and the release does nothing.
void releaseLoopSlot() {
  DReleaseSlot(LoopSlot);
  eng.sound.slots[LoopSlot].sourceKind = SourcePlain;
}

// The grain engine from the loop's first sample, with the parameters of
// `stretch` (RStretchInit sets the ratio to unison, so they are set again).
void startGrains(int32_t firstBytes) {
  LoopState& l = eng.loop;
  const int32_t bytes = l.length < l.viewBytes ? l.length : l.viewBytes;
  RSetGrainParameters(l.grain, l.stretch, l.stretchMode);
  RStretchInit(l.grain, reinterpret_cast<const int16_t*>(l.view),
               reinterpret_cast<int16_t*>(l.stretchRing), bytes / 2, firstBytes / 2);
  RSetGrainParameters(l.grain, l.stretch, l.stretchMode);
}

void renderBody(void* bytes) { RRenderLoop(*static_cast<int32_t*>(bytes)); }

// A render on the host's thread, guarded like the refill pass: a loop file
// that shrank underneath ends it with status bit 0x02 instead of the host.
bool renderGuarded(int32_t bytes) {
  if (runGuarded(renderBody, &bytes)) return true;
  statusSet(StatusNoSound);
  return false;
}

// Blocks of the output ring the render writes: the loop and a little more,
// stretched in tempo mode, with room for the echo's tail. In 64 bits, so a
// long loop at a high stretch does not overflow.
int64_t renderBlocks() {
  const LoopState& l = eng.loop;
  int64_t b = int64_t(l.length) + kRenderExtra;
  if (l.stretchMode == 1) {
    const int32_t g = l.stretch < kMinStretch   ? kMinStretch
                      : l.stretch > kMaxStretch ? kMaxStretch
                                                : l.stretch;
    b = b / 256 * g / 64;
  }
  b /= l.outputRingSize;
  if (eng.core.paramBlock[SlotEchoLed] != 0 && l.stretchMode == 0) b += kEchoTailBlocks;
  if (b < 1) b = 1;
  return b < kMaxRenderBlocks ? b : kMaxRenderBlocks;
}

// Doubles every sample, clipped to +-32767, and fades the last block's final
// 32 samples out (32/32 down to 1/32).
void finishBlock(int16_t* s, int32_t samples, bool last) {
  for (int32_t i = 0; i < samples; ++i) {
    const int32_t v = 2 * s[i];
    s[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32767 ? -32767 : v);
  }
  if (!last) return;
  for (int i = 0; i < kFadeSamples; ++i) {
    int16_t& v = s[samples - kFadeSamples + i];
    v = static_cast<int16_t>((v * (kFadeSamples - i)) >> 5);
  }
}

// The processed loop as a mono WAV file of whole blocks at captureFileName.
// Refused during an export, whose file the one header writer serves.
bool renderLoopToFile() {
  LoopState& l = eng.loop;
  ArrangeGroup& a = eng.arrange;
  l.renderToFile = 0;
  if (a.output() == OutputMode::Export) return false;
  const int64_t blocks = renderBlocks();
  const FileHandle f =
      fileOpen(eng.capture.captureFileName, AccessWrite, ShareRead, CreateAlways, HintSequential);
  if (f == kNoFile) return false;
  a.outputFile = f;
  a.fileByteCount = static_cast<int32_t>(blocks * kLoopRingSize);
  ASetOutputMode(OutputMode::MonoFile);
  bool whole = AWriteWaveHeader() != 0;
  ASetOutputMode(OutputMode::Idle);
  a.fileByteCount = 0;
  a.outputFile = kNoFile;
  for (int64_t b = 0; whole && b < blocks; ++b) {
    whole = renderGuarded(l.outputRingSize);
    if (!whole) break;
    finishBlock(reinterpret_cast<int16_t*>(l.outputRing), l.outputRingSize / 2, b + 1 == blocks);
    whole = fileWrite(f, l.outputRing, static_cast<uint32_t>(l.outputRingSize)) == l.outputRingSize;
  }
  return fileClose(f) && whole;
}

} // namespace

void RCloseLoopFile() {
  if (eng.loop.loaded == 1) unmapLoop();
}

bool RStartLoopSlot(int32_t slot) {
  if (!soundSlotValid(slot)) return false;
  LoopState& l = eng.loop;
  SoundSlot& s = eng.sound.slots[slot];
  int32_t first = s.bufferSize - s.margin;
  if (first > l.outputRingSize) first = l.outputRingSize;
  if (first < 0) first = 0;
  // A render uses no sound slot: it goes into its file whatever the sound does.
  if (l.renderToFile > 0) {
    startGrains(first);
    RComputeEffectCoefficients();
    return renderLoopToFile();
  }
  // An export or a recording has the sound.
  if (soundSuspended()) return true;
  s.frequency = l.stretchMode != 0
                    ? kDefaultFrequency
                    : static_cast<int32_t>(eng.sound.slots[ArrangementSlot].frequency);
  DPlayFileClose(slot);
  DReleaseSlot(slot);
  DStart(slot);
  s.view = l.outputRing;
  s.dataLength = static_cast<int32_t>(l.length);
  s.written = 0;
  s.finished = 0;
  first = s.bufferSize - s.margin;
  if (first > l.outputRingSize) first = l.outputRingSize;
  if (first < 0) first = 0;
  startGrains(first);
  RComputeEffectCoefficients();
  renderGuarded(first);
  DPrimeSlot(l.outputRing, first, l.loopMode, slot);
  // What the prime could not write is written by the next refill pass.
  l.outputUnwritten = first - s.written;
  // A repeating loop runs in step with a playing arrangement.
  if (!eng.sound.slots[ArrangementSlot].active || l.loopMode == 0)
    DPlaySlot(slot);
  else
    DAlignToArrangement(slot, 2, false);
  s.file = kNoFile;
  s.ringLength = 0;
  // Set last: until now a refill pass sees a plain slot and leaves it alone.
  s.sourceKind.release(SourceLoop);
  return true;
}

int32_t RWaveLaden(const char* name, int32_t mode, intptr_t handle, int32_t offset,
                   int32_t length) {
  if (!engineReady()) return 1;
  LoopState& l = eng.loop;
  {
    LockScope playback(PlaybackLock);
    releaseLoopSlot();
    if (l.loaded == 1) unmapLoop();
  }
  const char* path = eng.core.tempFiles[TempLoop];
  if (mode != kReloadLoop && RWavToTemp(name, path, 0, handle, offset, length, 0) != 0) return 1;

  const FileHandle f =
      fileOpen(path, AccessRead | AccessWrite, ShareRead | ShareWrite, OpenExisting, HintNone);
  if (f == kNoFile) return 1;
  // A loop needs a whole sample; one the 32-bit lengths cannot hold is refused.
  const int64_t size = fileSize(f);
  Mapping m;
  if (size < 2 || size > INT32_MAX || !mapFile(f, true, 0, &m) || !m.base) {
    fileClose(f);
    return 1;
  }
  l.file = f;
  l.mapping = m;
  l.view = static_cast<const uint8_t*>(m.base);
  l.viewBytes = static_cast<int32_t>(size);
  // Matrix mode plays matrixLength bytes, or without one the file's whole
  // samples.
  const bool matrix = l.matrixMarker == kMatrixModeMarker;
  l.length = !matrix              ? l.viewBytes
             : l.matrixLength > 0 ? static_cast<int32_t>(l.matrixLength)
                                  : l.viewBytes & ~1;

  l.stretchRing = l.loopBlocks[0];
  l.outputRing = l.loopBlocks[1];
  l.stretchRingSize = kLoopRingSize;
  l.outputRingSize = kLoopRingSize;
  l.stretchWrite = l.stretchRing;
  l.outputWrite = l.outputRing;
  l.outputUnwritten = 0;
  l.readOffset = 0;
  l.peak = 0;
  RResetEffectState();

  SoundSlot& s = eng.sound.slots[LoopSlot];
  s.margin = kLoopMargin;
  l.loaded = 1;
  // The render the path command asks for happens whatever konvertMode says.
  bool started = true;
  if (l.konvertMode != 3 || l.renderToFile > 0) started = RStartLoopSlot(LoopSlot);
  s.margin = kLoopMargin;
  return started ? 0 : 1;
}

int32_t RWaveStop() {
  if (!engineReady()) return 0;
  LoopState& l = eng.loop;
  if (l.loaded != 1) return 1;
  LockScope playback(PlaybackLock);
  unmapLoop();
  l.matrixMarker = 0;
  sleepMs(kStopWaitMs);
  releaseLoopSlot();
  return 1;
}

} // namespace kvo
