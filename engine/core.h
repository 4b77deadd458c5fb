// Engine core: the marker, the status word, the parameter and readout blocks,
// configuration, the worker and its request protocol, the seven locks, the
// temporary files and the engine-wide tables.
#pragma once

#include "engine/shared.h"
#include "platform/kernel.h"

#include <cstdint>

namespace kvo {

constexpr uint32_t kInitMarker = 0x2a90cb20;

enum StatusBit : uint16_t {
  StatusAllocFailed = 0x01,
  StatusNoSound = 0x02,
  StatusWaveInNotReady = 0x04,
  StatusLateClips = 0x08,
  StatusRecordingStopped = 0x10,
  StatusReducedQuality = 0x20,
};

constexpr int kParamSlots = 320;
constexpr int kReadoutSlots = 64;
constexpr int kPitchEntries = 25;
constexpr int kGrainWindowLength = 47250;
constexpr int kGrainRecords = 5;
constexpr int kGrainRecordBytes = 12;

// Worker requests posted by AStart/AStop.
enum Request : int32_t { RequestNone = 0, RequestStop = 1, RequestStart = 2 };

// In the order of creation and deletion.
enum LockId : int { SoundLock, RenderLock, StreamLock, CaptureLock, TimeLock, WaveViewLock,
                    PlaybackLock, LockCount };
extern const char* const kLockNames[LockCount];

enum TempFile : int { TempRecording, TempLoop, TempClick, TempImport, TempFileCount };
constexpr int kPathCapacity = 264;      // the temporary directory: at most 250 characters
constexpr int kUserPathCapacity = 260;  // a user path longer than this is refused

struct CoreGroup {
  uint32_t initMarker;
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

  plat::Lock locks[LockCount];
  Shared<int32_t> locksReady;
  intptr_t mixerHandle;

  char tempDirectory[kPathCapacity];
  char userPath[kUserPathCapacity];
  char tempFiles[TempFileCount][kPathCapacity + 16];

  // Tables built by every AInit.
  int32_t* grainWindow;      // kGrainWindowLength entries
  int16_t* distortionTable;  // 65536 entries, indexed by sample + 32768
  uint8_t* grainRecords;     // kGrainRecords records of kGrainRecordBytes

  // Large blocks of AAllocBuffers not owned by a subsystem that exists yet.
  uint8_t* workBlock;        // 605056 bytes
  uint8_t* loopBlocks[2];    // 75664 bytes each
  uint8_t* drumBlock;        // 302464 bytes

  // Values stored for other subsystems.
  int32_t cursorSpan;
  int32_t recBufferCount;
  int32_t recBufferSize;
};

bool engineReady();            // the InitMarker is set
int32_t statusResult();        // the StatusWord sign-extended, as calls return it
void statusSet(uint16_t bits);
void statusClear(uint16_t bits);

// Locks: debug and sanitizer builds check the order on every entry and abort
// on an inversion (PlaybackLock before TimeLock before SoundLock; StreamLock
// before RenderLock; nothing is taken while SoundLock is held).
void lockEnter(LockId id);
void lockLeave(LockId id);
struct LockGuard {
  explicit LockGuard(LockId id) : id(id) { lockEnter(id); }
  ~LockGuard() { lockLeave(id); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  LockId id;
};
void createLocks();
void deleteLocks();

// Start-up and shutdown.
int32_t AInit(intptr_t window);
int32_t AEnd();
void AInitTracks();
int32_t AAllocBuffers();
void ABuildTables(int32_t windowLength);
int32_t AFreeBuffers();
void AFreeTables();

// The worker.
int32_t AStartWorker();
int32_t AStopWorker();
int32_t AExit();
void AWaitRequest();
// The worker's request protocol waits this often, 6 ms each, before giving up.
constexpr int kRequestWaitSleeps = 121;
constexpr uint32_t kRequestWaitMs = 6;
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
