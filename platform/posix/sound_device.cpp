// The Linux software sound device: device objects, a primary buffer and
// secondary buffers that play their contents in a loop, mixed into 44100 Hz
// 16-bit stereo by a real-time device thread (or, under the virtual clock, when
// a test advances time) and handed to a sink.
//
// One mutex guards every buffer and the mixer's state; it is held for single
// API calls and for mixing one piece of output, never during sink I/O. Lock
// hands out a shadow copy of the locked range and Unlock commits it, so the
// mixer never reads memory the caller is writing.
#include "platform/posix/fault.h"
#include "platform/posix/sound_internal.h"
#include "platform/posix/sim_sound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

namespace plat {

struct SoundDevice {
  bool initialized = false;
  uint32_t level = 0;
};

struct SoundBuffer {
  uint32_t id = 0;
  SoundDevice* device = nullptr; // null once the device has been released
  bool primary = false;
  uint32_t flags = 0;
  uint32_t bytes = 0;
  WaveFormat format{};
  uint32_t frequency = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  uint8_t* data = nullptr;
  uint8_t* shadow = nullptr; // what Lock hands out
  // The outstanding lock: buffer offsets and lengths of its two regions.
  bool locked = false;
  uint32_t lockOffset1 = 0, lockBytes1 = 0, lockBytes2 = 0;
  // Output frame count when the buffer last started or was moved: the sink's
  // delay is only taken off the cursor for frames mixed since then.
  uint64_t anchor = 0;
  int tap = -1; // index of its record in the tap
  snd::Voice voice;
};

namespace {

using sim::SoundOp;
using snd::kChunkFrames;

constexpr int kMaxDevices = 8;
constexpr int kMaxBuffers = 256;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
// Output frames the write cursor leads the mixer by: one wake of the thread.
constexpr uint32_t kLeadFrames = snd::kOutputRate / 100;

using sim::Fault;

struct TapEntry {
  uint32_t id;
  std::vector<int16_t> data;
};

struct Core {
  // Device objects, the sink and the thread: creation, release, clock change,
  // and the virtual clock's mixing passes. Taken before `m`.
  std::mutex life;
  // Every buffer's state, the lists and the tap.
  std::mutex m;

  SoundDevice* devices[kMaxDevices] = {};
  int deviceCount = 0;
  SoundBuffer* buffers[kMaxBuffers] = {};
  int bufferCount = 0;
  uint32_t nextId = 1;

  snd::Sink* sink = nullptr;
  uint64_t mixed = 0;               // output frames mixed since the sink opened
  std::atomic<uint32_t> delay{0};   // frames the sink holds that are not yet heard

  std::atomic<sim::SoundClock> clock{sim::SoundClock::Real};
  std::thread thread;
  std::mutex wakeMutex;
  std::condition_variable wake;
  std::atomic<bool> stopThread{false}; // set under wakeMutex
  std::atomic<uint64_t> threadCpu{0};

  Fault faults[static_cast<int>(SoundOp::Count)];
  std::atomic<uint64_t> counts[static_cast<int>(SoundOp::Count)] = {};

  uint32_t primaryRate = 44100;
  uint16_t primaryBits = 16;

  int cursorCount = 0;
  int32_t cursorPlay = 0, cursorWrite = -1;
  const SoundBuffer* cursorOnly = nullptr;

