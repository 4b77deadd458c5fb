// The record of recording, devices and export.
#pragma once

#include "base/shared.h"
#include "platform/kernel.h"
#include <cstdint>

namespace kvo {

constexpr int kExportPathCapacity = 260; // a longer export path is refused

struct RecordGroup {
  Shared<int32_t> duplexResult;
  Shared<int32_t> countInMode;
  Shared<int32_t> soundOffForRecording; // set with RSetSoundOffForRecording
  int32_t deviceLevel; // 0: a device plays 16-bit stereo at 44100 Hz

  // Export and free space.
  char exportPath[kExportPathCapacity];
  int32_t tempSpaceChecked; // the temporary files' move has been considered; never cleared
  int32_t recordBudget;     // bytes the recording may write to its temporary file

  // Wave-out volume fallback.
  intptr_t waveOutHandle;   // the device it last opened
  int32_t lastWaveVolume;

  // Mixer and recording buffers: sized by AInit.
  intptr_t mixerHandle;
  int32_t recBufferCount;
  int32_t recBufferSize;
};

} // namespace kvo
