// AInit and AEnd: each subsystem's reset, then each one's allocation, all or
// nothing, then the worker; and the release of all of it.
#include "host/host.h"

#include "arrange/arrange.h"
#include "capture/capture.h"
#include "drums/drums.h"
#include "dsound/dsound.h"
#include "engine/blocks.h"
#include "fx/fx.h"
#include "gfx/gfx.h"
#include "loop/loop.h"
#include "record/record.h"
#include "wave/wave.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvo {

namespace {

const char* const kTempPatterns[TempFileCount] = {"%skvo32ra.tmp", "%skvo32rb.tmp", "%skvo32rc.tmp",
                                                  "%skvo32rz.tmp"};

constexpr uint32_t kPitchValues[kPitchEntries] = {
    32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640, 19479, 18393, 17357, 16384,
    15548, 14594, 13777, 13010, 12270, 11581, 10931, 10320, 9739,  9196,  8678,  8192};

void formTempNames(const char* dir) {
  for (int i = 0; i < TempFileCount; ++i)
    std::snprintf(eng.core.tempFiles[i], sizeof eng.core.tempFiles[i], kTempPatterns[i], dir);
}

// Writes the first 8 bytes of the recording file's own name into it and reads
// the size back through the same open: a directory we cannot write to fails
// here.
bool probeTempDirectory() {
  const char* path = eng.core.tempFiles[TempRecording];
  const plat::FileHandle f =
      plat::fileOpen(path, plat::AccessRead | plat::AccessWrite, plat::ShareRead,
                     plat::CreateAlways, plat::HintNone);
  if (f == plat::kNoFile) return false;
  plat::fileWrite(f, path, 8);
  const int64_t size = plat::fileSize(f);
  plat::fileClose(f);
  // The file stays as the recording file of a directory that works.
  if (size >= 1) return true;
  plat::fileDelete(path);
  return false;
}

// A delete that fails (a file still open elsewhere for a moment) is tried
// once more, so that no temporary file outlives the engine by chance.
void deleteTempFiles() {
  for (const char* path : eng.core.tempFiles)
    if (path[0] && !plat::fileDelete(path)) plat::fileDelete(path);
  RResetImport();
}

// The temporary directory, "c:\" (the system root) when the system has none
// or it cannot be written.
void chooseTempFiles() {
  CoreGroup& c = eng.core;
  c.userPath[0] = 0;
  c.tempDirectory[0] = 0;
  char dir[kPathCapacity];
  const size_t n = plat::tempDirectory(dir, 251);
  if (n == 0) std::snprintf(dir, sizeof dir, "%s", plat::systemRoot());
  plat::makeDirectory(dir);
  std::snprintf(c.tempDirectory, sizeof c.tempDirectory, "%s", dir);
  formTempNames(dir);
  // A take an earlier process left (killed while recording) is kept before
  // the probe would cut it.
  eng.record.keptTake[0] = 0;
  AKeepTake(c.tempFiles[TempRecording]);
  if (!probeTempDirectory()) {
    formTempNames(plat::systemRoot());
    if (!eng.record.keptTake[0]) AKeepTake(c.tempFiles[TempRecording]);
  }
}

// The engine core's own part: the parameter and readout blocks, the tables,
// the worker's request word and the temporary files.
void resetCore(intptr_t window) {
  CoreGroup& c = eng.core;
  c.windowHandle = window;
  c.requestCode = RequestNone;
  for (int i = 0; i < kParamsClearedByInit; ++i) c.paramBlock[i] = 0;
  c.paramBlock[ParamStartsFull] = 32767;
  for (int i = 0; i < kReadoutsClearedByInit; ++i) c.readoutBlock[i] = 0;
  for (int x = 1; x <= 4; ++x) c.expConstants[x - 1] = std::exp(static_cast<double>(x));
  AMemory();
  std::memcpy(c.pitchTable, kPitchValues, sizeof c.pitchTable);
  ABuildTables();
  chooseTempFiles();
}

bool allocWorkBlock() {
  eng.core.workBlock = allocBlock<uint8_t>(kWorkBlockBytes, true);
  return eng.core.workBlock != nullptr;
}

void releaseAllBlocks() {
  RCloseLoopFile();
  AFreeArrangeBlocks();
  freeBlock(eng.core.workBlock);
  RFreeLoopBlocks();
  RFreeDrumBlock();
}

} // namespace

void AFreeWorkerShare() {
  ACloseTrackFiles();
  releaseAllBlocks();
  AFreeTables();
  RFreeGrainRecords();
  plat::eventClose(eng.core.stopEvent);
  eng.core.stopEvent = 0;
}

