// Recording from the wave input: the duplex test, the input's set-up with its
// 40 polled buffers, the take collected into the recording temporary file,
// and its finish. Every body runs under RecordLock; the arrangement is stopped
// only after the lock is left.
#include "arrange/arrange.h"
#include "dsound/dsound.h"
#include "record/record.h"

#include <cstdio>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kProvisionalBytes = 2200000; // the temporary file's header states this at first
constexpr int64_t kRestateBytes = 88200;       // a second of sound: the header is stated anew
constexpr int kStopPolls = 60;                 // polls that collect the rest at the stop
constexpr int32_t kLetters = 26;               // AGetString names "a" .. "z"
constexpr size_t kAGetStringBytes = 260;       // the most AGetString writes

const plat::WaveFormat kCaptureFormat{1, 1, 44100, 88200, 2, 16, 0};

// The recording temporary file, or the take kept under a name of its own.
const char* takeName() {
  const RecordGroup& r = eng.record;
  return r.keptTake[0] ? r.keptTake : eng.core.tempFiles[TempRecording];
}

bool inputOpen() { return eng.record.waveInHandle != 0; }

// Opens wave-input device 0 for the capture format; true on success.
bool openInput() {
  RecordGroup& r = eng.record;
  r.waveInHandle = 0;
  plat::WaveInHandle h = 0;
  if (plat::waveInOpen(&h, 0, &kCaptureFormat) != plat::kMmOk) return false;
  r.waveInHandle = h;
  r.lastDropped = 0;
  return true;
}

void resetInput() {
  RecordGroup& r = eng.record;
  if (!inputOpen()) return;
  plat::waveInReset(r.waveInHandle);
  r.lastDropped = 0;
}

// Hands every buffer back and closes the input; a close that fails (a buffer
// still queued) is tried once more, so that the device is not left open.
void closeInput() {
  RecordGroup& r = eng.record;
  if (!inputOpen()) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    plat::waveInReset(r.waveInHandle);
    for (int i = 0; i < r.recBufferCount; ++i)
      plat::waveInUnprepareHeader(r.waveInHandle, &r.recHeaders[i]);
    if (plat::waveInClose(r.waveInHandle) == plat::kMmOk) break;
  }
  r.waveInHandle = 0;
}

void markLost() {
  eng.record.takeLost = 1;
  statusSet(StatusWriteFailed);
}

// Appends to the take; a short write marks the take lost and ends appending,
// so that nothing follows a gap.
void appendToTake(const void* data, uint32_t bytes) {
  RecordGroup& r = eng.record;
  if (r.takeWriteFailed || bytes == 0) return;
  const int32_t stored = plat::fileWrite(r.takeFile, data, bytes);
  if (stored > 0) r.takeBytes += stored;
  if (stored != static_cast<int32_t>(bytes)) {
    r.takeWriteFailed = 1;
    markLost();
  }
}

// Sound the input dropped while every buffer was back, as silence of the
// same length, so that the rest of the take keeps its time.
void appendDropped() {
  RecordGroup& r = eng.record;
  uint32_t dropped = 0;
  if (plat::waveInGetDropped(r.waveInHandle, &dropped) != plat::kMmOk) return;
  uint32_t lost = (dropped - r.lastDropped) & ~1u;
  r.lastDropped = dropped;
  if (lost == 0) return;
  markLost();
  static const uint8_t kSilence[4096] = {};
  while (lost > 0 && r.takeBytes < r.recordBudget) {
    const uint32_t n = lost < sizeof kSilence ? lost : sizeof kSilence;
    appendToTake(kSilence, n);
    lost -= n;
  }
}

int32_t peakOf(const plat::WaveHeader& h) {
  const int16_t* s = reinterpret_cast<const int16_t*>(h.data);
  const uint32_t n = h.bytesRecorded / 2;
  int32_t peak = 0;
  for (uint32_t i = 0; i < n; i += 8) {
    const int32_t v = s[i] < 0 ? -s[i] : s[i];
    if (v > peak) peak = v;
  }
  return peak;
}

// Puts a collected buffer back in the queue.
void requeue(plat::WaveHeader& h) {
  const plat::WaveInHandle w = eng.record.waveInHandle;
  plat::waveInUnprepareHeader(w, &h);
  h.user = 0;
  h.flags = 0;
  h.loops = 0;
  h.bytesRecorded = 0;
  plat::waveInPrepareHeader(w, &h);
  plat::waveInAddBuffer(w, &h);
}

