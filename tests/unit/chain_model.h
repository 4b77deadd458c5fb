// A plain per-sample model of the effect chain (every value computed in 64
// bits, then wrapped to 32 as a register keeps it), for the tests of the chain
// and of what runs through it.
#pragma once

#include "engine/state.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace chaintest {

using kvo::EffectState;
using kvo::eng;

constexpr int kHalfBar = 37800;
constexpr int kRing = 1515;

// Keeps the low 32 bits, so 2147483648 becomes -2147483648.
inline int32_t wrap(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
inline int32_t clampTo(int64_t v, int64_t lo, int64_t hi) { return wrap(std::clamp(v, lo, hi)); }
// C++ gives % the dividend's sign; adding m keeps the index in range for negative positions:
// mod(-1, 37800) is 37799.
inline int64_t mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// The chain, one sample at a time through all stages, from its own copy of
// the state; the coefficients are taken from the engine at each block.
struct ChainModel {
  // The leading zeros let the first box sums look back before the first sample.
  std::vector<int32_t> history = std::vector<int32_t>(kRing, 0); // every low-pass input
  int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, slopePrev = 0, last = 0, step = 512;
  std::vector<int32_t> echo = std::vector<int32_t>(kHalfBar, 0);
  std::vector<int32_t> robot = std::vector<int32_t>(kHalfBar, 0);

  int32_t slot(int s) const { return eng.core.paramBlock[s]; }

  // State carries over between calls, so consecutive blocks match one long block if position
  // advances by in.size() and the engine's settings stay the same.
  std::vector<int16_t> run(const std::vector<int16_t>& in, int64_t position) {
    const EffectState& fx = eng.effects;
    const int64_t b = fx.distortionOn != 0 ? slot(310) : 0;
    const bool smooth = (fx.filterOn > 0 && fx.resWet > 134) ||
                        (fx.echoOn > 0 && slot(309) > 172) || fx.distortionOn > 0 ||
                        (fx.robotOn > 0 && slot(319) > 172);
    const int64_t start = mod(position, kHalfBar);
    std::vector<int16_t> out;
    for (size_t i = 0; i < in.size(); ++i) {
      const int64_t x = in[i];
      const int64_t flipped = static_cast<int16_t>(static_cast<int32_t>(x) ^ 0x3830);
      // b weighs the flipped sample against the plain one in 4096ths: x = 0 flips to 14384, and b
      // = 1024 gives 3596.
      int32_t w = b > 0 ? wrap(b * flipped + (4096 - b) * x) >> 12 : static_cast<int32_t>(x);
      if (fx.filterOn != 0) {
        history.push_back(w);
        int64_t sum = 0;
        for (int k = 0; k < fx.boxWidth; ++k) sum += history[history.size() - 1 - k];
        const int32_t u = wrap(int64_t(wrap(sum)) * fx.boxNorm) >> 14;
        const int32_t fb = wrap(int64_t(slot(304)) * y1 + int64_t(slot(303)) * y2) >> 12;
        // The clamped y is what feeds back through y1 and y2, which bounds the recursion.
        const int32_t y = clampTo(int64_t(wrap(int64_t(fb) + u - x2)), -230000, 230000);
        x2 = x1, x1 = u, y2 = y1, y1 = y;
        w = wrap(int64_t(y) * fx.resWet + int64_t(u) * fx.resDry) >> 13;
      }
      const int64_t read = (start + int64_t(i)) % kHalfBar;
      if (fx.robotOn != 0) {
        const int64_t d = std::clamp<int64_t>(robot[read], -265536, 265536);
        // Written slot(317) samples ahead, modulo the ring: start 30000 plus 10000 lands on 2200.
        // The write takes w before line mixing changes it, and d is read first because both
        // indices can coincide.
        robot[mod(start + slot(317) + int64_t(i), kHalfBar)] =
            wrap(w + (wrap(slot(318) * d) >> 10));
        w = wrap(int64_t(wrap(slot(319) * d) >> 10) + (wrap((824 - int64_t(slot(319))) * w) >> 10));
      }
      if (fx.distortionOn != 0 && slot(306) > 1) {
        const int64_t d = wrap(int64_t(w) - slopePrev);
        // The gain grows with the signed slope, so rises are steepened and falls softened: with
        // slot(306) = 16, d = 100 gives 139 but d = -100 gives -61.
        int32_t h = wrap((int64_t(wrap(d * slot(306)) >> 4) + 256) * d) >> 8;
        h = std::min(h, 9999);
        const int32_t old = w;
        w = wrap(int64_t(wrap(int64_t(slopePrev) + h)) * fx.slopeGain) >> 13;
        slopePrev = old;
      }
      if (fx.echoOn != 0) {
        const int64_t d = std::clamp<int64_t>(echo[read], -265536, 265536);
        echo[mod(start + slot(307) + int64_t(i), kHalfBar)] = wrap(w + (wrap(slot(308) * d) >> 10));
        w = wrap(int64_t(w) + (wrap(slot(309) * d) >> 10));
      }
      int64_t v = w;
      if (fx.volumeOn > 0)
        v = wrap(std::clamp<int64_t>(v, fx.limitLow, fx.limitHigh) * slot(311)) >> 10;
      v = std::clamp<int64_t>(v, -32767, 32767);
      if (smooth) {
        // Limits the change per sample, with a limit that doubles while it is hit: from last = 0
        // and step = 512, a target of 3000 comes out as 512, 1536, 3000.
        if (v - last >= step) {
          v = last + step;
          if (step < 20000) step *= 2;
        } else if (v - last < -step) {
          v = last - step;
          if (step < 20000) step *= 2;
        } else if (step > 512) {
          // Decay can end just below 512: 648 becomes 486 and stays there.
          step -= step / 4;
        }
        last = static_cast<int32_t>(v);
      }
      out.push_back(static_cast<int16_t>(v));
    }
    // Trimmed only after the block; the newest kRing inputs remain for the next call's box sums.
    if (history.size() > kRing) history.erase(history.begin(), history.end() - kRing);
    return out;
  }
};

} // namespace chaintest
