// Threads and locks.
//
// Three threads run engine code:
// - the host's thread: every exported call, and the sequencer timer (RTimer)
//   whenever the host drives it itself (always during an export);
// - the worker (host/worker.cpp): clip starts and disk reads, the timer while
//   parameter 50 is 1, the slot refill, and the start and stop requests that
//   AStart and AStop post;
// - on Linux the sound device's own thread (platform/posix), which mixes the
//   playing buffers; it takes only the platform's own locks, never these.
//
// The eight engine locks are re-entrant. They are made at the first AInit and
// kept for the life of the loaded library (deleted at its unload, after AEnd),
// so a host thread racing AEnd or AInit always takes a valid lock. Before the
// first AInit only one thread runs engine code and a LockScope takes nothing.
//
// A second host thread may call AGetTime, RTimer and RWaveGetTime at any time,
// also while AInit or AEnd runs: each takes its lock first and then reads the
// engine's marker (release/acquire), and AEnd clears the marker while holding
// StreamLock, PlaybackLock and TimeLock (in that order), so such a call either
// finishes before the engine goes or sees no engine. Every other call belongs
// to one host thread at a time.
//
// AEnd waits a bounded time for the worker. A worker that has not ended by
// then keeps what it may still touch (the buffers, tables and stop event) and
// frees them itself as it ends; AInit starts no engine until it has ended.
//
// | lock          | guards                                                        |
// | SoundLock     | every call on a sound device or buffer object (soundCall)     |
// | RenderLock    | the kernels' working values in the tracks and the mix ring's  |
// |               | render step; clip skipping                                    |
// | StreamLock    | the tracks' clip starts and data areas (pump step, start,     |
// |               | stop, timer tick)                                             |
// | CaptureLock   | the loop output capture                                       |
// | TimeLock      | reading the slots' play positions (DGetZeit)                  |
// | WaveViewLock  | the waveform transfer                                         |
// | PlaybackLock  | slot sources and the refill pass, files on slots, the mix     |
// |               | ring's published limit                                        |
// | RecordLock    | the bodies of the recording calls: the wave input, its        |
// |               | buffers, the take and its finish, the latency measurement     |
//
// Order: StreamLock before RecordLock (a count-in's end starts the recording
// from the timer tick) before PlaybackLock (the timer tick publishes its limit
// under both) before TimeLock before SoundLock; StreamLock before RenderLock;
// RecordLock and RenderLock never nest; nothing is taken while SoundLock is
// held. RecordLock is never held across AStop or any other wait for the
// worker, whose tick may want it. Debug and sanitizer
// builds check it on every entry and abort on an inversion. Fields the two
// threads share without a lock (request word, stop flag, outputMode, the
// timer's positions) are Shared<> values (base/shared.h), read once per pass.
#pragma once

namespace kvo {

// In the order of creation and deletion.
enum LockId : int { SoundLock, RenderLock, StreamLock, CaptureLock, TimeLock, WaveViewLock,
                    PlaybackLock, RecordLock, LockCount };
extern const char* const kLockNames[LockCount];

void lockEnter(LockId id);
void lockLeave(LockId id);
// Runs body(arg) guarded (plat::guardedRun): false when a fault ended it, and
// then every lock it had taken and not left is left again.
bool runGuarded(void (*body)(void*), void* arg);
// The locks exist: from the first AInit to the library's unload.
bool locksExist();
void createLocks();
void deleteLocks();

// One lock for a scope. Before the locks exist there is nothing to take and
// nothing to exclude, so the scope is then empty.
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
