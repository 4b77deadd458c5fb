// The Linux wave input: one device (0, or the mapper) for 16-bit mono 44100 Hz
// PCM, fed by a source (wavein_sources.cpp) or by the duplex loopback that hears
// the sound device's mix. Sound passes an optional stage (the simulated lead of
// the position), then fills the queued buffers in order; with none queued it is
// dropped and counted. A capture device is read on a thread of its own; a file
// is paced on that thread by real time, or by the virtual clock through the
// sound device's hook.
#include "platform/wavein.h"
#include "platform/posix/sim/hooks.h"
#include "platform/posix/sim/wavein.h"
#include "platform/posix/audio/sound_internal.h"
#include "platform/posix/audio/wavein_internal.h"
#include "platform/posix/audio/wavein_record.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace plat::input {

// Never destroyed: the sound device may hand over its mix during exit.
Input& in() {
  alignas(Input) static unsigned char storage[sizeof(Input)];
  static Input* r = new (storage) Input;
  return *r;
}

std::atomic<uint64_t> inputThreadCpu{0};

namespace {

constexpr WaveInHandle kHandleBase = 0x20000;
// Samples a file hands over at once.
constexpr uint32_t kFilePiece = 4096;
// How long an open waits for a capture device's first piece: a pulse monitor
// of an idle sink hands over nothing until the sink's current block (up to
// 2 s) has passed, and what it renders meanwhile never reaches the stream.
constexpr auto kPrimeWait = std::chrono::milliseconds(2500);
// How long a stop waits for the capture device to hand over the sound due
// by then (what is on its way: the server's and the device's latency).
constexpr auto kDrainWait = std::chrono::milliseconds(250);
// How long a capture device stays open after its close: ARecTest's close
// until the count-in's end opens it again (two bars, 3.4 s, after the
// pre-roll), so that the open at the bar line does not wait for a first piece.
constexpr auto kKeepOpen = std::chrono::seconds(6);

bool valid(const Input& s, WaveInHandle h) { return h != 0 && h == s.handle; }

void setFlags(WaveHeader* h, uint32_t flags) {
  __atomic_store_n(&h->flags, flags, __ATOMIC_RELEASE);
}

// Hands the buffer at the head of the queue back, done.
void giveBack(Input& s) {
  Queued& q = s.queue[s.head];
  q.header->bytesRecorded = q.recorded;
  setFlags(q.header, (q.header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone);
  s.head = (s.head + 1) % kMaxQueued;
  --s.count;
}

// Sound that leaves the stage: into the queued buffers in order, dropped when
// none is queued.
void toBuffers(Input& s, const int16_t* samples, uint32_t n) {
  const char* p = reinterpret_cast<const char*>(samples);
  uint32_t bytes = 2 * n;
  while (bytes > 0) {
    if (s.count == 0) {
      s.dropped += bytes;
      return;
    }
    Queued& q = s.queue[s.head];
    const uint32_t k = std::min(q.capacity - q.recorded, bytes);
    std::memcpy(q.data + q.recorded, p, k);
    q.recorded += k;
    q.header->bytesRecorded = q.recorded;
    p += k;
    bytes -= k;
    if (q.recorded == q.capacity) giveBack(s);
  }
}

// Lets out of the stage all but `keep` samples.
void drainStage(Input& s, uint32_t keep) {
  while (s.stageCount > keep) {
    const uint32_t k = std::min(s.stageCount - keep, kStageCap - s.stageHead);
    toBuffers(s, s.stage + s.stageHead, k);
    s.stageHead = (s.stageHead + k) % kStageCap;
    s.stageCount -= k;
  }
}

// Sound taken in while started.
void deliver(Input& s, const int16_t* samples, uint32_t n) {
  s.taken += 2 * n;
  if (s.leadSamples == 0 && s.stageCount == 0) {
    toBuffers(s, samples, n);
    return;
  }
  while (n > 0) {
    // The stage holds at most the lead (below half its room) between calls.
    const uint32_t k = std::min(n, kStageCap - s.stageCount);
    const uint32_t tail = (s.stageHead + s.stageCount) % kStageCap;
    const uint32_t first = std::min(k, kStageCap - tail);
    std::memcpy(s.stage + tail, samples, 2 * first);
    std::memcpy(s.stage, samples + first, 2 * (k - first));
    s.stageCount += k;
    samples += k;
    n -= k;
    drainStage(s, s.leadSamples);
  }
}

uint64_t threadCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// A file under the real clock: delivers what is due by now since the anchor.
void catchUp(Input& s) {
  if (!s.started || !s.source || !s.source->clocked() || snd::core().virtualClock) {
    s.anchored = false;
    return;
  }
  const Clock::time_point now = Clock::now();
  if (!s.anchored) {
    s.anchored = true;
    s.anchor = now;
    s.anchorSamples = s.paced;
    return;
  }
  const uint64_t us = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(now - s.anchor).count());
  const uint64_t due = s.anchorSamples + us * kInputRate / 1000000;
  int16_t piece[kFilePiece];
  while (s.paced < due) {
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(due - s.paced, kFilePiece));
    s.source->read(piece, k);
    deliver(s, piece, k);
    s.paced += k;
  }
}

