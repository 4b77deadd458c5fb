// The output capture's record (capture/): which slot is captured into which
// file, and the encoder of the arrangement slot's compact 8-bit format.
//
// Writers: the host thread's capture commands (REffekt, the finish) and the
// write path of the refill pass (the worker), all under PlaybackLock; the
// tables are built by AInit.
#pragma once

#include "base/shared.h"
#include "engine/dsound_state.h"

#include <cstdint>

namespace kvo {

constexpr int kCaptureFileNameBytes = 292; // a path of at most 291 characters
constexpr int32_t kCaptureStagingBytes = 32768;
constexpr int kCaptureSteps = 256;                // one signed step per code
constexpr int32_t kCaptureMaxDiff = 16383;        // codeLookup covers -16383..16383
constexpr int32_t kEncodedSlot = ArrangementSlot; // captured encoded; any other slot raw

// Code pairs are formed from pairs of stereo frames; a chunk that ends after
// an odd frame leaves it here for the next chunk's first.
struct CaptureEncoder {
  int16_t leftPredictor; // reconstructed samples in 14-bit units, as a decoder has them
  int16_t rightPredictor;
  int32_t staged;  // codes in staging
  int32_t carried; // 1: carryLeft, carryRight wait for their partner frame
  int16_t carryLeft;  // the odd frame's samples
  int16_t carryRight;
  uint8_t staging[kCaptureStagingBytes]; // codes not yet appended to the file
  // The process's tables (capture/tables.cpp), set by AInit, read only.
  const int16_t* stepTable;  // kCaptureSteps entries
  const uint8_t* codeLookup; // 2 * kCaptureMaxDiff + 1 entries, index difference + kCaptureMaxDiff
};

struct CaptureGroup {
  Shared<int32_t> captureSlot; // 0: none; 1: slot 1 encoded; another slot: raw
  int32_t capturedBytes;       // source bytes appended since the file was created
  int64_t statedBytes;         // the sound a raw capture's header states while it runs
  // The file its own path command created; empty when there is none (after a
  // finish, or a loop rendered there), so no capture writes into another's file.
  char captureFileName[kCaptureFileNameBytes];
  // That file, open from its creation until its name goes (kNoFile when
  // none): the chunks are appended through it.
  plat::FileHandle file;
  // The bytes of the latest chunk as the write path put them into the slot's
  // buffer (silence where the source could not be read).
  uint8_t chunk[kBarBytesStereo];
  CaptureEncoder encoder;
};

} // namespace kvo
