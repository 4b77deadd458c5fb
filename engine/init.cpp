// AInit and AEnd: filling the engine state, the temporary files, the large
// buffers and the tables, and releasing all of it.
#include "engine/state.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvo {

// Brings the engine up and tears it down around one process-wide record. AInit resets the fields,
// builds the tables, has AInitTracks lay out the tracks and choose the temporary files, then has
// AAllocBuffers obtain the blocks. initMarker is set once every block is there, and the worker
// starts only after that. AEnd goes the other way: playback and the worker stop first, then the
// blocks, tables and files go.
EngineState eng;

namespace {

constexpr size_t kWorkBlockBytes = 605056;
constexpr size_t kLoopBlockBytes = 75664;
constexpr size_t kDrumBlockBytes = 302464;

const char* const kTempPatterns[TempFileCount] = {"%skvo32ra.tmp", "%skvo32rb.tmp",
                                                 "%skvo32rc.tmp", "%skvo32rz.tmp"};

// The middle entry, index 12, is 16384. Index 0 is twice that and index 24 half, so twelve steps
// either way double or halve the value.
constexpr uint32_t kPitchValues[kPitchEntries] = {
    32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640, 19479, 18393, 17357, 16384,
    15548, 14594, 13777, 13010, 12270, 11581, 10931, 10320, 9739,  9196,  8678,  8192};

void formTempNames(const char* dir) {
  for (int i = 0; i < TempFileCount; ++i)
    std::snprintf(eng.core.tempFiles[i], sizeof eng.core.tempFiles[i], kTempPatterns[i], dir);
}

// Writes the first 8 bytes of the recording file's own name into it and reads
// the size back: a directory we cannot write to fails here.
bool probeTempDirectory() {
  // CreateAlways empties a file left from an earlier run, so the size read back counts only this
  // write. The path doubles as the data: each name pattern alone is longer than 8 characters.
  const char* path = eng.core.tempFiles[TempRecording];
  plat::FileHandle f = plat::fileOpen(path, plat::AccessWrite, plat::ShareRead, plat::CreateAlways,
                                      plat::HintSequential);
  if (f == plat::kNoFile) return false;
  plat::fileWrite(f, path, 8);
  plat::fileClose(f);
  f = plat::fileOpen(path, plat::AccessRead, plat::ShareRead, plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return false;
  const int64_t size = plat::fileSize(f);
  plat::fileClose(f);
  return size >= 1;
}

template <class T> T* allocBlock(size_t bytes, bool moveable) {
  return static_cast<T*>(plat::globalAlloc(bytes, moveable));
}

template <class T> void freeBlock(T*& block) {
  plat::globalFree(block);
  block = nullptr;
}

// Serves both a failed allocation and the normal shutdown. mixRing and each track's dictionary
// only alias blocks owned elsewhere, so they are nulled here and never freed themselves.
void releaseAllBlocks() {
  ArrangeGroup& a = eng.arrange;
  freeBlock(a.mixRingBlock);
  a.mixRing = nullptr;
  freeBlock(a.trackRegionBlock);
  freeBlock(a.exportBuffer);
  freeBlock(eng.core.workBlock);
  freeBlock(eng.core.loopBlocks[0]);
  freeBlock(eng.core.loopBlocks[1]);
  freeBlock(eng.core.drumBlock);
  freeBlock(a.deltaTable);
  for (int i = 0; i < kTracks; ++i) {
    freeBlock(a.dictionaryBlocks[i]);
    a.tracks[i].dictionary = nullptr;
  }
  freeBlock(a.importDictionary);
  freeBlock(a.spareDictionary);
}

} // namespace

void AInitTracks() {
  CoreGroup& c = eng.core;
  ArrangeGroup& a = eng.arrange;
  c.userPath[0] = 0;
  c.tempDirectory[0] = 0;
  a.outputMode = 0;
  a.exportPosition = 0;
  a.ringStarted = -1;

  a.renderMargin = 16384;
  a.renderStepLimit = 163840;
  a.playbackLead = 1058400;
  a.clearLimit = 1058400;
  a.preRoll = 882000;
  a.mixRingSize = kMixRingSize;
  // Must be settled before AAllocBuffers, which sizes the shared track block from it. configType
  // therefore has to be set before AInit.
  a.regionSize = c.configType == 3 ? kRegionSizeSmall : kRegionSize;

  const int32_t r = a.regionSize;
  for (int i = 0; i < kTracks; ++i) {
    Track& t = a.tracks[i];
    t.bytesRead = t.fill = t.sourceLength = 0;
    t.readHandle = plat::kNoFile;
    t.cacheHandle = plat::kNoFile;
    t.ownsHandle = 0;
    t.channelKind = i == 6 ? LeftOnly : i == 7 ? RightOnly : Centre;
    t.trackGain = 65536;
    // Each track owns bytes i * r up to (i + 1) * r of the shared block: first its clip ring, then
    // its data, with the last 32 bytes kept out of the data range.
    t.dataStart = i * r + kClipRingBytes;
    t.dataEnd = (i + 1) * r - 32;
    t.readPos = t.dataStart;
    t.clipEnd = kOpenEnd;
    t.readIndex = 0;
    t.writeIndex = 0;
    t.lastClipId = 0;
  }
  // Track 0 stands for all tracks here: i * r cancels out, so the data length is the same for
  // each.
  a.clipReuseLimit = a.tracks[0].dataEnd - a.tracks[0].dataStart - 4000;

  // Temporary directory, "c:\" (the system root) when the system has none.
  char dir[kPathCapacity];
  // The limit of 251 leaves room in tempFiles for the 11-character file name and its terminator.
  const size_t n = plat::tempDirectory(dir, 251);
  if (n == 0) std::snprintf(dir, sizeof dir, "%s", plat::systemRoot());
  plat::makeDirectory(dir);
  std::snprintf(c.tempDirectory, sizeof c.tempDirectory, "%s", dir);
  formTempNames(dir);
  // Only the file names move to the system root; tempDirectory keeps the first choice.
  if (!probeTempDirectory()) formTempNames(plat::systemRoot());
}

// Returns 0 only when this call allocated everything, and 1 both on failure and when the engine
// was already initialised. AInit therefore looks at initMarker instead of the result.
int32_t AAllocBuffers() {
  CoreGroup& c = eng.core;
  ArrangeGroup& a = eng.arrange;
  c.requestCode = RequestNone;
  eng.cursor.cursorWindow = 0;
  eng.cursor.cursorDC = 0;
  eng.cursor.cursorScale = 0;
  eng.cursor.cursorShown = 0;
  c.readoutBlock[62] = 0;
  a.endPosition = 0;
  if (c.initMarker == kInitMarker) return 1;

  // The bit is set in advance and cleared once the first eight blocks exist; a dictionary that
  // fails later sets it again.
  statusSet(StatusAllocFailed);
  a.mixRingBlock = allocBlock<uint8_t>(kMixRingBlockSize, false);
  a.trackRegionBlock = allocBlock<uint8_t>(size_t(kTracks) * a.regionSize + 200, true);
  // The export writes through this buffer in every configuration.
  a.exportBuffer = allocBlock<uint8_t>(kExportBufferBytes, false);
  c.workBlock = allocBlock<uint8_t>(kWorkBlockBytes, true);
  c.loopBlocks[0] = allocBlock<uint8_t>(kLoopBlockBytes, true);
  c.loopBlocks[1] = allocBlock<uint8_t>(kLoopBlockBytes, true);
  c.drumBlock = allocBlock<uint8_t>(kDrumBlockBytes, true);
  a.deltaTable = allocBlock<int16_t>(kDeltaTableBlockBytes, false);
  bool complete = a.mixRingBlock && a.trackRegionBlock && a.exportBuffer && c.workBlock &&
                  c.loopBlocks[0] && c.loopBlocks[1] && c.drumBlock && a.deltaTable;
  if (complete) {
    statusClear(StatusAllocFailed);
    for (int i = 0; i < kTracks; ++i) {
      a.dictionaryBlocks[i] = allocBlock<int16_t>(kDictionaryBytes, false);
      complete = complete && a.dictionaryBlocks[i];
    }
    a.importDictionary = allocBlock<int16_t>(kDictionaryBytes, false);
    a.spareDictionary = allocBlock<int16_t>(kDictionaryBytes, false);
    complete = complete && a.importDictionary && a.spareDictionary;
  }
  // Every block is needed by some path of the engine: a partial set is no
  // engine at all, so any failure releases everything and reports bit 0x01.
  if (!complete) {
    releaseAllBlocks();
    statusSet(StatusAllocFailed);
    return 1;
  }
  a.mixRing = a.mixRingBlock + kMixRingOffset;
  for (int i = 0; i < kTracks; ++i) a.tracks[i].dictionary = a.dictionaryBlocks[i];
  AResetTracks();
  // Set last, because engineReady and AEnd take the marker as proof that the blocks and track
  // pointers are in place.
  c.initMarker = kInitMarker;
  return 0;
}

void ABuildTables(int32_t n) {
  CoreGroup& c = eng.core;
  AFreeTables();
  c.grainWindow = new int32_t[static_cast<size_t>(n)];
  const int32_t half = n / 2;
  for (int32_t i = 0; i < half; ++i) {
    // x runs from -2.5 up to just below 0 over the first half of a bell curve. For n = 47250,
    // entry 0 is exp(-6.25) * 8192, truncated to 15, and entry 23624 is 8191.
    const double x = static_cast<double>(i) / static_cast<double>(n - 1) * 5.0 - 2.5;
    c.grainWindow[i] = static_cast<int32_t>(std::exp(-x * x) * 8192.0);
  }
  // Mirrors the first half: with n = 47250, entry 23625 copies 23624 and entry 47249 copies 0.
  for (int32_t j = half; j < n; ++j) c.grainWindow[j] = c.grainWindow[2 * half - 1 - j];

  c.distortionTable = new int16_t[65536];
  // v is an int so that the loop can pass 32767 and end. Sample 0 maps to 14384 and sample -1 to
  // -14385; the result always fits 16 bits.
  for (int32_t v = -32768; v <= 32767; ++v)
    c.distortionTable[v + 32768] = static_cast<int16_t>(v ^ 0x3830);
}

void AFreeTables() {
  delete[] eng.core.grainWindow;
  eng.core.grainWindow = nullptr;
  delete[] eng.core.distortionTable;
  eng.core.distortionTable = nullptr;
}

// Pictures are closed even when the engine is not initialised. Returns 99 if blocks were released,
// otherwise 0.
int32_t AFreeBuffers() {
  ACloseAll();
  if (eng.core.initMarker != kInitMarker) return 0;
  releaseAllBlocks();
  eng.core.initMarker = 0;
  return 99;
}

int32_t AInit(intptr_t window) {
  CoreGroup& c = eng.core;
  ArrangeGroup& a = eng.arrange;
  // A second AInit while initialised would lose the track records while the
  // buffers stay: it is refused.
  if (c.initMarker == kInitMarker) return statusResult();

  eng.record.duplexResult = 0;
  a.latencyOffset = a.lastOffset = a.lastCaptureBytes = a.lastPlayBytes = 0;
  c.windowHandle = window;
  eng.loop.loaded = 0;
  eng.loop.matrixMarker = 0;
  eng.loop.loopMode = 1;
  eng.drums.drumPreload = 0;
  eng.drums.doubleMode = 0;
  eng.loop.stretch = 16384;
  if (eng.record.deviceLevel != 0) statusSet(StatusReducedQuality);

  // Has to precede AInitTracks, which writes the non-zero defaults into these records.
  for (Track& t : a.tracks) zeroRecord(t);
  zeroRecord(eng.drums);
  for (int i = 0; i <= 298; ++i) c.paramBlock[i] = 0;
  c.paramBlock[19] = 32767;
  for (int i = 0; i <= 59; ++i) c.readoutBlock[i] = 0;
  for (int x = 1; x <= 4; ++x) c.expConstants[x - 1] = std::exp(static_cast<double>(x));
  for (int i = 50; i <= 52; ++i) c.paramBlock[i] = 0;
  AMemory();
  std::memcpy(c.pitchTable, kPitchValues, sizeof c.pitchTable);
  ABuildTables(kGrainWindowLength);
  // An AInit that failed to get its blocks leaves this array behind, since AEnd does nothing
  // without the marker; the next AInit frees it here.
  delete[] c.grainRecords;
  c.grainRecords = new uint8_t[kGrainRecords * kGrainRecordBytes]();
  c.cursorSpan = c.configType == 2 || c.configType == 3 ? 37716 : 29300;
  c.recBufferCount = 40;
  c.recBufferSize = 6144;
  AInitTracks();
  AAllocBuffers();
  if (c.initMarker == kInitMarker) AStartWorker();
  return statusResult();
}

int32_t AEnd() {
  CoreGroup& c = eng.core;
  if (c.initMarker != kInitMarker) return statusResult();
  // Stopping has its own try block, so an exception from it cannot keep the worker and buffers
  // from being released.
  try {
    AStop();
  } catch (...) {
  }
  try {
    AStopWorker();
    AFreeBuffers();
    AFreeTables();
    delete[] c.grainRecords;
    c.grainRecords = nullptr;
  } catch (...) {
  }
  for (const char* path : c.tempFiles) plat::fileDelete(path);
  return statusResult();
}

bool engineReady() { return eng.core.initMarker == kInitMarker; }

// Sign-extends the 16-bit word: 0x0001 returns 1, while a set top bit makes the result negative,
// 0x8000 giving -32768.
int32_t statusResult() { return static_cast<int16_t>(static_cast<uint16_t>(eng.core.statusWord)); }
void statusSet(uint16_t bits) { eng.core.statusWord |= bits; }
void statusClear(uint16_t bits) { eng.core.statusWord &= static_cast<uint16_t>(~bits); }

} // namespace kvo