// Collects every finished buffer in queue order. While the input runs, a poll
// that finds all of them back was too late: the input has had nowhere to put
// its sound.
void collect(bool running) {
  RecordGroup& r = eng.record;
  if (!engineReady() || !r.takeOpen || !inputOpen()) return;
  int32_t n = 0;
  while (n < r.recBufferCount &&
         plat::waveInHeaderDone(&r.recHeaders[(r.recBufferIndex + n) % r.recBufferCount]))
    ++n;
  if (running && n == r.recBufferCount) markLost();
  for (int32_t k = 0; k < n; ++k) {
    plat::WaveHeader& h = r.recHeaders[r.recBufferIndex];
    if (r.takeBytes < r.recordBudget) {
      appendToTake(h.data, h.bytesRecorded);
      if (eng.core.configType == 3) r.recordLevel = peakOf(h);
    } else {
      markLost();
      r.recordLevel = 0;
    }
    requeue(h);
    r.recBufferIndex = (r.recBufferIndex + 1) % r.recBufferCount;
    // Once a buffer is queued again nothing more is dropped: what was
    // dropped so far came after the buffers collected in this poll.
    if (k == n - 1) appendDropped();
  }
  // The header states what the file holds at least once a second of sound,
  // so that a take a killed process leaves says how long it is.
  if (!r.takeWriteFailed && r.takeBytes - r.takeStatedBytes >= kRestateBytes &&
      AStateTakeLengths(r.takeFile, r.takeBytes))
    r.takeStatedBytes = r.takeBytes;
}

// Ends a take in progress without touching the arrangement: the input
// closed, the finished file written. The status word then carries 0x10 when
// anything of the take was lost or the finished file is not complete.
void finish() {
  RecordGroup& r = eng.record;
  eng.core.statusWord = 0;
  if (!engineReady()) return;
  if (inputOpen()) {
    if (plat::waveInStop(r.waveInHandle) != plat::kMmOk && r.takeOpen) {
      // What the driver still held is lost; the buffers it has filled come
      // back with the reset and are collected all the same.
      markLost();
      resetInput();
    }
    for (int i = 0; i < kStopPolls; ++i) collect(false);
    closeInput();
  }
  r.recordingOpen = 0;
  if (r.takeOpen) {
    const char* temp = eng.core.tempFiles[TempRecording];
    if (AFinishTake()) {
      plat::fileDelete(temp);
    } else {
      // The take as captured moves to a name of its own, which AEnd leaves.
      r.takeLost = 1;
      AKeepTake(temp);
    }
  }
  if (r.takeLost) statusSet(StatusWriteFailed);
  r.takeLost = 0;
  RSetSoundOffForRecording(0);
}

// Resets the tracks and stops the arrangement, as every stop of a recording
// does; outside RecordLock, since the stop waits for the worker.
void stopArrangement() {
  {
    LockScope stream(StreamLock);
    if (engineReady()) AResetTracks();
  }
  if (engineReady()) AStop();
}

bool takeInProgress() { return eng.record.recordingOpen == 1 || eng.record.takeOpen; }

// ARecInit's body. From the tick a failing input is given up rather than
// shutting the sound device.
bool setUp(bool fromTick) {
  RecordGroup& r = eng.record;
  r.recordLevel = 0;
  statusClear(StatusWriteFailed);
  statusSet(StatusWaveInputNotReady);
  r.takeLost = 0;
  if (!openInput()) {
    if (fromTick) return false;
    ADSoff();
    if (!openInput() && !r.forceHalfDuplex) return false;
    RSetSoundOffForRecording(1);
    resetInput();
  }
  if (r.forceHalfDuplex) {
    if (fromTick) {
      closeInput();
      return false;
    }
    ADSoff();
    RSetSoundOffForRecording(1);
  }
  r.recordingOpen = 1;
  resetInput();
  for (int i = 0; i < r.recBufferCount; ++i) {
    plat::WaveHeader& h = r.recHeaders[i];
    h = plat::WaveHeader{};
    h.data = reinterpret_cast<char*>(r.recBuffers) + i * r.recBufferSize;
    h.bufferLength = static_cast<uint32_t>(r.recBufferSize);
    if (plat::waveInPrepareHeader(r.waveInHandle, &h) != plat::kMmOk ||
        plat::waveInAddBuffer(r.waveInHandle, &h) != plat::kMmOk)
      return false;
  }
  statusClear(StatusWaveInputNotReady);
  return true;
}

// ARecStart's body: the input started, the take's file created with its
// provisional header, and only then published.
void startTake() {
  RecordGroup& r = eng.record;
  r.recBufferIndex = 0;
  if (plat::waveInStart(r.waveInHandle) != plat::kMmOk) {
    DReport("Fehl beim Rec-Start");
    statusSet(StatusWaveInputNotReady);
  }
  plat::sleepMs(1);
  if (r.takeOpen) plat::fileClose(r.takeFile);
  r.takeOpen = 0;
  r.takeBytes = 0;
  r.takeStatedBytes = 0;
  r.keptTake[0] = 0;
  r.takeWriteFailed = 0;
  r.takeLost = 0;
  r.takeFile = plat::fileOpen(eng.core.tempFiles[TempRecording], plat::AccessWrite, plat::ShareRead,
                              plat::CreateAlways, plat::HintSequential);
  if (r.takeFile == plat::kNoFile) {
    // No take can be kept: the recording records nothing, and says so.
    markLost();
    return;
  }
  if (!AWriteMonoHeader(r.takeFile, kProvisionalBytes)) {
    r.takeWriteFailed = 1;
    markLost();
  }
  r.takeOpen = 1;
}

} // namespace

