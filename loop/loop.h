// Loop player state and its parameter and status calls.
#pragma once

#include <cstdint>

namespace kvo {

constexpr int32_t kMatrixModeMarker = 7654;

struct LoopState {
  int32_t loaded;
  int32_t matrixMarker;
  int32_t loopMode;
  int32_t stretch; // 1/16384; 16384 is unison
  int32_t stretchMode; // non-zero: the loop slot keeps its own frequency under ASetPitch
};

int32_t RWaveParam(int32_t index, int32_t value);
int32_t RGetParam(int32_t index);
int32_t RWaveGetTime();
int32_t RRecoSave();
// The gain curve of ParamBlock slots 60..75, 16.16 fixed point.
int32_t trackGainFromVolume(int32_t value);

} // namespace kvo
