// The capture of what one sound slot plays into a file: slot 1 (the
// arrangement) in the engine's compact 8-bit code at half the rate, any other
// slot raw behind a WAV header. The write path hands over each chunk it wrote
// into the captured slot's buffer; the effect commands arm, create and finish.
#pragma once

#include "engine/state.h"
#include "platform/kernel.h"

#include <cstdint>

namespace kvo {

// Points stepTable and codeLookup at the code tables (built on the first
// call, kept for the process) and sets the predictors, the staging and the
// carried frame to none.
void RBuildCaptureTables();
// At engine start: no capture armed, no file, and the tables built.
void RResetCapture();
// Closes the capture file, which keeps its name (at the engine's end).
void RCloseCaptureFile();

// Encodes n bytes of 16-bit stereo (whole frames) into code pairs, each pair
// from two consecutive frames (an odd last frame waits in the encoder for the
// next chunk), and appends them to `file` through the staging buffer. The
// predictors move only with codes that reached the file: a write that fails
// is undone and the rest of the chunk dropped, so the file has a gap, never
// an offset. A null file writes and moves nothing. Returns n.
int32_t REncodeCapture(plat::FileHandle file, const uint8_t* source, int32_t n);

// The slot whose chunks are captured; 0 for none.
inline int32_t RCapturedSlot() { return eng.capture.captureSlot; }

// Appends a chunk the write path has just written into `slot`'s buffer, when
// that slot is captured. Runs under PlaybackLock.
void RAppendCapture(int32_t slot, const uint8_t* bytes, int32_t n);

// "RecordAn": the slot to capture (0 switches capturing off, the file stays).
void RArmCapture(int32_t slot);
// The path command while a capture is armed: `path` becomes the capture file,
// created anew (behind a WAV header of the slot's channels unless slot 1 is
// captured). False for a path that does not fit the name (nothing changes)
// or a file that could not be created (the chunks then go nowhere, and the
// status word says the write failed).
bool RCreateCaptureFile(const char* path);
// "RecordAus" and the arrangement's stop: no chunk is appended from here on;
// a raw capture is cut to whole bars of mono sound and its header rewritten;
// the capture slot and file name are cleared. Nothing when none is armed.
void RFinishCapture();
// The capture's file name as the target of a loop render; false for a path
// that does not fit (the name is then left as it was).
bool RSetCaptureFileName(const char* path);
void RClearCaptureFileName();

} // namespace kvo
