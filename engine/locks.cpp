// The eight locks: their storage in the engine core, the order check of the
// debug builds, and their creation at the first AInit and deletion at unload.
#include "engine/state.h"

#include <cstdio>
#include <cstdlib>

namespace kvo {

const char* const kLockNames[LockCount] = {"SoundLock",  "RenderLock",   "StreamLock",
                                           "CaptureLock", "TimeLock",    "WaveViewLock",
                                           "PlaybackLock", "RecordLock"};

namespace {
// Locks this thread holds, with their re-entry depth.
thread_local int heldDepth[LockCount];
} // namespace

#ifdef KVO_LOCK_CHECKS
namespace {

// True when taking `next` while holding `held` inverts the written order.
bool inverts(LockId held, LockId next) {
  if (held == SoundLock) return true; // innermost: nothing may follow it
  if (held == TimeLock && next == PlaybackLock) return true;
  if (held == RenderLock && next == StreamLock) return true;
  if (held == PlaybackLock && next == StreamLock) return true;
  if (held == RecordLock && (next == StreamLock || next == RenderLock)) return true;
  if (next == RecordLock && (held == RenderLock || held == PlaybackLock || held == TimeLock))
    return true;
  return false;
}

void checkOrder(LockId next) {
  if (heldDepth[next] > 0) return; // re-entry is always fine
  for (int h = 0; h < LockCount; ++h) {
    if (heldDepth[h] > 0 && inverts(static_cast<LockId>(h), next)) {
      std::fprintf(stderr, "lock order violated: %s taken while %s is held\n", kLockNames[next],
                   kLockNames[h]);
      std::abort();
    }
  }
}
} // namespace
#endif

void lockEnter(LockId id) {
#ifdef KVO_LOCK_CHECKS
  checkOrder(id);
#endif
  plat::lockEnter(&eng.core.locks[id]);
  ++heldDepth[id];
}

void lockLeave(LockId id) {
  --heldDepth[id];
  plat::lockLeave(&eng.core.locks[id]);
}

bool runGuarded(void (*body)(void*), void* arg) {
  int before[LockCount];
  for (int i = 0; i < LockCount; ++i) before[i] = heldDepth[i];
  if (plat::guardedRun(body, arg)) return true;
  // The fault skipped the scopes' ends: the locks taken inside are left here.
  for (int i = 0; i < LockCount; ++i) {
    while (heldDepth[i] > before[i]) {
      --heldDepth[i];
      plat::lockLeave(&eng.core.locks[i]);
    }
  }
  return false;
}

bool locksExist() { return eng.core.locksReady.acquire() != 0; }

// Published with release: a thread that sees the locks exist sees them made.
void createLocks() {
  if (locksExist()) return;
  for (int i = 0; i < LockCount; ++i) plat::lockInit(&eng.core.locks[i]);
  eng.core.locksReady.release(1);
}

void deleteLocks() {
  if (!locksExist()) return;
  eng.core.locksReady.release(0);
  for (int i = 0; i < LockCount; ++i) plat::lockDelete(&eng.core.locks[i]);
}

} // namespace kvo
