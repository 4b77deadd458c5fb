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

constexpr int32_t kSumBatch = 512;

// Adds the grain's next samples to acc[0..n), or fewer when its window ends
// before: then it goes silent. Split where the source wraps.
void addGrain(GrainRecord& r, int32_t* acc, int32_t n, const GrainEngine& e) {
  const int32_t step = e.windowStep;
  const int32_t left = (e.windowEnd - r.grainWindowPos + step - 1) / step;
  const int32_t count = n < left ? n : left;
  const int32_t* window = e.window;
  int32_t pos = r.grainPos, windowPos = r.grainWindowPos;
  for (int32_t done = 0; done < count;) {
    const int32_t seg = e.sourceLength - pos < count - done ? e.sourceLength - pos : count - done;
    const int16_t* s = e.source + pos;
    int32_t* a = acc + done;
    for (int32_t i = 0; i < seg; ++i) {
      a[i] += s[i] * window[windowPos >> 8];
      windowPos += step;
    }
    pos += seg;
    if (pos == e.sourceLength) pos = 0;
    done += seg;
  }
  r.grainPos = pos;
  r.grainWindowPos = windowPos;
  if (count == left) r.grainActive = 0;
}

// The next n grain-sum samples as 16-bit values: the sounding grains added
// up between grain starts, a grain started every outputHop samples in the
// first free record.
void makeSums(GrainEngine& e, int32_t* sums, int32_t n) {
  for (int32_t i = 0; i < n; ++i) sums[i] = 0;
  for (int32_t t = 0; t < n;) {
    int32_t run = n - t;
    if (e.countdown > 0 && e.countdown < run) run = e.countdown;
    for (int32_t g = 0; g < e.grainCount; ++g)
      if (e.grains[g].grainActive) addGrain(e.grains[g], sums + t, run, e);
    t += run;
    e.countdown = subWrap(e.countdown, run);
    if (e.countdown != 0) continue;
    e.countdown = e.outputHop;
    for (int32_t g = 0; g < e.grainCount; ++g) {
      GrainRecord& r = e.grains[g];
      if (r.grainActive) continue;
      r.grainPos = e.nextStart;
      r.grainWindowPos = 0;
      r.grainActive = 1;
      break;
    }
    // The source moves on even when all grains were busy.
    e.nextStart = wrapPosition(e.nextStart + e.inputHop, e.sourceLength);
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t sum = sums[i];
    sums[i] = sum >= 268427264 ? 32767 : sum <= -268435456 ? -32767 : wrap16(sum >> 13);
  }
}

} // namespace

void RSetGrainParameters(GrainEngine& e, int32_t stretch, int32_t stretchMode) {
  const int32_t g = stretch < kMinStretch   ? kMinStretch
                    : stretch > kMaxStretch ? kMaxStretch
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

// Each call starts by making a grain-sum sample and then makes as many as
// its outputs step over: 1 + (phase + (count - 1) * ratio) / 16384 in all.
// They are made in batches and interpolated from there; output k lies
// between sums idx and idx + 1 of the batch, sum 0 being the one before.
void RStretchRender(GrainEngine& e) {
  const int32_t count = e.outputCount;
  if (count <= 0) return;
  const int32_t ratio = e.ratio;
  int32_t phase = e.phase;
  int64_t remaining = 1 + ((phase & 16383) + static_cast<int64_t>(count - 1) * ratio) / kUnity;
  int32_t sums[kSumBatch + 1];
  sums[0] = e.current;
  int32_t previous = e.previous, current = e.current;
  int16_t* out = e.output;
  int32_t written = 0;
  int32_t idx = 0;
  while (remaining > 0) {
    const int32_t b = remaining < kSumBatch ? static_cast<int32_t>(remaining) : kSumBatch;
    makeSums(e, sums + 1, b);
    remaining -= b;
    for (; written < count && idx < b; ++written) {
      const int32_t f = phase & 16383;
      out[written] = static_cast<int16_t>((sums[idx] * (16383 - f) + sums[idx + 1] * f) >> 14);
      phase = f + ratio;
      idx += phase >> 14;
    }
    previous = sums[b - 1];
    current = sums[b];
    sums[0] = current;
    idx -= b;
  }
  e.previous = previous;
  e.current = current;
  e.phase = phase;
}

} // namespace kvo
