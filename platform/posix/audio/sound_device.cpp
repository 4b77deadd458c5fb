// The Linux software sound device's calls: device objects, a primary buffer
// and secondary buffers that play their contents in a loop. The mixing and the
// clock are in sound_thread.cpp, the test controls in sim/sound.cpp.
//
// KVO_AUDIO names the sink. KVO_AUDIO_CLOCK=fast, with a sink that does not
// play in real time (null, wav:PATH), runs the device faster than real time
// but never ahead of the engine: after each 10 ms of output it waits until the
// engine's worker has run a whole pass, so a wav: file holds the same bytes as
// in real time, sooner. Any other value, or a real sink, keeps real time.
//
// One mutex guards every buffer and the mixer's state; it is held for single
// API calls and for mixing one piece of output, never during sink I/O. Lock
// hands out a shadow copy of the locked range and Unlock commits it, so the
// mixer never reads memory the caller is writing.
#include "platform/posix/sim/hooks.h"
#include "platform/posix/audio/sound_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace plat {

namespace snd {

// Never destroyed: buffers and devices may still be released by the engine's
// own shutdown after static destructors have run. It lives in static storage,
// so unloading the library leaves nothing behind on the heap.
Core& core() {
  alignas(Core) static unsigned char storage[sizeof(Core)];
  static Core* c = new (storage) Core;
  return *c;
}

int bufferIndex(const Core& c, const SoundBuffer* b) {
  if (!b) return -1;
  for (int i = 0; i < c.bufferCount; ++i)
    if (c.buffers[i] == b) return i;
  return -1;
}

} // namespace snd

namespace {

using sim::Op;
using snd::bufferIndex;
using snd::Core;
using snd::core;
using snd::kLeadFrames;
using snd::kMaxBuffers;
using snd::kMaxDevices;

constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

bool liveDevice(const Core& c, const SoundDevice* d) {
  if (!d) return false;
  for (int i = 0; i < c.deviceCount; ++i)
    if (c.devices[i] == d) return true;
  return false;
}

bool validFormat(const WaveFormat* f) {
  return f && f->formatTag == 1 && (f->channels == 1 || f->channels == 2) &&
         (f->bitsPerSample == 8 || f->bitsPerSample == 16) &&
         f->blockAlign == f->channels * f->bitsPerSample / 8 && f->samplesPerSec >= kFrequencyMin &&
         f->samplesPerSec <= kFrequencyMax;
}

void applyGains(SoundBuffer& b) { snd::gainsFor(b.volume, b.pan, &b.voice.gainL, &b.voice.gainR); }

// Output frames of the sink's delay that still lie in this buffer's current
// stretch of play, converted to the buffer's frames.
uint32_t lagFrames(const Core& c, const SoundBuffer& b) {
  if (!b.voice.playing) return 0;
  uint64_t lag = c.delay.load(std::memory_order_relaxed);
  lag = std::min<uint64_t>(lag, c.mixed - b.anchor);
  return static_cast<uint32_t>(((lag * b.voice.step) >> 32) % b.voice.frames);
}

uint32_t heardFrame(const Core& c, const SoundBuffer& b) {
  const uint32_t lag = lagFrames(c, b);
  return b.voice.pos >= lag ? b.voice.pos - lag : b.voice.pos + b.voice.frames - lag;
}

uint32_t leadBytes(const SoundBuffer& b) {
  const uint32_t lead = static_cast<uint32_t>((kLeadFrames * b.voice.step) >> 32) + 1;
  return lead * b.format.blockAlign;
}

void freeBuffer(SoundBuffer* b) {
  delete[] b->data;
  delete[] b->shadow;
  delete b;
}

} // namespace

// ---- the device -------------------------------------------------------------

SoundResult soundComInitialize() {
  KVO_FAULT(Op::SoundComInitialize, sim::armedResult());
  return kSoundOk;
}

