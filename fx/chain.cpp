// The effect chain over one block, stage by stage through the 32-bit work
// buffer. Every stage computes in 32 bits with two's-complement wraparound
// (the clamps keep usual signals far inside it; extreme settings wrap).
#include "fx/fx.h"

#include "base/fixed.h"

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

void flipBlend(int32_t* w, const int16_t* x, int32_t n, int32_t b) {
  if (b <= 0) {
    for (int32_t i = 0; i < n; ++i) w[i] = x[i];
    return;
  }
  const int16_t* table = eng.effects.distortionTable + 32768;
  const int32_t dry = 4096 - b;
  for (int32_t i = 0; i < n; ++i)
    w[i] = sar(addWrap(mulWrap(b, table[x[i]]), mulWrap(dry, x[i])), 12);
}

// Running-sum low-pass, then the two-pole resonator mixed with its input.
void filter(int32_t* w, int32_t n, int32_t c1, int32_t c2) {
  EffectGroup& fx = eng.effects;
  int32_t* ring = fx.boxRing;
  const int32_t width = fx.boxWidth, norm = fx.boxNorm;
  int32_t write = fx.boxWrite;
  uint32_t sum = static_cast<uint32_t>(fx.boxSum);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = w[i];
    ring[write] = s;
    int32_t back = write - width;
    if (back < 0) back += kBoxRingLength;
    sum += static_cast<uint32_t>(s) - static_cast<uint32_t>(ring[back]);
    write = write == kBoxRingLength - 1 ? 0 : write + 1;
    w[i] = sar(mulWrap(static_cast<int32_t>(sum), norm), 14);
  }
  fx.boxWrite = write;
  fx.boxSum = static_cast<int32_t>(sum);

  const int32_t wet = fx.resWet, dry = fx.resDry;
  int32_t x1 = fx.resX1, x2 = fx.resX2, y1 = fx.resY1, y2 = fx.resY2;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t u = w[i];
    const int32_t feedback = sar(addWrap(mulWrap(c1, y1), mulWrap(c2, y2)), 12);
    const int32_t y = clampInt(subWrap(addWrap(feedback, u), x2), -kResonatorLimit,
                               kResonatorLimit);
    x2 = x1;
    x1 = u;
    y2 = y1;
    y1 = y;
    w[i] = sar(addWrap(mulWrap(y, wet), mulWrap(u, dry)), 13);
  }
  fx.resX1 = x1;
  fx.resX2 = x2;
  fx.resY1 = y1;
  fx.resY2 = y2;
}

void robot(int32_t* w, int32_t n, int32_t position, const BlockCoefficients& c) {
  int32_t* line = eng.effects.robotBuffer;
  int32_t read = position, write = halfBarIndex(position, c.robotDelay);
  const int32_t dryLevel = subWrap(824, c.robotLevel);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = clampInt(line[read], -kDelayLimit, kDelayLimit);
    const int32_t in = w[i];
    line[write] = addWrap(in, sar(mulWrap(c.robotFeedback, d), 10));
    w[i] = addWrap(sar(mulWrap(c.robotLevel, d), 10), sar(mulWrap(dryLevel, in), 10));
    read = read == kHalfBarSamples - 1 ? 0 : read + 1;
    write = write == kHalfBarSamples - 1 ? 0 : write + 1;
  }
}

void slope(int32_t* w, int32_t n, int32_t strength) {
  EffectGroup& fx = eng.effects;
  const int32_t gain = fx.slopeGain;
  int32_t prev = fx.slopePrev;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t in = w[i];
    const int32_t d = subWrap(in, prev);
    int32_t h = sar(mulWrap(addWrap(sar(mulWrap(d, strength), 4), 256), d), 8);
    if (h > 9999) h = 9999;
    w[i] = sar(mulWrap(addWrap(prev, h), gain), 13);
    prev = in;
  }
  fx.slopePrev = prev;
}

void echo(int32_t* w, int32_t n, int32_t position, const BlockCoefficients& c) {
  int32_t* line = eng.effects.echoBuffer;
  int32_t read = position, write = halfBarIndex(position, c.echoDelay);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = clampInt(line[read], -kDelayLimit, kDelayLimit);
    const int32_t in = w[i];
    line[write] = addWrap(in, sar(mulWrap(c.echoFeedback, d), 10));
    w[i] = addWrap(in, sar(mulWrap(c.echoLevel, d), 10));
    read = read == kHalfBarSamples - 1 ? 0 : read + 1;
    write = write == kHalfBarSamples - 1 ? 0 : write + 1;
  }
}

// Volume, the 16-bit clamp and, when a loud stage is on, the limiter that
// lets the output move at most smoothStep per sample.
void outputStage(int16_t* out, const int32_t* w, int32_t n, bool smooth, int32_t volume) {
  EffectGroup& fx = eng.effects;
  const bool scaled = fx.volumeOn > 0;
  const int32_t lo = fx.limitLow, hi = fx.limitHigh;
  int32_t last = fx.smoothLast, step = fx.smoothStep;
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = w[i];
    if (scaled) v = sar(mulWrap(clampInt(v, lo, hi), volume), 10);
    v = clampInt(v, -32767, 32767);
    if (smooth) {
      const int32_t rise = subWrap(v, last);
      if (rise >= step) {
        v = addWrap(last, step);
        if (step < kSmoothCeiling) step = mulWrap(step, 2);
      } else if (rise < -step) {
        v = subWrap(last, step);
        if (step < kSmoothCeiling) step = mulWrap(step, 2);
      } else if (step > kSmoothFloor) {
        step -= step >> 2;
      }
      last = v;
    }
    out[i] = wrap16(v);
  }
  fx.smoothLast = last;
  fx.smoothStep = step;
}

void applyBlock(int16_t* out, int32_t n, int32_t position, const int16_t* in,
                const BlockCoefficients& c, bool smooth) {
  const EffectGroup& fx = eng.effects;
  int32_t* w = fx.workBuffer;
  flipBlend(w, in, n, fx.distortionOn != 0 ? c.blend : 0);
  if (fx.filterOn != 0) filter(w, n, c.c1, c.c2);
  if (fx.robotOn != 0) robot(w, n, position, c);
  if (fx.distortionOn != 0 && c.slope > 1) slope(w, n, c.slope);
  if (fx.echoOn != 0) echo(w, n, position, c);
  outputStage(out, w, n, smooth, c.volume);
}

} // namespace

void RApplyEffects(int16_t* output, int16_t* outputEnd, int32_t position, const int16_t* input) {
  int64_t count = outputEnd - output;
  if (count <= 0) return;
  if (eng.loop.stretchMode == 1) {
    std::memmove(output, input, static_cast<size_t>(count) * sizeof(int16_t));
    return;
  }
  const EffectGroup& fx = eng.effects;
  const BlockCoefficients c = readCoefficients();
  const bool smooth = (fx.filterOn > 0 && fx.resWet > 134) || (fx.echoOn > 0 && c.echoLevel > 172) ||
                      fx.distortionOn > 0 || (fx.robotOn > 0 && c.robotLevel > 172);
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
