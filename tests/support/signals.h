// Deterministic test sounds: full-range noise, and a slow walk that the
// coded format follows closely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace signals {

inline std::vector<int16_t> noise(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (int16_t& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(seed >> 16);
  }
  return v;
}

inline std::vector<int16_t> walk(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  int32_t x = 0;
  for (int16_t& s : v) {
    seed = seed * 1664525u + 1013904223u;
    x = std::clamp<int32_t>(x + static_cast<int32_t>(seed >> 20) - 2048, -30000, 30000);
    s = static_cast<int16_t>(x);
  }
  return v;
}

} // namespace signals
