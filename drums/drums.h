// The drum machine: ten voices mapped from their sample files, mixed one step
// at a time from the host's patterns into the one-bar buffer the drum slot
// streams; its commands; and the pads' sounds with their level display.
#pragma once

#include "base/calls.h"
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up: empty voices and display, then the drum block.
void RResetDrums();
bool RAllocDrumBlock();
void RFreeDrumBlock();

// Maps the ten voice files and starts the drum slot; nothing before AInit or
// after AEnd.
void RLoadDrums();
// Stops the drum and metronome slots and unmaps the voices.
void RStopDrums();
// Gives the slot the drum pattern source, primes it with the first steps and
// starts it (in step with a playing arrangement, or left waiting for it while
// drumPreload is 1).
void DStartDrumSlot(int32_t slot);
// The refill pass's rule for the drum slot (dsound's refill hook): one step
// when more than one is free, split where the bar ends.
void RRefillDrumSlot(int32_t slot);

// Renders `count` bytes (whole steps) of the drum stream from stream byte
// `position` into the mix buffer at `position` modulo the bar. A block that
// would run past the bar's end is cut there.
void RRenderDrums(int32_t count, int32_t position);
// Adds `frames` samples of a voice (of which the first `available` exist, the
// rest being silence) into the step's left and right planes (null: not that
// one), each sum clamped to -32767..32767; with `fade` the step's end is faded
// (64 frames when the voice sounds on both channels, 32 on one). Channel
// VoiceMuted or any other mixes nothing.
void RMixDrumStep(const int16_t* source, int32_t available, int16_t* left, int16_t* right,
                  int32_t frames, bool fade, int32_t channel);

// The drum slot's volume from the "DVolume" slider, in hundredths of a decibel.
int32_t RDrumAttenuation(int32_t value);
// A voice's 16.16 gain from the "DrumVolume" slider (saturated; negative
// values invert the voice).
int32_t RDrumVoiceGain(int32_t value);

// The level display: advances its clock and clears the levels whose time has
// passed; merges the peaks of a pad sound that starts now; and reads the level
// at the current display time.
void RTickDrumDisplay();
void RMergePadLevels(const uint8_t* sound, int32_t bytes);
int32_t RPadLevelNow();

} // namespace kvo
