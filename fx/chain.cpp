// The effect chain over one block, stage by stage through the 32-bit work
// buffer. Every stage computes in 32 bits with two's-complement wraparound
// (the clamps keep usual signals far inside it; extreme settings wrap).
#include "fx/fx.h"

#include "base/fixed.h"
#include "fx/delay_avx2.h"

#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kResonatorLimit = 230000;
constexpr int32_t kDelayLimit = 265536;
constexpr int32_t kSmoothFloor = 512;
constexpr int32_t kSmoothCeiling = 20000;

constexpr int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// (a + b) modulo the half bar, for any delay a host may have stored.
int32_t halfBarIndex(int32_t a, int32_t b) {
  const int32_t i = static_cast<int32_t>((static_cast<int64_t>(a) + b) % kHalfBarSamples);
  return i < 0 ? i + kHalfBarSamples : i;
}

// The coefficient slots of one block, each read once.
struct BlockCoefficients {
  int32_t c1, c2, slope, echoDelay, echoFeedback, echoLevel, blend, volume;
  int32_t robotDelay, robotFeedback, robotLevel;
};

BlockCoefficients readCoefficients() {
  const Shared<int32_t>* p = eng.core.paramBlock;
  return {p[SlotResonatorC1],  p[SlotResonatorC2],   p[SlotSlopeStrength], p[SlotEchoDelay],
          p[SlotEchoFeedback], p[SlotEchoLevel],     p[SlotFlipBlend],     p[SlotOutputVolume],
          p[SlotRobotDelay],   p[SlotRobotFeedback], p[SlotRobotLevel]};
}

// Samples of a block up to the next wrap of a ring index, so that the
// per-sample work indexes linearly.
int32_t untilWrap(int32_t n, int32_t index, int32_t size) {
  return size - index < n ? size - index : n;
}

int32_t advance(int32_t index, int32_t n, int32_t size) {
  index += n;
  return index == size ? 0 : index;
}

// The chain runs in three passes over the work buffer, each with at most one
// recursion and few live values: the blend and the filter; the robot, slope
// and echo; the output stage.

void inputStages(int32_t* w, const int16_t* in, int32_t n, const BlockCoefficients& c) {
  EffectState& fx = eng.effects;
  const int16_t* table = fx.distortionTable + 32768;
  const int32_t blend = fx.distortionOn != 0 ? c.blend : 0, blendDry = 4096 - blend;
  if (fx.filterOn == 0) {
    if (blend > 0) {
      for (int32_t i = 0; i < n; ++i)
        w[i] = sar(addWrap(mulWrap(blend, table[in[i]]), mulWrap(blendDry, in[i])), 12);
    } else {
      for (int32_t i = 0; i < n; ++i) w[i] = in[i];
    }
    return;
  }
  // Running-sum low-pass, then the two-pole resonator mixed with its input.
  int32_t* ring = fx.boxRing;
  const int32_t norm = fx.boxNorm, wet = fx.resWet, dry = fx.resDry;
  const int32_t c1 = c.c1, c2 = c.c2;
  int32_t write = fx.boxWrite;
  int32_t back = write - fx.boxWidth;
  if (back < 0) back += kBoxRingLength;
  uint32_t sum = static_cast<uint32_t>(fx.boxSum);
  int32_t x1 = fx.resX1, x2 = fx.resX2, y1 = fx.resY1, y2 = fx.resY2;
  for (int32_t done = 0; done < n;) {
    const int32_t seg = untilWrap(untilWrap(n - done, write, kBoxRingLength), back, kBoxRingLength);
    int32_t* stored = ring + write;
    const int32_t* leaving = ring + back;
    const int16_t* x = in + done;
    int32_t* out = w + done;
    for (int32_t i = 0; i < seg; ++i) {
      const int32_t s =
          blend > 0 ? sar(addWrap(mulWrap(blend, table[x[i]]), mulWrap(blendDry, x[i])), 12) : x[i];
      stored[i] = s;
      sum += static_cast<uint32_t>(s) - static_cast<uint32_t>(leaving[i]);
      const int32_t u = sar(mulWrap(static_cast<int32_t>(sum), norm), 14);
      const int32_t feedback = sar(addWrap(mulWrap(c1, y1), mulWrap(c2, y2)), 12);
      const int32_t y =
          clampInt(addWrap(feedback, subWrap(u, x2)), -kResonatorLimit, kResonatorLimit);
      x2 = x1;
      x1 = u;
      y2 = y1;
      y1 = y;
      out[i] = sar(addWrap(mulWrap(y, wet), mulWrap(u, dry)), 13);
    }
    done += seg;
    write = advance(write, seg, kBoxRingLength);
    back = advance(back, seg, kBoxRingLength);
  }
  fx.boxWrite = write;
  fx.boxSum = static_cast<int32_t>(sum);
  fx.resX1 = x1;
  fx.resX2 = x2;
  fx.resY1 = y1;
  fx.resY2 = y2;
}

