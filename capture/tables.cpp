// The tables of the capture code: a signed step for each of the 256 codes,
// growing about geometrically away from code 128 (step 0), and the code for
// each difference between a sample and the predictor. They depend on nothing
// but constants: built once for the process, in static storage.
#include "capture/capture.h"

#include <cstdlib>

namespace kvo {

namespace {

constexpr int kZeroCode = 128;
constexpr int kFirstLookupCode = 1;  // code 0 is never written
constexpr int kLastLookupCode = 254; // code 255 only from the range correction

void buildSteps(int16_t* step) {
  step[kZeroCode] = 0;
  double b = 2.2, c = 1.0565;
  for (int i = 1; i <= 127; ++i) {
    const int16_t before = step[kZeroCode + i - 1];
    step[kZeroCode + i] = i < 6 ? static_cast<int16_t>(before + 1)
                                : static_cast<int16_t>(static_cast<double>(before) + b - 0.52);
    b *= c;
    c -= 0.00022;
  }
  for (int j = 1; j <= 127; ++j) step[kZeroCode - j] = static_cast<int16_t>(-step[kZeroCode + j]);
  step[0] = 0;
}

// The steps of codes 1..254 rise strictly, so one walk upwards finds the
// nearest for every difference; a tie keeps the lower code.
void buildLookup(const int16_t* step, uint8_t* lookup) {
  int code = kFirstLookupCode;
  for (int32_t d = -kCaptureMaxDiff; d <= kCaptureMaxDiff; ++d) {
    while (code < kLastLookupCode && std::abs(step[code + 1] - d) < std::abs(step[code] - d))
      ++code;
    lookup[d + kCaptureMaxDiff] = static_cast<uint8_t>(code);
  }
}

struct CaptureTables {
  int16_t step[kCaptureSteps];
  uint8_t lookup[2 * kCaptureMaxDiff + 1];
};

CaptureTables tables;

// Built by the first caller; a caller on another thread meanwhile waits for it.
const CaptureTables& captureTables() {
  static const bool built =
      (buildSteps(tables.step), buildLookup(tables.step, tables.lookup), true);
  (void)built;
  return tables;
}

} // namespace

void RBuildCaptureTables() {
  CaptureEncoder& e = eng.capture.encoder;
  const CaptureTables& t = captureTables();
  e.stepTable = t.step;
  e.codeLookup = t.lookup;
  e.leftPredictor = 0;
  e.rightPredictor = 0;
  e.staged = 0;
  e.carried = 0;
}

void RResetCapture() {
  CaptureGroup& c = eng.capture;
  c.captureSlot = 0;
  c.capturedBytes = 0;
  c.captureFileName[0] = 0;
  c.file = plat::kNoFile;
  RBuildCaptureTables();
}

} // namespace kvo
