// The slot write path: copying source bytes or silence into a slot's buffer at
// its write position, turning the play cursor into a stream position, the
// refill pass over all slots, and the start of a ring source.
#include "capture/capture.h"
#include "dsound/sound_call.h"

#include <algorithm>
#include <cstring>

namespace kvo {

namespace {

using namespace plat;

// Pointer arithmetic that stays defined for a source that is missing (null)
// or has run past its end while silence is written.
const uint8_t* advance(const uint8_t* p, uint32_t n) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) + n);
}

// One Lock, the copy (or the zero fill) of both regions and one Unlock, all
// under one SoundLock so the buffer cannot be released in between. A source
// that cannot be read (missing, or a mapped file that shrank underneath) gives
// silence for the rest of the write instead, with status bit 0x02; the stream
// still moves on. A failed Lock or Unlock writes nothing. With `keep` the bytes
// as they went into the buffer are copied there too. Returns the bytes written.
uint32_t writeRegions(int32_t slot, SoundSlot& s, uint32_t bytes, bool copy, uint8_t* keep) {
  const uint32_t offset =
      static_cast<uint32_t>(static_cast<int32_t>(s.written)) % static_cast<uint32_t>(s.bufferSize);
  LockScope lock(SoundLock);
  void* region[2] = {nullptr, nullptr};
  uint32_t length[2] = {0, 0};
  const SoundResult r = slotCall(slot, "LOCK", [&](SoundBuffer* b) {
    return bufferLock(b, offset, bytes, &region[0], &length[0], &region[1], &length[1], 0);
  });
  if (r != kSoundOk || !region[0]) return 0; // nothing locked, nothing written
  const int32_t writtenBefore = s.written;
  const uint8_t* const sourceBefore = s.source;
  bool readable = copy;
  for (int i = 0; i < 2; ++i) {
    if (!region[i] || length[i] == 0) continue;
    const uint8_t* src = s.source;
    if (readable) {
      readable = src && guardedCopy(region[i], src, length[i]);
      // Sound lost from a source that should be there is reported.
      if (!readable) statusSet(StatusNoSound);
    }
    if (!readable) std::memset(region[i], 0, length[i]);
    if (keep) std::memcpy(keep + (i == 0 ? 0 : length[0]), region[i], length[i]);
    s.written = addWrap(s.written, static_cast<int32_t>(length[i]));
    s.source = advance(src, length[i]);
  }
  const SoundResult u = slotCall(slot, "UNLOCK", [&](SoundBuffer* b) {
    return bufferUnlock(b, region[0], length[0], region[1], length[1]);
  });
  if (u != kSoundOk) {
    // What was not unlocked may never reach the buffer: not written, so the
    // next pass writes the same bytes again.
    s.written = writtenBefore;
    s.source = sourceBefore;
    return 0;
  }
  return (region[0] ? length[0] : 0) + (region[1] ? length[1] : 0);
}

// The data part of a write into the captured slot: under PlaybackLock, which
// a finish takes too, so a chunk either is in the file before the cut or is
// not captured at all.
void writeCaptured(int32_t slot, SoundSlot& s, uint32_t bytes) {
  LockScope playback(PlaybackLock);
  if (RCapturedSlot() != slot) {
    writeRegions(slot, s, bytes, true, nullptr);
    return;
  }
  uint8_t* const chunk = bytes <= sizeof eng.capture.chunk ? eng.capture.chunk : nullptr;
  const uint32_t n = writeRegions(slot, s, bytes, true, chunk);
  if (!chunk) return;
  RAppendCapture(slot, chunk, static_cast<int32_t>(n));
}

// Writes n bytes of a source of `length` bytes at `view` that repeats (a ring,
// or a file that loops or turns into silence inside DWriteSlot), splitting the
// write where the source wraps.
void writeWrapped(int32_t slot, SoundSlot& s, int32_t n, int32_t length) {
  const uint8_t* view = s.view;
  const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(s.written)) %
                                         static_cast<uint32_t>(length));
  s.source = view + p;
  if (int64_t(p) + n >= length) {
    const int32_t first = length - p;
    const int32_t expected = addWrap(s.written, first);
    DWriteSlot(first, slot);
    if (s.written != expected) return; // the buffer was not written: the next pass tries again
    s.source = view;
    n = p + n - length;
  }
  DWriteSlot(n, slot);
}

