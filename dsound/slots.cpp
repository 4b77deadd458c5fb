// Sound slots: releasing, priming, starting and aligning a slot's buffer, and
// closing a file streamed into a slot.
#include "dsound/sound_call.h"

namespace kvo {

using namespace plat;

// An inactive slot returns early, so a second release does nothing. The file, its mapping and the
// view are left alone here: DPlayFileClose gives those back after calling this.
void DReleaseSlot(int32_t slot) {
  if (!soundSlotValid(slot)) return;
  SoundSlot& s = eng.sound.slots[slot];
  if (eng.sound.deviceOpen != 1 || !s.active) return;
  // Cleared before the buffer goes, because a refill pass tests this flag and skips the slot from
  // here on.
  s.active = 0;
  slotCall(slot, "Stop2", [](SoundBuffer* b) { return bufferSetVolume(b, kVolumeSilent); });
  slotCall(slot, "Stop2", [](SoundBuffer* b) { return bufferStop(b); });
  slotCall(slot, "Release", [&](SoundBuffer* b) {
    // Taken out under the same lock as the release, so no other call can
    // reach the buffer once it is gone.
    s.buffer = nullptr;
    return bufferRelease(b);
  });
  s.buffer = nullptr;
  s.active = 0;
  s.ringLength = 0;
  s.ringEnded = 0;
  s.sourceKind = SourcePlain;
  s.playTime = 0;
  s.finished = 0;
  s.lastPlayCursor = 0;
  s.wrapCount = 0;
}

void DReleaseAllSlots() {
  if (eng.sound.deviceOpen != 1) return;
  for (int32_t i = FirstSoundSlot; i < kSlotCount; ++i) {
    SoundSlot& s = eng.sound.slots[i];
    DPlayFileClose(i);
    s.ringLength = 0;
    s.sourceKind = SourcePlain;
    // Closing a file has already released its slot, so this catches the slots that were active
    // without one.
    if (s.active) DReleaseSlot(i);
  }
}

// Returns 1 when there is nothing to close, and 0 after a close or while the engine is not ready.
int32_t DPlayFileClose(int32_t slot) {
  if (eng.sound.deviceOpen != 1) return 1;
  if (!engineReady()) return 0;
  if (!soundSlotValid(slot)) return 1; // no such slot, so no file on it
  SoundSlot& s = eng.sound.slots[slot];
  if (s.file == kNoFile) return 1;
  // DPlayUpdate calls this with PlaybackLock already held, so the lock has to admit the same
  // thread twice.
  LockScope playback(PlaybackLock);
  if (s.file == kNoFile) return 1; // closed by the other thread meanwhile
  // Comes before the unmapping: a refill pass that starts later finds the slot inactive and does
  // not read the mapped bytes.
  DReleaseSlot(slot);
  unmapFile(&s.mapping);
  fileClose(s.file);
  s.file = kNoFile;
  s.view = nullptr;
  s.ringLength = 0;
  return 0;
}

// Fills the buffer from its start without playing it; DStartRingSlot starts playback as a separate
// step.
void DPrimeSlot(const uint8_t* source, int32_t count, int32_t continuous, int32_t slot) {
  if (eng.sound.deviceOpen != 1 || !soundSlotValid(slot)) return;
  DStart(slot);
  SoundSlot& s = eng.sound.slots[slot];
  s.source = source;
  s.continuous = continuous;
  s.written = 0;
  s.finished = 0;
  {
    LockScope lock(SoundLock);
    const uint32_t hz = static_cast<uint32_t>(static_cast<int32_t>(s.frequency));
    slotCall(slot, "Pitch", [&](SoundBuffer* b) { return bufferSetFrequency(b, hz); });
    slotCall(slot, "Set C Pos", [](SoundBuffer* b) { return bufferSetCurrentPosition(b, 0); });
    // kPanMuted is a marker and not a position, so it is never passed to bufferSetPan.
    if (s.pan == kPanMuted) {
      slotCall(slot, "Fader1", [](SoundBuffer* b) { return bufferSetVolume(b, kVolumeSilent); });
    } else {
      const int32_t pan = s.pan, volume = s.volume;
      slotCall(slot, "Pan1", [&](SoundBuffer* b) { return bufferSetPan(b, pan); });
      slotCall(slot, "Fader1", [&](SoundBuffer* b) { return bufferSetVolume(b, volume); });
    }
  }
  // Outside the SoundLock block, since a write to the captured slot takes PlaybackLock first and
  // SoundLock inside it; holding SoundLock here would reverse that order.
  DWriteSlot(count, slot);
}

bool DPlaySlot(int32_t slot) {
  if (eng.sound.deviceOpen != 1 || !soundSlotValid(slot)) return false;
  // A slot without a buffer also counts as success, because slotCall then returns kSoundOk.
  if (slotCall(slot, "Play", [](SoundBuffer* b) { return bufferPlay(b, kPlayLooping); }) ==
      kSoundOk)
    return true;
  statusSet(StatusNoSound);
  return false;
}

void DPlaySlots(int32_t slot, int32_t partner) {
  if (!soundSlotValid(partner)) {
    DPlaySlot(slot);
    return;
  }
  if (eng.sound.deviceOpen != 1 || !soundSlotValid(slot)) return;
  // Held over both calls, so no other locked sound call falls between the two starts.
  LockScope lock(SoundLock);
  for (const int32_t i : {slot, partner})
    if (slotCall(i, "Play", [](SoundBuffer* b) { return bufferPlay(b, kPlayLooping); }) != kSoundOk)
      statusSet(StatusNoSound);
}

void DAlignToArrangement(int32_t slot, uint32_t cursorDivisor, bool settle) {
  DAlignToSlot(slot, ArrangementSlot, cursorDivisor, settle);
}

void DAlignToSlot(int32_t slot, int32_t reference, uint32_t cursorDivisor, bool settle) {
  if (!soundSlotValid(slot) || !soundSlotValid(reference) || cursorDivisor == 0) return;
  SoundSlot& s = eng.sound.slots[slot];
  const uint32_t size = static_cast<uint32_t>(s.bufferSize);
  auto arrangementCursor = [&]() {
    uint32_t play = 0, write = 0;
    slotCall(reference, "GetPos",
             [&](SoundBuffer* b) { return bufferGetCurrentPosition(b, &play, &write); });
    // The divisor scales the reference's cursor to this slot's bytes: a cursor of 8000 with
    // divisor 2 gives 4000.
    return play / cursorDivisor;
  };
  auto moveTo = [&](uint32_t position) {
    slotCall(slot, "Set D Pos",
             [&](SoundBuffer* b) { return bufferSetCurrentPosition(b, position); });
  };

  slotCall(slot, "Fader1", [](SoundBuffer* b) { return bufferSetVolume(b, kVolumeSilent); });
  DPlaySlot(slot);
  if (settle) sleepMs(kSettleMs);
  {
    LockScope lock(SoundLock);
    moveTo(arrangementCursor());
  }
  // The sleeps lie outside SoundLock, so other threads can go on making sound calls.
  sleepMs(kSettleMs);
  {
    LockScope lock(SoundLock);
    const uint32_t p1 = arrangementCursor();
    uint32_t ps = 0, write = 0;
    slotCall(slot, "GetPos",
             [&](SoundBuffer* b) { return bufferGetCurrentPosition(b, &ps, &write); });
    // How far the slot trails after the first move, allowing for a wrap: with size 1000, p1 100
    // and ps 900 the lag is 200.
    const uint32_t lag = p1 >= ps ? p1 - ps : p1 + size - ps;
    const uint32_t now = arrangementCursor();
    // Aims ahead by the measured lag, so a second move that falls behind equally lands on the
    // reference: now 950 plus lag 200 gives 150 in a buffer of 1000.
    moveTo(size ? (now + lag) % size : 0);
  }
  sleepMs(2 * kSettleMs);
  // A muted slot stays silent; its volume applies when it is unmuted.
  const int32_t volume = s.pan == kPanMuted ? kVolumeSilent : int32_t(s.volume);
  slotCall(slot, "Fader1", [&](SoundBuffer* b) { return bufferSetVolume(b, volume); });
}

} // namespace kvo
