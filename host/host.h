// The roof: start-up and shutdown, the worker, the small calls of the engine
// core and the facade. It may use every subsystem; nothing below includes it.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Start-up and shutdown.
int32_t AInit(intptr_t window);
int32_t AEnd();
int32_t AAllocBuffers();
void ABuildTables(int32_t windowLength);
int32_t AFreeBuffers();
void AFreeTables();

// The worker.
int32_t AStartWorker();
int32_t AStopWorker();
int32_t AExit();
constexpr uint32_t kWorkerStopTimeoutMs = 2000;

// Small calls.
int32_t ANummer();
int32_t AMitte(int32_t track, int32_t kind);
int32_t ATyp(int32_t value);
int32_t AFenster(intptr_t window);
uint32_t AMemory();
int32_t Debimem(const char* text);

// The facade: open, queue clip files, start, stop, close.
int32_t PInit();
int32_t PStart();
int32_t PPlay(const char* fileName, int32_t track, int32_t start, int32_t length, int32_t skip,
              int32_t gain);
int32_t PStop();
int32_t PClose();

} // namespace kvo
