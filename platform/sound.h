// A DirectSound-shaped sound device: a device object made by COM-style
// creation, one primary buffer, and secondary buffers that play their contents
// in a loop. Every call returns a 32-bit result code, 0 on success. On Windows
// it forwards to DirectSound; on Linux it is our software device (see
// platform/posix/ and platform/posix/sim/sound.h for its test controls).
#pragma once

#include <cstdint>

namespace plat {

using SoundResult = int32_t;
constexpr SoundResult kSoundOk = 0;
// Failure codes, with the values DirectSound gives them.
constexpr SoundResult kSoundGeneric = static_cast<int32_t>(0x80004005u);
constexpr SoundResult kSoundInvalidParam = static_cast<int32_t>(0x80070057u);
constexpr SoundResult kSoundOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr SoundResult kSoundNoDriver = static_cast<int32_t>(0x88780078u);
constexpr SoundResult kSoundBufferLost = static_cast<int32_t>(0x88780096u);
constexpr SoundResult kSoundUninitialized = static_cast<int32_t>(0x887800AAu);
constexpr SoundResult kSoundControlUnavailable = static_cast<int32_t>(0x8878001Eu);
constexpr SoundResult kSoundInvalidCall = static_cast<int32_t>(0x88780032u);
constexpr SoundResult kSoundPrioLevelNeeded = static_cast<int32_t>(0x88780046u);
constexpr SoundResult kSoundAlreadyInitialized = static_cast<int32_t>(0x88780082u);

#pragma pack(push, 1)
// WAVEFORMATEX, 18 bytes.
struct WaveFormat {
  uint16_t formatTag; // 1: PCM
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

// DSBUFFERDESC.
struct BufferDesc {
  uint32_t size;        // 20 in the 32-bit layout
  uint32_t flags;       // BufferFlag bits
  uint32_t bufferBytes; // 0 for the primary buffer
  uint32_t reserved;
  WaveFormat* format;   // null for the primary buffer
};

enum BufferFlag : uint32_t {
  BufferPrimary = 0x1,
  BufferCtrlFrequency = 0x20,
  BufferCtrlPan = 0x40,
  BufferCtrlVolume = 0x80,
  BufferGlobalFocus = 0x8000,
  BufferGetCurrentPosition2 = 0x10000,
};
enum CooperativeLevel : uint32_t { LevelNormal = 1, LevelPriority = 2 };
constexpr uint32_t kPlayLooping = 1;
// Lock flags: from the write cursor (the offset is ignored), the whole buffer
// (the byte count is ignored).
constexpr uint32_t kLockFromWriteCursor = 1;
constexpr uint32_t kLockEntireBuffer = 2;
// Frequency range of a secondary buffer; 0 restores the format's rate.
constexpr uint32_t kFrequencyMin = 100;
constexpr uint32_t kFrequencyMax = 200000;
constexpr int32_t kVolumeSilent = -10000;

struct SoundDevice;
struct SoundBuffer;

// COM initialisation of the calling thread (CoInitialize).
SoundResult soundComInitialize();
// The device object (CoCreateInstance of the DirectSound class).
SoundResult soundCreateDevice(SoundDevice** out);
SoundResult soundInitialize(SoundDevice* d);
SoundResult soundSetCooperativeLevel(SoundDevice* d, intptr_t window, uint32_t level);
SoundResult soundCreateBuffer(SoundDevice* d, const BufferDesc* desc, SoundBuffer** out);
// Release of the device object; the result of the release.
SoundResult soundReleaseDevice(SoundDevice* d);

SoundResult bufferGetFormat(SoundBuffer* b, WaveFormat* out, uint32_t bytes, uint32_t* written);
SoundResult bufferSetFormat(SoundBuffer* b, const WaveFormat* format);
SoundResult bufferSetFrequency(SoundBuffer* b, uint32_t hz);
SoundResult bufferSetVolume(SoundBuffer* b, int32_t hundredthsDb); // -10000 .. 0
SoundResult bufferSetPan(SoundBuffer* b, int32_t pan);             // -10000 .. 10000
SoundResult bufferSetCurrentPosition(SoundBuffer* b, uint32_t offset);
SoundResult bufferGetCurrentPosition(SoundBuffer* b, uint32_t* play, uint32_t* write);
// At most two regions: [offset, end of buffer) and the wrapped rest from 0.
SoundResult bufferLock(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** region1,
                       uint32_t* bytes1, void** region2, uint32_t* bytes2, uint32_t flags);
SoundResult bufferUnlock(SoundBuffer* b, void* region1, uint32_t bytes1, void* region2,
                         uint32_t bytes2);
SoundResult bufferPlay(SoundBuffer* b, uint32_t flags);
SoundResult bufferStop(SoundBuffer* b);
SoundResult bufferRelease(SoundBuffer* b);

} // namespace plat
