// What the services of the Linux layer ask of the simulation control
// (sim.cpp): the fault hook that opens every service function, and the
// overridden readings of the kernel.
#pragma once

#include "platform/posix/sim/sim.h"

#include <cstdint>

namespace sim {

// Counts a call of `op`; true when a test armed it to fail. armedResult() is
// then, on this thread, the result code the call is to fail with.
bool failing(Op op);
int32_t armedResult();

// Clears the faults and counts of the operations first..last only (one
// service's reset leaves the others armed).
void clearFaults(Op first, Op last);
void resetCounts(Op first, Op last);

// An overridden free-space figure for `path`.
bool diskFreeOverride(const char* path, int64_t* bytes);

} // namespace sim

// The first line of every service function: when a test armed a fault for
// `op`, the call returns `failure` and does nothing else. A service that
// answers with result codes passes sim::armedResult().
#define KVO_FAULT(op, failure)                                                                  \
  do {                                                                                          \
    if (::sim::failing(op)) return failure;                                                     \
  } while (0)
