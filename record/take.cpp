// The finish of a take: the captured sound in the temporary file, shifted by
// the latency measured between playback and capture and resampled from real
// time to song time, becomes the finished WAV file.
#include "base/wav_header.h"
#include "record/record.h"

#include <algorithm>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kPieceBytes = 32768;  // the piece buffer is written once it holds more
constexpr int64_t kMaxLatency = 160000; // a measured offset beyond this is not trusted
constexpr int64_t kMinTakeBytes = 16;   // a shorter take writes no sound

int32_t clampFrequency(int32_t f) {
  if (f <= 0) return 44100;
  return std::clamp(f, 37800, 50400);
}

// Writes `bytes` from `data`; false (and nothing more to be written) when the
// file stored less.
bool writeAll(TakeWriter& w, const void* data, int32_t bytes) {
  if (w.failed) return false;
  const int32_t stored = plat::fileWrite(w.target, data, static_cast<uint32_t>(bytes));
  if (stored > 0) w.written += stored;
  if (stored != bytes) w.failed = true;
  return !w.failed;
}

void writePiece(TakeWriter& w) {
  if (w.collected > 0 && writeAll(w, eng.record.takeOut, w.collected))
    plat::fileFlush(w.target);
  w.collected = 0;
}

// Writes `bytes` of silence in pieces of at most 32768 bytes.
bool writeSilence(TakeWriter& w, int64_t bytes) {
  uint8_t* zero = eng.record.takeOut;
  std::memset(zero, 0, kPieceBytes);
  while (bytes > 0 && !w.failed) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes, kPieceBytes));
    writeAll(w, zero, n);
    bytes -= n;
  }
  return !w.failed;
}

// Reads `bytes` of the take at `offset` (from the file's start) into `out`,
// through the mapping when there is one (a file shrunk underneath fails
// instead of faulting), else by reads.
bool readPart(plat::FileHandle f, const plat::Mapping& m, int64_t offset, void* out,
              int32_t bytes) {
  if (m.base) {
    if (offset + bytes > static_cast<int64_t>(m.size)) return false;
    return plat::guardedCopy(out, static_cast<const uint8_t*>(m.base) + offset,
                             static_cast<size_t>(bytes));
  }
  if (plat::fileSeek(f, offset, plat::SeekBegin) != offset) return false;
  return plat::fileRead(f, out, static_cast<uint32_t>(bytes)) == bytes;
}

// Resamples `count` bytes of sound at `start` in the temporary file into `w`;
// false when it could not all be read.
bool copyTake(plat::FileHandle f, int64_t start, int64_t count, TakeWriter& w) {
  plat::Mapping m;
  // A take too large for the address space (the 32-bit build) has no
  // mapping: it is read instead.
  plat::mapFile(f, false, 0, &m);
  bool whole = true;
  int64_t done = 0;
  while (done < count && !w.failed) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, kTakeReadBytes));
    if (!readPart(f, m, start + done, eng.record.takeRead, n)) {
      whole = false;
      break;
    }
    done += n;
    ARecWriteTake(w, reinterpret_cast<const int16_t*>(eng.record.takeRead), n / 2);
  }
  if (m.base) plat::unmapFile(&m);
  return whole;
}

} // namespace

bool AWriteMonoHeader(plat::FileHandle f, int64_t bytes) {
  uint8_t h[kWaveHeaderBytes];
  formWaveHeader(h, 44100, 1, static_cast<uint32_t>(bytes));
  return plat::fileWrite(f, h, kWaveHeaderBytes) == kWaveHeaderBytes;
}

uint32_t ATakeStep(int32_t frequency) {
  return static_cast<uint32_t>(44100ull * 65536ull / static_cast<uint64_t>(clampFrequency(frequency)));
}

void ATakeWriterStart(TakeWriter& w, plat::FileHandle target, int32_t frequency) {
  w = TakeWriter{};
  w.target = target;
  w.step = ATakeStep(frequency);
}