SoundResult soundCreateDevice(SoundDevice** out) {
  if (out) *out = nullptr;
  KVO_FAULT(Op::SoundCreateDevice, sim::armedResult());
  if (!out) return kSoundInvalidParam;
  Core& c = core();
  std::lock_guard<std::mutex> life(c.life);
  if (c.deviceCount == kMaxDevices) return kSoundOutOfMemory;
  SoundDevice* d = new (std::nothrow) SoundDevice;
  if (!d) return kSoundOutOfMemory;
  if (c.deviceCount == 0) {
    const char* choice = std::getenv("KVO_AUDIO");
    if ((!choice || !*choice) && c.virtualClock) choice = "null";
    snd::Sink* sink = snd::openSink(choice);
    if (!sink) {
      delete d;
      return kSoundNoDriver;
    }
    const char* clock = std::getenv("KVO_AUDIO_CLOCK");
    {
      std::lock_guard<std::mutex> g(c.m);
      c.fastClock = clock && std::strcmp(clock, "fast") == 0;
      c.sink = sink;
      c.mixed = 0;
      c.delay = 0;
    }
    if (!c.virtualClock) snd::startThread(c);
  }
  std::lock_guard<std::mutex> g(c.m);
  c.devices[c.deviceCount++] = d;
  *out = d;
  return kSoundOk;
}

SoundResult soundInitialize(SoundDevice* d) {
  KVO_FAULT(Op::SoundInitialize, sim::armedResult());
  Core& c = core();
  std::lock_guard<std::mutex> g(c.m);
  if (!liveDevice(c, d)) return kSoundInvalidParam;
  if (d->initialized) return kSoundAlreadyInitialized;
  d->initialized = true;
  return kSoundOk;
}

SoundResult soundSetCooperativeLevel(SoundDevice* d, intptr_t /*window*/, uint32_t level) {
  KVO_FAULT(Op::SoundSetCooperativeLevel, sim::armedResult());
  Core& c = core();
  std::lock_guard<std::mutex> g(c.m);
  if (!liveDevice(c, d)) return kSoundInvalidParam;
  if (!d->initialized) return kSoundUninitialized;
  if (level < LevelNormal || level > 4) return kSoundInvalidParam;
  d->level = level;
  return kSoundOk;
}

SoundResult soundCreateBuffer(SoundDevice* d, const BufferDesc* desc, SoundBuffer** out) {
  if (out) *out = nullptr;
  KVO_FAULT(Op::SoundCreateBuffer, sim::armedResult());
  if (!desc || !out || desc->size < 20) return kSoundInvalidParam;
  Core& c = core();
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!liveDevice(c, d)) return kSoundInvalidParam;
    if (!d->initialized) return kSoundUninitialized;
  }
  const bool primary = desc->flags & BufferPrimary;
  if (primary && (desc->bufferBytes != 0 || desc->format)) return kSoundInvalidParam;
  if (!primary) {
    if (!validFormat(desc->format) || desc->bufferBytes < 4 ||
        desc->bufferBytes > kMaxBufferBytes || desc->bufferBytes % desc->format->blockAlign)
      return kSoundInvalidParam;
  }
  SoundBuffer* b = new (std::nothrow) SoundBuffer;
  if (!b) return kSoundOutOfMemory;
  b->primary = primary;
  b->flags = desc->flags;
  b->device = d;
  if (!primary) {
    b->bytes = desc->bufferBytes;
    b->format = *desc->format;
    b->data = new (std::nothrow) uint8_t[b->bytes]();
    b->shadow = new (std::nothrow) uint8_t[b->bytes]();
    if (!b->data || !b->shadow) {
      freeBuffer(b);
      return kSoundOutOfMemory;
    }
    // Silence in the buffer's own format (8-bit samples are unsigned).
    if (b->format.bitsPerSample == 8) std::memset(b->data, 128, b->bytes);
    b->frequency = b->format.samplesPerSec;
    snd::Voice& v = b->voice;
    v.data = b->data;
    v.frames = b->bytes / b->format.blockAlign;
    v.channels = b->format.channels;
    v.bits = b->format.bitsPerSample;
    v.step = snd::stepFor(b->frequency);
    applyGains(*b);
  }
  std::lock_guard<std::mutex> g(c.m);
  if (c.bufferCount == kMaxBuffers) {
    freeBuffer(b);
    return kSoundOutOfMemory;
  }
  if (primary) {
    uint32_t rate;
    uint16_t bits;
    snd::simrec::primaryFormat(&rate, &bits);
    b->format.formatTag = 1;
    b->format.channels = 2;
    b->format.samplesPerSec = rate;
    b->format.bitsPerSample = bits;
    b->format.blockAlign = static_cast<uint16_t>(2 * bits / 8);
    b->format.avgBytesPerSec = rate * b->format.blockAlign;
  }
  c.buffers[c.bufferCount++] = b;
  snd::simrec::bufferCreated(b);
  *out = b;
  return kSoundOk;
}

