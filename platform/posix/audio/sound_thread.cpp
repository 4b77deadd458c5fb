// The Linux sound device's sense of time: the mixing of one piece of output,
// the real-time device thread that mixes as time passes (paced by a real sink
// when there is one), the fast clock under which it mixes as soon as the
// engine has caught up, and the virtual clock under which time moves only when
// a test advances it. The wave input hears each piece mixed (its loopback and a
// file paced by the virtual clock).
#include "platform/posix/audio/sound_internal.h"
#include "platform/posix/sim/stepped_sleeps.h"
#include "platform/posix/audio/wavein_internal.h"

#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace plat::snd {

namespace {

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
  Sink* sink = c.sink;
  const bool paced = sink->paced();
  const auto start = std::chrono::steady_clock::now();
  uint64_t done = 0;    // frames mixed by this thread
  uint64_t skipped = 0; // frames given up after a stall
  constexpr uint64_t kMaxBacklog = kOutputRate / 2;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t wall =
        static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now - start).count()) *
        kOutputRate / 1000000;
    if (paced) {
      const uint32_t d = sink->delayFrames();
      c.delay.store(d, std::memory_order_relaxed);
      const uint64_t cap = wall + wall / 100 + kOutputRate / 5;
      if (d >= kSinkTargetFrames || done >= cap) {
        simrec::noteThreadCpu(threadCpuNow());
        if (waitStop(c, 3)) return;
        continue;
      }
      mixPiece(c, out, kLeadFrames);
      done += kLeadFrames;
      sink->write(out, kLeadFrames);
      c.delay.store(sink->delayFrames(), std::memory_order_relaxed);
      simrec::noteThreadCpu(threadCpuNow());
      if (c.stopThread.load(std::memory_order_relaxed)) return;
    } else {
      if (wall > done + skipped + kMaxBacklog) skipped = wall - done - kMaxBacklog;
      while (done + skipped < wall) {
        const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(wall - done - skipped, kChunkFrames));
        mixPiece(c, out, n);
        done += n;
        sink->write(out, n);
      }
      simrec::noteThreadCpu(threadCpuNow());
      if (waitStop(c, 10)) return;
    }
  }
}

// Leads the fast clock may mix before the next step: as many as every
// playing buffer holds written data for (each lead mixed over data its
// writer has already put there is the same whether or not the writer ran in
// between), at most kMaxStrideLeads, and at least one, as when nothing plays.
uint32_t strideLeads(Core& c) {
  std::lock_guard<std::mutex> g(c.m);
  uint32_t ahead = UINT32_MAX;
  for (int i = 0; i < c.bufferCount; ++i) {
    const SoundBuffer& b = *c.buffers[i];
    if (!b.primary && b.voice.playing) ahead = std::min(ahead, b.aheadFrames);
  }
  return std::clamp<uint32_t>(ahead == UINT32_MAX ? 0 : ahead / kLeadFrames, 1, kMaxStrideLeads);
}

// The device thread on the fast clock: leads of output (one lead is what the
// write cursor is ahead by, 10 ms), then a step of the engine threads' clock,
// which lets the worker run a whole pass (its refill) before the next leads
// are mixed. The output is what real time gives a worker that always keeps
// up.
void fastThread(Core* cp) {
  Core& c = *cp;
  int16_t out[2 * kChunkFrames];
  kern::holdSleeps(true);
  while (!c.stopThread.load(std::memory_order_relaxed)) {
    for (uint32_t n = strideLeads(c); n > 0; --n) {
      mixPiece(c, out, kLeadFrames);
      c.sink->write(out, kLeadFrames);
    }
    simrec::noteThreadCpu(threadCpuNow());
    if (!kern::stepSleeps(c.stopThread)) break;
  }
  kern::holdSleeps(false);
}

// At process exit the thread is stopped and the sink closed (a WAV file gets
// its sizes) even when the device was never released.
struct ExitGuard {
  ~ExitGuard() {
    Core& c = core();
    std::lock_guard<std::mutex> life(c.life);
    stopThread(c);
    Sink* closing;
    {
      std::lock_guard<std::mutex> g(c.m);
      closing = c.sink;
      c.sink = nullptr;
    }
    delete closing;
  }
} exitGuard;

} // namespace

void mixPiece(Core& c, int16_t* out, uint32_t frames) {
  int32_t acc[2 * kChunkFrames];
  int16_t tapTmp[2 * kChunkFrames];
  std::memset(acc, 0, sizeof(int32_t) * 2 * frames);
  {
    std::lock_guard<std::mutex> g(c.m);
    const uint32_t tapped = simrec::tapRoom(frames);
    for (int i = 0; i < c.bufferCount; ++i) {
      SoundBuffer& b = *c.buffers[i];
      if (b.primary || !b.voice.playing) continue;
      int16_t* dst = tapped ? simrec::tapOf(i, &b) : nullptr;
      int16_t* tap = dst ? tapTmp : nullptr;
      if (tap) std::memset(tapTmp, 0, sizeof(int16_t) * 2 * frames);
      mixVoice(b.voice, acc, frames, tap);
      b.aheadFrames -= std::min(b.aheadFrames, frames);
      if (tap) std::memcpy(dst, tapTmp, sizeof(int16_t) * 2 * tapped);
    }
    finishMix(acc, out, frames);
    if (tapped) simrec::tapMixed(out, tapped);
    c.mixed += frames;
  }
  inputHears(out, frames, c.virtualClock);
}

void noteWritten(SoundBuffer& b, uint32_t endOffset) {
  const Voice& v = b.voice;
  if (v.frames == 0 || v.step == 0) return;
  uint32_t frames = (endOffset / b.format.blockAlign) % v.frames;
  frames = frames > v.pos ? frames - v.pos : frames + v.frames - v.pos;
  // In output frames, the part of a frame already played taken off.
  const uint64_t out = ((uint64_t(frames) << 32) - v.frac) / v.step;
  b.aheadFrames = static_cast<uint32_t>(std::min<uint64_t>(out, UINT32_MAX));
}

void startThread(Core& c) {
  if (c.thread.joinable() || !c.sink) return;
  {
    std::lock_guard<std::mutex> lk(c.wakeMutex);
    c.stopThread = false;
  }
  simrec::noteThreadCpu(0);
  c.thread = std::thread(c.fastClock && !c.sink->paced() ? fastThread : deviceThread, &c);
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

void setVirtualClock(bool on) {
  Core& c = core();
  std::lock_guard<std::mutex> life(c.life);
  if (c.virtualClock == on) return;
  c.virtualClock = on;
  if (c.deviceCount == 0) return;
  if (on) {
    stopThread(c);
    c.delay = 0;
  } else {
    startThread(c);
  }
}

bool advance(uint32_t frames) {
  Core& c = core();
  std::lock_guard<std::mutex> life(c.life);
  if (!c.virtualClock) return false;
  if (!c.sink) {
    // No device: time still passes for the wave input, which hears silence.
    inputHears(nullptr, frames, true);
    return false;
  }
  int16_t out[2 * kChunkFrames];
  while (frames > 0) {
    const uint32_t n = std::min(frames, kChunkFrames);
    mixPiece(c, out, n);
    c.sink->write(out, n);
    frames -= n;
  }
  return true;
}

} // namespace plat::snd
