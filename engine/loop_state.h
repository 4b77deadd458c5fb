// The loop player's record (loop/).
//
// Writers: the host thread (RWaveLaden, RWaveStop, REffekt and the matrix
// commands), which loads and unloads under PlaybackLock with the loop slot
// released; then, once the slot's sourceKind is published (release), the
// render in the refill pass (the worker, under PlaybackLock), which alone
// moves the ring pointers, readOffset and the grain engine.
#pragma once

#include "base/shared.h"
#include "engine/dsp_state.h"
#include "platform/kernel.h"

#include <cstdint>

namespace kvo {

constexpr int32_t kMatrixModeMarker = 7654;
constexpr int kLoopBlocks = 2;
constexpr int kGrainWindowLength = 47250;
constexpr int kGrainRecords = 5;
constexpr int kGrainRecordBytes = 12;
constexpr int32_t kLoopRingSize = 75600; // half a bar of mono: 37800 samples

// The play matrix: parameter slots 100 + i are its steps (0 or less: not
// struck; v = 1..25 strikes at pitch table entry v - 1, 13 the sample's own),
// slot 164 its bars of 16 steps, slot 165 non-zero the short mode (a strike
// sounds one step). Its source is the temporary file with this letter.
constexpr int32_t kParamMatrixFirstStep = 100;
constexpr int32_t kParamMatrixBars = 164;
constexpr int32_t kParamMatrixShort = 165;
constexpr int32_t kMatrixStepsPerBar = 16;
constexpr int32_t kMatrixStepSamples = 4725; // a sixteenth at 140 beats per minute
constexpr int32_t kMatrixFileBytes = 604800; // four bars: the loop file a render creates
constexpr int32_t kMatrixFadeSamples = 63;   // faded out at the end of a step
constexpr char kMatrixSourceLetter = 'o';

struct LoopState {
  Shared<int32_t> renderToFile; // 1: the next start renders into the capture's file name instead
  Shared<int32_t> loaded;       // 1 while the loop file is open and mapped
  Shared<int32_t> matrixMarker; // kMatrixModeMarker: the loop data is copied unchanged
  Shared<int32_t> matrixLength; // the loop's length in matrix mode, bytes
  Shared<int32_t> loopMode;     // 1: the loop repeats; 0: it plays once, then silence

  // The grain engine writes the stretch ring, the effect chain reads it and
  // writes the output ring at the same offset, and the loop slot reads that.
  // Set by the load; the write pointers then move with the render.
  uint8_t* stretchRing;    // loopBlocks[0]
  uint8_t* outputRing;     // loopBlocks[1]
  int32_t stretchRingSize; // kLoopRingSize bytes
  int32_t outputRingSize;  // kLoopRingSize bytes
  uint8_t* stretchWrite;   // where the next render writes, in the stretch ring
  uint8_t* outputWrite;    // the same offset in the output ring
  // Rendered bytes (ending at outputWrite) the loop slot has not taken yet: a
  // write into the slot that failed leaves them for the next pass, and
  // nothing more is rendered until they are written.
  int32_t outputUnwritten;
  // Bytes of loop produced since the start: within `length` while the loop
  // repeats, so it never overflows; in one-shot mode it stops past `length`.
  int64_t readOffset;

  plat::FileHandle file;  // the open loop temporary file
  plat::Mapping mapping;  // its whole content, read-write
  const uint8_t* view;    // the mapping's start
  int32_t viewBytes;      // the file's size: matrix bytes beyond it read as 0
  Shared<int32_t> length; // the loop's length in bytes: the file's, or matrixLength

  Shared<int32_t> peak;        // level of the sound being heard, 0..32767 (render)
  Shared<int32_t> stretch;     // pitch or tempo ratio, 1/16384; 16384 is unison
  Shared<int32_t> stretchMode; // non-zero: the loop slot keeps its own frequency (RSetStretchMode)
  Shared<int32_t> konvertMode; // 3: loading maps the loop but does not start it

  // Allocated by AInit for the loop player and its grain engine, freed by AEnd.
  uint8_t* loopBlocks[kLoopBlocks]; // 75664 bytes each: the two rings
  const int32_t* grainWindow;       // the process's: kGrainWindowLength entries, 8192 is unity
  GrainRecord* grainRecords;        // kGrainRecords records of kGrainRecordBytes

  GrainEngine grain; // the one grain engine, reading the loop
};

} // namespace kvo