SoundResult soundReleaseDevice(SoundDevice* d) {
  KVO_FAULT(Op::SoundReleaseDevice, sim::armedResult());
  Core& c = core();
  std::lock_guard<std::mutex> life(c.life);
  snd::Sink* closing = nullptr;
  {
    std::lock_guard<std::mutex> g(c.m);
    int at = -1;
    for (int i = 0; i < c.deviceCount; ++i)
      if (c.devices[i] == d) at = i;
    if (at < 0) return kSoundInvalidParam;
    c.devices[at] = c.devices[--c.deviceCount];
    // Its buffers stay valid objects but are silent from now on.
    for (int i = 0; i < c.bufferCount; ++i) {
      if (c.buffers[i]->device != d) continue;
      c.buffers[i]->device = nullptr;
      c.buffers[i]->voice.playing = false;
    }
    if (c.deviceCount == 0) closing = c.sink;
  }
  delete d;
  if (closing) {
    snd::stopThread(c);
    std::lock_guard<std::mutex> g(c.m);
    c.sink = nullptr;
  }
  delete closing; // outside the mutex: closing may write a file
  return kSoundOk;
}

// ---- buffers ----------------------------------------------------------------

#define KVO_LIVE_BUFFER(c, b)              \
  std::lock_guard<std::mutex> guard_(c.m); \
  if (bufferIndex(c, b) < 0) return kSoundInvalidParam