// The thread of an open source: reads a capture device as it delivers
// (discarding what comes while the input is stopped or closed but kept), or
// paces a file. A device that hands over sound faster than real time (ALSA's
// null device does) is held to real time plus 200 ms, so it cannot spin. A
// stop that drains takes sound only up to the stop's position. The thread
// closes its source when it ends.
void run(Input* sp, Source* src) {
  Input& s = *sp;
  int16_t piece[kDevicePiece];
  const Clock::time_point opened = Clock::now();
  uint64_t read = 0;
  uint64_t cpu = threadCpuNow();
  std::unique_lock<std::mutex> lk(s.m);
  while (!s.stopThread) {
    // What the input's thread used, for measurements that leave it out as
    // they leave out a device's driver.
    const uint64_t now = threadCpuNow();
    inputThreadCpu.fetch_add(now - cpu, std::memory_order_relaxed);
    cpu = now;
    if (src->clocked()) {
      s.wake.wait_for(lk, std::chrono::milliseconds(5));
      catchUp(s);
      continue;
    }
    if (!s.handle && Clock::now() >= s.keepUntil) break;
    const uint64_t wall =
        static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - opened).count()) *
        kInputRate / 1000000;
    if (read > wall + kInputRate / 5) {
      s.wake.wait_for(lk, std::chrono::milliseconds(5));
      continue;
    }
    lk.unlock();
    const uint32_t n = src->read(piece, kDevicePiece);
    lk.lock();
    if (n == 0) {
      s.wake.wait_for(lk, std::chrono::milliseconds(10));
      continue;
    }
    read += n;
    s.primed = true;
    if (s.started) {
      const uint32_t room = s.stopAt > s.taken ? (s.stopAt - s.taken) / 2 : 0;
      deliver(s, piece, s.stopping ? std::min(n, room) : n);
    }
    s.pieceRead.notify_all();
  }
  if (s.source == src) s.source = nullptr;
  lk.unlock();
  delete src;
}

// Stops the thread of the open source; with `life` held, not `m`.
void joinThread(Input& s) {
  if (!s.thread.joinable()) return;
  std::unique_lock<std::mutex> g(s.m);
  s.stopThread = true;
  g.unlock();
  s.wake.notify_all();
  s.thread.join();
}

// At exit the thread of an input left open is stopped.
struct ExitGuard {
  ~ExitGuard() {
    Input& s = in();
    std::lock_guard<std::mutex> life(s.life);
    joinThread(s);
  }
} exitGuard;

bool suitable(const WaveFormat& f) {
  return f.formatTag == 1 && f.channels == 1 && f.samplesPerSec == kInputRate &&
         f.avgBytesPerSec == 2 * kInputRate && f.blockAlign == 2 && f.bitsPerSample == 16;
}

} // namespace
} // namespace plat::input

