// Every platform operation the fault table counts and can fail, grouped by
// service, as X(name, service, failure): `failure` is how a call fails when
// the test gives no result of its own. Own: the service has no result codes
// and fails in its own way (-1, null, false, no handle); SoundGeneric and
// MmError: the generic failure code of a result-code service; CountedOnly: a
// sleep is counted but cannot fail.
//
// Notes: a failed GuardedCopy reports failure with nothing copied, as a
// shrunken mapping does; a failed GuardedRun reports a fault with nothing run;
// a failed WaveOutDeviceCount reports no devices.
//
// The list makes sim::Op, its names, the first and last operation of each
// service and each operation's usual failure (sim.h); a new operation needs
// its line here and a KVO_FAULT line (hooks.h) at the top of its call.
#pragma once

#define KVO_PLATFORM_OPS(X)                        \
  X(FileOpen, Kernel, Own)                         \
  X(FileRead, Kernel, Own)                         \
  X(FileWrite, Kernel, Own)                        \
  X(FileWriteAt, Kernel, Own)                      \
  X(FileSeek, Kernel, Own)                         \
  X(FileSetEnd, Kernel, Own)                       \
  X(FileSize, Kernel, Own)                         \
  X(FileFlush, Kernel, Own)                        \
  X(FileWriteBack, Kernel, Own)                    \
  X(FileClose, Kernel, Own)                        \
  X(FileDelete, Kernel, Own)                       \
  X(FileMove, Kernel, Own)                         \
  X(MapFile, Kernel, Own)                          \
  X(UnmapFile, Kernel, Own)                        \
  X(GlobalAlloc, Kernel, Own)                      \
  X(ThreadCreate, Kernel, Own)                     \
  X(EventCreate, Kernel, Own)                      \
  X(Sleep, Kernel, CountedOnly)                    \
  X(DiskFree, Kernel, Own)                         \
  X(TempDir, Kernel, Own)                          \
  X(MakeDirectory, Kernel, Own)                    \
  X(GuardedCopy, Kernel, Own)                      \
  X(GuardedRun, Kernel, Own)                       \
  X(SoundComInitialize, Sound, SoundGeneric)       \
  X(SoundCreateDevice, Sound, SoundGeneric)        \
  X(SoundInitialize, Sound, SoundGeneric)          \
  X(SoundSetCooperativeLevel, Sound, SoundGeneric) \
  X(SoundCreateBuffer, Sound, SoundGeneric)        \
  X(SoundReleaseDevice, Sound, SoundGeneric)       \
  X(SoundGetFormat, Sound, SoundGeneric)           \
  X(SoundSetFormat, Sound, SoundGeneric)           \
  X(SoundSetFrequency, Sound, SoundGeneric)        \
  X(SoundSetVolume, Sound, SoundGeneric)           \
  X(SoundSetPan, Sound, SoundGeneric)              \
  X(SoundSetCurrentPosition, Sound, SoundGeneric)  \
  X(SoundGetCurrentPosition, Sound, SoundGeneric)  \
  X(SoundLock, Sound, SoundGeneric)                \
  X(SoundUnlock, Sound, SoundGeneric)              \
  X(SoundPlay, Sound, SoundGeneric)                \
  X(SoundStop, Sound, SoundGeneric)                \
  X(SoundRelease, Sound, SoundGeneric)             \
  X(GfxCreateDib, Gfx, Own)                        \
  X(GfxCreateBitmap, Gfx, Own)                     \
  X(GfxCreateBrush, Gfx, Own)                      \
  X(GfxCreateDC, Gfx, Own)                         \
  X(GfxLoadCursor, Gfx, Own)                       \
  X(LzOpen, Lz, Own)                               \
  X(WaveOutDeviceCount, WaveOut, MmError)          \
  X(WaveOutCaps, WaveOut, MmError)                 \
  X(WaveOutOpen, WaveOut, MmError)                 \
  X(WaveOutSetVolume, WaveOut, MmError)            \
  X(WaveOutReset, WaveOut, MmError)                \
  X(WaveOutClose, WaveOut, MmError)                \
  X(WaveInOpen, WaveIn, MmError)                   \
  X(WaveInPrepareHeader, WaveIn, MmError)          \
  X(WaveInUnprepareHeader, WaveIn, MmError)        \
  X(WaveInAddBuffer, WaveIn, MmError)              \
  X(WaveInStart, WaveIn, MmError)                  \
  X(WaveInStop, WaveIn, MmError)                   \
  X(WaveInReset, WaveIn, MmError)                  \
  X(WaveInClose, WaveIn, MmError)                  \
  X(WaveInGetPosition, WaveIn, MmError)            \
  X(WaveInGetDropped, WaveIn, MmError)             \
  X(MixerOpen, Mixer, MmError)                     \
  X(MixerClose, Mixer, MmError)                    \
  X(MixerGetLineInfo, Mixer, MmError)              \
  X(MixerGetLineControls, Mixer, MmError)          \
  X(MixerGetControlDetails, Mixer, MmError)        \
  X(MixerSetControlDetails, Mixer, MmError)
