// A model of the play matrix render, written step by step from its rules
// and kept simple rather than fast: the loop data after a render of the
// matrix in `params` (the whole parameter block) from the sample `source`
// into `loop` (its present content), with `first` as the render was asked.
#pragma once

#include <cstdint>
#include <vector>

namespace matrixmodel {

constexpr int32_t kStep = 4725;

constexpr uint32_t kPitch[25] = {32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640,
                                 19479, 18393, 17357, 16384, 15548, 14594, 13777, 13010, 12270,
                                 11581, 10931, 10320, 9739,  9196,  8678,  8192};

// Slot `i` of the block as the matrix reads it: 0 outside the block.
inline int32_t slotOf(const std::vector<int32_t>& params, int64_t i) {
  return i >= 0 && i < int64_t(params.size()) ? params[size_t(i)] : 0;
}

inline std::vector<int16_t> render(const std::vector<int16_t>& source,
                                   const std::vector<int32_t>& params, int32_t first,
                                   std::vector<int16_t> loop) {
  const int64_t end = int64_t(source.size());
  int64_t steps = int64_t(slotOf(params, 164)) * 16;
  if (steps > 220) steps = 220; // slots 100..319
  if (steps > int64_t(loop.size()) / kStep) steps = int64_t(loop.size()) / kStep;
  const bool shortMode = slotOf(params, 165) > 0;
  int64_t p = end, rate = kPitch[12], phase = 0;
  for (int64_t i = 0; i < steps; ++i) {
    int32_t v = slotOf(params, 100 + i);
    if (v > 25) v = 25;
    if (first > 0 && i < first - 1) continue;
    if (first > 0 && i >= first && v > 0) break;
    if (v > 0) {
      p = 0;
      rate = kPitch[v - 1];
    }
    bool fade = slotOf(params, 101 + i) > 0 || shortMode;
    if (shortMode && p > 0) p = end;
    std::vector<int16_t> step(kStep, 0);
    if (p >= end) {
      fade = false;
    } else {
      for (int32_t j = 0; j < kStep && p < end; ++j) {
        const int64_t f = phase & 16383;
        phase = f;
        const int64_t a = source[size_t(p)], b = p + 1 < end ? source[size_t(p + 1)] : 0;
        step[size_t(j)] = int16_t((b * f + a * (16383 - f)) >> 14);
        phase += rate;
        p += phase >> 14;
      }
    }
    if (fade)
      for (int32_t k = 1; k <= 63; ++k)
        step[size_t(kStep - k)] = int16_t((step[size_t(kStep - k)] * k) >> 6);
    for (int32_t j = 0; j < kStep; ++j) loop[size_t(i * kStep + j)] = step[size_t(j)];
  }
  return loop;
}

} // namespace matrixmodel