  bool tapOn = false;
  uint32_t tapMax = 0;
  uint32_t tapFrames = 0;
  std::vector<int16_t> tapMixed;
  std::vector<TapEntry> tapEntries;
};

// Never destroyed: buffers and devices may still be released by the engine's
// own shutdown after static destructors have run. It lives in static storage,
// so unloading the library leaves nothing behind on the heap.
Core& core() {
  alignas(Core) static unsigned char storage[sizeof(Core)];
  // A function-local static is initialised once even when threads race here. Only the pointer is
  // static, so no destructor is registered for the Core.
  static Core* c = new (storage) Core;
  return *c;
}

// Counts the call and tells whether it is to fail (and with what).
bool failing(SoundOp op, SoundResult* result) {
  Core& c = core();
  const int i = static_cast<int>(op);
  c.counts[i].fetch_add(1, std::memory_order_relaxed);
  return c.faults[i].take(result);
}

#define KVO_SOUND_FAULT(op)                                                                     \
  do {                                                                                          \
    SoundResult injected_;                                                                      \
    if (failing(SoundOp::op, &injected_)) return injected_;                                     \
  } while (0)

// Needs `m` held, and like bufferIndex does not dereference the handle it looks up.
bool liveDevice(const Core& c, const SoundDevice* d) {
  if (!d) return false;
  for (int i = 0; i < c.deviceCount; ++i)
    if (c.devices[i] == d) return true;
  return false;
}

// Compares addresses without reading through `b`, so a pointer that is not in the list is simply
// answered with -1. The buffer calls rely on this before they touch any field.
int bufferIndex(const Core& c, const SoundBuffer* b) {
  if (!b) return -1;
  for (int i = 0; i < c.bufferCount; ++i)
    if (c.buffers[i] == b) return i;
  return -1;
}

// Accepts PCM only, and blockAlign must agree with the other fields: 2 channels of 16 bits need 2
// * 16 / 8 = 4. avgBytesPerSec and extraSize are not checked.
bool validFormat(const WaveFormat* f) {
  return f && f->formatTag == 1 && (f->channels == 1 || f->channels == 2) &&
         (f->bitsPerSample == 8 || f->bitsPerSample == 16) &&
         f->blockAlign == f->channels * f->bitsPerSample / 8 && f->samplesPerSec >= kFrequencyMin &&
         f->samplesPerSec <= kFrequencyMax;
}

// Volume and pan both feed each gain, so a change to either has to come through here to reach the
// mixer.
void applyGains(SoundBuffer& b) { snd::gainsFor(b.volume, b.pan, &b.voice.gainL, &b.voice.gainR); }

// Output frames of the sink's delay that still lie in this buffer's current
// stretch of play, converted to the buffer's frames.
uint32_t lagFrames(const Core& c, const SoundBuffer& b) {
  // A buffer that is not playing reports pos itself; bufferStop has already moved it back to the
  // heard frame.
  if (!b.voice.playing) return 0;
  uint64_t lag = c.delay.load(std::memory_order_relaxed);
  // Frames mixed before the anchor belong to an earlier stretch. With a delay of 1323 and only 400
  // frames mixed since the start, the lag is 400, so the cursor does not fall behind the starting
  // point.
  lag = std::min<uint64_t>(lag, c.mixed - b.anchor);
  // At 22050 Hz the step is one half, so 1000 output frames of lag become 500 buffer frames. The
  // modulo covers a short loop that fits into the delay several times.
  return static_cast<uint32_t>(((lag * b.voice.step) >> 32) % b.voice.frames);
}

uint32_t heardFrame(const Core& c, const SoundBuffer& b) {
  const uint32_t lag = lagFrames(c, b);
  // Wraps backwards without going below zero in unsigned arithmetic: pos 100, lag 300 and 1000
  // frames give 800.
  return b.voice.pos >= lag ? b.voice.pos - lag : b.voice.pos + b.voice.frames - lag;
}

uint32_t leadBytes(const SoundBuffer& b) {
  // The extra frame makes up for the truncated fraction and keeps the lead above zero. At 44100 Hz
  // this is 441 + 1 = 442 frames, or 1768 bytes in 16-bit stereo.
  const uint32_t lead = static_cast<uint32_t>((kLeadFrames * b.voice.step) >> 32) + 1;
  return lead * b.format.blockAlign;
}

// Also takes a primary buffer or a half-allocated one, since delete[] ignores null. A listed
// buffer must leave the list first.
void freeBuffer(SoundBuffer* b) {
  delete[] b->data;
  delete[] b->shadow;
  delete b;
}

// ---- mixing -----------------------------------------------------------------

// Mixes `frames` (at most kChunkFrames) output frames into `out`.
void mixPiece(Core& c, int16_t* out, uint32_t frames) {
  int32_t acc[2 * kChunkFrames];
  int16_t tapTmp[2 * kChunkFrames];
  std::memset(acc, 0, sizeof(int32_t) * 2 * frames);
  std::lock_guard<std::mutex> g(c.m);
  const uint32_t tapRoom = c.tapOn && c.tapFrames < c.tapMax ? c.tapMax - c.tapFrames : 0;
  const uint32_t tapped = std::min(tapRoom, frames);
  for (int i = 0; i < c.bufferCount; ++i) {
    SoundBuffer& b = *c.buffers[i];
    if (b.primary || !b.voice.playing) continue;
    int16_t* tap = tapped && b.tap >= 0 ? tapTmp : nullptr;
    if (tap) std::memset(tapTmp, 0, sizeof(int16_t) * 2 * frames);
    snd::mixVoice(b.voice, acc, frames, tap);
    if (tap) {
      int16_t* dst = c.tapEntries[b.tap].data.data() + 2 * static_cast<size_t>(c.tapFrames);
      std::memcpy(dst, tapTmp, sizeof(int16_t) * 2 * tapped);
    }
  }
  snd::finishMix(acc, out, frames);
  if (tapped) {
    std::memcpy(c.tapMixed.data() + 2 * static_cast<size_t>(c.tapFrames), out,
                sizeof(int16_t) * 2 * tapped);
    c.tapFrames += tapped;
  }
  c.mixed += frames;
}

uint64_t threadCpuNow() {
  timespec ts;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Waits up to `ms`; true when the thread is to stop.
bool waitStop(Core& c, uint32_t ms) {
  std::unique_lock<std::mutex> lk(c.wakeMutex);
  return c.wake.wait_for(lk, std::chrono::milliseconds(ms), [&] { return c.stopThread.load(); });
}

// The device thread. An unpaced sink gets the frames that elapsed on the clock
// every 10 ms. A paced sink is kept about 30 ms full; its blocking writes and
// its delay set the pace, and a cap of real time plus 1 % and 200 ms stops a
// sink that takes everything at once from running away.
void deviceThread(Core* cp) {
  Core& c = *cp;
  sched_param sp{};
  sp.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp); // best effort
  int16_t out[2 * kChunkFrames];
  snd::Sink* sink = c.sink;
  const bool paced = sink->paced();
  const auto start = std::chrono::steady_clock::now();
  uint64_t done = 0;    // frames mixed by this thread
  uint64_t skipped = 0; // frames given up after a stall
  constexpr uint64_t kMaxBacklog = snd::kOutputRate / 2;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t wall = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - start).count()) *
        snd::kOutputRate / 1000000;
    if (paced) {
      const uint32_t d = sink->delayFrames();
      c.delay.store(d, std::memory_order_relaxed);
      const uint64_t cap = wall + wall / 100 + snd::kOutputRate / 5;
      if (d >= snd::kSinkTargetFrames || done >= cap) {
        c.threadCpu.store(threadCpuNow(), std::memory_order_relaxed);
        if (waitStop(c, 3)) return;
        continue;
      }
      mixPiece(c, out, kLeadFrames);
      done += kLeadFrames;
      sink->write(out, kLeadFrames);
      c.delay.store(sink->delayFrames(), std::memory_order_relaxed);
      c.threadCpu.store(threadCpuNow(), std::memory_order_relaxed);
      if (c.stopThread.load(std::memory_order_relaxed)) return;
    } else {
      if (wall > done + skipped + kMaxBacklog) skipped = wall - done - kMaxBacklog;
      while (done + skipped < wall) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(wall - done - skipped, kChunkFrames));
        mixPiece(c, out, n);
        done += n;
        sink->write(out, n);
      }
      c.threadCpu.store(threadCpuNow(), std::memory_order_relaxed);
      if (waitStop(c, 10)) return;
    }
  }
}

