// The chain's coefficients from the slider slots: floating point once per
// block, each value truncated toward zero and kept within its stage's range.
#include "fx/fx.h"

#include <cmath>

namespace kvo {

namespace {

constexpr int32_t kVolumeLimit = 519984; // 519984 * 4096 stays below 2^31
constexpr int32_t kMaxBoxWidth = 350;

// The 32-bit x87 build would keep intermediates in 80 bits and truncate some
// values differently; these formulas are computed in plain doubles there too.
#if defined(__i386__) && defined(__GNUC__)
#define KVO_DOUBLE_MATH __attribute__((target("sse2,fpmath=sse")))
#else
#define KVO_DOUBLE_MATH
#endif

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Every slider as a fraction of full scale; values beyond it count as its
// ends, so no formula leaves the int32 range.
KVO_DOUBLE_MATH double fraction(int32_t slot, double full) {
  const double x = static_cast<double>(eng.core.paramBlock[slot]) / full;
  return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
}

// A drum sound setting as a fraction of 32767, within 0..1.
KVO_DOUBLE_MATH double drumFraction(int32_t v) {
  const double x = static_cast<double>(v) / 32767.0;
  return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
}

void recomputeBoxSum() {
  EffectState& fx = eng.effects;
  uint32_t sum = 0;
  int32_t i = fx.boxWrite;
  for (int32_t k = 0; k < fx.boxWidth; ++k) {
    i = i == 0 ? kBoxRingLength - 1 : i - 1;
    sum += static_cast<uint32_t>(fx.boxRing[i]);
  }
  fx.boxSum = static_cast<int32_t>(sum);
}

} // namespace

KVO_DOUBLE_MATH void RComputeEffectCoefficients() {
  EffectState& fx = eng.effects;
  Shared<int32_t>* p = eng.core.paramBlock;
  const int32_t fullScale = p[SlotFullScale];
  if (fullScale <= 0) return;
  const double full = fullScale;
  const double e1 = eng.core.expConstants[0];
  const double e3 = eng.core.expConstants[2];

  // Output volume on an exponential curve: 4096 at 0, 0 at full scale.
  const double x29 = fraction(SlotSampleVolume, full);
  const double g = (std::exp(3.0 - 2.0 * x29) - e1) / (e3 - e1) * 4096.0;
  p[SlotOutputVolume] = clampInt(static_cast<int32_t>(g), 0, 4096);
  fx.limitHigh = kVolumeLimit;
  fx.limitLow = -kVolumeLimit;

  // Low-pass width on a cubic curve, and its normalisation.
  const double v20 = 1.3 * fraction(SlotCutOff, full);
  const int32_t n =
      clampInt(static_cast<int32_t>(v20 * (v20 * v20) * 113.79153390987707), 1, kMaxBoxWidth);
  fx.boxWidth = n;
  fx.boxNorm = 16384 / n + (n - 1) / 2;
  recomputeBoxSum();

  // Resonator pole radius and frequency.
  const double x21 = fraction(SlotResonance, full);
  const double x22 = fraction(SlotOverDrive, full);
  const double r = (0.9 * x21 + 0.1) * 1.4;
  double q = 1.0 - r * (r * r) / 2.7439999999999993;
  if (!(q < 1.0)) q = 0.9999999999;
  const double v = -0.0499 * q - 0.95;
  p[SlotResonatorC2] = static_cast<int32_t>(v * 4096.0);
  const double s = 1.4 * x22;
  double q2 = 1.0 - s * (s * s) / 2.7439999999999993;
  if (!(q2 < 1.0)) q2 = 0.9999999999;
  p[SlotResonatorC1] = static_cast<int32_t>(((1.0 - v) - (0.11 - 0.1 * q2)) * 4096.0);

  // Filter mix: the wet gain falls as resonance and frequency rise.
  fx.resDry = static_cast<int32_t>(fraction(SlotFilterVolume, full) * 8192.0);
  const double a = 14.0 * x22;
  const double w22 = (1.0 - x22) * 1.6;
  const double b = 3.0 * (w22 * (w22 * w22)) / 4.096000000000001;
  const double k = 6.0 * (1.0 - x21);
  fx.resWet = static_cast<int32_t>(static_cast<double>(8192 - fx.resDry) / (4.0 + a + b + k));

  // Echo.
  double y = (1.0 - fraction(SlotEchoTime, full)) * 37800.0;
  if (!(y < 37798.0)) y = 37798.0;
  if (y < 1181.0) y = 1181.0;
  p[SlotEchoDelay] = static_cast<int32_t>(y);
  p[SlotEchoFeedback] = static_cast<int32_t>((1.0 - fraction(SlotFeedBack, full)) * 999.0);
  p[SlotEchoLevel] = static_cast<int32_t>((1.0 - fraction(SlotEchoVolume, full)) * 714.0);

  // Robot: one slider sets its feedback and its level.
  y = ((1.0 - fraction(SlotRobotColor, full)) * 0.75 + 0.25) * 1181.0;
  if (!(y < 1181.0)) y = 1181.0;
  if (y < 98.0) y = 98.0;
  p[SlotRobotDelay] = static_cast<int32_t>(y);
  const double x36 = fraction(SlotRobotVolume, full);
  p[SlotRobotFeedback] = static_cast<int32_t>((1.0 - x36) * 300.0) + 644;
  p[SlotRobotLevel] = static_cast<int32_t>((1.0 - x36) * 724.0) + 100;

  // Distortions: bit-flip blend, slope strength and slope gain.
  double w = (1.0 - (0.4 * fraction(SlotDistortion1, full) + 0.6)) * 1.4;
  p[SlotFlipBlend] = static_cast<int32_t>(w * w / 1.9599999999999997 * 4096.0 * 0.72);
  const double x28 = fraction(SlotDistortion2, full);
  w = (1.0 - (0.8 * x28 + 0.2)) * 1.2;
  p[SlotSlopeStrength] = static_cast<int32_t>(w * (w * w) / 1.728 * 860.0);
  w = (1.0 - x28) * 1.4;
  fx.slopeGain = static_cast<int32_t>(5192.0 - w * w / 1.9599999999999997 * 2144.0);

  fx.filterOn = p[SlotFilterLed];
  fx.echoOn = p[SlotEchoLed];
  fx.distortionOn = p[SlotDistortionLed];
  fx.volumeOn = p[SlotVolLed];
  fx.robotOn = p[SlotRoboLed];
}

KVO_DOUBLE_MATH void RSetDrumEffectParams() {
  EffectState& fx = eng.effects;
  const DrumState& d = eng.drums;
  Shared<int32_t>* p = eng.core.paramBlock;

  // Low-pass width: narrower as the cutoff rises (250 at 0, 1 at full).
  const double a = (1.0 - drumFraction(d.drumCutOff)) * 1.3;
  double width = a * (a * a) * 113.79153390987707;
  width = width < 1.0 ? 1.0 : width > kMaxBoxWidth ? kMaxBoxWidth : width;
  const int32_t n = static_cast<int32_t>(width);
  fx.boxWidth = n;
  fx.boxNorm = 16384 / n + (n - 1) / 2;
  recomputeBoxSum();

  // Resonator: one setting moves both the pole radius and the frequency.
  const double e = 1.0 - drumFraction(d.drumResonance);
  const double a1 = e * 0.85 + 0.15;
  const double r1 = 1.4 * a1;
  double q1 = 1.0 - r1 * (r1 * r1) / 2.7439999999999993;
  if (!(q1 < 1.0)) q1 = 0.9999999999;
  const double v = -q1 * 0.0499 - 0.95;
  p[SlotResonatorC2] = static_cast<int32_t>(v * 4096.0);
  const double a2 = e * 0.285 + 0.5;
  const double r2 = 1.4 * a2;
  double q2 = 1.0 - r2 * (r2 * r2) / 2.7439999999999993;
  if (!(q2 < 1.0)) q2 = 0.9999999999;
  p[SlotResonatorC1] = static_cast<int32_t>(((1.0 - v) - (0.11 - 0.1 * q2)) * 4096.0);
  fx.resDry = static_cast<int32_t>(e * 0.5 * 8192.0);
  const double w2 = (1.0 - a2) * 1.6;
  fx.resWet = static_cast<int32_t>(
      static_cast<double>(8192 - fx.resDry) /
      (4.0 + 14.0 * (1.0 - a2) + 3.0 * (w2 * (w2 * w2)) / 4.096000000000001 + 6.0 * (1.0 - a1)));

  // Echo: the time over 32810 of the 37800-sample line, at least 1181.
  double delay = static_cast<double>(d.drumEchoTime) / 32810.0 * 37800.0;
  if (delay > 37800.0) delay = 37800.0;
  if (delay < 1181.0) delay = 1181.0;
  p[SlotEchoDelay] = static_cast<int32_t>(delay);
  const double f = drumFraction(d.drumFeedback);
  p[SlotEchoFeedback] = static_cast<int32_t>(f * 988.0);
  p[SlotEchoLevel] = static_cast<int32_t>((f * 0.5 + 0.35) * 714.0);

  // Distortion: the bit-flip blend only.
  const double g = 1.0 - ((1.0 - drumFraction(d.drumDistortion)) * 0.4 + 0.6);
  const double w = 1.4 * g;
  p[SlotFlipBlend] = static_cast<int32_t>(w * w / 1.9599999999999997 * 4096.0 * 0.72);
  p[SlotSlopeStrength] = 0;

  fx.filterOn = d.drumFilterOn;
  fx.echoOn = d.drumEchoOn;
  fx.distortionOn = d.drumDistortionOn;
  fx.volumeOn = 0;
  fx.robotOn = 0;
}

} // namespace kvo
