// Export framing and free space: AExport's start and finish around the
// mix-down, the free-megabyte query and the recording budget with the one-time
// move of the temporary files to the user path; the sound turned off for a
// recording.
#include "arrange/arrange.h"
#include "base/wav_header.h"
#include "dsound/dsound.h"
#include "record/record.h"

#include <cstdio>
#include <cstring>

namespace kvo {

namespace {

void finishExport() {
  ArrangeGroup& a = eng.arrange;
  if (a.output() == OutputMode::Export) {
    AWriteExportPending();
    plat::fileFlush(a.outputFile);
    plat::fileClose(a.outputFile);
    a.outputFile = plat::fileOpen(eng.record.exportPath, plat::AccessWrite, plat::ShareRead,
                                  plat::OpenExisting, plat::HintSequential);
    // The header states what the file holds: at another speed, or after a
    // failed write, that differs from the length announced at the start.
    a.fileByteCount = a.exportBytes;
    // A header that cannot be rewritten leaves the file not saying its true
    // length: the status word says it instead.
    if (!AWriteWaveHeader()) statusSet(StatusWriteFailed);
    if (a.outputFile != plat::kNoFile) plat::fileClose(a.outputFile);
    a.outputFile = plat::kNoFile;
    AStop();
  }
  ASetOutputMode(OutputMode::Idle);
}

// A start that makes no file: the status word says so.
int32_t refuseStart() {
  statusSet(StatusNoExportFile);
  return statusResult();
}

} // namespace

int32_t AExport(const char* path, int32_t length) {
  ArrangeGroup& a = eng.arrange;
  RecordGroup& r = eng.record;
  if (!engineReady()) return statusResult();
  if (!path || !*path || length == 0) {
    finishExport();
    return statusResult();
  }
  statusClear(StatusNoExportFile);
  // The file holds whole frames: a length between two rounds down, and one
  // without a whole frame is refused, as is a path with no room for it. A
  // refused start leaves an export in progress running.
  if (length < 4) return refuseStart();
  const size_t n = strnlen(path, kExportPathCapacity);
  if (n >= kExportPathCapacity) return refuseStart();
  // A second start while one runs closes the first file rather than losing
  // its handle.
  const bool running = a.output() == OutputMode::Export;
  if (running && a.outputFile != plat::kNoFile) {
    AWriteExportPending();
    plat::fileClose(a.outputFile);
  }
  std::memcpy(r.exportPath, path, n);
  r.exportPath[n] = 0;
  a.outputFile = plat::fileOpen(r.exportPath, plat::AccessRead | plat::AccessWrite, plat::ShareRead,
                                plat::CreateAlways, plat::HintSequential);
  if (a.outputFile == plat::kNoFile) {
    // No export clock runs without a file behind it.
    if (running) {
      AStop();
      ASetOutputMode(OutputMode::Idle);
    }
    return refuseStart();
  }
  a.fileByteCount = length & ~3;
  a.exportBytes = 0;
  a.exportPending = 0;
  statusClear(StatusWriteFailed);
  a.exportPosition = 0;
  a.centreMark = 0;
  a.clearedMark = 0;
  eng.sound.slots[DrumSlot].written = 0;
  ASetOutputMode(OutputMode::Export);
  if (!AWriteWaveHeader()) {
    // The sound still goes behind the header's place, where the finish
    // writes the header again; the status word says the file may lack it.
    statusSet(StatusWriteFailed);
    plat::fileSeek(a.outputFile, kWaveHeaderBytes, plat::SeekBegin);
  }
  // The announced length stands until the first second of sound is written;
  // from then on the header states what the file holds until the finish.
  a.exportStatedBytes = 0;
  return statusResult();
}

int32_t AGetFreeAt(const char* path) {
  uint64_t bytes = 0;
  if (!path || !*path || !plat::diskFree(path, &bytes)) return 0;
  const uint64_t mb = bytes / 1024 / 1024;
  return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

int32_t AGetFree(int32_t drive) {
  if (plat::pathSeparator() == '\\') {
    // Drive letters: 0 is A, 1 is B and so on.
    if (drive < 0 || drive >= 26) return 0;
    char root[4] = {static_cast<char>('A' + drive), ':', '\\', 0};
    return AGetFreeAt(root);
  }
  // One tree of file systems: the one the engine writes its files to.
  const CoreGroup& c = eng.core;
  return AGetFreeAt(c.userPath[0] ? c.userPath : c.tempFiles[TempRecording]);
}

int32_t RGetName(int32_t, int32_t) { return 1; }

void AResetRecord() {
  RecordGroup& r = eng.record;
  r.duplexResult = 0;
  if (r.deviceLevel != 0) statusSet(StatusReducedQuality);
  r.recBufferCount = 40;
  r.recBufferSize = 6144;
}

void RSetSoundOffForRecording(int32_t off) {
  eng.record.soundOffForRecording = off;
  // The recording turns the whole sound device off, so nothing starts either.
  DSetSuspended(SuspendDevice, off != 0);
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

void ACheckTempSpace() {
  CoreGroup& c = eng.core;
  RecordGroup& r = eng.record;
  int32_t a = AGetFreeAt(c.tempFiles[TempRecording]);
  const int32_t b = AGetFreeAt(c.userPath);
  if (!r.tempSpaceChecked && c.userPath[0]) {
    if (b > 35 && (a <= 25 || a < b - 50)) {
      // AEnd deletes only the names in use: the old recording file (it holds
      // nothing between recordings) goes now, the loop file too unless a loop
      // is playing from it.
      plat::fileDelete(c.tempFiles[TempRecording]);
      if (!eng.loop.loaded) plat::fileDelete(c.tempFiles[TempLoop]);
      std::snprintf(c.tempFiles[TempRecording], sizeof c.tempFiles[TempRecording], "%skvo01.tmp",
                    c.userPath);
      std::snprintf(c.tempFiles[TempLoop], sizeof c.tempFiles[TempLoop], "%skvo02.tmp",
                    c.userPath);
      std::snprintf(c.tempDirectory, sizeof c.tempDirectory, "%s", c.userPath);
      // A take there from a process that was killed is kept, not reused.
      AKeepTake(c.tempFiles[TempRecording]);
      a = b;
    }
    r.tempSpaceChecked = 1;
  }
  if (a == 0) a = 60;
  else if (a <= 7) a = 0;
  else if (a > 1500) a = 1500;
  r.recordBudget = (a - 5) * 1048576;
}

} // namespace kvo
