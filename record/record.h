// Recording, devices, mixer and export.
#pragma once

#include "engine/shared.h"

#include <cstdint>

namespace kvo {

struct RecordGroup {
  Shared<int32_t> duplexResult;
  Shared<int32_t> countInMode;
  Shared<int32_t> soundOffForRecording;
  int32_t deviceLevel; // 0: a device plays 16-bit stereo at 44100 Hz
};

} // namespace kvo
