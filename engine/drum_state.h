// The drum machine's record: its ten voices, the host's pattern and song table
// with the play modes, the mix buffer slot 3 streams, the drum sound settings
// and the pads' level display.
#pragma once

#include <cstdint>
#include "base/shared.h"
#include "engine/core.h"
#include "kvo32t2_constants.h"
#include "platform/kernel.h"

namespace kvo {

constexpr int kDrumVoices = 10;
constexpr int kPadLevelEntries = 945; // one per 80 samples: one bar
// A voice's file name: the longest temporary directory and "kvo32r?.tmp".
constexpr int kVoiceNameBytes = kPathCapacity + 16;

// The step grid: a bar of 16 steps, in bytes of the stereo mix and of a
// voice's mono sample.
constexpr int32_t kDrumSteps = 16;
constexpr int32_t kDrumStepFrames = 4725;
constexpr int32_t kDrumStepBytes = 18900;     // stereo
constexpr int32_t kDrumVoiceStepBytes = 9450; // mono
constexpr int32_t kDrumBarBytes = KVO_BYTES_PER_BAR;
// The host's pattern: rows of 11 words, one per voice and one unread; rows
// 0..1002, the last of them the one-shot bar of the double mode.
constexpr int32_t kPatternRowWords = 11;
constexpr int32_t kPatternRows = 1003;
constexpr int32_t kOneShotRow = 1002;
constexpr int32_t kSongEntries = 100;

// Where a drum voice sounds.
enum VoiceChannel : int32_t { VoiceBoth = 0, VoiceLeft = 1, VoiceRight = 2, VoiceMuted = 3 };
// A voice's sound: silent, sounding, or to be faded out at its next step.
enum VoiceState : int32_t { VoiceSilent = 0, VoiceSounding = 1, VoiceFading = 2 };

struct DrumVoice {
  char name[kVoiceNameBytes];
  plat::FileHandle file;
  const int16_t* view;
  plat::Mapping mapping;
  int32_t sampleBytes;        // 0 while not mapped
  Shared<int32_t> voiceState; // VoiceState
  int32_t mapped;
  Shared<int32_t> channel; // VoiceChannel
  int32_t voiceGain;       // 16.16, for the voice import
  int32_t reverse;
  int32_t pitch; // semitones, -12..12
};

struct DrumGroup {
  DrumVoice voices[kDrumVoices];
  // The host's memory, read at every render: the pattern words and the song
  // table of drum stream positions (null: none).
  Shared<const uint16_t*> drumPattern;
  Shared<const int32_t*> drumSong;
  Shared<int32_t> songIndex;
  Shared<int32_t> drumLoopOn;  // non-zero: repeat one bar
  Shared<int32_t> startBar;    // pattern row the current section starts at
  Shared<int32_t> loopLeft;    // 1-based; sections after the first start at its row
  Shared<int32_t> loopBar;     // the bar to repeat, taken over after every render
  Shared<int32_t> currentBar;  // the bar being repeated
  Shared<int32_t> doubleMode;  // non-zero: play pattern row 1002 once instead of the song
  Shared<int32_t> drumPreload; // 1: the drums prime the drum slot; it starts with the arrangement
  Shared<int32_t> drumsLoaded; // 1 while the voices are mapped and slot 3 is in use
  int32_t barBytes;
  uint8_t* drumMix; // one bar of stereo frames the drum slot streams
  // The step being rendered, left and right, before it goes into drumMix.
  int16_t stepMix[2][kDrumStepFrames];

  // The drum sound settings the voice import applies.
  int32_t drumCutOff;
  int32_t drumResonance;
  int32_t drumEchoTime;
  int32_t drumFeedback;
  int32_t drumDistortion;
  int32_t drumFilterOn;
  int32_t drumEchoOn;
  int32_t drumDistortionOn;
  int32_t drumVolume; // the drum volume slider as last set

  // The drum pads' level display: peaks indexed by time since padClock.
  // Host thread only.
  int32_t padLevels[kPadLevelEntries];
  uint32_t padClock; // milliseconds; 0 = not started
  int64_t padCleared;
  uint8_t* drumBlock; // 302464 bytes, allocated by AInit
};

} // namespace kvo
