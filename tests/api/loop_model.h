// A model of the processed loop, written from the descriptions of the grain
// engine, the effect chain and the render into a file, to compare the
// engine's output with sample for sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace loopmodel {

// Keeps the low 32 bits, so a product or sum taken in 64 bits wraps as a 32-bit register would,
// without signed overflow.
inline int32_t w32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The 47250-entry bell window: e^(-x^2) x 8192 over x = -2.5 .. 2.5, mirrored.
inline const std::vector<int32_t>& window() {
  static const std::vector<int32_t> w = [] {
    const int n = 47250;
    std::vector<int32_t> v(n);
    for (int i = 0; i < n / 2; ++i) {
      const double x = double(i) / double(n - 1) * 5.0 - 2.5;
      v[i] = int32_t(std::exp(-x * x) * 8192.0);
    }
    // The peak is two equal entries of 8191, not 8192: at i = 23624 x is about -0.00005 and the
    // conversion truncates.
    for (int j = n / 2; j < n; ++j) v[j] = v[2 * (n / 2) - 1 - j];
    return v;
  }();
  return w;
}

struct Grains {
  int32_t inputHop = 0, outputHop = 0, windowStep = 0, ratio = 16384;
  const std::vector<int16_t>* source = nullptr;
  int32_t length = 0;
  struct Grain {
    int32_t pos = 0, windowPos = 0;
    bool on = false;
  } grain[5];
  int32_t previous = 0, current = 0, phase = 0, countdown = 1, nextStart = 0;

  // C++ remainders keep the sign, so the length is added back: -4511 in 20000 gives 15489. The
  // length must be above 0.
  int32_t wrap(int32_t p) const { return ((p % length) + length) % length; }

  // At 16384 both hops are 1395 and the step is 2200. Mode 1 reads the grains one for one, so the
  // hops alone change the tempo; otherwise the ratio resamples by the same factor and cancels the
  // length change. At 32768 the hops are 883 and 1766, read at double speed: an octave up in the
  // same time.
  void parameters(int32_t stretch, int32_t mode) {
    const int32_t g = clampTo(stretch, 1013, 50641);
    inputHop = ((13762560 / (g + 16384) + 2370) * 16384 + 8192) / (g + 16384);
    outputHop = inputHop * g / 16384;
    windowStep = 58982400 / (g + 16384) + 400;
    ratio = mode == 1 ? 16384 : g;
  }

  // Fills the slots with the grains that would already be sounding at sample 0. At step 2200 and
  // hop 1395, d starts at 1395 - 47250 / 8 = -4511, so four grains begin 4511, 3116, 1721 and 326
  // samples into their windows, and the next is due after 1069.
  void start(const std::vector<int16_t>& s, int32_t samples) {
    source = &s;
    length = samples;
    for (Grain& r : grain) r = Grain{};
    int32_t t = windowStep >> 8;
    if (t == 0) t = 1;
    int32_t d = outputHop - 47250 / t, st = d;
    for (int i = 0; d <= 0 && i < 5; ++i) {
      grain[i] = {wrap(st - d), -d * windowStep, true};
      d += outputHop;
      st += inputHop;
    }
    countdown = d > 0 ? d : 1;
    nextStart = wrap(st);
    previous = current = phase = 0;
    ratio = 16384;
  }

  void render(int16_t* out, int32_t count) {
    const std::vector<int32_t>& w = window();
    // Both counters restart with each call, so a block first makes one new grain sample, whatever
    // phase was carried over.
    int64_t needed = 0, made = -1;
    for (int32_t written = 0; written < count;) {
      if (needed > made) {
        int32_t sum = 0;
        for (Grain& r : grain) {
          if (!r.on) continue;
          sum += (*source)[size_t(r.pos)] * w[size_t(r.windowPos >> 8)];
          if (++r.pos == length) r.pos = 0;
          r.windowPos += windowStep;
          if (r.windowPos >= 47250 * 256) r.on = false;
        }
        if (--countdown == 0) {
          countdown = outputHop;
          // The first free slot takes the new grain. With all five busy the grain is dropped, but
          // nextStart still moves on, which keeps the source position in time.
          for (Grain& r : grain) {
            if (r.on) continue;
            r = {nextStart, 0, true};
            break;
          }
          nextStart = wrap(nextStart + inputHop);
        }
        previous = current;
        // Five full-scale grains sum to at most 5 x 32768 x 8191 = 1342013440, which fits 32 bits.
        // The upper limit is 32767 x 8192.
        current = sum >= 268427264 ? 32767 : sum <= -268435456 ? -32767 : int16_t(sum >> 13);
        ++made;
      }
      if (needed == made) {
        // Interpolates from previous to current, so the output runs one grain sample behind; a
        // ratio of 24576 advances by one and two samples in turn.
        const int32_t f = phase & 16383;
        out[written++] = int16_t((previous * (16383 - f) + current * f) >> 14);
        phase = f + ratio;
        needed += phase >> 14;
      }
    }
  }
};

