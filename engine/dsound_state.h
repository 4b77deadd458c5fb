// The sound output's records (dsound/): the device and its 21 slots.
//
// Writers: a slot is set up (DStart, prime, release, a file put on or taken
// off) by the thread that starts or stops its player: the host's calls, or the
// worker's start and stop requests and timer tick; changes of a slot's file or
// source are made under PlaybackLock. The refill pass (DPlayUpdate, the worker)
// moves source, written and finished under PlaybackLock; the play-time fields
// are updated under TimeLock (DGetZeit). Every call on a buffer or the device
// object is made under SoundLock. The platform's own sound thread never
// touches this record. Stream positions count bytes of the slot's format since
// it was primed.
#pragma once

#include "base/shared.h"
#include "kvo32t2_constants.h"
#include "platform/kernel.h"
#include "platform/sound.h"
#include <cstdint>

namespace kvo {

constexpr int kSlotCount = 21;        // 0 is the primary buffer, 1..20 the sound slots

// The slots with a fixed role; the others are plain file slots. Each slot's
// format, buffer and behaviour is in dsound/'s table of slot roles.
enum SoundSlotId : int32_t {
  PrimarySlot = 0,     // the device's primary buffer
  FirstSoundSlot = 1,  // slots 1..20 play sound
  ArrangementSlot = 1, // plays the arrangement's mix ring
  DrumSlot = 3,        // plays the drum pattern
  LoopSlot = 4,        // the loop player's (mono) slot
  MetronomeSlot = 5,   // the metronome's click and the count-in
  EndlessSlot = 6,     // goes on playing silence after its sound ends
  QuietSlot = 7,       // plays 6 dB lower
  FirstPadSlot = 10,   // slots 10..19 play the drum pads, pad = slot - 10
  LastPadSlot = 19,
  CentredPadSlot = 20, // a pad slot without a voice: always played, centred
};

constexpr int32_t kBarBytesStereo = KVO_BYTES_PER_BAR;
constexpr int32_t kBarBytesMono = KVO_BYTES_PER_BAR / 2;
constexpr int32_t kDefaultMargin = 7240;
constexpr int32_t kDefaultFrequency = 44100;
constexpr int32_t kPitchBase = 37800;    // ASetPitch's offset is added to this
constexpr int32_t kPanMuted = 10001;     // a pan that mutes the slot
constexpr uint32_t kSlotBufferFlags = 0x180E0;
constexpr int32_t kWrapStep = 26000;     // a cursor further back than this has wrapped
constexpr int32_t kRingTopUp = 4096;     // a ring slot is topped up above this many free bytes
constexpr int32_t kFileTopUp = 2048;     // a file slot likewise
constexpr uint32_t kSettleMs = 6;

enum SourceKind : int32_t { SourcePlain = 0, SourceLoop = 1, SourceDrums = 2, SourceHeld = 3 };

// One DirectSound buffer with its fixed role and format.
struct SoundSlot {
  // The buffer: created by DStart, taken out under SoundLock by DReleaseSlot.
  Shared<plat::SoundBuffer*> buffer;  // null when none; slot 0: the primary buffer
  plat::WaveFormat format;            // the slot's format, from its role (DInitSlots, once)
  plat::WaveFormat deviceFormat;      // slot 0: the primary buffer's format as read back
  Shared<plat::SoundDevice*> device;  // slot 0: the device object (opened on demand, DCloseAll)
  plat::BufferDesc description;       // what DStart creates the buffer from
  int32_t bufferSize;                 // bytes of the buffer, from its role (DInitSlots)
  Shared<int32_t> active;             // 1 once the buffer was created by DStart, 0 released
  Shared<int32_t> frequency;          // frames per second the buffer plays at (Hz)
  Shared<int32_t> volume;             // hundredths of a decibel, 0 full, -10000 silent
  Shared<int32_t> pan;                // -10000 left .. 10000 right; 10001 muted
  // Play time, under TimeLock (DUpdateSlotTime); zeroed by a release.
  Shared<int32_t> lastPlayCursor;     // the buffer's play cursor at the last reading, bytes
  Shared<int32_t> wrapCount;          // times the play cursor went round the buffer
  Shared<int32_t> playTime;           // stream position of the play cursor since priming
  // The source and the refill, under PlaybackLock once the slot plays.
  Shared<const uint8_t*> source;      // next source byte to copy
  Shared<int32_t> writeLimit;         // ring source: stream position of valid data (the
                                      // arrangement slot's: published by the tick, PlaybackLock)
  Shared<int16_t> ringEnded;          // ring source: nothing follows writeLimit, silence is
                                      // written past it (the arrangement's end, with the limit)
  Shared<int32_t> written;            // stream bytes written since priming
  Shared<int16_t> finished;           // 1: a one-shot source has played out (refill pass)
  Shared<int32_t> continuous;         // the source never ends: no silence is filled in
  Shared<int32_t> margin;             // bytes left unfilled ahead of the play cursor
  Shared<plat::FileHandle> file;      // a file streamed into the slot, kNoFile when none
  Shared<const uint8_t*> view;        // mapped file, ring or pattern the slot reads
  plat::Mapping mapping;              // the file's mapping, when the slot owns one
  Shared<int32_t> dataLength;         // bytes of sound in the file, ring or pattern
  Shared<int32_t> ringLength;         // non-zero for a ring source: bytes of the ring (release/acquire)
  Shared<int32_t> sourceKind;         // SourceKind, published with release once the source is in place
  Shared<int32_t> keepsFrequency;     // ASetPitch leaves the buffer's frequency (loop player, host thread)
};

// Why the sound output is suspended: bits of SoundDevice::suspended, named by
// what they stop. Either bit stops the slots being refilled and given new
// sounds; SuspendDevice also keeps the device and slot buffers from starting.
enum SoundSuspension : uint32_t { SuspendPlayback = 1, SuspendDevice = 2 };

struct SoundDevice {
  Shared<int16_t> deviceOpen;         // 1 from the first slot's start until DCloseAll
  Shared<int16_t> slotsReady;         // never reset: slot defaults are filled once (DInitSlots)
  Shared<int32_t> lastResult;         // result of the latest sound call (any thread that makes one)
  SoundSlot slots[kSlotCount];
  Shared<uint32_t> suspended; // SoundSuspension bits; 0: plays (host thread: the export, ADSoff)
  // The latest failure label DReport took, and how many it took: for tests and
  // debugging, nothing reads them in the engine.
  Shared<const char*> lastReport;
  Shared<uint32_t> reportCount;
};

} // namespace kvo