// Both with `life` held.
void startThread(Core& c) {
  if (c.thread.joinable() || !c.sink) return;
  {
    std::lock_guard<std::mutex> lk(c.wakeMutex);
    c.stopThread = false;
  }
  c.threadCpu = 0;
  c.thread = std::thread(deviceThread, &c);
}

void stopThread(Core& c) {
  if (!c.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(c.wakeMutex);
    c.stopThread = true;
  }
  c.wake.notify_all();
  c.thread.join();
}

// At process exit the thread is stopped and the sink closed (a WAV file gets
// its sizes) even when the device was never released.
struct ExitGuard {
  ~ExitGuard() {
    Core& c = core();
    std::lock_guard<std::mutex> life(c.life);
    stopThread(c);
    snd::Sink* closing;
    {
      std::lock_guard<std::mutex> g(c.m);
      closing = c.sink;
      c.sink = nullptr;
    }
    delete closing;
  }
} exitGuard;

} // namespace

// ---- the device -------------------------------------------------------------

SoundResult soundComInitialize() {
  KVO_SOUND_FAULT(ComInitialize);
  return kSoundOk;
}

SoundResult soundCreateDevice(SoundDevice** out) {
  if (out) *out = nullptr;
  KVO_SOUND_FAULT(CreateDevice);
  if (!out) return kSoundInvalidParam;
  Core& c = core();
  std::lock_guard<std::mutex> life(c.life);
  if (c.deviceCount == kMaxDevices) return kSoundOutOfMemory;
  SoundDevice* d = new (std::nothrow) SoundDevice;
  if (!d) return kSoundOutOfMemory;
  if (c.deviceCount == 0) {
    const char* choice = std::getenv("KVO_AUDIO");
    if ((!choice || !*choice) && c.clock == sim::SoundClock::Virtual) choice = "null";
    snd::Sink* sink = snd::openSink(choice);
    if (!sink) {
      delete d;
      return kSoundNoDriver;
    }
    {
      std::lock_guard<std::mutex> g(c.m);
      c.sink = sink;
      c.mixed = 0;
      c.delay = 0;
    }
    if (c.clock == sim::SoundClock::Real) startThread(c);
  }
  std::lock_guard<std::mutex> g(c.m);
  c.devices[c.deviceCount++] = d;
  *out = d;
  return kSoundOk;
}

