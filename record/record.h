// Recording, devices and export.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up: the duplex answer, the device's quality, the recording buffers.
void AResetRecord();
// Turns the sound off (non-zero) for a recording, or on again: while it is
// off the sound device and its slots start nothing and are not refilled.
void RSetSoundOffForRecording(int32_t off);

// Free megabytes of the file system that holds `path`, 0 when unknown.
int32_t AGetFreeAt(const char* path);
void ACheckTempSpace();

// The fader curve of the wave-out volume: host value to device volume 0..65535.
int32_t AWaveVolumeCurve(int32_t v);
// Sets the wave-output device's volume from a host value (the mixer's fallback).
void ASetWaveOutVolume(int32_t v);

} // namespace kvo
