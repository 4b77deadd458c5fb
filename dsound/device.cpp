// The sound device: the slot table's defaults, opening and closing the device,
// the pitch of all slots, pausing, and the lock and reporter of every
// DirectSound call.
#include "dsound/sound_call.h"

#include <algorithm>

namespace kvo {

namespace {

using namespace plat;

constexpr int32_t kPitchRange = 12600; // pitch offsets above kPitchBase: up to 50400 Hz

void fillFormat(WaveFormat& f, uint16_t channels) {
  f.formatTag = 1;
  f.channels = channels;
  f.samplesPerSec = 44100;
  f.blockAlign = static_cast<uint16_t>(channels * 2);
  f.avgBytesPerSec = 44100u * f.blockAlign;
  f.bitsPerSample = 16;
  f.extraSize = 0;
}

SoundResult setLevel(uint32_t level) {
  return soundCall(eng.sound.slots[PrimarySlot].device, "DS-C-Level", [&](plat::SoundDevice* d) {
    return soundSetCooperativeLevel(d, eng.core.windowHandle, level);
  });
}

SoundResult createBuffer(int32_t slot, const char* label) {
  SoundSlot& s = eng.sound.slots[slot];
  return soundCall(eng.sound.slots[PrimarySlot].device, label, [&](plat::SoundDevice* d) {
    SoundBuffer* b = nullptr;
    const SoundResult r = soundCreateBuffer(d, &s.description, &b);
    s.buffer = b;
    return r;
  });
}

// Reports the start as without sound and gives back what was made of the
// device, the primary buffer first.
void giveBackDevice() {
  statusSet(StatusNoSound);
  SoundSlot& primary = eng.sound.slots[PrimarySlot];
  LockScope lock(SoundLock);
  if (SoundBuffer* b = primary.buffer) bufferRelease(b);
  primary.buffer = nullptr;
  if (plat::SoundDevice* d = primary.device) soundReleaseDevice(d);
  primary.device = nullptr;
}

// Opens the device: the device object, the primary buffer and its format.
// False when the start is to end with the StatusWord.
bool openDevice() {
  SoundDevice& sd = eng.sound;
  SoundSlot& primary = sd.slots[PrimarySlot];
  const bool wasReady = sd.slotsReady == 1;
  DInitSlots();
  if (!wasReady) soundComInitialize();

  SoundResult r = kSoundGeneric;
  for (int attempt = 0; attempt < 3; ++attempt) {
    plat::SoundDevice* d = nullptr;
    {
      LockScope lock(SoundLock);
      r = soundCreateDevice(&d);
      primary.device = r == kSoundOk ? d : nullptr;
    }
    if (r == kSoundOk) break;
    if (attempt < 2) soundComInitialize();
  }
  if (r != kSoundOk) {
    statusSet(StatusNoSound);
    sd.lastResult = r;
    DReport("CoCreate");
    // On the very first start the layer opens without a device object.
    if (wasReady) return false;
  }

  // A device without its level refuses every Play, one without its primary
  // buffer has no format: either is given back like one that failed to
  // initialise, so the next start makes a whole new one.
  bool made = soundCall(primary.device, "Init",
                        [](plat::SoundDevice* d) { return soundInitialize(d); }) == kSoundOk;
  if (made) {
    LockScope lock(SoundLock);
    made = setLevel(LevelNormal) == kSoundOk &&
           createBuffer(PrimarySlot, "Create Buffer0") == kSoundOk;
  }
  if (!made) {
    giveBackDevice();
    return false;
  }

  primary.deviceFormat.bitsPerSample = 0;
  primary.deviceFormat.samplesPerSec = 0;
  slotCall(PrimarySlot, "GetFormat0", [&](SoundBuffer* b) {
    uint32_t got = 0;
    return bufferGetFormat(b, &primary.deviceFormat, sizeof primary.deviceFormat, &got);
  });

  if (primary.deviceFormat.bitsPerSample != 16 || primary.deviceFormat.samplesPerSec != 44100) {
    {
      LockScope lock(SoundLock);
      setLevel(LevelPriority);
      slotCall(PrimarySlot, "SetFormat0",
               [&](SoundBuffer* b) { return bufferSetFormat(b, &primary.format); });
    }
    sleepMs(kSettleMs);
    if (setLevel(LevelNormal) != kSoundOk) {
      giveBackDevice();
      return false;
    }
  }
  sd.deviceOpen = 1;
  // A whole device: sound again (without a device object the bit stays).
  if (primary.device) statusClear(StatusNoSound);
  return true;
}

} // namespace

int32_t DReport(const char* label) {
  eng.sound.lastReport = label;
  eng.sound.reportCount += 1;
  eng.sound.lastResult = 0;
  return 1;
}

void DSetSuspended(SoundSuspension reason, bool on) {
  if (on)
    eng.sound.suspended |= reason;
  else
    eng.sound.suspended &= ~static_cast<uint32_t>(reason);
}

void DInitSlots() {
  SoundDevice& sd = eng.sound;
  if (sd.slotsReady == 1) return;
  sd.deviceOpen = 0;
  sd.slotsReady = 1;
  sd.slots[PrimarySlot].device = nullptr;
  for (int i = 0; i < kSlotCount; ++i) {
    SoundSlot& s = sd.slots[i];
    const SlotRole& role = kSlotRoles[i];
    s.lastPlayCursor = 0;
    s.wrapCount = 0;
    s.playTime = 0;
    s.active = 0;
    s.pan = 0;
    s.source = nullptr;
    s.written = 0;
    s.finished = 0;
    s.continuous = 0;
    s.file = plat::kNoFile;
    s.view = nullptr;
    s.mapping = plat::Mapping{};
    s.ringLength = 0;
    s.sourceKind = SourcePlain;
    s.buffer = nullptr;
    s.frequency = kDefaultFrequency;
    s.volume = role.initialVolume;
    s.margin = kDefaultMargin;
    fillFormat(s.format, role.channels);
    s.description = plat::BufferDesc{};
    s.description.size = 20;
    if (role.primary) {
      s.description.flags = BufferPrimary;
      s.description.format = nullptr;
      s.description.bufferBytes = 0;
      s.bufferSize = 0;
    } else {
      s.description.flags = kSlotBufferFlags;
      s.description.format = &s.format;
      s.bufferSize = role.bufferBytes;
      s.description.bufferBytes = static_cast<uint32_t>(s.bufferSize);
    }
  }
}

int32_t DStart(int32_t slot) {
  SoundDevice& sd = eng.sound;
  // Without an engine there is no AEnd to close the device again.
  if (!engineReady()) return statusResult();
  if (sd.suspended & SuspendDevice) return statusResult();
  if (slot >= kSlotCount) return statusResult(); // no such slot: nothing done
  if (sd.deviceOpen == 0) {
    if (!openDevice()) return statusResult();
  } else if (slot == PrimarySlot && !sd.slots[PrimarySlot].device) {
    // A layer opened without a device object tries again at each device
    // start: a device that appears later is used, one still missing keeps
    // the bit even after the host cleared it.
    if (!openDevice()) return statusResult();
  }
  if (sd.deviceOpen == 1 && slot > PrimarySlot && !sd.slots[slot].active) {
    // A slot without a buffer stays inactive: nothing would play or refill it.
    if (createBuffer(slot, "Create Buffer2") == kSoundOk && sd.slots[slot].buffer)
      sd.slots[slot].active = 1;
    else
      statusSet(StatusNoSound);
  }
  return statusResult();
}

int32_t DCloseAll() {
  SoundDevice& sd = eng.sound;
  if (sd.deviceOpen != 1) return 1;
  if (!engineReady()) return 0;
  LockScope playback(PlaybackLock);
  DReleaseAllSlots();
  {
    LockScope lock(SoundLock);
    SoundSlot& primary = sd.slots[PrimarySlot];
    if (SoundBuffer* b = primary.buffer) sd.lastResult = bufferRelease(b);
    primary.buffer = nullptr;
    if (plat::SoundDevice* d = primary.device) sd.lastResult = soundReleaseDevice(d);
    if (sd.lastResult != 0) DReport("Release Sound");
    primary.device = nullptr;
  }
  sd.deviceOpen = 0;
  return 0;
}

int32_t ADSoff() {
  DCloseAll();
  return 1;
}

int32_t ASetPitch(int32_t pitch) {
  SoundDevice& sd = eng.sound;
  // The playback speed stays within 37800 .. 50400 Hz, the range the export
  // and the recording follow.
  pitch = std::clamp(pitch, 0, kPitchRange);
  for (int32_t i = FirstSoundSlot; i < kSlotCount; ++i) {
    SoundSlot& s = sd.slots[i];
    s.frequency = pitch + kPitchBase;
    // A slot that keeps its frequency (the stretching loop player's) is not retuned.
    if (s.active && sd.deviceOpen == 1 && !s.keepsFrequency) {
      const uint32_t hz = static_cast<uint32_t>(static_cast<int32_t>(s.frequency));
      slotCall(i, "Pitch", [&](SoundBuffer* b) { return bufferSetFrequency(b, hz); });
    }
  }
  return 1;
}

int32_t RWavePause1() {
  if (eng.sound.deviceOpen == 0) return 1;
  for (int32_t i = FirstSoundSlot; i < kSlotCount; ++i)
    if (eng.sound.slots[i].active)
      slotCall(i, "Play0", [](SoundBuffer* b) { return bufferStop(b); });
  return 1;
}

int32_t RWavePause2() {
  if (eng.sound.deviceOpen == 0) return 1;
  for (int32_t i = FirstSoundSlot; i < kSlotCount; ++i)
    if (eng.sound.slots[i].active && slotCall(i, "Play1", [](SoundBuffer* b) {
                                       return bufferPlay(b, kPlayLooping);
                                     }) != kSoundOk)
      statusSet(StatusNoSound);
  return 1;
}

} // namespace kvo
