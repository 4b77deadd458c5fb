// The roof: start-up and shutdown, the worker, the small calls of the engine
// core and the facade. It may use every subsystem; nothing below includes it.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up and shutdown.
int32_t AAllocBuffers();
void ABuildTables(int32_t windowLength);
int32_t AFreeBuffers();
void AFreeTables();

// The worker.
int32_t AStartWorker();
int32_t AStopWorker();
constexpr uint32_t kWorkerStopTimeoutMs = 2000;

} // namespace kvo