SoundResult soundInitialize(SoundDevice* d) {
  KVO_SOUND_FAULT(Initialize);
  Core& c = core();
  std::lock_guard<std::mutex> g(c.m);
  if (!liveDevice(c, d)) return kSoundInvalidParam;
  if (d->initialized) return kSoundAlreadyInitialized;
  d->initialized = true;
  return kSoundOk;
}

SoundResult soundSetCooperativeLevel(SoundDevice* d, intptr_t /*window*/, uint32_t level) {
  KVO_SOUND_FAULT(SetCooperativeLevel);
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
  KVO_SOUND_FAULT(CreateBuffer);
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
    b->format.formatTag = 1;
    b->format.channels = 2;
    b->format.samplesPerSec = c.primaryRate;
    b->format.bitsPerSample = c.primaryBits;
    b->format.blockAlign = static_cast<uint16_t>(2 * c.primaryBits / 8);
    b->format.avgBytesPerSec = c.primaryRate * b->format.blockAlign;
  }
  b->id = c.nextId++;
  if (c.tapOn && !primary) {
    c.tapEntries.push_back({b->id, std::vector<int16_t>(2 * static_cast<size_t>(c.tapMax), 0)});
    b->tap = static_cast<int>(c.tapEntries.size()) - 1;
  }
  c.buffers[c.bufferCount++] = b;
  *out = b;
  return kSoundOk;
}

SoundResult soundReleaseDevice(SoundDevice* d) {
  KVO_SOUND_FAULT(ReleaseDevice);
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
    stopThread(c);
    std::lock_guard<std::mutex> g(c.m);
    c.sink = nullptr;
  }
  delete closing; // outside the mutex: closing may write a file
  return kSoundOk;
}

// ---- buffers ----------------------------------------------------------------

#define KVO_LIVE_BUFFER(c, b)                                                                   \
  std::lock_guard<std::mutex> guard_(c.m);                                                      \
  if (bufferIndex(c, b) < 0) return kSoundInvalidParam