void ARecWriteTake(TakeWriter& w, const int16_t* part, int64_t count) {
  const int64_t first = w.given;
  const int64_t end = first + count;
  // Sample i of the take: the held one just before this part, or one of it.
  auto at = [&](int64_t i) -> int32_t { return i < first ? w.held : part[i - first]; };
  uint8_t* out = eng.record.takeOut;
  while (!w.failed && w.pos < end) {
    int32_t v;
    if (w.phase == 0) {
      v = at(w.pos);
    } else {
      // Between two samples: the right one must exist (it may come with the
      // next part; after the take's last there is none, and the take ends).
      if (w.pos + 1 >= end) break;
      const int64_t sum = int64_t(at(w.pos + 1)) * w.phase + int64_t(at(w.pos)) * (65536 - w.phase);
      v = static_cast<int32_t>(sum >> 16);
    }
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(out + w.collected, &s, 2);
    w.collected += 2;
    if (w.collected > kPieceBytes) writePiece(w);
    w.phase += w.step;
    w.pos += w.phase >> 16;
    w.phase &= 0xFFFF;
  }
  if (count > 0) w.held = part[count - 1];
  w.given = end;
}

void ATakeWriterFinish(TakeWriter& w) {
  writePiece(w);
  if (!w.failed) plat::fileFlush(w.target);
}

bool AFinishTake() {
  RecordGroup& r = eng.record;
  const ArrangeGroup& a = eng.arrange;
  plat::fileFlush(r.takeFile);
  plat::fileClose(r.takeFile);
  r.takeFile = plat::kNoFile;
  r.takeOpen = 0;
  const char* temp = eng.core.tempFiles[TempRecording];
  const int32_t frequency = clampFrequency(eng.sound.slots[ArrangementSlot].frequency);

  // The latency offset is in real-time bytes (AGetTime measures it so): a
  // negative one drops that many captured bytes, a positive one puts its
  // silence, at song speed, in front. Both in whole steps of 8 bytes.
  int64_t skip = 0, silence = 0;
  if (r.countInMode > 0 && r.soundOffForRecording == 0 && r.duplexResult > 0) {
    int64_t o = a.latencyOffset;
    if (o > kMaxLatency || o < -kMaxLatency) o = 0;
    if (o > 0)
      silence = (o * frequency / 44100) & ~int64_t(7);
    else
      skip = -(o & ~int64_t(7));
  }

  TakeWriter w;
  const plat::FileHandle target = plat::fileOpen(r.recTargetName, plat::AccessWrite, plat::ShareRead,
                                                 plat::CreateAlways, plat::HintSequential);
  ATakeWriterStart(w, target, frequency);
  if (target == plat::kNoFile) return false;
  const int64_t captured = std::max<int64_t>(0, r.takeBytes - skip);
  // Stated now as the captured length, and again at the end as what was written.
  bool complete = AWriteMonoHeader(target, silence + captured);
  if (!complete) plat::fileSeek(target, kWaveHeaderBytes, plat::SeekBegin);
  complete = writeSilence(w, silence) && complete;

  const plat::FileHandle f =
      plat::fileOpen(temp, plat::AccessRead, plat::ShareRead, plat::OpenExisting, plat::HintSequential);
  if (f == plat::kNoFile) {
    complete = false;
  } else {
    const int64_t size = plat::fileSize(f);
    const int64_t start = kWaveHeaderBytes + skip;
    int64_t count = captured;
    // A temporary file holding less than was counted gives only what it holds.
    if (size < start + count) {
      count = std::max<int64_t>(0, size - start);
      complete = false;
    }
    count &= ~int64_t(1);
    if (count >= kMinTakeBytes && !w.failed) complete = copyTake(f, start, count, w) && complete;
    plat::fileClose(f);
  }
  ATakeWriterFinish(w);
  complete = !w.failed && complete;
  // The header states what the file holds.
  const bool header = plat::fileSeek(target, 0, plat::SeekBegin) == 0 &&
                      AWriteMonoHeader(target, w.written);
  plat::fileClose(target);
  return complete && header;
}

} // namespace kvo
