#include "platform/sim.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

struct Fault {
  std::atomic<int> skip{0};
  std::atomic<int> remaining{0};
  std::atomic<int32_t> result{-1};
};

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
  Fault& f = faults[static_cast<int>(op)];
  f.result = result;
  f.skip = skip;
  f.remaining = count;
}

void clearFaults() {
  for (Fault& f : faults) {
    f.remaining = 0;
    f.skip = 0;
  }
}

uint64_t callCount(Op op) { return counts[static_cast<int>(op)].load(); }

void resetCounts() {
  for (auto& c : counts) c = 0;
}

bool shouldFail(Op op, int32_t* result) {
  const int i = static_cast<int>(op);
  counts[i].fetch_add(1, std::memory_order_relaxed);
  Fault& f = faults[i];
  if (f.remaining.load(std::memory_order_relaxed) == 0) return false;
  int skip = f.skip.load(std::memory_order_relaxed);
  while (skip > 0) {
    if (f.skip.compare_exchange_weak(skip, skip - 1)) return false;
  }
  int left = f.remaining.load(std::memory_order_relaxed);
  while (left != 0) {
    const int next = left > 0 ? left - 1 : left;
    if (f.remaining.compare_exchange_weak(left, next)) {
      if (result) *result = f.result.load();
      return true;
    }
  }
  return false;
}

void setDiskFree(const char* prefix, int64_t bytes) {
  std::lock_guard<std::mutex> guard(diskMutex);
  for (int i = 0; i < diskEntryCount; ++i) {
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