SoundResult bufferGetFormat(SoundBuffer* b, WaveFormat* out, uint32_t bytes, uint32_t* written) {
  KVO_SOUND_FAULT(GetFormat);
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
  KVO_SOUND_FAULT(SetFormat);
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
  KVO_SOUND_FAULT(SetFrequency);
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
  KVO_SOUND_FAULT(SetVolume);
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
  KVO_SOUND_FAULT(SetPan);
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
  KVO_SOUND_FAULT(SetCurrentPosition);
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (offset >= b->bytes) return kSoundInvalidParam;
  b->voice.pos = offset / b->format.blockAlign;
  b->voice.frac = 0;
  b->anchor = c.mixed;
  return kSoundOk;
}

SoundResult bufferGetCurrentPosition(SoundBuffer* b, uint32_t* play, uint32_t* write) {
  KVO_SOUND_FAULT(GetCurrentPosition);
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (c.cursorCount != 0 && (!c.cursorOnly || c.cursorOnly == b)) {
    if (c.cursorCount > 0) --c.cursorCount;
    if (play) *play = static_cast<uint32_t>(c.cursorPlay);
    if (write)
      *write = static_cast<uint32_t>(c.cursorWrite >= 0 ? c.cursorWrite
                                                        : c.cursorPlay + static_cast<int32_t>(leadBytes(*b)));
    return kSoundOk;
  }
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
  KVO_SOUND_FAULT(Lock);
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary) return kSoundInvalidCall;
  if (!region1 || !bytes1) return kSoundInvalidParam;
  if (flags & kLockFromWriteCursor) offset = (b->voice.pos * b->format.blockAlign + leadBytes(*b)) % b->bytes;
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
  KVO_SOUND_FAULT(Unlock);
  Core& c = core();
  KVO_LIVE_BUFFER(c, b);
  if (b->primary || !b->locked) return kSoundInvalidCall;
  if (region1 != b->shadow + b->lockOffset1 || bytes1 > b->lockBytes1 ||
      (region2 && (region2 != b->shadow || bytes2 > b->lockBytes2)) || (!region2 && bytes2))
    return kSoundInvalidParam;
  std::memcpy(b->data + b->lockOffset1, b->shadow + b->lockOffset1, bytes1);
  if (region2) std::memcpy(b->data, b->shadow, bytes2);
  b->locked = false;
  return kSoundOk;
}

SoundResult bufferPlay(SoundBuffer* b, uint32_t flags) {
  KVO_SOUND_FAULT(Play);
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
  KVO_SOUND_FAULT(Stop);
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
  KVO_SOUND_FAULT(Release);
  Core& c = core();
  std::lock_guard<std::mutex> g(c.m);
  const int at = bufferIndex(c, b);
  if (at < 0) return kSoundInvalidParam;
  for (int i = at; i + 1 < c.bufferCount; ++i) c.buffers[i] = c.buffers[i + 1];
  --c.bufferCount;
  freeBuffer(b);
  return kSoundOk;
}

} // namespace plat

// ---- simulation control -----------------------------------------------------

namespace sim {

using plat::core;

void soundFailNext(SoundOp op, int count, int32_t result, int skip) {
  if (op < SoundOp::ComInitialize || op >= SoundOp::Count) return;
  core().faults[static_cast<int>(op)].arm(count, result, skip);
}

void soundClearFaults() {
  for (auto& f : core().faults) f.clear();
}

uint64_t soundCallCount(SoundOp op) {
  if (op < SoundOp::ComInitialize || op >= SoundOp::Count) return 0;
  return core().counts[static_cast<int>(op)].load();
}

void soundResetCounts() {
  for (auto& n : core().counts) n = 0;
}

void setSoundClock(SoundClock clock) {
  auto& c = core();
  std::lock_guard<std::mutex> life(c.life);
  if (c.clock == clock) return;
  c.clock = clock;
  if (c.deviceCount == 0) return;
  if (clock == SoundClock::Virtual) {
    plat::stopThread(c);
    c.delay = 0;
  } else {
    plat::startThread(c);
  }
}

SoundClock soundClock() { return core().clock; }

bool soundAdvance(uint32_t frames) {
  auto& c = core();
  std::lock_guard<std::mutex> life(c.life);
  if (c.clock != SoundClock::Virtual || !c.sink) return false;
  int16_t out[2 * plat::snd::kChunkFrames];
  while (frames > 0) {
    const uint32_t n = std::min(frames, plat::snd::kChunkFrames);
    plat::mixPiece(c, out, n);
    c.sink->write(out, n);
    frames -= n;
  }
  return true;
}

uint64_t soundFramesMixed() {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  return c.sink ? c.mixed : 0;
}

const char* soundSinkName() {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  return c.sink ? c.sink->name() : "";
}

uint64_t soundThreadCpuNs() { return core().threadCpu.load(); }

void soundSetPrimaryFormat(uint32_t samplesPerSec, uint16_t bitsPerSample) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  c.primaryRate = samplesPerSec ? samplesPerSec : 44100;
  c.primaryBits = bitsPerSample ? bitsPerSample : 16;
}