namespace plat::snd {

void inputHears(const int16_t* mixed, uint32_t frames, bool virtualClock) {
  using namespace plat::input;
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  const bool listening = s.loopbackNext || (s.handle && s.loopback);
  const bool fileDue = s.handle && s.started && s.source && s.source->clocked() && virtualClock;
  if (!listening && !fileDue) return;
  int16_t piece[kChunkFrames];
  while (frames > 0) {
    const uint32_t n = std::min(frames, kChunkFrames);
    if (listening) {
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t mono = mixed ? (mixed[2 * i] + mixed[2 * i + 1]) >> 1 : 0;
        s.history[(s.heard + i) % kHistory] = static_cast<int16_t>(mono);
      }
      if (s.handle && s.loopback && s.started) {
        for (uint32_t i = 0; i < n; ++i) {
          const uint64_t t = s.heard + i;
          piece[i] = t >= s.latency ? s.history[(t - s.latency) % kHistory] : 0;
        }
        deliver(s, piece, n);
      }
      s.heard += n;
    }
    if (fileDue) {
      s.source->read(piece, n);
      deliver(s, piece, n);
      s.paced += n;
    }
    if (mixed) mixed += 2 * n;
    frames -= n;
  }
}

} // namespace plat::snd

namespace plat {

using input::in;
using input::Input;

MmResult waveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format) {
  KVO_FAULT(sim::Op::WaveInOpen, static_cast<MmResult>(sim::armedResult()));
  if (!out || !format) return kMmInvalidParam;
  if (device != 0 && device != kWaveMapper) return kMmBadDeviceId;
  if (!input::suitable(*format)) return kWaveBadFormat;
  Input& s = in();
  std::lock_guard<std::mutex> life(s.life);
  std::string choice;
  bool loopback;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (s.handle) return kMmAllocated;
    loopback = s.loopbackNext;
    if (s.choiceSet) {
      choice = s.choice;
    } else if (const char* env = std::getenv("KVO_WAVEIN")) {
      choice = env;
    }
  }
  {
    // A capture device of the same choice still kept open is taken as it is.
    std::unique_lock<std::mutex> g(s.m);
    if (!loopback && s.source && !s.source->clocked() && s.openChoice == choice) {
      s.loopback = false;
      s.started = s.stopping = false;
      s.head = s.count = 0;
      s.taken = s.dropped = 0;
      s.stageHead = s.stageCount = 0;
      ++s.generation;
      s.handle = input::kHandleBase + (s.generation & 0xFFFF);
      *out = s.handle;
      return kMmOk;
    }
  }
  input::joinThread(s);
  input::Source* src = nullptr;
  if (!loopback) {
    src = input::openSource(choice.c_str());
    if (!src) return kMmBadDeviceId;
  }
  std::unique_lock<std::mutex> g(s.m);
  s.source = src;
  s.openChoice = choice;
  s.keepUntil = input::Clock::time_point::max(); // open: read until its close
  s.primed = s.stopping = false;
  s.loopback = loopback;
  s.started = false;
  s.head = s.count = 0;
  s.taken = s.dropped = 0;
  s.stageHead = s.stageCount = 0;
  s.paced = 0;
  s.anchored = false;
  s.stopThread = false;
  if (src) {
    try {
      s.thread = std::thread(input::run, &s, src);
    } catch (...) {
      s.source = nullptr;
      delete src;
      return kMmNoMemory;
    }
    // Recording starts where sound flows.
    if (!src->clocked())
      s.pieceRead.wait_for(g, input::kPrimeWait, [&s] { return s.primed || !s.source; });
  }
  ++s.generation;
  s.handle = input::kHandleBase + (s.generation & 0xFFFF);
  *out = s.handle;
  return kMmOk;
}

MmResult waveInPrepareHeader(WaveInHandle h, WaveHeader* header) {
  KVO_FAULT(sim::Op::WaveInPrepareHeader, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!header || !header->data || header->bufferLength < 2) return kMmInvalidParam;
  input::setFlags(header, header->flags | kWaveHeaderPrepared);
  return kMmOk;
}

