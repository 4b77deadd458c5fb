// The encoder of the capture code: each pair of stereo frames becomes one
// code per channel, the step that brings the channel's predictor nearest to
// the pair's mean in 14-bit units, kept inside the 14-bit range.
#include "base/status.h"
#include "capture/capture.h"

#include <cstdlib>
#include <cstring>

namespace kvo {

namespace {

using namespace plat;

constexpr int32_t kRange = 8192; // a predictor stays within -8191..8191

struct Predictors {
  int16_t left, right;
};

uint8_t encode(const CaptureEncoder& e, int16_t& predictor, int32_t first, int32_t second) {
  const int32_t m = (first + second) >> 1;
  const int32_t v = m > 32764 ? 32767 : m + 3;
  const int32_t x = v >> 2;
  int32_t d = x - predictor;
  // A predictor always lies within the range, so the difference is within
  // the table; bounded all the same.
  if (d > kCaptureMaxDiff) d = kCaptureMaxDiff;
  if (d < -kCaptureMaxDiff) d = -kCaptureMaxDiff;
  int32_t code = e.codeLookup[d + kCaptureMaxDiff];
  const auto outside = [&](int32_t c) { return std::abs(predictor + e.stepTable[c]) >= kRange; };
  if (outside(code)) {
    if (code < 255)
      code = outside(code + 1) && code + 1 > 2 ? code - 1 : code + 1;
    else
      code = 254;
  }
  predictor = static_cast<int16_t>(predictor + e.stepTable[code]);
  return static_cast<uint8_t>(code);
}

int16_t sampleAt(const uint8_t* p) {
  int16_t s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

// Writes what is staged. The predictors that went with those codes become
// the encoder's only when all of them reached the file; a short write is
// taken back out of the file, so a decoder's predictors match the encoder's.
bool flush(CaptureEncoder& e, FileHandle file, const Predictors& working) {
  const uint32_t bytes = static_cast<uint32_t>(e.staged);
  e.staged = 0;
  if (bytes == 0) return true;
  const int64_t end = fileSeek(file, 0, SeekCurrent);
  if (end >= 0 && fileWrite(file, e.staging, bytes) == static_cast<int32_t>(bytes)) {
    e.leftPredictor = working.left;
    e.rightPredictor = working.right;
    return true;
  }
  if (end >= 0 && fileSeek(file, end, SeekBegin) == end) fileSetEnd(file);
  statusSet(StatusWriteFailed); // the host learns that the file has a gap
  return false;
}

} // namespace

int32_t REncodeCapture(FileHandle file, const uint8_t* source, int32_t n) {
  CaptureEncoder& e = eng.capture.encoder;
  e.staged = 0;
  if (file == kNoFile || !source || n <= 0) {
    // Nothing of the chunk reaches the file: the frame waiting for a partner
    // would pair across the gap.
    e.carried = 0;
    return n;
  }
  Predictors p{e.leftPredictor, e.rightPredictor};
  const int32_t frames = n / 4;
  for (int32_t f = 0; f < frames; ++f) {
    const int16_t left = sampleAt(source + 4 * f), right = sampleAt(source + 4 * f + 2);
    if (e.carried == 0) {
      e.carryLeft = left;
      e.carryRight = right;
      e.carried = 1;
      continue;
    }
    e.carried = 0;
    e.staging[e.staged++] = encode(e, p.left, e.carryLeft, left);
    e.staging[e.staged++] = encode(e, p.right, e.carryRight, right);
    if (e.staged == kCaptureStagingBytes && !flush(e, file, p)) {
      e.carried = 0; // the rest of the chunk is a gap
      return n;
    }
  }
  if (!flush(e, file, p)) e.carried = 0;
  return n;
}

} // namespace kvo