// The robot comb, the slope distortion and the echo. Both lines are read at
// the block's half-bar position and written their delay further on.
void delayStages(int32_t* w, int32_t n, int32_t position, const BlockCoefficients& c) {
  EffectState& fx = eng.effects;
  const bool robotOn = fx.robotOn != 0;
  const bool slopeOn = fx.distortionOn != 0 && c.slope > 1;
  const bool echoOn = fx.echoOn != 0;
  if (!robotOn && !slopeOn && !echoOn) return;
  // Locals: the stores into the lines could otherwise alias them.
  const int32_t robotFeedback = c.robotFeedback, robotLevel = c.robotLevel;
  const int32_t robotDry = subWrap(824, robotLevel);
  const int32_t slope = c.slope, slopeGain = fx.slopeGain;
  const int32_t echoFeedback = c.echoFeedback, echoLevel = c.echoLevel;
  int32_t* robotLine = fx.robotBuffer;
  int32_t* echoLine = fx.echoBuffer;
  int32_t read = position;
  int32_t robotWrite = halfBarIndex(position, c.robotDelay);
  int32_t echoWrite = halfBarIndex(position, c.echoDelay);
  int32_t prev = fx.slopePrev;
#if KVO_FX_AVX2
  // A line written 1 to 7 samples ahead of its read feeds back within 8
  // samples: only the loop one sample at a time gives those values.
  const bool avx2 = RFxAvx2Supported();
  const int32_t robotAhead = halfBarIndex(c.robotDelay, 0),
                echoAhead = halfBarIndex(c.echoDelay, 0);
  const bool robotVector = avx2 && !(robotAhead >= 1 && robotAhead <= 7);
  const bool echoVector = avx2 && !(echoAhead >= 1 && echoAhead <= 7);
#endif
  for (int32_t done = 0; done < n;) {
    int32_t seg = untilWrap(n - done, read, kHalfBarSamples);
    if (robotOn) seg = untilWrap(seg, robotWrite, kHalfBarSamples);
    if (echoOn) seg = untilWrap(seg, echoWrite, kHalfBarSamples);
    int32_t* v = w + done;
    if (robotOn) {
      const int32_t* from = robotLine + read;
      int32_t* to = robotLine + robotWrite;
      int32_t i = 0;
#if KVO_FX_AVX2
      if (robotVector)
        i = RDelayLineAvx2(v, from, to, seg, kDelayLimit, robotFeedback, robotLevel, robotDry,
                           true);
#endif
      for (; i < seg; ++i) {
        const int32_t d = clampInt(from[i], -kDelayLimit, kDelayLimit);
        const int32_t in = v[i];
        to[i] = addWrap(in, sar(mulWrap(robotFeedback, d), 10));
        v[i] = addWrap(sar(mulWrap(robotLevel, d), 10), sar(mulWrap(robotDry, in), 10));
      }
      robotWrite = advance(robotWrite, seg, kHalfBarSamples);
    }
    if (slopeOn) {
      int32_t i = 0;
#if KVO_FX_AVX2
      if (avx2) i = RSlopeAvx2(v, seg, slope, slopeGain, prev);
#endif
      for (; i < seg; ++i) {
        const int32_t in = v[i];
        const int32_t d = subWrap(in, prev);
        int32_t h = sar(mulWrap(addWrap(sar(mulWrap(d, slope), 4), 256), d), 8);
        if (h > 9999) h = 9999;
        v[i] = sar(mulWrap(addWrap(prev, h), slopeGain), 13);
        prev = in;
      }
    }
    if (echoOn) {
      const int32_t* from = echoLine + read;
      int32_t* to = echoLine + echoWrite;
      int32_t i = 0;
#if KVO_FX_AVX2
      if (echoVector)
        i = RDelayLineAvx2(v, from, to, seg, kDelayLimit, echoFeedback, echoLevel, 0, false);
#endif
      for (; i < seg; ++i) {
        const int32_t d = clampInt(from[i], -kDelayLimit, kDelayLimit);
        const int32_t in = v[i];
        to[i] = addWrap(in, sar(mulWrap(echoFeedback, d), 10));
        v[i] = addWrap(in, sar(mulWrap(echoLevel, d), 10));
      }
      echoWrite = advance(echoWrite, seg, kHalfBarSamples);
    }
    done += seg;
    read = advance(read, seg, kHalfBarSamples);
  }
  fx.slopePrev = prev;
}

