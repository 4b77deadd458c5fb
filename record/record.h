// Recording, devices and export.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up: the duplex answer, the device's quality, the recording buffers.
void AResetRecord();
// Turns the sound off (non-zero) for a recording, or on again: while it is
// off the sound device and its slots start nothing and are not refilled.
void RSetSoundOffForRecording(int32_t off);

// Export: a path with a non-zero length starts an export, an empty path or a
// zero length finishes the one in progress.
int32_t AExport(const char* path, int32_t length);
// Free megabytes; see the exported call's doc for what a drive number means.
int32_t AGetFree(int32_t drive);
// Free megabytes of the file system that holds `path`, 0 when unknown.
int32_t AGetFreeAt(const char* path);
// Sets the user directory and sizes the recording budget from free space.
int32_t ASetPfad(const char* path);
int32_t RGetName(int32_t a, int32_t b);
void ACheckTempSpace();

// Output capability level 0..3 of the wave-output devices; clears the status word.
int32_t ADevice(int32_t ignored);
// The fader curve of the wave-out volume: host value to device volume 0..65535.
int32_t AWaveVolumeCurve(int32_t v);
// Sets the wave-output device's volume from a host value (the mixer's fallback).
void ASetWaveOutVolume(int32_t v);

} // namespace kvo