MmResult waveInUnprepareHeader(WaveInHandle h, WaveHeader* header) {
  KVO_FAULT(sim::Op::WaveInUnprepareHeader, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!header) return kMmInvalidParam;
  if (header->flags & kWaveHeaderInQueue) return kWaveStillPlaying;
  input::setFlags(header, header->flags & ~kWaveHeaderPrepared);
  return kMmOk;
}

MmResult waveInAddBuffer(WaveInHandle h, WaveHeader* header) {
  KVO_FAULT(sim::Op::WaveInAddBuffer, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!header) return kMmInvalidParam;
  if (!(header->flags & kWaveHeaderPrepared)) return kWaveUnprepared;
  if (header->flags & kWaveHeaderInQueue) return kWaveStillPlaying;
  if (!header->data || header->bufferLength < 2) return kMmInvalidParam;
  if (s.count == input::kMaxQueued) return kMmNoMemory;
  s.queue[(s.head + s.count) % input::kMaxQueued] = {header, header->data,
                                                     header->bufferLength & ~1u, 0};
  ++s.count;
  header->bytesRecorded = 0;
  input::setFlags(header, (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue);
  return kMmOk;
}

MmResult waveInStart(WaveInHandle h) {
  KVO_FAULT(sim::Op::WaveInStart, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!s.started) {
    s.started = true;
    s.startedAt = input::Clock::now();
    s.takenAtStart = s.taken;
    s.anchored = false;
    input::catchUp(s); // the file's clock starts now
  }
  return kMmOk;
}

MmResult waveInStop(WaveInHandle h) {
  KVO_FAULT(sim::Op::WaveInStop, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::unique_lock<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!s.started) return kMmOk;
  if (s.source && !s.source->clocked()) {
    // The sound due by now is still on its way from the device: the take
    // ends at the stop's position, as long as the time recorded.
    const auto now = input::Clock::now();
    const uint64_t us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - s.startedAt).count());
    s.stopAt = s.takenAtStart + static_cast<uint32_t>(2 * (us * input::kInputRate / 1000000));
    s.stopping = true;
    s.pieceRead.wait_until(g, now + input::kDrainWait,
                       [&s] { return s.taken >= s.stopAt || !s.source; });
    s.stopping = false;
  }
  input::catchUp(s);
  input::drainStage(s, 0);
  if (s.count > 0 && s.queue[s.head].recorded > 0) input::giveBack(s);
  s.started = false;
  s.anchored = false;
  return kMmOk;
}

MmResult waveInReset(WaveInHandle h) {
  KVO_FAULT(sim::Op::WaveInReset, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  s.started = false;
  s.anchored = false;
  s.stageHead = s.stageCount = 0;
  while (s.count > 0) input::giveBack(s);
  s.taken = s.dropped = 0;
  s.paced = 0;
  if (s.source) s.source->rewind();
  return kMmOk;
}

MmResult waveInClose(WaveInHandle h) {
  KVO_FAULT(sim::Op::WaveInClose, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> life(s.life);
  input::Source* src;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (!input::valid(s, h)) return kMmInvalidHandle;
    if (s.count > 0) return kWaveStillPlaying;
    s.handle = 0;
    s.started = false;
    src = s.source;
    if (src && !src->clocked()) {
      // Kept open and read a while, for the next open.
      s.keepUntil = input::Clock::now() + input::kKeepOpen;
      return kMmOk;
    }
  }
  input::joinThread(s);
  return kMmOk;
}

MmResult waveInGetPosition(WaveInHandle h, uint32_t* bytes) {
  KVO_FAULT(sim::Op::WaveInGetPosition, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!bytes) return kMmInvalidParam;
  input::catchUp(s);
  *bytes = s.taken;
  return kMmOk;
}

MmResult waveInGetDropped(WaveInHandle h, uint32_t* bytes) {
  KVO_FAULT(sim::Op::WaveInGetDropped, static_cast<MmResult>(sim::armedResult()));
  Input& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!input::valid(s, h)) return kMmInvalidHandle;
  if (!bytes) return kMmInvalidParam;
  input::catchUp(s);
  *bytes = s.dropped;
  return kMmOk;
}

} // namespace plat