int32_t AAllocBuffers() {
  if (engineReady()) return 1;
  statusSet(StatusNoEngine);
  // Every block is needed by some path of the engine: a partial set is no
  // engine at all, so any failure releases everything and keeps bit 0x01.
  if (!(AAllocArrangeBlocks() && allocWorkBlock() && RAllocLoopBlocks() && RAllocDrumBlock())) {
    releaseAllBlocks();
    return 1;
  }
  statusClear(StatusNoEngine);
  RAssignEffectBuffers();
  AResetTracks();
  eng.core.initMarker.release(kInitMarker);
  return 0;
}

namespace {
// The grain window and the distortion table depend on nothing but constants:
// built once for the process in static storage, so that AInit computes no
// exponentials and AEnd, or an unload, leaves nothing on the heap.
struct Tables {
  int32_t window[kGrainWindowLength]; // 8192 is unity
  int16_t distortion[65536];          // indexed by sample + 32768
};
Tables tables;

void buildTables(Tables& t) {
  constexpr int32_t n = kGrainWindowLength, half = n / 2;
  for (int32_t i = 0; i < half; ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(n - 1) * 5.0 - 2.5;
    t.window[i] = static_cast<int32_t>(std::exp(-x * x) * 8192.0);
  }
  for (int32_t j = half; j < n; ++j) t.window[j] = t.window[2 * half - 1 - j];
  for (int32_t v = -32768; v <= 32767; ++v)
    t.distortion[v + 32768] = static_cast<int16_t>(v ^ 0x3830);
}

// Built by the first caller; a caller on another thread meanwhile waits for it.
const Tables& builtTables() {
  static const bool built = (buildTables(tables), true);
  (void)built;
  return tables;
}
} // namespace

void ABuildTables() {
  const Tables& t = builtTables();
  eng.loop.grainWindow = t.window;
  eng.effects.distortionTable = t.distortion;
}

void AFreeTables() {
  eng.loop.grainWindow = nullptr;
  eng.effects.distortionTable = nullptr;
}

int32_t AFreeBuffers() {
  ACloseAll();
  if (!engineReady()) return 0;
  releaseAllBlocks();
  eng.core.initMarker.release(0);
  return 99;
}

int32_t AInit(intptr_t window) {
  // A second AInit while initialised would lose the track records while the
  // buffers stay: it is refused.
  if (engineReady()) return statusResult();
  // A former worker still uses the engine's records and buffers: no engine
  // until it has ended.
  if (!AFormerWorkerGone(kWorkerStopTimeoutMs)) {
    statusSet(StatusNoEngine);
    return statusResult();
  }
  resetCore(window);
  AInitTracks();
  RResetLoop();
  RResetCapture();
  // The refill pass has the loop player make the loop slot's sound.
  DSetSlotRefill(SourceLoop, RRefillLoopSlot);
  RResetDrums();
  // And the drum machine the drum slot's.
  DSetSlotRefill(SourceDrums, RRefillDrumSlot);
  AResetRecord();
  // The count-in's end starts the recording from the sequencer tick.
  ASetCountInRecording(ARecStartFromTick);
  AResetCursor();
  RResetImport();
  AAllocBuffers();
  if (engineReady() && !AStartWorker()) {
    // No worker, no engine: nothing would ever play or export.
    AFreeBuffers();
    plat::eventClose(eng.core.stopEvent);
    eng.core.stopEvent = 0;
    statusSet(StatusNoEngine);
  }
  if (!engineReady()) {
    AFreeTables();
    deleteTempFiles();
  }
  return statusResult();
}

int32_t AEnd() {
  if (!engineReady()) return statusResult();
  try {
    if (AStopWorkerThread()) {
      // The worker is stuck in a platform call, perhaps holding StreamLock:
      // it keeps its share and frees it as it ends. The device and pictures
      // go now; its next pass sees no engine.
      LockScope playback(PlaybackLock);
      RStopDrums();
      RCloseCaptureFile();
      ADSoff();
      ACloseAll();
      eng.core.initMarker.release(0);
    } else {
      // The worker has ended: the arrangement stops here, with no request
      // that the worker would have had to take first.
      try {
        AStopNow();
      } catch (...) {
      }
      // The locks a racing host call takes before it reads the marker: such a
      // call ends before the engine goes, or finds no engine.
      LockScope stream(StreamLock);
      LockScope playback(PlaybackLock);
      LockScope time(TimeLock);
      // The voices are unmapped and closed before the next AInit clears them,
      // and a capture file left armed or disarmed is closed.
      RStopDrums();
      RCloseCaptureFile();
      ADSoff();
      AFreeBuffers();
      AFreeWorkerShare();
    }
  } catch (...) {
  }
  ACloseRecordDevices();
  deleteTempFiles();
  return statusResult();
}

void AUnload() {
  AEnd();
  // A worker that has not ended may still take the locks.
  if (AFormerWorkerGone(kWorkerStopTimeoutMs)) deleteLocks();
}

} // namespace kvo
