// The roof: start-up and shutdown, the worker, the small calls of the engine
// core and the facade. It may use every subsystem; nothing below includes it.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up and shutdown.
int32_t AAllocBuffers();
// Points the engine at the grain window and the distortion table (built on
// the first call, kept for the process); AFreeTables takes the pointers away.
void ABuildTables();
int32_t AFreeBuffers();
void AFreeTables();
// Frees what a worker may touch: the track sources, the buffers, the tables
// and the stop event. Run by AEnd once the worker has ended, or by a worker
// AEnd gave up on as it ends.
void AFreeWorkerShare();
// AEnd, then the locks (the library's unload).
void AUnload();

// The worker.
bool AStartWorker(); // false: no stop event or no thread
// Stops the worker: true when it did not end in time and now frees its share
// itself (it is kept as the former worker).
bool AStopWorkerThread();
int32_t AStopWorker(); // AStopWorkerThread; returns 99
// True when no former worker lives (it is then closed), waiting up to waitMs.
bool AFormerWorkerGone(uint32_t waitMs);
constexpr uint32_t kWorkerStopTimeoutMs = 2000;

} // namespace kvo
