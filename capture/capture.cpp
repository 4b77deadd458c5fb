// Arming a capture, creating its file, appending what the captured slot was
// given, and finishing the file. The capture keeps its own file handle, open
// from the file's creation to its finish, and its own length: an export or a
// recording running meanwhile keeps its own.
#include "capture/capture.h"
#include "base/status.h"
#include "base/wav_header.h"

#include <climits>
#include <cstring>

namespace kvo {

namespace {

using namespace plat;

constexpr uint32_t kCaptureRate = 44100;

// The channels of the slot's format: a raw capture of a stereo slot is a
// stereo file. Mono for a slot whose format is not known yet (the device not
// opened); the finish writes the header again.
uint16_t channelsOf(int32_t slot) {
  if (slot < FirstSoundSlot || slot >= kSlotCount) return 1;
  return eng.sound.slots[slot].format.channels == 2 ? 2 : 1;
}

bool writeHeader(FileHandle f, int32_t slot, uint32_t dataBytes) {
  uint8_t h[kWaveHeaderBytes];
  formWaveHeader(h, kCaptureRate, channelsOf(slot), dataBytes);
  return fileWrite(f, h, kWaveHeaderBytes) == kWaveHeaderBytes;
}

// A raw capture's header states what the file holds at least once a second
// of sound, so that a capture a killed process leaves says how long it is:
// its two length fields (and the format between them) written at their place.
void stateLengths(FileHandle f, int32_t slot, int64_t held) {
  CaptureGroup& c = eng.capture;
  if (held < 0 || held - c.statedBytes < int64_t(kCaptureRate) * 2 * channelsOf(slot)) return;
  uint8_t h[kWaveHeaderBytes];
  formWaveHeader(h, kCaptureRate, channelsOf(slot), static_cast<uint32_t>(held));
  if (fileWriteAt(f, 4, h + 4, kWaveHeaderBytes - 4) == kWaveHeaderBytes - 4) c.statedBytes = held;
}

// Cuts the file to whole bars of mono sound (or extends it with silence) and
// states that length in the header.
// A file that cannot be finished so is reported in the status word.
void cutToBars(int32_t slot, int32_t captured) {
  CaptureGroup& c = eng.capture;
  if (c.captureFileName[0] == 0) return;
  const int64_t d = int64_t(captured / kBarBytesMono) * kBarBytesMono;
  const FileHandle f = c.file;
  c.file = kNoFile;
  bool finished =
      f != kNoFile && fileSeek(f, kWaveHeaderBytes + d, SeekBegin) >= 0 && fileSetEnd(f);
  finished = f != kNoFile && fileSeek(f, 0, SeekBegin) == 0 &&
             writeHeader(f, slot, static_cast<uint32_t>(d)) && finished;
  if (f != kNoFile) finished = fileClose(f) && finished;
  if (!finished) statusSet(StatusWriteFailed);
}

} // namespace

void RAppendCapture(int32_t slot, const uint8_t* bytes, int32_t n) {
  CaptureGroup& c = eng.capture;
  if (n <= 0 || slot != c.captureSlot) return;
  // A capture with a file whose chunk cannot be appended whole says so in
  // the status word (the encoder reports its own failed writes).
  const bool named = c.captureFileName[0] != 0;
  const FileHandle f = named ? c.file : kNoFile;
  if (named && f == kNoFile) statusSet(StatusWriteFailed);
  if (slot == kEncodedSlot) {
    REncodeCapture(f, bytes, n);
  } else if (f != kNoFile) {
    const int64_t end = fileSeek(f, 0, SeekCurrent);
    if (end < 0 || fileWrite(f, bytes, static_cast<uint32_t>(n)) != n)
      statusSet(StatusWriteFailed);
    else
      stateLengths(f, slot, end + n - kWaveHeaderBytes);
  }
  c.capturedBytes = c.capturedBytes > INT32_MAX - n ? INT32_MAX : c.capturedBytes + n;
}

void RArmCapture(int32_t slot) {
  LockScope playback(PlaybackLock);
  eng.capture.captureSlot = slot;
}

bool RSetCaptureFileName(const char* path) {
  char* name = eng.capture.captureFileName;
  const size_t n = strnlen(path, kCaptureFileNameBytes);
  if (n >= static_cast<size_t>(kCaptureFileNameBytes)) return false;
  LockScope playback(PlaybackLock);
  RCloseCaptureFile();
  std::memcpy(name, path, n);
  name[n] = 0;
  return true;
}

void RClearCaptureFileName() {
  LockScope playback(PlaybackLock);
  RCloseCaptureFile();
  eng.capture.captureFileName[0] = 0;
}

void RCloseCaptureFile() {
  CaptureGroup& c = eng.capture;
  if (c.file != kNoFile && !fileClose(c.file)) statusSet(StatusWriteFailed);
  c.file = kNoFile;
}

bool RCreateCaptureFile(const char* path) {
  CaptureGroup& c = eng.capture;
  // No append runs while the file is made and its header written.
  LockScope playback(PlaybackLock);
  if (!RSetCaptureFileName(path)) return false;
  c.capturedBytes = 0;
  c.statedBytes = 0;
  c.encoder.carried = 0;
  const FileHandle f =
      fileOpen(c.captureFileName, AccessWrite, ShareRead, CreateAlways, HintSequential);
  bool made = f != kNoFile;
  if (made && c.captureSlot != kEncodedSlot) made = writeHeader(f, c.captureSlot, 0);
  // Chunks are appended only to a file this command made, through its handle.
  c.file = f;
  if (f == kNoFile) c.captureFileName[0] = 0;
  if (!made) statusSet(StatusWriteFailed);
  return made;
}

void RFinishCapture() {
  CaptureGroup& c = eng.capture;
  // The worker appends under this lock: once the slot is cleared no chunk
  // follows, and the cut holds every chunk the header counts.
  LockScope playback(PlaybackLock);
  const int32_t slot = c.captureSlot;
  if (slot <= 0) return;
  c.captureSlot = 0;
  // An encoded capture is never cut: every chunk written stays.
  if (slot != kEncodedSlot) cutToBars(slot, c.capturedBytes);
  RCloseCaptureFile();
  c.captureFileName[0] = 0;
  c.encoder.carried = 0;
}

} // namespace kvo
