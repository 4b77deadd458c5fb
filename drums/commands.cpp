// The drum commands: a keyword, a value and a voice index hand over the host's
// pattern and song table, set the play modes, the voices' and the drum sound's
// settings, start and stop the drums, set the drum slots' volume and the drum
// slot's panorama, and read the pad level and the current bar.
#include "base/keyword.h"
#include "base/locks.h"
#include "drums/drums.h"
#include "dsound/sound_call.h"

#include <algorithm>
#include <cmath>

namespace kvo {

using namespace plat;

namespace {

enum class Action : uint8_t {
  Pattern,
  Song,
  Loop,
  StartBar,
  LoopLeft,
  LoopBar,
  GetLevel,
  Channel,
  VoiceGain,
  Reverse,
  Pitch,
  Setting,
  Volume,
  GetBar,
  PlayDouble,
  PlayStart,
  Preload,
  PlayStop,
  Accept,
  Pan,
  MetroStart,
  MetroStop,
};

// A drum sound setting the voice import reads.
using Setting = int32_t DrumState::*;

struct Command {
  const char* keyword;
  Action action;
  Setting setting;
};

// In the order they are compared.
constexpr Command kCommands[] = {
    {"ADrum", Action::Pattern, nullptr},
    {"LDrum", Action::Song, nullptr},
    {"Loop", Action::Loop, nullptr},
    {"AnfangsTakt", Action::StartBar, nullptr},
    {"LoopLinks", Action::LoopLeft, nullptr},
    {"StartTakt", Action::LoopBar, nullptr},
    {"GetAnzeige", Action::GetLevel, nullptr},
    {"LautSprecher", Action::Channel, nullptr},
    {"DrumVolume", Action::VoiceGain, nullptr},
    {"Reverse", Action::Reverse, nullptr},
    {"DrumPitch", Action::Pitch, nullptr},
    {"DCutOff", Action::Setting, &DrumState::drumCutOff},
    {"DResonance", Action::Setting, &DrumState::drumResonance},
    {"DEchoTime", Action::Setting, &DrumState::drumEchoTime},
    {"DFeedback", Action::Setting, &DrumState::drumFeedback},
    {"DDistortion", Action::Setting, &DrumState::drumDistortion},
    {"DVolume", Action::Volume, nullptr},
    {"DFilterLed", Action::Setting, &DrumState::drumFilterOn},
    {"DEchoLed", Action::Setting, &DrumState::drumEchoOn},
    {"DDistortionLed", Action::Setting, &DrumState::drumDistortionOn},
    {"GetTakt", Action::GetBar, nullptr},
    {"DrumDoppel", Action::PlayDouble, nullptr},
    {"DrumPlayStart", Action::PlayStart, nullptr},
    {"DrumPreload", Action::Preload, nullptr},
    {"DrumPlayStop", Action::PlayStop, nullptr},
    // The text it names has no effect: nothing is kept of it.
    {"Metronom", Action::Accept, nullptr},
    {"MetroStart", Action::MetroStart, nullptr},
    {"MetroStop", Action::MetroStop, nullptr},
    {"DrumPan", Action::Pan, nullptr},
};

constexpr int32_t kMetronomeSlot = 5;
constexpr int32_t kPitchLimit = 12; // semitones either way: the pitch table's reach
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr int32_t kVoiceGainHigh = INT32_MAX / 512;
constexpr int32_t kVoiceGainLow = INT32_MIN / 512;

// The buffer's volume for the slot's level: a muted slot stays silent.
int32_t heardVolume(const SoundSlot& s) {
  return s.pan == kPanMuted ? kVolumeSilent : int32_t(s.volume);
}

// The drum volume applies to the drum slot, the metronome and the pads.
void applyDrumVolume(int32_t attenuation) {
  for (const int32_t slot :
       {int32_t(DrumSlot), kMetronomeSlot, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
    SoundSlot& s = eng.sound.slots[slot];
    s.volume = attenuation;
    if (!s.active) continue;
    const int32_t volume = heardVolume(s);
    slotCall(slot, "Fader1", [&](SoundBuffer* b) { return bufferSetVolume(b, volume); });
  }
}

void applyDrumPan(int32_t value) {
  SoundSlot& s = eng.sound.slots[DrumSlot];
  s.pan = value == VoiceLeft    ? kPanLeft
          : value == VoiceRight ? kPanRight
          : value == VoiceMuted ? kPanMuted
                                : 0;
  if (!s.active) return;
  LockScope lock(SoundLock);
  const int32_t pan = s.pan;
  if (pan != kPanMuted)
    slotCall(DrumSlot, "Fader1", [&](SoundBuffer* b) { return bufferSetPan(b, pan); });
  const int32_t volume = heardVolume(s);
  slotCall(DrumSlot, "Fader1", [&](SoundBuffer* b) { return bufferSetVolume(b, volume); });
}

// The drums start (or are prepared) in a mode; the metronome follows the
// arrangement's speed.
void startDrums(int32_t doubleMode, int32_t preload) {
  if (!engineReady()) return;
  eng.sound.slots[kMetronomeSlot].frequency = int32_t(eng.sound.slots[ArrangementSlot].frequency);
  eng.drums.doubleMode = doubleMode;
  eng.drums.drumPreload = preload;
  RLoadDrums();
}

// A new loop bar: every sounding voice is faded out at its next step.
void setLoopBar(int32_t bar) {
  eng.drums.loopBar = bar;
  for (DrumVoice& voice : eng.drums.voices) {
    int32_t sounding = VoiceSounding;
    voice.voiceState.v.compare_exchange_strong(sounding, VoiceFading);
  }
}

int32_t run(const Command& c, intptr_t address, int32_t index) {
  DrumState& d = eng.drums;
  const int32_t value = static_cast<int32_t>(address);
  const bool voice = index >= 0 && index < kDrumVoices;
  switch (c.action) {
    case Action::Pattern:
      d.drumPattern = reinterpret_cast<const uint16_t*>(address);
      return 1;
    case Action::Song:
      d.drumSong = reinterpret_cast<const int32_t*>(address);
      return 1;
    case Action::Loop:
      d.drumLoopOn = value;
      return 1;
    case Action::StartBar:
      d.startBar = value;
      return 1;
    case Action::LoopLeft:
      d.loopLeft = value;
      return 1;
    case Action::LoopBar:
      setLoopBar(value);
      return 1;
    case Action::GetLevel:
      RTickDrumDisplay();
      return RPadLevelNow();
    case Action::Channel:
      if (voice) d.voices[index].channel = value;
      return 1;
    case Action::VoiceGain:
      if (voice) d.voices[index].voiceGain = RDrumVoiceGain(value);
      return 1;
    case Action::Reverse:
      if (voice) d.voices[index].reverse = value;
      return 1;
    case Action::Pitch:
      if (voice) d.voices[index].pitch = std::clamp(value, -kPitchLimit, kPitchLimit);
      return 1;
    case Action::Setting:
      d.*c.setting = value;
      return 1;
    case Action::Volume:
      d.drumVolume = value;
      applyDrumVolume(RDrumAttenuation(value));
      return 1;
    case Action::GetBar:
      return d.currentBar;
    case Action::PlayDouble:
      startDrums(1, 0);
      return 1;
    case Action::PlayStart:
      startDrums(0, 0);
      return 1;
    case Action::Preload:
      startDrums(0, 1);
      return 1;
    case Action::PlayStop:
      RStopDrums();
      d.drumPreload = 0;
      d.doubleMode = 0;
      return 1;
    case Action::Accept:
      return 1;
    case Action::MetroStart:
      // The click at the arrangement's speed, in step with the drums.
      if (!engineReady()) return 1;
      DSetMetronomeRate(eng.sound.slots[ArrangementSlot].frequency);
      RStartMetronome(DrumSlot);
      return 1;
    case Action::MetroStop:
      RStopMetronome();
      return 1;
    case Action::Pan:
      applyDrumPan(value);
      return 1;
  }
  return 1;
}

} // namespace

int32_t RDrumAttenuation(int32_t value) {
  int64_t a;
  if (value >= 16384) {
    // The upper half: -6 dB to 0 dB, linear.
    a = (int64_t(value) - 16384) * 600 / 16384 - 600;
    if (a > -8) a = 0;
  } else if (value >= 500) {
    // Down to about -24 dB on a square law.
    const double w = value * 4.0 / 16384.0;
    a = static_cast<int64_t>(w * w / 16.0 * 1800.0 + 7600.0) - 10000;
  } else {
    a = kVolumeSilent;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(a, kVolumeSilent, 0));
}

int32_t RDrumVoiceGain(int32_t value) {
  double c = value / 32767.0 * 1.25;
  if (c > 1.0) c = c * c * c;
  const double g = c * 65536.0;
  // The import plays the voice at twice this gain, times the clip gain of
  // 256: that product stays within 32 bits.
  if (g >= kVoiceGainHigh) return kVoiceGainHigh;
  if (g <= kVoiceGainLow) return kVoiceGainLow;
  return static_cast<int32_t>(g);
}

int32_t RDrum(const char* keyword, intptr_t value, int32_t index) {
  if (!keyword) return 1;
  for (const Command& c : kCommands)
    if (sameKeyword(keyword, c.keyword)) return run(c, value, index);
  return 1;
}

int32_t RpDrum(const char* keyword, intptr_t value, int32_t index) {
  return RDrum(keyword, value, index);
}

} // namespace kvo
