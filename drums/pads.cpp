// The drum pads' sounds: a file played on a pad slot follows its voice's
// channel, ticks the level display and merges its first bytes' peaks.
#include "drums/drums.h"
#include "dsound/dsound.h"

namespace kvo {

namespace {

bool padSlot(int32_t slot) { return slot >= FirstPadSlot && slot <= LastPadSlot; }

// The pan a pad's voice channel gives its slot.
int32_t voicePan(int32_t channel) {
  return channel == VoiceLeft ? -10000 : channel == VoiceRight ? 10000 : 0;
}

} // namespace

// DPlayFile plays a headerless 16-bit file on a slot with the pads' rules: from the
// first pad slot on the level display ticks first and takes the file's first
// bytes; a muted pad's voice plays nothing; a pad plays on its voice's channel
// and the pad slot without a voice centred.
int32_t DPlayFile(const char* name, int32_t loop, int32_t slot) {
  if (!engineReady()) return 0;
  if (soundSuspended()) return 1;
  if (!soundSlotValid(slot)) return 0; // no such slot: nothing played
  // Slots from the first pad's on run the level display.
  const bool display = slot >= FirstPadSlot;
  int32_t pan = kKeepPan;
  if (display) {
    RTickDrumDisplay();
    if (padSlot(slot)) {
      const int32_t channel = eng.drums.voices[slot - FirstPadSlot].channel;
      if (channel == VoiceMuted) return 1;
      pan = voicePan(channel);
    } else if (slot == CentredPadSlot) {
      pan = 0;
    }
  }
  return DPlayFileOnSlot(name, loop, slot, pan, display ? RMergePadLevels : nullptr);
}

} // namespace kvo
