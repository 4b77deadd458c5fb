// Recording, devices, mixer and export.
#pragma once

#include "engine/shared.h"
#include "platform/kernel.h"

#include <cstdint>

namespace kvo {

constexpr int kExportPathCapacity = 260; // a longer export path is refused

struct RecordGroup {
  Shared<int32_t> duplexResult;
  Shared<int32_t> countInMode;
  Shared<int32_t> soundOffForRecording;
  int32_t deviceLevel; // 0: a device plays 16-bit stereo at 44100 Hz

  // Export and free space.
  char exportPath[kExportPathCapacity];
  int32_t tempSpaceChecked; // the temporary files' move has been considered; never cleared
  int32_t recordBudget;     // bytes the recording may write to its temporary file

  // Wave-out volume fallback.
  intptr_t waveOutHandle;   // the device it last opened
  int32_t lastWaveVolume;
};

// Export: a path with a non-zero length starts an export, an empty path or a
// zero length finishes the one in progress.
int32_t AExport(const char* path, int32_t length);
// Free megabytes; see the exported call's doc for what a drive number means.
int32_t AGetFree(int32_t drive);
// Free megabytes of the file system that holds `path`, 0 when unknown.
int32_t AGetFreeAt(const char* path);
int32_t RGetName(int32_t a, int32_t b);
void ACheckTempSpace();

// Output capability level 0..3 of the wave-output devices; clears the status word.
int32_t ADevice(int32_t ignored);
// The fader curve of the wave-out volume: host value to device volume 0..65535.
int32_t AWaveVolumeCurve(int32_t v);
// Sets the wave-output device's volume from a host value (the mixer's fallback).
void ASetWaveOutVolume(int32_t v);

} // namespace kvo
