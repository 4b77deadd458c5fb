// The engine core's record: the marker, the status word, the parameter and
// readout blocks, configuration, the worker and its request protocol, the
// eight locks, the temporary files and the effect chain's work block. Written
// by host/ (AInit, AEnd, the small calls, the worker) and engine/ (locks,
// status word); the threads and locks are described in base/locks.h.
#pragma once

#include "base/locks.h"
#include "base/shared.h"
#include "base/status.h"
#include "platform/kernel.h"

#include <cstdint>

namespace kvo {

constexpr int kParamSlots = 320;
constexpr int kReadoutSlots = 64;
constexpr int kPitchEntries = 25;

// The parameter slots (RWaveParam) the engine itself reads or writes.
enum ParamSlot : int32_t {
  ParamStartsFull = 19,       // AInit sets it to 32767, a slider's top
  ParamWorkerTimer = 50,      // 1: the worker runs the sequencer timer
  ParamFirstTrackVolume = 60, // 60..75: the tracks' volumes 0..32767
  ParamLastTrackVolume = 75,
};
// The readout slots (RGetParam) the engine itself reads or writes.
enum ReadoutSlot : int32_t {
  ReadoutCapture = 50,      // 1: RRecoSave takes the capture lock
  ReadoutCursorColumn = 62, // the column of the play cursor Fade drew last
};
constexpr int kParamsClearedByInit = 299;  // AInit clears parameter slots 0..298
constexpr int kReadoutsClearedByInit = 60; // and readout slots 0..59

// Worker requests posted by AStart/AStop.
enum Request : int32_t { RequestNone = 0, RequestStop = 1, RequestStart = 2 };
// A request is waited for at most this long (121 sleeps of 6 ms) before the
// caller gives up; the worker is woken for it and its answer polled, for the
// first 2 ms without sleeping, then each millisecond.
constexpr uint32_t kRequestWaitLimitMs = 121 * 6;
constexpr uint32_t kRequestSpinMs = 2;
constexpr uint32_t kRequestPollMs = 1;

enum TempFile : int { TempRecording, TempLoop, TempClick, TempImport, TempFileCount };
constexpr int kPathCapacity = 264;      // the temporary directory: at most 250 characters
constexpr int kUserPathCapacity = 260;  // a user path longer than this is refused

// Who frees what a worker may touch (host/worker.cpp): AEnd, once the worker
// has ended; or the worker itself, as it ends, when AEnd gave up waiting.
enum WorkerState : int32_t { WorkerOwnedByEnd = 0, WorkerHandedOver = 1, WorkerEnded = 2 };

struct CoreGroup {
  // kInitMarker while the engine is ready: set last by AInit, cleared first by
  // AEnd under StreamLock, PlaybackLock and TimeLock (release/acquire).
  Shared<uint32_t> initMarker;
  Shared<uint16_t> statusWord; // status bits (base/status.h), set and cleared atomically by any thread
  Shared<int32_t> paramBlock[kParamSlots];     // the host's slots (RWaveParam); a few the engine sets
  Shared<int32_t> readoutBlock[kReadoutSlots]; // the engine's readouts (RGetParam): worker and host write
  uint32_t pitchTable[kPitchEntries];          // semitone ratios, 1/16384; built by AInit

  // Configuration, host thread (ATyp, AInit and the small calls).
  int32_t configType;   // ATyp 0..99: 3 is the small configuration
  int32_t configValue1; // ATyp 100..199, stored without effect
  int32_t configValue2; // ATyp 200..299, stored without effect
  intptr_t windowHandle;  // the host's main window, given to AInit or AFenster
  intptr_t moduleHandle;  // the library's module, set when it loads
  uint64_t memoryTotal;   // bytes of memory the system has (AMemory)
  double expConstants[4]; // e^1 .. e^4, set by AInit

  // Worker and its request protocol. The handles and the event are made by
  // AInit and closed by AEnd (host thread); see WorkerState for a worker AEnd
  // gave up on. A request: the host writes startArgument, then requestCode
  // with release; the worker takes it and answers RequestNone with release;
  // the host polls (acquire) for at most kRequestWaitLimitMs.
  plat::ThreadHandle workerHandle; // the running worker, 0 when none
  uint32_t workerId;        // the worker's thread id, from its creation
  uint32_t workerExitCode;  // as the worker ended
  plat::EventHandle stopEvent; // set by AEnd: the worker ends its loop
  Shared<int32_t> stopFlag;    // 1: the worker is to stop (AEnd), read once per pass
  Shared<int32_t> requestCode; // Request: posted by AStart/AStop, cleared by the worker
  Shared<int32_t> startArgument; // AStart's end position, written before requestCode
  Shared<int32_t> workerState;     // WorkerState, exchanged by AEnd and the ending worker
  plat::ThreadHandle formerWorker; // a worker AEnd gave up on, closed once it has ended

  plat::Lock locks[LockCount]; // made by the first AInit, deleted at unload (engine/locks.cpp)
  Shared<int32_t> locksReady; // 1 from the first AInit to the library's unload (release/acquire)

  // Host thread: chosen by AInit, the user path set by ASetPfad (record/).
  char tempDirectory[kPathCapacity];  // the temporary directory in use
  char userPath[kUserPathCapacity];   // ASetPfad's path (free space, the files' move), empty for none
  char tempFiles[TempFileCount][kPathCapacity + 16]; // the TempFile paths

  // The effect chain's work block, which the drum voice import borrows; its
  // layout is in engine/fx_state.h (kWorkBlockBytes). AInit to AEnd.
  uint8_t* workBlock;
};

} // namespace kvo
