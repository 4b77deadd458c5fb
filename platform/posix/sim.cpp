/*
 * Holds one fault and one call counter per operation, a table of pretended free-space figures and
 * a sleep override. failNext arms an operation's fault; shouldFail later counts the call and asks
 * that fault whether the call is to fail. The disk table has its own mutex, while the counters and
 * the sleep value are atomics.
 */
#include "platform/posix/sim.h"
#include "platform/posix/fault.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

Fault faults[static_cast<int>(Op::Count)];
std::atomic<uint64_t> counts[static_cast<int>(Op::Count)];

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

void failNext(Op op, int count, int32_t result, int skip) {
  faults[static_cast<int>(op)].arm(count, result, skip);
}

void clearFaults() {
  for (Fault& f : faults) f.clear();
}

uint64_t callCount(Op op) { return counts[static_cast<int>(op)].load(); }

void resetCounts() {
  for (auto& c : counts) c = 0;
}

bool shouldFail(Op op, int32_t* result) {
  const int i = static_cast<int>(op);
  counts[i].fetch_add(1, std::memory_order_relaxed);
  return faults[i].take(result);
}

void setDiskFree(const char* prefix, int64_t bytes) {
  std::lock_guard<std::mutex> guard(diskMutex);
  for (int i = 0; i < diskEntryCount; ++i) {
    if (std::strcmp(diskEntries[i].prefix, prefix) == 0) {
      diskEntries[i].bytes = bytes;
      return;
    }
  }
  // A ninth distinct prefix, or one of 256 characters or more, is dropped silently; the length
  // test keeps strcpy inside the entry.
  if (diskEntryCount == 8 || std::strlen(prefix) >= sizeof diskEntries[0].prefix) return;
  std::strcpy(diskEntries[diskEntryCount].prefix, prefix);
  diskEntries[diskEntryCount].bytes = bytes;
  ++diskEntryCount;
}

void clearDiskFree() {
  std::lock_guard<std::mutex> guard(diskMutex);
  diskEntryCount = 0;
}

bool diskFreeOverride(const char* path, int64_t* bytes) {
  std::lock_guard<std::mutex> guard(diskMutex);
  size_t best = 0;
  bool found = false;
  for (int i = 0; i < diskEntryCount; ++i) {
    const size_t n = std::strlen(diskEntries[i].prefix);
    // For /a/b/c, the entries /a and /a/b both match, and /a/b wins whichever was added first.
    if (n >= best && std::strncmp(path, diskEntries[i].prefix, n) == 0) {
      best = n;
      *bytes = diskEntries[i].bytes;
      found = true;
    }
  }
  return found;
}

} // namespace sim
