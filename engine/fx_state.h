// The effect chain's record (fx/): switches, coefficients held outside the
// parameter block, the state each stage carries from block to block, and the
// chain's buffers in the work block.
//
// Writers: the loop player, which recomputes the coefficients before every
// chunk and runs the chain: on the host thread while it loads and starts the
// loop (the loop slot not yet refilled), then in the refill pass (the worker,
// under PlaybackLock). The drum voice import (host thread, under PlaybackLock
// so no refill pass runs the chain meanwhile; RenderLock around its kernel) sets
// the drum settings' coefficients and runs the chain on a voice. Sample
// values are 16-bit; coefficients are fixed point in the unit given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvo {

constexpr int kBoxRingLength = 1515;       // past low-pass inputs kept
constexpr int32_t kHalfBarSamples = 37800; // the delay lines' period: two beats
constexpr int32_t kWorkEntries = 75616;    // 32-bit intermediates, one per sample of a block

// The work block: one block of kWorkBlockBytes, allocated by AInit (core's
// workBlock) and laid out for the effect chain. The drum voice import borrows
// the same areas (the voice's source in the intermediates, its samples in the
// robot line); the recording keeps its own buffers.
//   [0, kWorkEchoOffset)                  kWorkEntries 32-bit intermediates
//   [kWorkEchoOffset, kWorkRobotOffset)   the echo line, kHalfBarSamples entries
//   [kWorkRobotOffset, kWorkBlockBytes)   the robot line, and room to the end
constexpr size_t kWorkBlockBytes = 605056;
constexpr size_t kWorkEchoOffset = 302464;
constexpr size_t kWorkRobotOffset = 453728;
static_assert(kWorkEntries * sizeof(int32_t) <= kWorkEchoOffset);
static_assert(kWorkEchoOffset + kHalfBarSamples * sizeof(int32_t) <= kWorkRobotOffset);
static_assert(kWorkRobotOffset + kHalfBarSamples * sizeof(int32_t) <= kWorkBlockBytes);

struct EffectState {
  // Stage switches (0 off), copied from their slots by every coefficient update.
  int32_t filterOn;
  int32_t echoOn;
  int32_t distortionOn;
  int32_t volumeOn;
  int32_t robotOn;

  // Moving-average low-pass.
  int32_t boxWidth; // samples averaged, 1..350
  int32_t boxNorm;  // output scale, 1/16384
  int32_t boxSum;   // running sum of the last boxWidth inputs
  int32_t boxRing[kBoxRingLength]; // the past inputs, 16-bit samples
  int32_t boxWrite; // next write index into boxRing

  // Two-pole resonator and its dry/wet mix.
  int32_t resX1, resX2;   // the last two inputs, samples
  int32_t resY1, resY2;   // the last two outputs, samples
  int32_t resDry, resWet; // 1/8192

  // Slope distortion.
  int32_t slopePrev; // the previous input sample
  int32_t slopeGain; // 1/8192

  // Volume stage clamp and smoothing limiter.
  int32_t limitHigh, limitLow; // the clamp's bounds, samples
  int32_t smoothLast;          // the limiter's previous output sample
  int32_t smoothStep;          // the limiter's step, 512 after a reset

  // In the work block (the layout above), pointed there by AInit:
  // kWorkEntries intermediates, and the echo and robot lines of
  // kHalfBarSamples entries each.
  int32_t* workBuffer;  // work block + 0
  int32_t* echoBuffer;  // work block + kWorkEchoOffset
  int32_t* robotBuffer; // work block + kWorkRobotOffset

  const int16_t* distortionTable; // 65536 entries, indexed by sample + 32768; set by AInit
};

} // namespace kvo
