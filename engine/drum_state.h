// The drum machine's record: its ten voices and the pads' level display.
#pragma once

#include "platform/kernel.h"
#include <cstdint>

namespace kvo {

constexpr int kDrumVoices = 10;
constexpr int kPadLevelEntries = 945; // one per 80 samples: one bar
constexpr int kVoiceNameBytes = 220;

// Where a drum voice sounds.
enum VoiceChannel : int32_t { VoiceBoth = 0, VoiceLeft = 1, VoiceRight = 2, VoiceMuted = 3 };

struct DrumVoice {
  char name[kVoiceNameBytes];
  plat::FileHandle file;
  const int16_t* view;
  plat::Mapping mapping;
  int32_t sampleBytes;
  int32_t voiceState;
  int32_t mapped;
  int32_t channel; // VoiceChannel
  int32_t voiceGain;
  int32_t reverse;
  int32_t pitch;
};

struct DrumGroup {
  DrumVoice voices[kDrumVoices];
  int32_t drumPreload; // 1: the drums prime the drum slot; it starts with the arrangement
  int32_t doubleMode;  // non-zero: play pattern row 1002 once instead of the song
  // The drum pads' level display: peaks indexed by time since padClock.
  int32_t padLevels[kPadLevelEntries];
  uint32_t padClock; // milliseconds; 0 = not started
  int32_t padCleared;
  uint8_t* drumBlock; // 302464 bytes, allocated by AInit
};

} // namespace kvo
