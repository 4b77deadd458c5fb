// Simulation control of the Linux platform layer, for tests and tools only (not
// part of the public header): call counting, fault injection by operation and
// overridden readings.
#pragma once

#include <cstdint>

namespace sim {

enum class Op : int {
  FileOpen,
  FileRead,
  FileWrite,
  FileSeek,
  FileSize,
  MapFile,
  GlobalAlloc,
  ThreadCreate,
  EventCreate,
  Sleep,
  DiskFree,
  TempDir,
  Count
};

// After `skip` further calls succeed, the next `count` calls of `op` fail with
// `result` (how a failure looks is the operation's own: -1, null, false); a
// negative count fails every call until clearFaults.
void failNext(Op op, int count, int32_t result = -1, int skip = 0);
void clearFaults();
// Calls of `op` since the last resetCounts (a failed call counts too).
uint64_t callCount(Op op);
void resetCounts();

// Free space reported for paths that start with `prefix` (longest prefix wins);
// a negative value makes the query fail. clearDiskFree restores real answers.
void setDiskFree(const char* prefix, int64_t bytes);
void clearDiskFree();

// Sleeps on threads made by plat::threadCreate last `ms` instead of what they
// ask (0: as asked), so a test can make the worker slow or stuck.
void setThreadSleepMs(uint32_t ms);
uint32_t threadSleepMs();

// For the platform layer: counts the call and tells whether it is to fail.
bool shouldFail(Op op, int32_t* result = nullptr);
// For the platform layer: an overridden free-space figure for `path`.
bool diskFreeOverride(const char* path, int64_t* bytes);

} // namespace sim
