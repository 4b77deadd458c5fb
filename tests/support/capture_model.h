// A model of the capture's 8-bit code written from its format, plain C++
// with nothing of the engine, for the unit and the API tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace capturemodel {

// The steps of codes 128..255 as the format lists them; codes 1..127 are
// their negatives, code 0 steps by 0.
inline constexpr int16_t kUpperSteps[128] = {
    0,    1,     2,     3,     4,     5,     7,     9,    11,   13,   16,   19,   22,   25,   28,
    32,   36,    40,    44,    49,    54,    59,    65,   71,   77,   84,   91,   99,   107,  115,
    124,  133,   143,   153,   164,   176,   188,   201,  215,  229,  244,  260,  277,  294,  312,
    331,  351,   372,   394,   417,   441,   467,   494,  522,  551,  582,  614,  648,  683,  720,
    758,  798,   840,   884,   930,   978,   1028,  1080, 1134, 1190, 1249, 1310, 1374, 1440, 1509,
    1581, 1656,  1734,  1815,  1899,  1987,  2078,  2173, 2271, 2373, 2479, 2589, 2704, 2823, 2946,
    3074, 3207,  3345,  3488,  3636,  3789,  3948,  4112, 4282, 4458, 4641, 4830, 5025, 5227, 5436,
    5652, 5876,  6107,  6346,  6593,  6848,  7111,  7383, 7663, 7952, 8250, 8558, 8876, 9203, 9541,
    9889, 10247, 10616, 10996, 11388, 11791, 12206, 12633};

inline int step(int code) {
  if (code == 0) return 0;
  return code >= 128 ? kUpperSteps[code - 128] : -kUpperSteps[128 - code];
}

// The nearest step among codes 1..254, the lower code on a tie.
inline int nearestCode(int d) {
  int best = 1;
  for (int c = 2; c <= 254; ++c)
    if (std::abs(step(c) - d) < std::abs(step(best) - d)) best = c;
  return best;
}

// The encoder as the format describes it: one code per channel for each pair
// of frames of the whole stream, from the mean in 14-bit units.
struct Model {
  int16_t left = 0, right = 0;

  static uint8_t code(int16_t& p, int a, int b) {
    const int m = (a + b) >> 1;
    const int x = (m > 32764 ? 32767 : m + 3) >> 2;
    int c = nearestCode(x - p);
    const auto out = [&](int k) { return std::abs(p + step(k)) >= 8192; };
    if (out(c)) c = c == 255 ? 254 : (out(c + 1) && c + 1 > 2 ? c - 1 : c + 1);
    p = int16_t(p + step(c));
    return uint8_t(c);
  }

  // Interleaved stereo samples; an odd last frame makes no code.
  std::vector<uint8_t> encode(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out;
    for (size_t f = 0; f + 1 < s.size() / 2; f += 2) {
      out.push_back(code(left, s[2 * f], s[2 * f + 2]));
      out.push_back(code(right, s[2 * f + 1], s[2 * f + 3]));
    }
    return out;
  }
};

} // namespace capturemodel
