// The stepped clock over the sleeps of the engine's own threads.
#include "platform/posix/sim/stepped_sleeps.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace plat::kern {
namespace {

// The engine's running threads and the clock over their sleeps. A thread's
// entry says whether it is asleep and the step it last woke at; a step is done
// when every entry is asleep having woken at it or later.
constexpr int kMaxSteppedThreads = 16;
struct SteppedEntry {
  ThreadHandle t = 0;
  bool asleep = false;
  uint64_t wokeAt = 0;
};
struct SteppedClock {
  std::mutex m;
  std::condition_variable changed;
  SteppedEntry threads[kMaxSteppedThreads];
  bool held = false;
  uint64_t step = 0;
};

SteppedClock& stepped() {
  // Never destroyed (threads may end after static destructors have run), and
  // in static storage, so unloading the library leaves nothing on the heap.
  alignas(SteppedClock) static unsigned char storage[sizeof(SteppedClock)];
  static SteppedClock* s = new (storage) SteppedClock;
  return *s;
}

SteppedEntry* entryOf(SteppedClock& s, ThreadHandle t) {
  for (SteppedEntry& e : s.threads)
    if (e.t == t) return &e;
  return nullptr;
}

} // namespace

void steppedJoin(ThreadHandle t) {
  SteppedClock& s = stepped();
  std::lock_guard<std::mutex> g(s.m);
  if (SteppedEntry* e = entryOf(s, 0)) *e = SteppedEntry{t, false, s.step};
  s.changed.notify_all();
}

void steppedLeave(ThreadHandle t) {
  SteppedClock& s = stepped();
  std::lock_guard<std::mutex> g(s.m);
  if (SteppedEntry* e = entryOf(s, t)) *e = SteppedEntry{};
  s.changed.notify_all();
}

bool steppedSleepBegins(ThreadHandle t) {
  SteppedClock& s = stepped();
  std::lock_guard<std::mutex> g(s.m);
  SteppedEntry* e = entryOf(s, t);
  if (!e) return false;
  e->asleep = true;
  s.changed.notify_all();
  return s.held;
}

void steppedSleepEnds(ThreadHandle t) {
  SteppedClock& s = stepped();
  std::lock_guard<std::mutex> g(s.m);
  if (SteppedEntry* e = entryOf(s, t)) {
    e->asleep = false;
    e->wokeAt = s.step;
  }
}

void holdSleeps(bool on) {
  SteppedClock& s = stepped();
  std::lock_guard<std::mutex> g(s.m);
  s.held = on;
  if (on) return;
  for (SteppedEntry& e : s.threads)
    if (e.t && e.asleep) threadWake(e.t);
}

bool stepSleeps(const std::atomic<bool>& stop) {
  SteppedClock& s = stepped();
  std::unique_lock<std::mutex> lk(s.m);
  ++s.step;
  bool any = false;
  for (;;) {
    bool done = true;
    for (SteppedEntry& e : s.threads) {
      if (!e.t) continue;
      any = true;
      if (e.asleep && e.wokeAt < s.step) threadWake(e.t);
      if (!e.asleep || e.wokeAt < s.step) done = false;
    }
    if (!any) {
      s.changed.wait_for(lk, std::chrono::milliseconds(10));
      return !stop.load();
    }
    if (done) return !stop.load();
    // The stop is looked at now and then: whoever sets it does not know
    // this clock.
    s.changed.wait_for(lk, std::chrono::milliseconds(10));
    if (stop.load()) return false;
  }
}

} // namespace plat::kern
