// A model of the processed loop: the grain engine, the effect chain
// (chain_model.h) and the render into a file, to compare the engine's output
// with sample for sample.
#pragma once

#include "chain_model.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace loopmodel {

using chainmodel::clampTo;

// The 47250-entry bell window: e^(-x^2) x 8192 over x = -2.5 .. 2.5, mirrored.
inline const std::vector<int32_t>& window() {
  static const std::vector<int32_t> w = [] {
    const int n = 47250;
    std::vector<int32_t> v(n);
    for (int i = 0; i < n / 2; ++i) {
      const double x = double(i) / double(n - 1) * 5.0 - 2.5;
      v[i] = int32_t(std::exp(-x * x) * 8192.0);
    }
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

  int32_t wrap(int32_t p) const { return ((p % length) + length) % length; }

  void parameters(int32_t stretch, int32_t mode) {
    const int32_t g = clampTo(stretch, 1013, 50641);
    inputHop = ((13762560 / (g + 16384) + 2370) * 16384 + 8192) / (g + 16384);
    outputHop = inputHop * g / 16384;
    windowStep = 58982400 / (g + 16384) + 400;
    ratio = mode == 1 ? 16384 : g;
  }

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
          for (Grain& r : grain) {
            if (r.on) continue;
            r = {nextStart, 0, true};
            break;
          }
          nextStart = wrap(nextStart + inputHop);
        }
        previous = current;
        current = sum >= 268427264 ? 32767 : sum <= -268435456 ? -32767 : int16_t(sum >> 13);
        ++made;
      }
      if (needed == made) {
        const int32_t f = phase & 16383;
        out[written++] = int16_t((previous * (16383 - f) + current * f) >> 14);
        phase = f + ratio;
        needed += phase >> 14;
      }
    }
  }
};

struct Settings {
  int32_t stretch = 16384, stretchMode = 0;
  bool echoSwitch = false; // parameter slot 31, which adds the echo's tail to the render
  int32_t matrixBytes = 0; // matrix mode: the loop data copied unchanged, repeating at this length
  chainmodel::Coefficients coefficients;
};

// The render into a file: whole blocks of 37800 samples, each through the
// grain engine (in matrix mode: the loop data as it is) and the chain from
// position 0, doubled and clipped, the last one faded over its final 32
// samples. Without the 44-byte header.
inline std::vector<int16_t> render(const std::vector<int16_t>& loop, const Settings& s) {
  Grains g;
  chainmodel::Chain chain;
  chain.c = s.coefficients;
  const int32_t samples = int32_t(loop.size());
  g.parameters(s.stretch, s.stretchMode);
  g.start(loop, samples);
  g.parameters(s.stretch, s.stretchMode);
  int64_t b = int64_t(s.matrixBytes > 0 ? s.matrixBytes : samples * 2) + 3000;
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
        const int64_t at = (i * 37800 + j) % (s.matrixBytes / 2);
        grains[size_t(j)] = at < samples ? loop[size_t(at)] : 0;
      }
    } else {
      g.render(grains.data(), 37800);
    }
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
