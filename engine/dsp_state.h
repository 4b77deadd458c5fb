// The granular pitch and tempo engine's record and its grain records (dsp/).
// The one engine lives in the loop's record (eng.loop.grain): set up by the
// loop's load and start (host thread), run by the loop's render (the refill
// pass on the worker, under PlaybackLock); its ratio is set before each render.
#pragma once

#include <cstdint>

namespace kvo {

struct GrainRecord {
  int32_t grainPos;       // source position of the grain's next sample
  int32_t grainWindowPos; // window position, 1/256 entries
  uint8_t grainActive;    // 1 while the grain sounds
};

struct GrainEngine {
  int32_t inputHop;   // source samples between grain starts
  int32_t outputHop;  // grain-sum samples between grain starts
  int32_t windowStep; // window advance per grain-sum sample, 1/256 entries
  const int32_t* window;  // the grain window, 8192 is unity
  int32_t windowLength;   // entries of the window
  int32_t windowEnd; // windowLength * 256: a grain ends there
  const int16_t* source;  // the loop's mono samples
  int16_t* output;        // where the next render writes, set before each render
  int32_t sourceLength; // samples; grain positions wrap here
  int32_t outputCount;  // samples the next render writes
  int32_t previous;     // the last two grain-sum samples, 16-bit values
  int32_t current;      // the later of the two
  int32_t ratio;     // grain-sum samples per output sample, 1/16384
  int32_t phase;     // 1/16384 of a grain-sum sample
  int32_t countdown; // grain-sum samples until the next grain starts
  int32_t nextStart; // source position of the next grain
  GrainRecord* grains;  // the loop's grainRecords
  int32_t grainCount;   // records in grains
};

} // namespace kvo
