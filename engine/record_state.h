// The record of recording, devices and export (record/).
//
// Writers: the host thread (the recording, device, mixer and export calls);
// the recording's fields under RecordLock, which the sequencer tick also takes
// to start a counted-in recording (the worker, or the host's RTimer). AInit
// sizes the buffers while the worker is stopped.
#pragma once

#include "base/shared.h"
#include "engine/core.h"
#include "platform/kernel.h"
#include "platform/wavein.h"
#include <cstdint>

namespace kvo {

constexpr int kExportPathCapacity = 260; // a longer export path is refused
constexpr int kRecTargetCapacity = 260;  // a longer recording target is refused

// The capture buffers: AInit sets the count and size in use, at most these.
constexpr int kRecBufferCapacity = 40;
constexpr int kRecBufferBytesCapacity = 6144;

// The finished take is written in pieces of about 32 KB; without a mapping
// of the temporary file it is read in pieces of this size.
constexpr int kTakeOutBytes = 40960;
constexpr int kTakeReadBytes = 65536;

struct RecordGroup {
  Shared<int32_t> duplexResult; // ARecTest: > 0 the input works while sound plays
  // The count-in: 0 none, 1 armed (REffekt "RecMode"), 2 clicking (set as the
  // arrangement slot starts), 3 ended by the tick; AStopNow re-arms a 2 as 1.
  Shared<int32_t> countInMode;
  Shared<int32_t> soundOffForRecording; // set with RSetSoundOffForRecording (host thread)
  int32_t deviceLevel; // 0: a device plays 16-bit stereo at 44100 Hz (ADevice)

  // Export and free space.
  char exportPath[kExportPathCapacity]; // the WAV file AExport writes
  int32_t tempSpaceChecked; // the temporary files' move has been considered; never cleared
  int32_t recordBudget;     // bytes the recording may write to its temporary file

  // Wave-out volume fallback.
  intptr_t waveOutHandle;   // the device it last opened
  int32_t lastWaveVolume;   // the volume last set, 0..32768

  // Mixer and recording buffers: sized by AInit.
  intptr_t mixerHandle;     // 0: no mixer (not opened, or closed by AEnd)
  int32_t recBufferCount;   // buffers in use, at most kRecBufferCapacity
  int32_t recBufferSize;    // bytes each, at most kRecBufferBytesCapacity

  // Recording, under RecordLock (base/locks.h).
  plat::WaveInHandle waveInHandle; // 0 when closed
  int32_t recordingOpen;           // 1 from ARecInit's set-up until ARecStop
  int32_t recBufferIndex;          // the next buffer to collect
  Shared<int32_t> recordLevel;     // peak of the last collected buffer (configType 3)
  int32_t forceHalfDuplex;         // set by ARecDuplex; never cleared
  char recTargetName[kRecTargetCapacity]; // the WAV file the take is written into (ARecTest)
  plat::WaveHeader recHeaders[kRecBufferCapacity]; // the input's, one per buffer
  // The buffers the input fills: the recording's own, so that a loop playing
  // beside it (whose effect chain works in the work block) cannot touch them.
  alignas(16) uint8_t recBuffers[kRecBufferCapacity * kRecBufferBytesCapacity];

  // The take in the recording temporary file: owned by the recording alone,
  // published (takeOpen) once the file and its header are complete.
  plat::FileHandle takeFile; // the recording temporary file
  int32_t takeOpen;          // 1 once takeFile and its header are complete
  int64_t takeBytes;       // bytes of sound written behind the header
  int32_t takeLost;        // some of this take's sound is missing: status bit 0x10 at ARecStop
  int32_t takeWriteFailed; // a write stored less than asked: nothing more is appended
  uint32_t lastDropped;    // the input's count of dropped bytes when last written as silence
  int64_t takeStatedBytes; // the sound the take's header states (kept true while recording)
  // The take last kept under a name of its own (AKeepTake), empty for none:
  // set by AInit and ARecStop, cleared as the next take starts.
  char keptTake[kPathCapacity + 32];

  // The finish: output collected in pieces, and the take read without a mapping.
  alignas(16) uint8_t takeOut[kTakeOutBytes];
  alignas(16) uint8_t takeRead[kTakeReadBytes + 2];
};

} // namespace kvo
