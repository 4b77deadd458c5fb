// The engine core's record: the marker, the status word, the parameter and
// readout blocks, configuration, the worker and its request protocol, the
// eight locks, the temporary files and the work block several players share.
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
  Shared<uint32_t> initMarker; // kInitMarker while the engine is ready (release/acquire)
  Shared<uint16_t> statusWord;
  Shared<int32_t> paramBlock[kParamSlots];
  Shared<int32_t> readoutBlock[kReadoutSlots];
  uint32_t pitchTable[kPitchEntries];

  int32_t configType;
  int32_t configValue1; // ATyp 100..199, stored without effect
  int32_t configValue2; // ATyp 200..299, stored without effect
  intptr_t windowHandle;
  intptr_t moduleHandle;
  uint64_t memoryTotal;
  double expConstants[4]; // e^1 .. e^4

  // Worker and its request protocol.
  plat::ThreadHandle workerHandle;
  uint32_t workerId;
  uint32_t workerExitCode;
  plat::EventHandle stopEvent;
  Shared<int32_t> stopFlag;
  Shared<int32_t> requestCode;
  Shared<int32_t> startArgument;
  Shared<int32_t> workerState;     // WorkerState
  plat::ThreadHandle formerWorker; // a worker AEnd gave up on, closed once it has ended

  plat::Lock locks[LockCount];
  Shared<int32_t> locksReady; // 1 from the first AInit to the library's unload

  char tempDirectory[kPathCapacity];
  char userPath[kUserPathCapacity];
  char tempFiles[TempFileCount][kPathCapacity + 16];

  // Shared by the recording, the wave import, the effect chain and the loop
  // player, each in its own area.
  uint8_t* workBlock; // 605056 bytes
};

} // namespace kvo
