// The engine's marker and status word as every floor sees them: the bits the
// calls report, and whether AInit has filled the engine. The values live in
// the engine state (engine/state.cpp).
#pragma once

#include <cstdint>

#include "kvo32t2_constants.h"

namespace kvo {

constexpr uint32_t kInitMarker = 0x2a90cb20;

// The bits are the public header's (include/kvo32t2.h says what each means to
// the host), under the same names.
enum StatusBit : uint16_t {
  StatusNoEngine = KVO_STATUS_NO_ENGINE,
  StatusNoSound = KVO_STATUS_NO_SOUND,
  StatusWaveInputNotReady = KVO_STATUS_WAVE_INPUT_NOT_READY,
  StatusLateClips = KVO_STATUS_LATE_CLIPS,
  StatusWriteFailed = KVO_STATUS_WRITE_FAILED,
  StatusReducedQuality = KVO_STATUS_REDUCED_QUALITY,
  StatusNoExportFile = KVO_STATUS_NO_EXPORT_FILE,
  StatusClipsDropped = KVO_STATUS_CLIPS_DROPPED,
};

bool engineReady();            // the InitMarker is set
int32_t statusResult();        // the StatusWord sign-extended, as calls return it
void statusSet(uint16_t bits);
void statusClear(uint16_t bits);

} // namespace kvo