// The smaller of two stream positions that may have wrapped past 2^31.
int32_t earlier(int32_t a, int32_t b) { return subWrap(b, a) < 0 ? b : a; }

constexpr int kSourceKinds = SourceHeld + 1;
Shared<SlotRefill> slotRefills[kSourceKinds];

void refillPass(void*) {
  for (int32_t i = FirstSoundSlot; i < kSlotCount; ++i) {
    SoundSlot& s = eng.sound.slots[i];
    if (!s.active) continue;
    DGetZeit(i);
    const int32_t room = addWrap(s.playTime, s.bufferSize - s.margin);
    const int32_t ringLength = s.ringLength.acquire();
    if (ringLength != 0) {
      int32_t n = subWrap(earlier(room, s.writeLimit), s.written);
      if (n > ringLength) n = ringLength;
      // A writer that fell a whole buffer behind catches up with one buffer.
      if (n > s.bufferSize) n = s.bufferSize;
      if (s.ringEnded) {
        // The ring's last data, however short, and silence after it: the
        // slot does not play its buffer's old contents over again.
        int32_t free = subWrap(room, s.written);
        if (free > s.bufferSize) free = s.bufferSize;
        if (free > kRingTopUp) {
          if (n > 0) writeWrapped(i, s, n, ringLength);
          const int32_t silence = std::min(subWrap(room, s.written), s.bufferSize);
          if (subWrap(s.written, s.writeLimit) >= 0 && silence > 0)
            writeRegions(i, s, static_cast<uint32_t>(silence), false, nullptr);
        }
      } else if (n > kRingTopUp) {
        writeWrapped(i, s, n, ringLength);
      }
    } else if (s.file != kNoFile) {
      int32_t n = subWrap(room, s.written);
      if (n > s.bufferSize) n = s.bufferSize;
      if (s.continuous != 0) {
        // A looping file repeats without a gap.
        if (n > s.dataLength) n = s.dataLength;
        if (n > kFileTopUp) writeWrapped(i, s, n, s.dataLength);
      } else if (n > kFileTopUp) {
        // A one-shot file: DWriteSlot turns the rest into silence, however
        // short the file is, so it plays once and then is marked finished.
        const int32_t w = s.written;
        if (w >= 0 && w < s.dataLength) s.source = s.view + w;
        DWriteSlot(n, i);
      }
    } else {
      // Published with release once the player's source is in place.
      const int32_t kind = s.sourceKind.acquire();
      if (kind > SourcePlain && kind < kSourceKinds)
        if (const SlotRefill refill = slotRefills[kind]) refill(i);
    }
  }
}

} // namespace

void DSetSlotRefill(SourceKind kind, SlotRefill refill) {
  if (kind > SourcePlain && kind < kSourceKinds) slotRefills[kind] = refill;
}

void DWriteSlot(int32_t count, int32_t slot) {
  SoundDevice& sd = eng.sound;
  if (sd.deviceOpen != 1 || count <= 0 || !soundSlotValid(slot)) return;
  SoundSlot& s = sd.slots[slot];
  const int32_t size = s.bufferSize;
  if (size <= 0) return;
  if (count > size) count = size;

  int32_t data = count, silence = 0;
  if (s.continuous == 0 && s.sourceKind == SourcePlain) {
    const int64_t w = s.written, length = s.dataLength;
    if (w < length && length < w + count) {
      data = static_cast<int32_t>(length - w);
      silence = count - data;
    } else if (w >= length) {
      data = 0;
      silence = count;
    }
    // Two whole buffers of silence written: the sound has played out, unless
    // the slot's role is to go on playing silence.
    if (w >= length + 2 * int64_t(size) && kSlotRoles[slot].afterEnd == AfterEnd::Finish)
      s.finished = 1;
  }
  if (data > 0) {
    if (RCapturedSlot() == slot)
      writeCaptured(slot, s, static_cast<uint32_t>(data));
    else
      writeRegions(slot, s, static_cast<uint32_t>(data), true, nullptr);
  }
  if (silence > 0) writeRegions(slot, s, static_cast<uint32_t>(silence), false, nullptr);
}