int32_t ARecTest(const char* path) {
  RecordGroup& r = eng.record;
  // The target must fit: a longer or missing one is refused.
  const size_t n = path ? strnlen(path, kRecTargetCapacity) : kRecTargetCapacity;
  if (n >= kRecTargetCapacity) return 0;
  {
    LockScope lock(RecordLock);
    std::memcpy(r.recTargetName, path, n);
    r.recTargetName[n] = 0;
    if (takeInProgress()) finish();
    r.recordLevel = 0;
    plat::fileDelete(eng.core.tempFiles[TempRecording]);
    ACheckTempSpace();
    ArrangeGroup& a = eng.arrange;
    // An input that fails once (busy for a moment) is tried again before
    // the sound device is shut for it.
    if (openInput() || openInput()) {
      finish();
      // Half duplex forced: the input works only with the sound shut.
      if (r.forceHalfDuplex) ADSoff();
      r.duplexResult = r.forceHalfDuplex ? 1 : 2;
    } else {
      ADSoff();
      if (openInput()) {
        finish();
        r.duplexResult = 1;
      } else {
        r.duplexResult = 0;
        a.latencyOffset = 0;
        a.lastOffset = 0;
        a.lastCaptureBytes = 0;
        a.lastPlayBytes = 0;
      }
    }
  }
  stopArrangement();
  return r.duplexResult;
}

int32_t ARecDuplex(int32_t) {
  eng.record.forceHalfDuplex = 1;
  return statusResult();
}

int32_t ARecInit(int32_t) {
  if (!engineReady()) return statusResult();
  bool stopped = false;
  {
    LockScope lock(RecordLock);
    if (takeInProgress()) {
      finish();
      stopped = true;
    }
  }
  if (stopped) stopArrangement();
  LockScope lock(RecordLock);
  if (!engineReady()) return statusResult();
  setUp(false);
  return statusResult();
}

bool ARecStartFromTick() {
  LockScope lock(RecordLock);
  if (!engineReady()) return false;
  if (takeInProgress()) finish();
  if (!setUp(true)) {
    // Nothing records: the input is closed again and the song plays on.
    closeInput();
    eng.record.recordingOpen = 0;
    return false;
  }
  startTake();
  return true;
}

int32_t ARecStart() {
  LockScope lock(RecordLock);
  if (!engineReady()) return statusResult();
  startTake();
  return statusResult();
}

int32_t ARecTimer() {
  LockScope lock(RecordLock);
  if (!engineReady()) return statusResult();
  collect(true);
  return statusResult();
}

int32_t ARecStop() {
  {
    LockScope lock(RecordLock);
    finish();
    if (!engineReady()) return 0;
  }
  const int32_t result = statusResult();
  stopArrangement();
  return result;
}

int32_t ARecPlay() {
  LockScope lock(RecordLock);
  if (!engineReady()) return statusResult();
  return AWaveDauer(takeName());
}

int32_t AGetString(char* buffer, int32_t index) {
  if (!buffer) return 0;
  const CoreGroup& c = eng.core;
  char name[sizeof eng.record.keptTake];
  // The click and import files keep their place when the recording and loop
  // files move to the user path: they name where the engine reads them.
  switch (index) {
    case 0:
      std::snprintf(name, sizeof name, "%s", takeName());
      break;
    case 1:
      std::snprintf(name, sizeof name, "%s", c.tempFiles[TempLoop]);
      break;
    case 'c' - 'a':
      std::snprintf(name, sizeof name, "%s", c.tempFiles[TempClick]);
      break;
    case 'z' - 'a':
      std::snprintf(name, sizeof name, "%s", c.tempFiles[TempImport]);
      break;
    default:
      if (index < 0 || index >= kLetters ||
          std::snprintf(name, sizeof name, "%skvo32r%c.tmp", c.tempDirectory,
                        static_cast<char>('a' + index)) >= static_cast<int>(sizeof name))
        name[0] = 0;
  }
  // At most 260 bytes go to the host: a longer name gives an empty string.
  const size_t n = strnlen(name, sizeof name);
  if (n >= kAGetStringBytes)
    buffer[0] = 0;
  else
    std::memcpy(buffer, name, n + 1);
  return 0;
}

void ACloseRecordDevices() {
  RecordGroup& r = eng.record;
  {
    LockScope lock(RecordLock);
    closeInput();
    r.recordingOpen = 0;
    if (r.takeOpen) plat::fileClose(r.takeFile);
    r.takeOpen = 0;
    if (r.soundOffForRecording) RSetSoundOffForRecording(0);
  }
  ACloseMixer();
}

} // namespace kvo