// The chain's coefficients as the coefficient update leaves them.
struct Coefficients {
  int32_t volume = 4096, boxWidth = 1, boxNorm = 16384, c2 = -4095, c1 = 8150, resDry = 0,
          resWet = 630, echoDelay = 37798, echoFeedback = 999, echoLevel = 714, robotDelay = 1181,
          robotFeedback = 944, robotLevel = 824, flipBlend = 471, slopeStrength = 440,
          slopeGain = 3048;
  int32_t filterOn = 0, echoOn = 0, distortionOn = 0, volumeOn = 0, robotOn = 0;
};

struct Chain {
  Coefficients c;
  // The delay lines are indexed by half-bar position, so whole blocks of 37800 starting at
  // position 0 continue them without a seam.
  std::vector<int32_t> box = std::vector<int32_t>(1515), echoLine = std::vector<int32_t>(37800),
                       robotLine = std::vector<int32_t>(37800);
  int32_t boxWrite = 0, boxSum = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, slopePrev = 0, last = 0,
          step = 512;

  // One block of n samples whose first sits at half-bar position `pos`.
  void apply(const int16_t* in, int16_t* out, int32_t n, int32_t pos) {
    const bool smooth = (c.filterOn > 0 && c.resWet > 134) || (c.echoOn > 0 && c.echoLevel > 172) ||
                        c.distortionOn > 0 || (c.robotOn > 0 && c.robotLevel > 172);
    const int32_t blend = c.distortionOn != 0 ? c.flipBlend : 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = in[i];
      const int32_t at = (pos + i) % 37800;
      int32_t w = x;
      if (blend > 0)
        w = w32(int64_t(blend) * int16_t(x ^ 0x3830) + int64_t(4096 - blend) * x) >> 12;
      if (c.filterOn != 0) {
        box[size_t(boxWrite)] = w;
        // Running sum over the last boxWidth samples: add the newest, drop the one that leaves. At
        // width 1 the sum is the sample itself.
        const int32_t old = box[size_t((boxWrite - c.boxWidth + 1515) % 1515)];
        boxSum = w32(int64_t(boxSum) + w - old);
        boxWrite = (boxWrite + 1) % 1515;
        const int32_t u = w32(int64_t(boxSum) * c.boxNorm) >> 14;
        const int32_t y =
            clampTo(w32(int64_t(w32(int64_t(c.c1) * y1 + int64_t(c.c2) * y2) >> 12) + u - x2),
                    -230000, 230000);
        x2 = x1;
        x1 = u;
        y2 = y1;
        y1 = y;
        w = w32(int64_t(y) * c.resWet + int64_t(u) * c.resDry) >> 13;
      }
      if (c.robotOn != 0) {
        // Read at the current position, write robotDelay ahead. At level 824 the direct signal's
        // weight, 824 - 824, is 0 and only the delayed one remains.
        const int32_t d = clampTo(robotLine[size_t(at)], -265536, 265536);
        robotLine[size_t((at + c.robotDelay) % 37800)] =
            w32(w + (w32(int64_t(c.robotFeedback) * d) >> 10));
        w = w32(int64_t(w32(int64_t(c.robotLevel) * d) >> 10) +
                (w32(int64_t(824 - c.robotLevel) * w) >> 10));
      }
      if (c.distortionOn != 0 && c.slopeStrength > 1) {
        const int32_t p = slopePrev, dd = w32(int64_t(w) - p);
        // The gain depends on the step's sign: at strength 440 a rise of 10 becomes 20, a fall of
        // 10 becomes 0. slopePrev keeps the stage's input, not its output.
        int32_t h = w32(int64_t(w32((w32(int64_t(dd) * c.slopeStrength) >> 4) + 256LL)) * dd) >> 8;
        if (h > 9999) h = 9999;
        slopePrev = w;
        w = w32(int64_t(w32(int64_t(p) + h)) * c.slopeGain) >> 13;
      }
      if (c.echoOn != 0) {
        const int32_t d = clampTo(echoLine[size_t(at)], -265536, 265536);
        echoLine[size_t((at + c.echoDelay) % 37800)] =
            w32(w + (w32(int64_t(c.echoFeedback) * d) >> 10));
        w = w32(w + (w32(int64_t(c.echoLevel) * d) >> 10));
      }
      int32_t v = w;
      // The clamp keeps the product in 32 bits at volume 4096: 519984 x 4096 = 2129854464. That
      // volume is a gain of 4.
      if (c.volumeOn > 0) v = w32(int64_t(clampTo(v, -519984, 519984)) * c.volume) >> 10;
      v = clampTo(v, -32767, 32767);
      // Limits the jump between output samples. The allowed step doubles while it is exceeded and
      // loses a quarter per sample otherwise: 1024, 768, 576, 432, where it stays.
      if (smooth) {
        if (v - last >= step) {
          v = last + step;
          if (step < 20000) step *= 2;
        } else if (v - last < -step) {
          v = last - step;
          if (step < 20000) step *= 2;
        } else if (step > 512) {
          step -= step >> 2;
        }
        last = v;
      }
      out[i] = int16_t(v);
    }
  }
};

