// The effect chain's record: switches, coefficients held outside the
// parameter block, the state each stage carries from block to block, and the
// chain's buffers in the work block.
#pragma once

#include <cstdint>

namespace kvo {

constexpr int kBoxRingLength = 1515;       // past low-pass inputs kept
constexpr int32_t kHalfBarSamples = 37800; // the delay lines' period: two beats
constexpr int32_t kWorkEntries = 75616;    // 32-bit intermediates, one per sample of a block

struct EffectState {
  // Stage switches, copied from their slots by every coefficient update.
  int32_t filterOn;
  int32_t echoOn;
  int32_t distortionOn;
  int32_t volumeOn;
  int32_t robotOn;

  // Moving-average low-pass.
  int32_t boxWidth; // samples averaged, 1..350
  int32_t boxNorm;  // output scale, 1/16384
  int32_t boxSum;   // running sum of the last boxWidth inputs
  int32_t boxRing[kBoxRingLength];
  int32_t boxWrite; // next write index into boxRing

  // Two-pole resonator and its dry/wet mix (1/8192).
  int32_t resX1, resX2;
  int32_t resY1, resY2;
  int32_t resDry, resWet;

  // Slope distortion.
  int32_t slopePrev;
  int32_t slopeGain; // 1/8192

  // Volume stage clamp and smoothing limiter.
  int32_t limitHigh, limitLow;
  int32_t smoothLast;
  int32_t smoothStep;

  // In the work block: kWorkEntries intermediates, and the echo and robot
  // lines of kHalfBarSamples entries each.
  int32_t* workBuffer;
  int32_t* echoBuffer;
  int32_t* robotBuffer;

  int16_t* distortionTable; // 65536 entries, indexed by sample + 32768; built by AInit
};

} // namespace kvo
