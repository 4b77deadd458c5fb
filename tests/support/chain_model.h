// A plain per-sample model of the effect chain (every value computed in 64
// bits, then wrapped to 32 as a register keeps it), for the tests of the chain
// and of what runs through it: the unit tests feed it the engine's
// coefficients (engine_chain.h), the API tests the ones a host's settings give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chainmodel {

constexpr int kHalfBar = 37800;
constexpr int kRing = 1515;

inline int32_t wrap(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
inline int32_t clampTo(int64_t v, int64_t lo, int64_t hi) { return wrap(std::clamp(v, lo, hi)); }
inline int64_t mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// The chain's coefficients; the defaults are what the coefficient update
// leaves with every slider at 0.
struct Coefficients {
  int32_t volume = 4096, boxWidth = 1, boxNorm = 16384, c2 = -4095, c1 = 8150, resDry = 0,
          resWet = 630, echoDelay = 37798, echoFeedback = 999, echoLevel = 714, robotDelay = 1181,
          robotFeedback = 944, robotLevel = 824, flipBlend = 471, slopeStrength = 440,
          slopeGain = 3048, limitLow = -519984, limitHigh = 519984;
  int32_t filterOn = 0, echoOn = 0, distortionOn = 0, volumeOn = 0, robotOn = 0;
};

// The chain, one sample at a time through all stages, from its own copy of
// the state; `c` may change between blocks.
struct Chain {
  Coefficients c;
  std::vector<int32_t> box = std::vector<int32_t>(kRing, 0); // past low-pass inputs
  int32_t boxWrite = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, slopePrev = 0, last = 0, step = 512;
  std::vector<int32_t> echo = std::vector<int32_t>(kHalfBar, 0);
  std::vector<int32_t> robot = std::vector<int32_t>(kHalfBar, 0);

  // One block of n samples whose first sits at `position` (any multiple of
  // the half bar away from the lines' index).
  void apply(const int16_t* in, int16_t* out, size_t n, int64_t position) {
    const bool smooth = (c.filterOn > 0 && c.resWet > 134) || (c.echoOn > 0 && c.echoLevel > 172) ||
                        c.distortionOn > 0 || (c.robotOn > 0 && c.robotLevel > 172);
    const int64_t b = c.distortionOn != 0 ? c.flipBlend : 0;
    const int64_t start = mod(position, kHalfBar);
    // The low-pass sum of the last boxWidth inputs, taken afresh per block.
    int64_t sum = 0;
    for (int k = 1; k <= c.boxWidth; ++k) sum += box[size_t(mod(boxWrite - k, kRing))];
    for (size_t i = 0; i < n; ++i) {
      const int64_t x = in[i];
      const int64_t flipped = static_cast<int16_t>(static_cast<int32_t>(x) ^ 0x3830);
      int32_t w = b > 0 ? wrap(b * flipped + (4096 - b) * x) >> 12 : static_cast<int32_t>(x);
      if (c.filterOn != 0) {
        sum += int64_t(w) - box[size_t(mod(boxWrite - c.boxWidth, kRing))];
        box[size_t(boxWrite)] = w;
        boxWrite = (boxWrite + 1) % kRing;
        const int32_t u = wrap(int64_t(wrap(sum)) * c.boxNorm) >> 14;
        const int32_t fb = wrap(int64_t(c.c1) * y1 + int64_t(c.c2) * y2) >> 12;
        const int32_t y = clampTo(int64_t(wrap(int64_t(fb) + u - x2)), -230000, 230000);
        x2 = x1, x1 = u, y2 = y1, y1 = y;
        w = wrap(int64_t(y) * c.resWet + int64_t(u) * c.resDry) >> 13;
      }
      const int64_t read = (start + int64_t(i)) % kHalfBar;
      if (c.robotOn != 0) {
        const int64_t d = std::clamp<int64_t>(robot[size_t(read)], -265536, 265536);
        robot[size_t(mod(start + c.robotDelay + int64_t(i), kHalfBar))] =
            wrap(w + (wrap(c.robotFeedback * d) >> 10));
        w = wrap(int64_t(wrap(c.robotLevel * d) >> 10) +
                 (wrap((824 - int64_t(c.robotLevel)) * w) >> 10));
      }
      if (c.distortionOn != 0 && c.slopeStrength > 1) {
        const int64_t d = wrap(int64_t(w) - slopePrev);
        int32_t h = wrap((int64_t(wrap(d * c.slopeStrength) >> 4) + 256) * d) >> 8;
        h = std::min(h, 9999);
        const int32_t old = w;
        w = wrap(int64_t(wrap(int64_t(slopePrev) + h)) * c.slopeGain) >> 13;
        slopePrev = old;
      }
      if (c.echoOn != 0) {
        const int64_t d = std::clamp<int64_t>(echo[size_t(read)], -265536, 265536);
        echo[size_t(mod(start + c.echoDelay + int64_t(i), kHalfBar))] =
            wrap(w + (wrap(c.echoFeedback * d) >> 10));
        w = wrap(int64_t(w) + (wrap(c.echoLevel * d) >> 10));
      }
      int64_t v = w;
      if (c.volumeOn > 0) v = wrap(std::clamp<int64_t>(v, c.limitLow, c.limitHigh) * c.volume) >> 10;
      v = std::clamp<int64_t>(v, -32767, 32767);
      if (smooth) {
        if (v - last >= step) {
          v = last + step;
          if (step < 20000) step *= 2;
        } else if (v - last < -step) {
          v = last - step;
          if (step < 20000) step *= 2;
        } else if (step > 512) {
          step -= step / 4;
        }
        last = static_cast<int32_t>(v);
      }
      out[i] = static_cast<int16_t>(v);
    }
  }

  std::vector<int16_t> run(const std::vector<int16_t>& in, int64_t position) {
    std::vector<int16_t> out(in.size());
    apply(in.data(), out.data(), in.size(), position);
    return out;
  }
};

} // namespace chainmodel
