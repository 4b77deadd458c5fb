// The sound output's records: the device and its 21 slots.
#pragma once

#include "base/shared.h"
#include "platform/kernel.h"
#include "platform/sound.h"
#include <cstdint>

namespace kvo {

constexpr int kSlotCount = 21;        // 0 is the primary buffer, 1..20 the sound slots
constexpr int kFirstPadSlot = 10;     // slots 10..19 play the drum pads, pad = slot - 10
constexpr int kLastPadSlot = 19;
constexpr int32_t kBarBytesStereo = 302400;
constexpr int32_t kBarBytesMono = 151200;
constexpr int32_t kDefaultMargin = 7240;
constexpr int32_t kDefaultFrequency = 44100;
constexpr int32_t kPitchBase = 37800;    // ASetPitch's offset is added to this
constexpr int32_t kPanMuted = 10001;     // a pan that mutes the slot
constexpr int32_t kSlot7Volume = -600;
constexpr uint32_t kSlotBufferFlags = 0x180E0;
constexpr int32_t kWrapStep = 26000;     // a cursor further back than this has wrapped
constexpr int32_t kRingTopUp = 4096;     // a ring slot is topped up above this many free bytes
constexpr int32_t kFileTopUp = 2048;     // a file slot likewise
constexpr uint32_t kSettleMs = 6;

enum SourceKind : int32_t { SourcePlain = 0, SourceLoop = 1, SourceDrums = 2, SourceHeld = 3 };

// One DirectSound buffer with its fixed role and format.
struct SoundSlot {
  Shared<plat::SoundBuffer*> buffer;  // null when none; slot 0: the primary buffer
  plat::WaveFormat format;
  plat::WaveFormat deviceFormat;      // slot 0: the primary buffer's format as read back
  Shared<plat::SoundDevice*> device;  // slot 0: the device object
  plat::BufferDesc description;
  int32_t bufferSize;
  Shared<int32_t> active;             // 1 once the buffer was created by DStart
  Shared<int32_t> frequency;
  Shared<int32_t> volume;             // hundredths of a decibel, 0 full, -10000 silent
  Shared<int32_t> pan;                // -10000 left .. 10000 right; 10001 muted
  Shared<int32_t> lastPlayCursor;
  Shared<int32_t> wrapCount;
  Shared<int32_t> playTime;           // stream position of the play cursor since priming
  Shared<const uint8_t*> source;      // next source byte to copy
  Shared<int32_t> writeLimit;         // ring source: stream position of valid data
  Shared<int32_t> written;            // stream bytes written since priming
  Shared<int16_t> finished;           // a one-shot source has played out
  Shared<int32_t> continuous;         // the source never ends: no silence is filled in
  Shared<int32_t> margin;             // bytes left unfilled ahead of the play cursor
  Shared<plat::FileHandle> file;      // a file streamed into the slot, kNoFile when none
  Shared<const uint8_t*> view;        // mapped file, ring or pattern the slot reads
  plat::Mapping mapping;
  Shared<int32_t> dataLength;
  Shared<int32_t> ringLength;         // non-zero for a ring source
  Shared<int32_t> sourceKind;         // SourceKind
};

struct SoundDevice {
  Shared<int16_t> deviceOpen;
  Shared<int16_t> slotsReady;         // never reset: slot defaults are filled once
  Shared<int32_t> lastResult;         // result of the latest DirectSound call
  SoundSlot slots[kSlotCount];
  // The latest failure label DReport took, and how many it took: for tests and
  // debugging, nothing reads them in the engine.
  Shared<const char*> lastReport;
  Shared<uint32_t> reportCount;
};

} // namespace kvo
