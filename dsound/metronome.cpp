// The metronome: the click file played as a held loop on slot 5, started at
// once or in step with the slot it follows, and the count-in's slot 5.
#include "dsound/sound_call.h"

#include <climits>

namespace kvo {

using namespace plat;

void DPlayAligned(int32_t slot, int32_t reference, const uint8_t* data, int32_t length) {
  if (!soundSlotValid(slot)) return;
  SoundSlot& s = eng.sound.slots[slot];
  DReleaseSlot(slot);
  DStart(slot);
  s.written = 0;
  s.finished = 0;
  if (data && length > 0) {
    DPrimeSlot(data, length, 1, slot);
  } else {
    // A one-shot source of no bytes: the whole buffer is written as silence.
    s.dataLength = 0;
    DPrimeSlot(nullptr, s.bufferSize, 0, slot);
  }
  if (reference <= 0)
    DPlaySlot(slot);
  else
    DAlignToSlot(slot, reference, reference == DrumSlot ? 2 : 1, true);
  // The buffer holds all it plays: the data is not read again.
  s.file = kNoFile;
  s.source = nullptr;
  s.view = nullptr;
  s.ringLength = 0;
  s.sourceKind.release(SourceHeld);
}

bool RStartMetronome(int32_t reference) {
  if (!engineReady()) return false;
  if (reference >= FirstSoundSlot &&
      (!soundSlotValid(reference) || !eng.sound.slots[reference].active))
    return false;
  const FileHandle f =
      fileOpen(eng.core.tempFiles[TempClick], AccessRead, ShareRead, OpenExisting, HintNone);
  if (f == kNoFile) return false;
  const int64_t size = fileSize(f);
  Mapping m;
  if (size <= 0 || !mapFile(f, false, 0, &m) || !m.base) {
    unmapFile(&m);
    fileClose(f);
    return false;
  }
  // A slot buffer holds a bar: more than 32 bits' worth is never played.
  const int32_t length = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  DPlayAligned(MetronomeSlot, reference, static_cast<const uint8_t*>(m.base), length);
  unmapFile(&m);
  fileClose(f);
  return true;
}

void DSetMetronomeRate(int64_t hz) {
  if (hz >= kFrequencyMin && hz <= kFrequencyMax)
    eng.sound.slots[MetronomeSlot].frequency = static_cast<int32_t>(hz);
}

void RStopMetronome() {
  if (engineReady()) DReleaseSlot(MetronomeSlot);
}

void RStartCountIn() {
  if (!RStartMetronome(0)) DPlayAligned(MetronomeSlot, 0, nullptr, 0);
}

} // namespace kvo
