// The grain engine's start and its renderer.
#include "dsp/grain.h"

#include "base/fixed.h"

namespace kvo {

namespace {

constexpr int32_t kUnity = 16384;
constexpr int32_t kWindowEnd = kGrainWindowLength * 256;

// Source positions are kept within the source, whatever the hops.
int32_t wrapPosition(int32_t pos, int32_t length) {
  const int32_t p = pos % length;
  return p < 0 ? p + length : p;
}

enum Readout : int32_t { ReadoutInputHop = 20, ReadoutOutputHop = 21, ReadoutWindowStep = 22 };

} // namespace

void RSetGrainParameters(GrainEngine& e, int32_t stretch, int32_t stretchMode) {
  const int32_t g = stretch < kMinStretch ? kMinStretch : stretch > kMaxStretch ? kMaxStretch
                                                                                : stretch;
  const int32_t span = g + kUnity;
  e.inputHop = ((13762560 / span + 2370) * kUnity + 8192) / span;
  e.outputHop = e.inputHop * g / kUnity;
  e.windowStep = 58982400 / span + 400;
  e.ratio = stretchMode == 1 ? kUnity : g;
  eng.core.readoutBlock[ReadoutInputHop] = e.inputHop;
  eng.core.readoutBlock[ReadoutOutputHop] = e.outputHop;
  eng.core.readoutBlock[ReadoutWindowStep] = e.windowStep;
}

void RStretchInit(GrainEngine& e, const int16_t* source, int16_t* output, int32_t sourceLength,
                  int32_t outputCount) {
  e.source = source;
  e.output = output;
  e.sourceLength = sourceLength;
  e.outputCount = outputCount;
  e.grains = eng.loop.grainRecords;
  e.grainCount = kGrainRecords;
  for (int32_t i = 0; i < e.grainCount; ++i) e.grains[i] = GrainRecord{};

  // The grains that would be sounding at the first sample had one started
  // every outputHop samples, each as long as the full window at this step.
  int32_t t = e.windowStep >> 8;
  if (t == 0) t = 1;
  int32_t d = e.outputHop - kGrainWindowLength / t;
  int32_t s = d;
  for (int32_t i = 0; d <= 0 && i < e.grainCount; ++i) {
    GrainRecord& r = e.grains[i];
    r.grainPos = wrapPosition(s - d, sourceLength);
    r.grainWindowPos = -d * e.windowStep;
    r.grainActive = 1;
    d += e.outputHop;
    s += e.inputHop;
  }
  e.countdown = d > 0 ? d : 1;
  e.nextStart = wrapPosition(s, sourceLength);

  e.windowLength = kGrainWindowLength;
  e.windowEnd = kWindowEnd;
  e.window = eng.loop.grainWindow;
  e.previous = 0;
  e.current = 0;
  e.phase = 0;
  e.ratio = kUnity;
}

void RStretchRender(GrainEngine& e) {
  const int16_t* const source = e.source;
  const int32_t* const window = e.window;
  GrainRecord* const grains = e.grains;
  const int32_t grainCount = e.grainCount;
  const int32_t length = e.sourceLength;
  const int32_t step = e.windowStep;
  const int32_t windowEnd = e.windowEnd;
  int16_t* out = e.output;
  const int32_t count = e.outputCount;
  int32_t previous = e.previous, current = e.current, phase = e.phase;
  int32_t needed = 0, made = -1;
  for (int32_t written = 0; written < count;) {
    if (needed > made) {
      int32_t sum = 0;
      for (int32_t i = 0; i < grainCount; ++i) {
        GrainRecord& r = grains[i];
        if (!r.grainActive) continue;
        sum += source[r.grainPos] * window[r.grainWindowPos >> 8];
        if (++r.grainPos == length) r.grainPos = 0;
        r.grainWindowPos += step;
        if (r.grainWindowPos >= windowEnd) r.grainActive = 0;
      }
      if (--e.countdown == 0) {
        e.countdown = e.outputHop;
        for (int32_t i = 0; i < grainCount; ++i) {
          GrainRecord& r = grains[i];
          if (r.grainActive) continue;
          r.grainPos = e.nextStart;
          r.grainWindowPos = 0;
          r.grainActive = 1;
          break;
        }
        // The source moves on even when all grains were busy.
        e.nextStart = wrapPosition(e.nextStart + e.inputHop, length);
      }
      previous = current;
      current = sum >= 268427264 ? 32767 : sum <= -268435456 ? -32767 : wrap16(sum >> 13);
      ++made;
    }
    if (needed == made) {
      const int32_t f = phase & 16383;
      *out++ = static_cast<int16_t>((previous * (16383 - f) + current * f) >> 14);
      phase = f + e.ratio;
      needed += phase >> 14;
      ++written;
    }
  }
  e.previous = previous;
  e.current = current;
  e.phase = phase;
}

} // namespace kvo
