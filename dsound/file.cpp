// Sound files played on a slot: a headerless file of 16-bit samples in the
// slot's format, mapped whole and streamed by the refill pass.
#include "dsound/sound_call.h"

namespace kvo {

using namespace plat;

namespace {

// Gives up a file that is not played: closed, the slot released; one that
// should have played but cannot is reported (status bit 0x02).
int32_t dropFile(SoundSlot& s, int32_t slot, FileHandle f, bool failed = true) {
  if (failed) statusSet(StatusNoSound);
  unmapFile(&s.mapping);
  if (f != kNoFile) fileClose(f);
  s.view = nullptr;
  s.file = kNoFile;
  DReleaseSlot(slot);
  return 1;
}

} // namespace

int32_t DPlayFileOnSlot(const char* name, int32_t loop, int32_t slot, int32_t pan,
                        FirstBytesHook firstBytes) {
  if (!engineReady()) return 0;
  if (soundSuspended()) return 1;
  if (!soundSlotValid(slot)) return 0; // no such slot: nothing played
  DPlayFileClose(slot);

  LockScope playback(PlaybackLock);
  SoundSlot& s = eng.sound.slots[slot];
  // The slot starts clean as a file source, whatever played on it before.
  DReleaseSlot(slot);
  DStart(slot);
  // Without a device nothing could play the file or close it again; without a
  // buffer (status bit 0x02) nothing would play it.
  if (eng.sound.deviceOpen != 1 || !s.active) return 1;
  const FileHandle f =
      name ? fileOpen(name, AccessRead, ShareRead, OpenExisting, HintNone) : kNoFile;
  if (f == kNoFile) return dropFile(s, slot, f);

  const int64_t size = fileSize(f);
  // A file without data, or one that cannot be sized or mapped, would hold
  // the slot without ever finishing: it is not played.
  if (size == 0) return dropFile(s, slot, f, false);
  if (size < 0 || !mapFile(f, false, 0, &s.mapping) || !s.mapping.base) return dropFile(s, slot, f);
  s.dataLength = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  s.view = static_cast<const uint8_t*>(s.mapping.base);

  int32_t first = s.bufferSize - s.margin;
  if (first > s.dataLength) first = s.dataLength;
  if (pan != kKeepPan) s.pan = pan;
  if (firstBytes) firstBytes(s.view, first);

  DPrimeSlot(s.view, first, loop, slot);
  // A slot that cannot play (status bit 0x02) would hold the file for ever.
  if (!s.active || !DPlaySlot(slot)) return dropFile(s, slot, f);
  s.file = f;
  return 1;
}

int32_t DPlayFileCheck(int32_t slot) {
  if (!soundSlotValid(slot) || eng.sound.slotsReady != 1) return 0;
  SoundSlot& s = eng.sound.slots[slot];
  if (s.file == kNoFile) return 0;
  DGetZeit(slot);
  return s.playTime <= s.dataLength ? 1 : 0;
}

} // namespace kvo
