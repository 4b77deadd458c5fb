// Clip queue and transport: queuing clips, the start and stop requests the
// worker carries out, the arrangement's end and the track reset.
#include "base/fixed.h"
#include "arrange/arrange.h"
#include "capture/capture.h"
#include "dsound/dsound.h"

#include <algorithm>
#include <cstring>

namespace kvo {

int32_t APlay(int32_t clipId, intptr_t handleA, intptr_t handleB, int32_t sourceBytes,
              int32_t sourceOffset, const int16_t* clipSource, const char* fileName, int32_t track,
              int32_t start, int32_t length, int32_t skip, int32_t gain) {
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

bool ringEmpty(const Track& t) { return t.readIndex == t.writeIndex.acquire(); }
int32_t nextStart(const Track& t) { return t.clips[t.readIndex].start; }

void AWaitRequest() {
  // The wake ends the worker's sleep, so it takes the request at once.
  plat::threadWake(eng.core.workerHandle);
  const uint32_t t0 = plat::tickMs();
  for (;;) {
    if (eng.core.requestCode.acquire() <= 0) return;
    const uint32_t waited = plat::tickMs() - t0;
    if (waited > kRequestWaitLimitMs) return;
    // A woken worker answers well within a poll's sleep: the first
    // milliseconds are polled without sleeping.
    plat::sleepMs(waited < kRequestSpinMs ? 0 : kRequestPollMs);
  }
}

int32_t AStart(int32_t endPosition) {
  // No engine (bit 0x01): no worker would ever take the request.
  if (!engineReady()) return statusResult();
  eng.core.startArgument = endPosition;
  eng.core.requestCode.release(RequestStart);
  AWaitRequest();
  return statusResult();
}

namespace {

// The host's end position: at or below 64 it counts as 64, so that end - 64
// is never negative (and never overflows).
int32_t endFromHost(int32_t e) { return std::max(e, kMinEndPosition); }

} // namespace

int32_t AStartNow(int32_t e) {
  ArrangeGroup& a = eng.arrange;
  if (!engineReady()) return statusResult();
  e = endFromHost(e);
  // A timer tick on the host's thread does not see the tracks half reset.
  LockScope stream(StreamLock);
  a.ringSilent = false;
  if (a.endPosition <= 0 && e > 0) {
    a.lateCount = 0;
    statusClear(StatusLateClips | StatusClipsDropped);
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
  eng.arrange.endPosition = endFromHost(endPosition);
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
  LockScope stream(StreamLock);
  RFinishCapture();
  eng.core.paramBlock[ParamWorkerTimer] = 0;
  a.playerStarted = 0;
  a.playing = 0;
  a.endPosition = 0;
  a.clearedMark = 0;
  a.centreMark = 0;
  a.timerMs = 0;
  a.playPosition = 0;
  a.exportPhase = 0;
  a.exportCarry = 0;
  // With every mark at 0 this clears the first clear limit of the ring and 64
  // bytes more; a ring never started since its allocation is clear already
  // (and its fresh pages stay untouched).
  if (!a.ringSilent) AClearAhead();
  a.clearedMark = 0;
  DReleaseSlot(ArrangementSlot);
  // A count-in still playing ends with the arrangement and is armed again:
  // the next start counts in anew rather than recording at once.
  if (eng.record.countInMode == 2) {
    DReleaseSlot(MetronomeSlot);
    eng.record.countInMode = 1;
  }
  // The tracks' own clip files are closed with the rest of their records.
  AResetTracks();
  return statusResult();
}

int32_t ASetFader(int32_t, int32_t) { return 1; }

} // namespace kvo
