// Simulation control of the Linux platform layer, for tests and tools only (not
// part of the public header): call counting and fault injection for every
// service on one table, overridden disk space and slowed thread sleeps. The
// controls of the sound device, drawing, wave-out, wave-in and mixer models are
// in sim_sound.h, sim_gfx.h, sim_waveout.h, sim_wavein.h and sim_mixer.h beside
// this header.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

// Every platform operation that can be counted and failed, grouped by service.
enum class Op : int {
  // kernel.h
  FileOpen,
  FileRead,
  FileWrite,
  FileSeek,
  FileSetEnd,
  FileSize,
  FileFlush,
  FileWriteBack,
  FileClose,
  FileDelete,
  MapFile,
  UnmapFile,
  GlobalAlloc,
  ThreadCreate,
  EventCreate,
  Sleep, // counted only: a sleep cannot fail
  DiskFree,
  TempDir,
  MakeDirectory,
  GuardedCopy, // a failed copy reports failure with nothing copied, as a shrunken mapping does
  GuardedRun,  // a failed run reports a fault with nothing run
  // sound.h
  SoundComInitialize,
  SoundCreateDevice,
  SoundInitialize,
  SoundSetCooperativeLevel,
  SoundCreateBuffer,
  SoundReleaseDevice,
  SoundGetFormat,
  SoundSetFormat,
  SoundSetFrequency,
  SoundSetVolume,
  SoundSetPan,
  SoundSetCurrentPosition,
  SoundGetCurrentPosition,
  SoundLock,
  SoundUnlock,
  SoundPlay,
  SoundStop,
  SoundRelease,
  // gfx.h
  GfxCreateDib,
  GfxCreateBitmap,
  GfxCreateBrush,
  GfxCreateDC,
  GfxLoadCursor,
  // lz.h
  LzOpen,
  // waveout.h
  WaveOutDeviceCount, // a failed count reports no devices
  WaveOutCaps,
  WaveOutOpen,
  WaveOutSetVolume,
  WaveOutReset,
  WaveOutClose,
  // wavein.h
  WaveInOpen,
  WaveInPrepareHeader,
  WaveInUnprepareHeader,
  WaveInAddBuffer,
  WaveInStart,
  WaveInStop,
  WaveInReset,
  WaveInClose,
  WaveInGetPosition,
  WaveInGetDropped,
  // mixer.h
  MixerOpen,
  MixerClose,
  MixerGetLineInfo,
  MixerGetLineControls,
  MixerGetControlDetails,
  MixerSetControlDetails,
  Count
};

// The sound device's operations, first to last, for sweeps over that service.
constexpr Op kFirstSoundOp = Op::SoundComInitialize;
constexpr Op kLastSoundOp = Op::SoundRelease;
// The same for the wave input and the mixer.
constexpr Op kFirstWaveInOp = Op::WaveInOpen;
constexpr Op kLastWaveInOp = Op::WaveInGetDropped;
constexpr Op kFirstMixerOp = Op::MixerOpen;
constexpr Op kLastMixerOp = Op::MixerSetControlDetails;

// After `skip` further calls succeed, the next `count` calls of `op` fail and
// do nothing else; a negative count fails every call until clearFaults. The
// services that answer with result codes (sound, wave-out, wave-in, mixer)
// return `result`, by
// default their generic failure code; the others fail in their own way (-1,
// null, false, no handle) and ignore it.
void failNext(Op op, int count, std::optional<int32_t> result = std::nullopt, int skip = 0);
void clearFaults();
// Calls of `op` since the last resetCounts (a failed call counts too).
uint64_t callCount(Op op);
void resetCounts();

// Free space reported for paths that start with `prefix` (longest prefix wins);
// a negative value makes the query fail. clearDiskFree restores real answers.
void setDiskFree(const char* prefix, int64_t bytes);
void clearDiskFree();

// Sleeps on threads made by plat::threadCreate last `ms` instead of what they
// ask (0: as asked), so a test can make the worker slow or stuck; a wake
// (plat::threadWake) does not end such a sleep early.
void setThreadSleepMs(uint32_t ms);
uint32_t threadSleepMs();

} // namespace sim
