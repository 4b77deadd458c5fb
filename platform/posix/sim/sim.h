// Simulation control of the Linux platform layer, for tests and tools only (not
// part of the public header): call counting and fault injection for every
// service on one table, overridden disk space and slowed thread sleeps. The
// controls of the sound device, drawing, wave-out, wave-in and mixer models are
// in sound.h, gfx.h, waveout.h, wavein.h and mixer.h beside this header; the
// operations are listed in ops.h.
#pragma once

#include "platform/posix/sim/ops.h"

#include <cstdint>
#include <optional>

namespace sim {

// The operations of sim/ops.h.
enum class Op : int {
#define KVO_OP_ENUM(name, service, failure) name,
  KVO_PLATFORM_OPS(KVO_OP_ENUM)
#undef KVO_OP_ENUM
  Count
};
constexpr int kOpCount = static_cast<int>(Op::Count);

// Each operation's name, as it stands in the list.
inline constexpr const char* kOpNames[kOpCount] = {
#define KVO_OP_NAME(name, service, failure) #name,
    KVO_PLATFORM_OPS(KVO_OP_NAME)
#undef KVO_OP_NAME
};

// The service an operation belongs to (the platform header it is part of).
enum class Service { Kernel, Sound, Gfx, Lz, WaveOut, WaveIn, Mixer };
inline constexpr Service kOpServices[kOpCount] = {
#define KVO_OP_SERVICE(name, service, failure) Service::service,
    KVO_PLATFORM_OPS(KVO_OP_SERVICE)
#undef KVO_OP_SERVICE
};

// How a call fails when the test gives no result (see sim/ops.h).
enum class Failure { Own, SoundGeneric, MmError, CountedOnly };
inline constexpr Failure kOpFailures[kOpCount] = {
#define KVO_OP_FAILURE(name, service, failure) Failure::failure,
    KVO_PLATFORM_OPS(KVO_OP_FAILURE)
#undef KVO_OP_FAILURE
};

constexpr Failure usualFailureOf(Op op) { return kOpFailures[static_cast<int>(op)]; }
// False for an operation that is counted only.
constexpr bool canFail(Op op) { return usualFailureOf(op) != Failure::CountedOnly; }

// The first and last operation of a service: the list keeps each service's
// operations together.
constexpr Op firstOp(Service s) {
  int i = 0;
  while (kOpServices[i] != s) ++i;
  return static_cast<Op>(i);
}
constexpr Op lastOp(Service s) {
  int i = kOpCount - 1;
  while (kOpServices[i] != s) --i;
  return static_cast<Op>(i);
}

// The sound device's operations, first to last, for sweeps over that service.
constexpr Op kFirstSoundOp = firstOp(Service::Sound);
constexpr Op kLastSoundOp = lastOp(Service::Sound);
// The same for the wave input and the mixer.
constexpr Op kFirstWaveInOp = firstOp(Service::WaveIn);
constexpr Op kLastWaveInOp = lastOp(Service::WaveIn);
constexpr Op kFirstMixerOp = firstOp(Service::Mixer);
constexpr Op kLastMixerOp = lastOp(Service::Mixer);

// After `skip` further calls succeed, the next `count` calls of `op` fail and
// do nothing else; a negative count fails every call until clearFaults. The
// services that answer with result codes (sound, wave-out, wave-in, mixer)
// return `result`, by
// default their generic failure code; the others fail in their own way (-1,
// null, false, no handle) and ignore it.
void failNext(Op op, int count, std::optional<int32_t> result = std::nullopt, int skip = 0);
void clearFaults();
// Calls of `op` since the last resetCounts (a failed call counts too).
uint64_t callCount(Op op);
void resetCounts();

// Free space reported for paths that start with `prefix` (longest prefix wins);
// a negative value makes the query fail. clearDiskFree restores real answers.
void setDiskFree(const char* prefix, int64_t bytes);
void clearDiskFree();

// Sleeps on threads made by plat::threadCreate last `ms` instead of what they
// ask (0: as asked), so a test can make the worker slow or stuck; a wake
// (plat::threadWake) does not end such a sleep early.
void setThreadSleepMs(uint32_t ms);
uint32_t threadSleepMs();

} // namespace sim
