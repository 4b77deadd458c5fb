// The effect chain: bit-flip blend, low-pass and resonator, robot comb, slope
// distortion, tempo-locked echo and the output stage with its smoothing
// limiter, over blocks of 16-bit mono samples.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// The slider and coefficient slots of the parameter block the chain reads.
enum EffectSlot : int32_t {
  SlotFullScale = 19, // the sliders' full scale; 0 or less: no update
  SlotCutOff = 20,
  SlotResonance = 21,
  SlotOverDrive = 22,
  SlotFilterVolume = 23,
  SlotEchoTime = 24,
  SlotFeedBack = 25,
  SlotEchoVolume = 26,
  SlotDistortion1 = 27,
  SlotDistortion2 = 28,
  SlotSampleVolume = 29,
  SlotFilterLed = 30,
  SlotEchoLed = 31,
  SlotDistortionLed = 32,
  SlotVolLed = 33,
  SlotRoboLed = 34,
  SlotRobotColor = 35,
  SlotRobotVolume = 36,
  // Derived by RComputeEffectCoefficients.
  SlotResonatorC2 = 303,   // 1/4096
  SlotResonatorC1 = 304,   // 1/4096
  SlotSlopeStrength = 306, // 1/4096 of the squared slope
  SlotEchoDelay = 307,     // samples
  SlotEchoFeedback = 308,  // 1/1024
  SlotEchoLevel = 309,     // 1/1024
  SlotFlipBlend = 310,     // 1/4096
  SlotOutputVolume = 311,  // 1/1024
  SlotRobotDelay = 317,    // samples
  SlotRobotFeedback = 318, // 1/1024
  SlotRobotLevel = 319,    // 1/1024
};

// Points the work, echo and robot buffers into the work block.
void RAssignEffectBuffers();
// What loading a loop resets: both delay lines, the low-pass ring, the
// resonator and slope history and the limiter (boxSum stays).
void RResetEffectState();
void RClearEchoLine();
void RClearRobotLine();
// The robot line's area of the work block, in bytes: from the line's start to
// the block's end (more than the line's kHalfBarSamples entries).
constexpr size_t kRobotAreaBytes = kWorkBlockBytes - kWorkRobotOffset;

// Turns the slider slots into the chain's coefficients. Each slider is taken
// as a fraction of slot 19 within 0..1.
void RComputeEffectCoefficients();

// Runs the chain over the samples [output, outputEnd) from input (as many
// samples). position: the half-bar index of the first sample, taken modulo
// 37800. In stretch mode 1 the input is copied.
void RApplyEffects(int16_t* output, int16_t* outputEnd, int32_t position, const int16_t* input);
// The same chain whatever the loop's tempo mode: the drum voice import runs it
// on a voice, which the loop's settings have nothing to do with.
void RRunEffectChain(int16_t* output, int16_t* outputEnd, int32_t position, const int16_t* input);

// The drum sound settings (eng.drums) as the chain's coefficients and
// switches, for the voice import: filter, echo and bit-flip distortion; the
// slope distortion, the volume stage and the robot off. Settings outside
// 0..32767 count as its ends.
void RSetDrumEffectParams();
// A fresh start of the chain for one voice: the echo line, the low-pass ring
// and its sum, the resonator and slope history and the limiter. The robot
// line stays: the voice import keeps the voice's samples there.
void RResetEffectRun();

} // namespace kvo
