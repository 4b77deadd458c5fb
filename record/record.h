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

// Recording. The count-in's end starts a take from the sequencer tick (under
// StreamLock): ARecInit's and ARecStart's bodies under one RecordLock, which
// neither stop the arrangement nor close the sound device; false when the
// input cannot record (the song then plays on without a recording).
bool ARecStartFromTick();
// AEnd: the wave input closed, a take's file closed (not finished), the mixer
// closed and its handle cleared.
void ACloseRecordDevices();
// The finish of a take: its sound, read in parts, resampled from real time to
// the song speed and collected into pieces of about 32 KB written to the
// finished file. The phase and a sample held from the previous part carry
// over, so a take read in parts comes out as the take read whole.
struct TakeWriter {
  plat::FileHandle target;
  uint32_t step;     // 16.16 source samples per output sample
  uint32_t phase;    // fraction of the current source sample
  int64_t pos;       // the current source sample, counted from the take's start
  int64_t given;     // source samples handed over so far
  int16_t held;      // the last sample of the previous part
  int32_t collected; // bytes waiting in the piece buffer
  int64_t written;   // bytes stored in the target
  bool failed;       // a write stored less than asked: nothing more is written
};
// The 16.16 step from real time to song time at F Hz (taken within
// 37800..50400): floor(44100 x 65536 / F), 65536 at 44100 Hz.
uint32_t ATakeStep(int32_t frequency);
void ATakeWriterStart(TakeWriter& w, plat::FileHandle target, int32_t frequency);
// The next `count` samples of the take: every output sample whose inputs are
// now given is collected (at 44100 Hz each sample as it is).
void ARecWriteTake(TakeWriter& w, const int16_t* part, int64_t count);
// Writes what the piece buffer still holds and flushes the target.
void ATakeWriterFinish(TakeWriter& w);
// ARecStop's finish of the take in the temporary file into the target file,
// shifted by the measured latency; false when the finished file is not
// complete (the temporary take is then kept).
bool AFinishTake();
// A 44-byte mono header stating `bytes` of sound, at the file's position.
bool AWriteMonoHeader(plat::FileHandle f, int64_t bytes);
// The two length fields of a take's header (and the format between them)
// stated for `bytes` of sound, by a write at their place: the file position
// stays where it was.
bool AStateTakeLengths(plat::FileHandle f, int64_t bytes);
// Keeps the take in the file at `path` when it holds sound behind a WAV
// header: the header states that sound and the file moves to
// kvo32ra-YYYYMMDD-HHMMSS.wav in the same directory (a "-2" and on after a
// name already taken), which AGetString 0 then names. False when nothing was
// kept (no sound, or the move failed: the file stays).
bool AKeepTake(const char* path);

// Mixer. Opened by the worker start, closed by AEnd.
void AOpenMixer();
void ACloseMixer();
// The wave-out volume through the mixer: true when the line and its volume
// control were found and the value was written.
bool AMixerSetWaveVolume(int32_t v);
int32_t AMixerGetWaveVolume();
bool AMixerSetMicVolume(int32_t v);

// Free megabytes of the file system that holds `path`, 0 when unknown.
int32_t AGetFreeAt(const char* path);
void ACheckTempSpace();

// The fader curve of the wave-out volume: host value to device volume 0..65535.
int32_t AWaveVolumeCurve(int32_t v);
// Sets the wave-output device's volume from a host value (the mixer's fallback).
void ASetWaveOutVolume(int32_t v);

} // namespace kvo