void soundOverrideCursor(int count, int32_t play, int32_t write, const plat::SoundBuffer* only) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  c.cursorCount = count;
  c.cursorPlay = play;
  c.cursorWrite = write;
  c.cursorOnly = only;
}

void soundClearCursorOverride() { soundOverrideCursor(0, 0); }

size_t soundBuffers(SoundBufferInfo* out, size_t cap) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  const size_t n = static_cast<size_t>(c.bufferCount);
  for (size_t i = 0; i < n && i < cap; ++i) {
    const plat::SoundBuffer& b = *c.buffers[i];
    out[i] = {&b,           b.id,     b.primary,          b.flags,
              b.bytes,      b.format, b.frequency,        b.volume,
              b.pan,        b.voice.playing, b.voice.looping, b.voice.pos * b.format.blockAlign};
  }
  return n;
}

std::vector<SoundBufferInfo> soundBuffers() {
  std::vector<SoundBufferInfo> v(plat::kMaxBuffers);
  v.resize(std::min(soundBuffers(v.data(), v.size()), v.size()));
  return v;
}

uint32_t soundBufferId(const plat::SoundBuffer* b) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  return plat::bufferIndex(c, b) < 0 ? 0 : b->id;
}

std::vector<uint8_t> soundBufferData(const plat::SoundBuffer* b) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  if (plat::bufferIndex(c, b) < 0) return {};
  return std::vector<uint8_t>(b->data, b->data + b->bytes);
}

void soundTapStart(uint32_t maxFrames) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  c.tapOn = true;
  c.tapMax = maxFrames;
  c.tapFrames = 0;
  c.tapMixed.assign(2 * static_cast<size_t>(maxFrames), 0);
  c.tapEntries.clear();
  for (int i = 0; i < c.bufferCount; ++i) {
    plat::SoundBuffer& b = *c.buffers[i];
    b.tap = -1;
    if (b.primary) continue;
    c.tapEntries.push_back({b.id, std::vector<int16_t>(2 * static_cast<size_t>(maxFrames), 0)});
    b.tap = static_cast<int>(c.tapEntries.size()) - 1;
  }
}

void soundTapStop() {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  c.tapOn = false;
}

std::vector<int16_t> soundTapMixed() {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  return std::vector<int16_t>(c.tapMixed.begin(), c.tapMixed.begin() + 2 * static_cast<ptrdiff_t>(c.tapFrames));
}

std::vector<int16_t> soundTapBuffer(uint32_t id) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  for (const auto& e : c.tapEntries)
    if (e.id == id) return std::vector<int16_t>(e.data.begin(), e.data.begin() + 2 * static_cast<ptrdiff_t>(c.tapFrames));
  return {};
}

void soundReset() {
  soundClearFaults();
  soundResetCounts();
  soundClearCursorOverride();
  soundSetPrimaryFormat(0, 0);
  {
    auto& c = core();
    std::lock_guard<std::mutex> g(c.m);
    c.tapOn = false;
    c.tapMax = c.tapFrames = 0;
    c.tapMixed.clear();
    c.tapEntries.clear();
    for (int i = 0; i < c.bufferCount; ++i) c.buffers[i]->tap = -1;
  }
  setSoundClock(SoundClock::Real);
}

} // namespace sim
