// The loop player's record.
#pragma once

#include "engine/grain_state.h"

#include <cstdint>

namespace kvo {

constexpr int32_t kMatrixModeMarker = 7654;
constexpr int kLoopBlocks = 2;
constexpr int kGrainWindowLength = 47250;
constexpr int kGrainRecords = 5;
constexpr int kGrainRecordBytes = 12;

struct LoopState {
  int32_t loaded;
  int32_t matrixMarker;
  int32_t loopMode;
  int32_t stretch; // 1/16384; 16384 is unison
  int32_t stretchMode; // non-zero: the loop slot keeps its own frequency (RSetStretchMode)

  // Allocated by AInit for the loop player and its grain engine.
  uint8_t* loopBlocks[kLoopBlocks]; // 75664 bytes each
  int32_t* grainWindow;             // kGrainWindowLength entries, 8192 is unity
  GrainRecord* grainRecords;        // kGrainRecords records of kGrainRecordBytes

  GrainEngine grain; // the one grain engine, reading the loop
};

} // namespace kvo
