// The fault table of every platform service, and the overridden readings of
// the kernel (disk space, thread sleeps).
#include "platform/posix/sim/sim.h"
#include "platform/posix/sim/hooks.h"
#include "platform/sound.h"
#include "platform/waveout.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

// One armed fault: after `skip` more calls succeed, `remaining` calls fail
// with `result` (a negative count: every call).
struct Fault {
  std::atomic<int> skip{0};
  std::atomic<int> remaining{0};
  std::atomic<int32_t> result{-1};

  // remaining is stored last because take tests it first: set earlier, it could let a call on
  // another thread fail before skip is in place.
  void arm(int count, int32_t failure, int skipFirst) {
    result = failure;
    skip = skipFirst;
    remaining = count;
  }
  // The reverse order of arm: the fault is switched off before skip drops, so calls still being
  // skipped do not start to fail meanwhile.
  void clear() {
    remaining = 0;
    skip = 0;
  }
  // True when this call is to fail; its result goes to *failure.
  bool take(int32_t* failure) {
    // With count 2 and skip 1, the first call lowers skip to 0 and succeeds, the next two lower
    // remaining to 0 and fail, and the fourth returns here.
    if (remaining.load(std::memory_order_relaxed) == 0) return false;
    int s = skip.load(std::memory_order_relaxed);
    while (s > 0) {
      // A lost exchange reloads s, so the loop retries with the current value and each skip is
      // used up by exactly one call.
      if (skip.compare_exchange_weak(s, s - 1)) return false;
    }
    int left = remaining.load(std::memory_order_relaxed);
    while (left != 0) {
      // A negative count is exchanged for itself and so never runs out. If other threads use up
      // the last failures first, left becomes 0 and this call succeeds.
      if (remaining.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
        *failure = result.load();
        return true;
      }
    }
    return false;
  }
};

Fault faults[kOpCount];
std::atomic<uint64_t> counts[kOpCount];
// Kept per thread so that services failing at the same time do not overwrite each other's code. A
// call that does not fail leaves the old value, so it is meaningful only right after failing
// returned true.
thread_local int32_t lastArmed = -1;

bool valid(Op op) { return op >= Op{} && op < Op::Count; }

// What a failed call of a result-code service returns when the test gave no
// result: the service's generic failure.
int32_t usualFailure(Op op) {
  switch (usualFailureOf(op)) {
    case Failure::SoundGeneric:
      return plat::kSoundGeneric;
    case Failure::MmError:
      return static_cast<int32_t>(plat::kMmError);
    case Failure::Own:
    case Failure::CountedOnly:
      break;
  }
  return -1;
}

struct DiskEntry {
  char prefix[256];
  int64_t bytes;
};
std::mutex diskMutex;
DiskEntry diskEntries[8];
int diskEntryCount = 0;

std::atomic<uint32_t> threadSleep{0};

} // namespace

void setThreadSleepMs(uint32_t ms) { threadSleep = ms; }
uint32_t threadSleepMs() { return threadSleep; }

void failNext(Op op, int count, std::optional<int32_t> result, int skip) {
  if (!valid(op)) return;
  // The default is settled when the fault is armed, so take has just one stored code to hand out.
  faults[static_cast<int>(op)].arm(count, result.value_or(usualFailure(op)), skip);
}

void clearFaults() { clearFaults(Op{}, static_cast<Op>(kOpCount - 1)); }

void clearFaults(Op first, Op last) {
  // Both ends are included, which is why the full-table overload passes kOpCount - 1.
  for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) faults[i].clear();
}

uint64_t callCount(Op op) { return valid(op) ? counts[static_cast<int>(op)].load() : 0; }

void resetCounts() { resetCounts(Op{}, static_cast<Op>(kOpCount - 1)); }

void resetCounts(Op first, Op last) {
  for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) counts[i] = 0;
}

bool failing(Op op) {
  const int i = static_cast<int>(op);
  counts[i].fetch_add(1, std::memory_order_relaxed);
  return faults[i].take(&lastArmed);
}

int32_t armedResult() { return lastArmed; }

void setDiskFree(const char* prefix, int64_t bytes) {
  std::lock_guard<std::mutex> guard(diskMutex);
  for (int i = 0; i < diskEntryCount; ++i) {
    // Setting a known prefix again replaces its figure and uses no further entry, so this works
    // even when the table is full.
    if (std::strcmp(diskEntries[i].prefix, prefix) == 0) {
      diskEntries[i].bytes = bytes;
      return;
    }
  }
  if (diskEntryCount == 8 || std::strlen(prefix) >= sizeof diskEntries[0].prefix) return;
  std::strcpy(diskEntries[diskEntryCount].prefix, prefix);
  diskEntries[diskEntryCount].bytes = bytes;
  ++diskEntryCount;
}

void clearDiskFree() {
  std::lock_guard<std::mutex> guard(diskMutex);
  // The old entries stay in memory but are out of reach, as the searches stop at the count.
  diskEntryCount = 0;
}

bool diskFreeOverride(const char* path, int64_t* bytes) {
  std::lock_guard<std::mutex> guard(diskMutex);
  size_t best = 0;
  bool found = false;
  for (int i = 0; i < diskEntryCount; ++i) {
    const size_t n = std::strlen(diskEntries[i].prefix);
    if (n >= best && std::strncmp(path, diskEntries[i].prefix, n) == 0) {
      best = n;
      *bytes = diskEntries[i].bytes;
      found = true;
    }
  }
  return found;
}

} // namespace sim