SoundResult bufferGetFormat(SoundBuffer* b, WaveFormat* out, uint32_t bytes, uint32_t* written) {
  KVO_FAULT(Op::SoundGetFormat, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (!out) {
    if (!written) return kSoundInvalidParam;
    *written = sizeof(WaveFormat);
    return kSoundOk;
  }
  if (bytes < 16) return kSoundInvalidParam;
  const uint32_t n = std::min<uint32_t>(bytes, sizeof(WaveFormat));
  std::memcpy(out, &b->format, n);
  if (written) *written = n;
  return kSoundOk;
}

SoundResult bufferSetFormat(SoundBuffer* b, const WaveFormat* format) {
  KVO_FAULT(Op::SoundSetFormat, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (!b->primary) return kSoundInvalidCall;
  if (!b->device) return kSoundBufferLost;
  if (b->device->level < LevelPriority) return kSoundPrioLevelNeeded;
  if (!validFormat(format)) return kSoundInvalidParam;
  // The device always mixes 44100 Hz 16-bit stereo; the primary format is
  // what it reports.
  b->format = *format;
  b->format.extraSize = 0;
  return kSoundOk;
}

SoundResult bufferSetFrequency(SoundBuffer* b, uint32_t hz) {
  KVO_FAULT(Op::SoundSetFrequency, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (!(b->flags & BufferCtrlFrequency)) return kSoundControlUnavailable;
  if (hz == 0) hz = b->format.samplesPerSec;
  if (hz < kFrequencyMin || hz > kFrequencyMax) return kSoundInvalidParam;
  b->frequency = hz;
  b->voice.step = snd::stepFor(hz);
  return kSoundOk;
}

SoundResult bufferSetVolume(SoundBuffer* b, int32_t hundredthsDb) {
  KVO_FAULT(Op::SoundSetVolume, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (!(b->flags & BufferCtrlVolume)) return kSoundControlUnavailable;
  if (hundredthsDb < kVolumeSilent || hundredthsDb > 0) return kSoundInvalidParam;
  b->volume = hundredthsDb;
  applyGains(*b);
  return kSoundOk;
}

SoundResult bufferSetPan(SoundBuffer* b, int32_t pan) {
  KVO_FAULT(Op::SoundSetPan, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (!(b->flags & BufferCtrlPan)) return kSoundControlUnavailable;
  if (pan < -10000 || pan > 10000) return kSoundInvalidParam;
  b->pan = pan;
  applyGains(*b);
  return kSoundOk;
}

SoundResult bufferSetCurrentPosition(SoundBuffer* b, uint32_t offset) {
  KVO_FAULT(Op::SoundSetCurrentPosition, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (offset >= b->bytes) return kSoundInvalidParam;
  b->voice.pos = offset / b->format.blockAlign;
  b->voice.frac = 0;
  b->anchor = c.mixed;
  b->aheadFrames = 0; // what lies ahead of the new position is not known
  return kSoundOk;
}

SoundResult bufferGetCurrentPosition(SoundBuffer* b, uint32_t* play, uint32_t* write) {
  KVO_FAULT(Op::SoundGetCurrentPosition, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (snd::simrec::cursorOverride(b, leadBytes(*b), play, write)) return kSoundOk;
  const uint32_t align = b->format.blockAlign;
  if (play) *play = heardFrame(c, *b) * align;
  if (write) *write = (b->voice.pos * align + leadBytes(*b)) % b->bytes;
  return kSoundOk;
}

SoundResult bufferLock(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** region1,
                       uint32_t* bytes1, void** region2, uint32_t* bytes2, uint32_t flags) {
  if (region1) *region1 = nullptr;
  if (bytes1) *bytes1 = 0;
  if (region2) *region2 = nullptr;
  if (bytes2) *bytes2 = 0;
  KVO_FAULT(Op::SoundLock, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (!region1 || !bytes1) return kSoundInvalidParam;
  if (flags & kLockFromWriteCursor)
    offset = (b->voice.pos * b->format.blockAlign + leadBytes(*b)) % b->bytes;
  if (flags & kLockEntireBuffer) bytes = b->bytes;
  if (offset >= b->bytes || bytes == 0 || bytes > b->bytes) return kSoundInvalidParam;
  const uint32_t first = std::min(bytes, b->bytes - offset);
  const uint32_t second = region2 && bytes2 ? bytes - first : 0;
  // A new lock replaces one that was never unlocked.
  std::memcpy(b->shadow + offset, b->data + offset, first);
  if (second) std::memcpy(b->shadow, b->data, second);
  b->locked = true;
  b->lockOffset1 = offset;
  b->lockBytes1 = first;
  b->lockBytes2 = second;
  *region1 = b->shadow + offset;
  *bytes1 = first;
  if (second) {
    *region2 = b->shadow;
    *bytes2 = second;
  }
  return kSoundOk;
}

SoundResult bufferUnlock(SoundBuffer* b, void* region1, uint32_t bytes1, void* region2,
                         uint32_t bytes2) {
  KVO_FAULT(Op::SoundUnlock, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary || !b->locked) return kSoundInvalidCall;
  if (region1 != b->shadow + b->lockOffset1 || bytes1 > b->lockBytes1 ||
      (region2 && (region2 != b->shadow || bytes2 > b->lockBytes2)) || (!region2 && bytes2))
    return kSoundInvalidParam;
  std::memcpy(b->data + b->lockOffset1, b->shadow + b->lockOffset1, bytes1);
  if (region2) std::memcpy(b->data, b->shadow, bytes2);
  b->locked = false;
  if (bytes1 + bytes2 > 0) snd::noteWritten(*b, region2 && bytes2 ? bytes2 : b->lockOffset1 + bytes1);
  return kSoundOk;
}

SoundResult bufferPlay(SoundBuffer* b, uint32_t flags) {
  KVO_FAULT(Op::SoundPlay, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (!b->device) return kSoundBufferLost;
  // Buffers play only once the device has a cooperative level.
  if (b->device->level == 0) return kSoundPrioLevelNeeded;
  // The primary buffer always plays: it is the mixer's output.
  if (b->primary) return kSoundOk;
  if (!b->voice.playing) b->anchor = c.mixed;
  b->voice.playing = true;
  b->voice.looping = flags & kPlayLooping;
  return kSoundOk;
}

SoundResult bufferStop(SoundBuffer* b) {
  KVO_FAULT(Op::SoundStop, sim::armedResult());
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundOk;
  if (!b->voice.playing) return kSoundOk;
  // What the sink still holds is not heard: resume from the heard position.
  b->voice.pos = heardFrame(c, *b);
  b->voice.frac = 0;
  b->voice.playing = false;
  return kSoundOk;
}

SoundResult bufferRelease(SoundBuffer* b) {
  KVO_FAULT(Op::SoundRelease, sim::armedResult());
  Core& c = core();
  std::lock_guard<std::mutex> g(c.m);
  const int at = bufferIndex(c, b);
  if (at < 0) return kSoundInvalidParam;
  for (int i = at; i + 1 < c.bufferCount; ++i) c.buffers[i] = c.buffers[i + 1];
  --c.bufferCount;
  snd::simrec::bufferReleased(b);
  freeBuffer(b);
  return kSoundOk;
}

} // namespace plat
