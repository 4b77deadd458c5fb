// The drum machine's life: mapping the ten voice files, starting the drum slot
// on the mix buffer, keeping it rendered a step ahead, and stopping it all.
#include "base/fixed.h"
#include "base/locks.h"
#include "drums/drums.h"
#include "dsound/dsound.h"

#include <cstdio>

namespace kvo {

using namespace plat;

namespace {

constexpr int32_t kDrumMargin = 222000;
constexpr int32_t kMetronomeSlot = 5;

// The voice's file "kvo32r?.tmp" in the temporary directory, letters d..m;
// false when the name does not fit (the voice stays silent).
bool voiceName(DrumVoice& voice, int v) {
  const int n = std::snprintf(voice.name, sizeof voice.name, "%skvo32r%c.tmp",
                              eng.core.tempDirectory, 'd' + v);
  if (n > 0 && n < static_cast<int>(sizeof voice.name)) return true;
  voice.name[0] = 0;
  return false;
}

void unmapVoice(DrumVoice& voice) {
  if (voice.mapped == 1) {
    unmapFile(&voice.mapping);
    fileClose(voice.file);
  }
  voice.mapped = 0;
  voice.view = nullptr;
  voice.file = kNoFile;
  voice.sampleBytes = 0;
}

// Maps the voice's whole file read-only. The renderer reads at most one bar
// of it (16 steps after a strike); a voice that cannot be opened or mapped
// stays silent with no bytes. A missing file is the host's choice; one that
// is there but cannot be opened, sized or mapped is sound lost, and the
// status word says so.
void mapVoice(DrumVoice& voice, int v) {
  voice.mapped = 0;
  voice.voiceState = VoiceSilent;
  voice.sampleBytes = 0;
  voice.view = nullptr;
  voice.file = kNoFile;
  if (!voiceName(voice, v)) return;
  const FileHandle f = fileOpen(voice.name, AccessRead, ShareRead, OpenExisting, HintNone);
  if (f == kNoFile) {
    if (fileExists(voice.name)) statusSet(StatusNoSound);
    return;
  }
  const int64_t size = fileSize(f);
  Mapping m;
  if (size <= 0 || !mapFile(f, false, 0, &m) || !m.base) {
    if (size != 0) statusSet(StatusNoSound);
    unmapFile(&m);
    fileClose(f);
    return;
  }
  voice.file = f;
  voice.mapping = m;
  voice.view = static_cast<const int16_t*>(m.base);
  voice.sampleBytes = size < kDrumBarBytes / 2 ? static_cast<int32_t>(size) : kDrumBarBytes / 2;
  voice.mapped = 1;
}

} // namespace

void RStopDrums() {
  if (!engineReady()) return;
  DrumState& d = eng.drums;
  LockScope playback(PlaybackLock);
  if (d.drumsLoaded) {
    DReleaseSlot(DrumSlot);
    DReleaseSlot(kMetronomeSlot);
  }
  for (DrumVoice& voice : d.voices) unmapVoice(voice);
  d.drumsLoaded = 0;
}

void RLoadDrums() {
  if (!engineReady()) return;
  RStopDrums();
  DrumState& d = eng.drums;
  // The slot is released: no refill pass reads the voices while they change.
  for (int v = 0; v < kDrumVoices; ++v) mapVoice(d.voices[v], v);
  d.barBytes = kDrumBarBytes;
  d.drumMix = d.drumBlock;
  d.drumsLoaded = 1;
  d.songIndex = 0;
  SoundSlot& s = eng.sound.slots[DrumSlot];
  s.margin = kDrumMargin;
  DStartDrumSlot(DrumSlot);
  s.margin = kDrumMargin;
}

void DStartDrumSlot(int32_t slot) {
  if (!soundSlotValid(slot)) return;
  DrumState& d = eng.drums;
  SoundSlot& s = eng.sound.slots[slot];
  DReleaseSlot(slot);
  // An export or a recording has the sound.
  if (soundSuspended()) {
    s.written = 0;
    return;
  }
  DStart(slot);
  if (!s.active || !d.drumMix) return; // no buffer: nothing would play or refill it
  s.written = 0;
  s.finished = 0;
  s.dataLength = d.barBytes;
  int32_t first = s.bufferSize - s.margin;
  if (first > d.barBytes) first = d.barBytes;
  if (first < 0) first = 0;
  first -= first % kDrumStepBytes;
  RRenderDrums(first, 0);
  DPrimeSlot(d.drumMix, first, 1, slot);
  if (eng.sound.slots[ArrangementSlot].active)
    DAlignToArrangement(slot, 1, true);
  else if (d.drumPreload == 0)
    DPlaySlot(slot);
  // Otherwise the slot waits, primed, for the arrangement to start it.
  s.file = kNoFile;
  s.view = d.drumMix;
  s.ringLength = 0;
  // Set last: until now a refill pass sees a plain slot and leaves it alone.
  s.sourceKind.release(SourceDrums);
}

void RRefillDrumSlot(int32_t slot) {
  DrumState& d = eng.drums;
  if (d.drumsLoaded != 1 || !d.drumMix || !soundSlotValid(slot)) return;
  SoundSlot& s = eng.sound.slots[slot];
  const int32_t bar = d.barBytes;
  int32_t n = subWrap(addWrap(s.playTime, s.bufferSize - s.margin), s.written);
  if (n > bar) n = bar;
  if (n <= kDrumStepBytes) return;
  // One step, split where the bar ends so that no render crosses it.
  int32_t rest = kDrumStepBytes;
  const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(int32_t(s.written)) % uint32_t(bar));
  if (p + rest >= bar) {
    const int32_t first = bar - p;
    const int32_t expected = addWrap(s.written, first);
    RRenderDrums(first, s.written);
    s.source = d.drumMix + p;
    DWriteSlot(first, slot);
    if (s.written != expected) return; // not written: the next pass tries again
    rest -= first;
    if (rest <= 0) return;
    RRenderDrums(rest, s.written);
    s.source = d.drumMix;
  } else {
    RRenderDrums(rest, s.written);
    s.source = d.drumMix + p;
  }
  DWriteSlot(rest, slot);
}

} // namespace kvo
