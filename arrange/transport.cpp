// Clip queue and transport: queuing clips, the start and stop requests the
// worker carries out, the arrangement's end and the track reset.
#include "engine/fixed.h"
#include "engine/state.h"

#include <cstring>

namespace kvo {

int32_t APlay(int32_t clipId, plat::FileHandle handleA, plat::FileHandle handleB,
              int32_t sourceBytes, int32_t sourceOffset, const int16_t* clipSource,
              const char* fileName, int32_t track, int32_t start, int32_t length, int32_t skip,
              int32_t gain) {
  start &= ~3;
  length &= ~3;
  skip &= ~3;
  if (!engineReady()) return 0;
  if (track < 0 || track >= kTracks) return 0;
  const size_t nameLength = fileName ? strnlen(fileName, kFileNameBytes) : 0;
  if (nameLength >= kFileNameBytes) return 0; // no room for it in the entry
  Track& t = eng.arrange.tracks[track];
  const int16_t w = t.writeIndex;
  const int16_t next = static_cast<int16_t>((w + 1) % kClipRingEntries);
  // One entry always stays free: a full ring would otherwise read as empty.
  if (next == t.readIndex) return 0;

  ClipEntry& e = t.clips[w];
  e.clipId = static_cast<int16_t>(clipId);
  e.handleA = handleA;
  e.handleB = handleB;
  e.gain = gain;
  e.sourceBytes = sourceBytes;
  e.sourceOffset = sourceOffset;
  e.clipSource = clipSource;
  std::memcpy(e.fileName, fileName ? fileName : "", nameLength);
  e.fileName[nameLength] = 0;
  e.start = start;
  e.end = length > 0 ? addWrap(start, length) : kOpenEnd;
  e.skip = skip;
  t.writeIndex.release(next);
  return 0;
}

int32_t AStart(int32_t endPosition) {
  eng.core.startArgument = endPosition;
  eng.core.requestCode.release(RequestStart);
  AWaitRequest();
  return statusResult();
}

int32_t AStartNow(int32_t e) {
  ArrangeGroup& a = eng.arrange;
  if (!engineReady()) return statusResult();
  // A timer tick on the host's thread does not see the tracks half reset.
  LockGuard stream(StreamLock);
  if (a.endPosition <= 0 && e > 0) {
    a.lateCount = 0;
    statusClear(StatusLateClips);
    a.centreMark = 0;
    a.clearedMark = 0;
    for (Track& t : a.tracks) t.state = Idle;
  }
  a.endPosition = e;
  while (APickNextClip() == 1) {
  }
  a.playerStarted = 1;
  return statusResult();
}

int32_t APos(int32_t endPosition) {
  eng.arrange.endPosition = endPosition;
  return 1;
}

int32_t AStop() {
  eng.core.requestCode.release(RequestStop);
  AWaitRequest();
  return 1;
}

int32_t AStopNow() {
  ArrangeGroup& a = eng.arrange;
  if (!engineReady()) return statusResult();
  LockGuard stream(StreamLock);
  eng.core.paramBlock[50] = 0;
  a.playerStarted = 0;
  a.playing = 0;
  a.endPosition = 0;
  a.clearedMark = 0;
  a.centreMark = 0;
  a.timerMs = 0;
  a.playPosition = 0;
  a.exportPhase = 0;
  a.exportCarry = 0;
  for (Track& t : a.tracks) {
    if (t.ownsHandle && t.readHandle != plat::kNoFile) plat::fileClose(t.readHandle);
    t.readHandle = plat::kNoFile;
    t.readIndex = 0;
    t.writeIndex = 0;
    t.state = Idle;
  }
  // With every mark at 0 this clears the first clear limit of the ring and 64
  // bytes more.
  AClearAhead();
  a.clearedMark = 0;
  DReleaseSlot(1);
  AResetTracks();
  return statusResult();
}

int32_t ASetPfad(const char* path) {
  CoreGroup& c = eng.core;
  if (!path) return 0;
  const size_t n = strnlen(path, kUserPathCapacity);
  if (n >= kUserPathCapacity) return 0; // refused: no room for it
  std::memcpy(c.userPath, path, n);
  c.userPath[n] = 0;
  ACheckTempSpace();
  return 0;
}

int32_t ASetFader(int32_t, int32_t) { return 1; }

void ABuildDeltaTable(int16_t* table) {
  int32_t t[257] = {};
  double a = 2.2, b = 1.0565;
  for (int i = 1; i <= 127; ++i) {
    t[128 + i] = t[127 + i] + (i < 6 ? 1 : static_cast<int32_t>(a - 0.52));
    a *= b;
    b -= 0.00022;
  }
  for (int j = 1; j <= 128; ++j) t[128 - j] = -t[128 + j];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(t[i] * 2);
}

void AWriteDictionaryEntry0(int16_t* dictionary) {
  for (int i = 0; i < 5; ++i) dictionary[i] = eng.arrange.deltaTable[128];
  dictionary[5] = -1;
}

void AResetTracks() {
  ArrangeGroup& a = eng.arrange;
  const int32_t r = a.regionSize;
  for (int i = 0; i < kTracks; ++i) {
    Track& t = a.tracks[i];
    t.chunkLimit = t.inputEnd = t.fill = 0;
    t.readHandle = plat::kNoFile;
    t.trackGain = 65536;
    t.ownsHandle = 0;
    t.fileOffset = 0;
    t.state = Idle;
    t.readIndex = 0;
    t.writeIndex = 0;
    t.dataStart = i * r + kClipRingBytes;
    t.dataEnd = (i + 1) * r - 32;
    t.bytesRead = 0;
    t.readPos = t.dataStart;
    t.outputPos = 0;
    t.clipEnd = kOpenEnd;
    t.skipBytes = 0;
    t.lastClipId = 0;
  }
  ABuildDeltaTable(a.deltaTable);
  for (int i = 0; i < kTracks; ++i) {
    Track& t = a.tracks[i];
    AWriteDictionaryEntry0(t.dictionary);
    t.clips = a.clipRings[i];
    for (ClipEntry& e : a.clipRings[i]) {
      e.clipId = 0;
      e.sourceBytes = e.sourceOffset = 0;
      e.handleA = e.handleB = plat::kNoFile;
      e.gain = 0;
      e.fileName[0] = 0;
      e.clipSource = nullptr;
    }
  }
  AWriteDictionaryEntry0(a.importDictionary);
  AWriteDictionaryEntry0(a.spareDictionary);
}

} // namespace kvo