struct Settings {
  int32_t stretch = 16384, stretchMode = 0;
  bool echoSwitch = false; // parameter slot 31, which adds the echo's tail to the render
  int32_t matrixBytes = 0; // matrix mode: the loop data copied unchanged, repeating at this length
  Coefficients coefficients;
};

// The render into a file: whole blocks of 37800 samples, each through the
// grain engine (in matrix mode: the loop data as it is) and the chain from
// position 0, doubled and clipped, the last one faded over its final 32
// samples. Without the 44-byte header.
inline std::vector<int16_t> render(const std::vector<int16_t>& loop, const Settings& s) {
  Grains g;
  Chain chain;
  chain.c = s.coefficients;
  const int32_t samples = int32_t(loop.size());
  g.parameters(s.stretch, s.stretchMode);
  g.start(loop, samples);
  // start() needs the hops set beforehand but resets ratio to 16384, so the parameters are set
  // again.
  g.parameters(s.stretch, s.stretchMode);
  int64_t b = int64_t(s.matrixBytes > 0 ? s.matrixBytes : samples * 2) + 3000;
  // Dividing by 256 first truncates, and the order affects the result: 302400 bytes at 8192 give
  // 305400 / 256 = 1192, then 152576 bytes, two blocks.
  if (s.stretchMode == 1) b = b / 256 * clampTo(s.stretch, 1013, 50641) / 64;
  b /= 75600;
  if (s.echoSwitch && s.stretchMode == 0) b += 2;
  if (b < 1) b = 1;
  std::vector<int16_t> out;
  std::vector<int16_t> grains(37800), block(37800);
  for (int64_t i = 0; i < b; ++i) {
    g.parameters(s.stretch, s.stretchMode);
    if (s.matrixBytes > 0) {
      for (int64_t j = 0; j < 37800; ++j) {
        // Past its length the matrix starts over: at 604800 bytes, blocks 8 and 9 of an echo tail
        // copy the first two again.
        const int64_t at = (i * 37800 + j) % (s.matrixBytes / 2);
        grains[size_t(j)] = at < samples ? loop[size_t(at)] : 0;
      }
    } else {
      g.render(grains.data(), 37800);
    }
    // Stretch mode bypasses the chain, which is why it gets no echo tail above.
    if (s.stretchMode == 1)
      block = grains;
    else
      chain.apply(grains.data(), block.data(), 37800, 0);
    for (int16_t& v : block) v = int16_t(clampTo(2 * v, -32767, 32767));
    if (i + 1 == b)
      for (int k = 0; k < 32; ++k)
        block[size_t(37800 - 32 + k)] = int16_t((block[size_t(37800 - 32 + k)] * (32 - k)) >> 5);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

} // namespace loopmodel