// Volume, the 16-bit clamp and, when a loud stage is on, the limiter that
// lets the output move at most smoothStep per sample.
void outputStage(int16_t* out, int32_t* w, int32_t n, bool smooth, int32_t volume) {
  EffectState& fx = eng.effects;
  const bool scaled = fx.volumeOn > 0;
  const int32_t lo = fx.limitLow, hi = fx.limitHigh;
  // First each sample's level in place (no recursion: vectors where they
  // run), then the limiter's recursion alone.
  int32_t i = 0;
#if KVO_FX_AVX2
  if (RFxAvx2Supported()) i = RLevelAvx2(w, n, scaled, lo, hi, volume);
#endif
  for (; i < n; ++i) {
    const int32_t v = scaled ? sar(mulWrap(clampInt(w[i], lo, hi), volume), 10) : w[i];
    w[i] = clampInt(v, -32767, 32767);
  }
  if (!smooth) {
    for (i = 0; i < n; ++i) out[i] = wrap16(w[i]);
    return;
  }
  int32_t last = fx.smoothLast, step = fx.smoothStep;
  for (i = 0; i < n; ++i) {
    const int32_t v = w[i];
    // A rise of step or more is cut to step, a fall of more than step to
    // step: v clamped to last -/+ step. The step stays within 0..39999, so
    // "moved" is one unsigned compare. On noise the cases do not predict:
    // the step's update by masks, which compilers keep free of branches.
    const uint32_t offset =
        static_cast<uint32_t>(v) - static_cast<uint32_t>(last) + static_cast<uint32_t>(step);
    const int32_t moved = -static_cast<int32_t>(offset >= 2 * static_cast<uint32_t>(step));
    const int32_t limited = clampInt(v, subWrap(last, step), addWrap(last, step));
    const int32_t grown = addWrap(step, step & -static_cast<int32_t>(step < kSmoothCeiling));
    const int32_t shrunk = step - ((step >> 2) & -static_cast<int32_t>(step > kSmoothFloor));
    step = shrunk + ((grown - shrunk) & moved);
    last = limited;
    out[i] = wrap16(limited);
  }
  fx.smoothLast = last;
  fx.smoothStep = step;
}

void applyBlock(int16_t* out, int32_t n, int32_t position, const int16_t* in,
                const BlockCoefficients& c, bool smooth) {
  int32_t* w = eng.effects.workBuffer;
  inputStages(w, in, n, c);
  delayStages(w, n, position, c);
  outputStage(out, w, n, smooth, c.volume);
}

} // namespace

void RApplyEffects(int16_t* output, int16_t* outputEnd, int32_t position, const int16_t* input) {
  const int64_t count = outputEnd - output;
  if (count <= 0) return;
  if (eng.loop.stretchMode == 1) {
    std::memmove(output, input, static_cast<size_t>(count) * sizeof(int16_t));
    return;
  }
  RRunEffectChain(output, outputEnd, position, input);
}

void RRunEffectChain(int16_t* output, int16_t* outputEnd, int32_t position, const int16_t* input) {
  int64_t count = outputEnd - output;
  if (count <= 0) return;
  const EffectState& fx = eng.effects;
  const BlockCoefficients c = readCoefficients();
  const bool smooth = (fx.filterOn > 0 && fx.resWet > 134) ||
                      (fx.echoOn > 0 && c.echoLevel > 172) || fx.distortionOn > 0 ||
                      (fx.robotOn > 0 && c.robotLevel > 172);
  int32_t pos = halfBarIndex(position, 0);
  // A block longer than the work buffer runs in pieces that fit it.
  while (count > 0) {
    const int32_t n = count < kWorkEntries ? static_cast<int32_t>(count) : kWorkEntries;
    applyBlock(output, n, pos, input, c, smooth);
    output += n;
    input += n;
    count -= n;
    pos = halfBarIndex(pos, n);
  }
}

} // namespace kvo
