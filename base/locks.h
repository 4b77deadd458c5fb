// The engine's seven locks by name, and the one scope that holds one of them.
// The locks themselves live in the engine state (engine/locks.cpp); the thread
// and lock design is described there.
#pragma once

namespace kvo {

// In the order of creation and deletion.
enum LockId : int { SoundLock, RenderLock, StreamLock, CaptureLock, TimeLock, WaveViewLock,
                    PlaybackLock, LockCount };
extern const char* const kLockNames[LockCount];

// Debug and sanitizer builds check the order on every entry and abort on an
// inversion (PlaybackLock before TimeLock before SoundLock; StreamLock before
// RenderLock; nothing is taken while SoundLock is held).
void lockEnter(LockId id);
void lockLeave(LockId id);
// The locks exist: from the worker's start in AInit to its stop in AEnd.
bool locksExist();
void createLocks();
void deleteLocks();

// One lock for a scope. Outside the time the locks exist there is nothing to
// take and nothing to exclude, so the scope is then empty.
class LockScope {
public:
  explicit LockScope(LockId id) : id_(id), held_(locksExist()) {
    if (held_) lockEnter(id_);
  }
  ~LockScope() {
    if (held_) lockLeave(id_);
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

private:
  LockId id_;
  bool held_;
};

} // namespace kvo
