// The drum machine's record (drums/): its ten voices, the host's pattern and
// song table with the play modes, the mix buffer slot 3 streams, the drum
// sound settings and the pads' level display.
//
// Writers: the host thread (RDrum/RpDrum commands, loading and stopping the
// drums, the pads); the drum render in the refill pass (the worker, under
// PlaybackLock) once slot 3's source kind is published. Voices are mapped and
// unmapped under PlaybackLock.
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
  char name[kVoiceNameBytes]; // the voice's temporary file, formed by AInit
  plat::FileHandle file;      // the open voice file while mapped (host thread, PlaybackLock)
  const int16_t* view;        // its mono 16-bit samples
  plat::Mapping mapping;
  int32_t sampleBytes;        // 0 while not mapped; a whole number of steps
  Shared<int32_t> voiceState; // VoiceState: the render's; reset when the drums load
  int32_t mapped;             // 1 while the file is mapped
  Shared<int32_t> channel; // VoiceChannel (host thread), read by the render
  // The voice import's settings (host thread, RDrum).
  int32_t voiceGain;       // 16.16
  int32_t reverse;         // non-zero: the voice is reversed
  int32_t pitch; // semitones, -12..12
};

struct DrumState {
  DrumVoice voices[kDrumVoices];
  // The host's memory, read at every render: the pattern words and the song
  // table of drum stream positions (null: none). The play modes below are the
  // host's (RDrum), read by the render once per step; the render writes only
  // songIndex, startBar and currentBar.
  Shared<const uint16_t*> drumPattern;
  Shared<const int32_t*> drumSong;
  Shared<int32_t> songIndex;   // the song table entry playing
  Shared<int32_t> drumLoopOn;  // non-zero: repeat one bar
  Shared<int32_t> startBar;    // pattern row the current section starts at
  Shared<int32_t> loopLeft;    // 1-based; sections after the first start at its row
  Shared<int32_t> loopBar;     // the bar to repeat, taken over after every render
  Shared<int32_t> currentBar;  // the bar being repeated
  Shared<int32_t> doubleMode;  // non-zero: play pattern row 1002 once instead of the song
  Shared<int32_t> drumPreload; // 1: the drums prime the drum slot; it starts with the arrangement
  Shared<int32_t> drumsLoaded; // 1 while the voices are mapped and slot 3 is in use
  int32_t barBytes;  // bytes of drumMix: kDrumBarBytes (drums' load)
  uint8_t* drumMix; // one bar of stereo frames the drum slot streams (in drumBlock)
  // The step being rendered, left and right, before it goes into drumMix
  // (the render's own).
  int16_t stepMix[2][kDrumStepFrames];

  // The drum sound settings the voice import applies, 0..32767 as the
  // sliders (RDrum, host thread).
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
  int32_t padLevels[kPadLevelEntries]; // peaks 0..32767, one per 80 samples
  uint32_t padClock; // milliseconds; 0 = not started
  int64_t padCleared; // entries since padClock already cleared
  uint8_t* drumBlock; // 302464 bytes, allocated by AInit, freed by AEnd
};

} // namespace kvo