int32_t DUpdateSlotTime(int32_t slot) {
  SoundDevice& sd = eng.sound;
  if (sd.deviceOpen != 1 || !soundSlotValid(slot)) return 0;
  SoundSlot& s = sd.slots[slot];
  if (!s.active) {
    s.playTime = 0;
    return 0;
  }
  sd.lastResult = 0;
  uint32_t play = 0, write = 0;
  const auto reading = [&] {
    return slotCall(slot, "DTime",
                    [&](SoundBuffer* b) { return bufferGetCurrentPosition(b, &play, &write); });
  };
  // A failed reading is taken again at once; a device that cannot tell the
  // position twice running is reported, and the last position stands.
  SoundResult r = reading();
  if (r != kSoundOk && (r = reading()) != kSoundOk) statusSet(StatusNoSound);
  const int32_t cursor = static_cast<int32_t>(play);
  if (r != kSoundOk || cursor <= 0 || static_cast<int32_t>(write) <= 0) return s.playTime;
  if (int64_t(s.lastPlayCursor) - cursor > kWrapStep) s.wrapCount += 1;
  s.lastPlayCursor = cursor;
  int32_t t = addWrap(mulWrap(s.wrapCount, s.bufferSize), cursor);
  if (subWrap(t, s.playTime) < 0) t = s.playTime;
  t &= ~3;
  s.playTime = t;
  return t;
}

int32_t DGetZeit(int32_t slot) {
  if (slot >= kSlotCount) return 0;
  // Taken before the marker is read: AEnd clears it under this lock.
  LockScope time(TimeLock);
  if (eng.sound.deviceOpen != 1 || !engineReady()) return 0;
  if (slot > PrimarySlot) return DUpdateSlotTime(slot);
  // Every other slot first, the arrangement's last.
  for (int32_t i = ArrangementSlot + 1; i < kSlotCount; ++i) DUpdateSlotTime(i);
  return DUpdateSlotTime(ArrangementSlot);
}

int32_t DPlayUpdate() {
  if (!engineReady()) return 0;
  if (soundSuspended() || eng.sound.deviceOpen != 1) return 1;
  // The finished flags are read under the lock too, so a file the host has
  // just put on a slot that had finished is not closed in its place.
  LockScope playback(PlaybackLock);
  for (int32_t i = FirstSoundSlot; i < kSlotCount; ++i)
    if (eng.sound.slots[i].finished == 1) DPlayFileClose(i);
  return DRefillSlots();
}

int32_t DRefillSlots() {
  if (soundSuspended()) return 1;
  if (!runGuarded(refillPass, nullptr)) statusSet(StatusNoSound);
  return 1;
}

void DStartRingSlot(const uint8_t* ring, int32_t size, int32_t valid, int32_t continuous,
                    int32_t slot, int32_t partner) {
  if (soundSuspended()) return;
  if (!soundSlotValid(slot) || !ring || size <= 0) return;
  SoundSlot& s = eng.sound.slots[slot];
  // A file the host left on the slot would otherwise be refilled from the ring.
  DPlayFileClose(slot);
  DReleaseSlot(slot);
  DStart(slot);
  s.view = ring;
  s.writeLimit = valid;
  s.ringEnded = 0;
  int32_t first = valid;
  if (first > size) first = size;
  if (first > s.bufferSize - s.margin) first = s.bufferSize - s.margin;
  DPrimeSlot(ring, first, continuous, slot);
  if (eng.record.countInMode == 1) {
    // An armed count-in: the click plays first, and the sequencer tick
    // starts this slot when it has played two bars.
    RStartCountIn();
    eng.record.countInMode = 2;
  } else {
    DPlaySlots(slot, partner);
  }
  s.dataLength = size;
  // Set last: until now a refill pass sees a plain slot and leaves it alone.
  s.ringLength.release(size);
}

} // namespace kvo
