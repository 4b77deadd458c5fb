// The engine's marker and status word as every floor sees them: the bits the
// calls report, and whether AInit has filled the engine. The values live in
// the engine state (engine/state.cpp).
#pragma once

#include <cstdint>

namespace kvo {

constexpr uint32_t kInitMarker = 0x2a90cb20;

// What each bit means to the host is listed in include/kvo32t2.h.
enum StatusBit : uint16_t {
  StatusAllocFailed = 0x01, // no engine: no buffers, stop event or worker
  StatusNoSound = 0x02,
  StatusWaveInNotReady = 0x04,
  StatusLateClips = 0x08,
  StatusRecordingStopped = 0x10,
  StatusReducedQuality = 0x20,
  StatusNoExportFile = 0x40, // an export start made no file: not created, or refused
  StatusClipsDropped = 0x80, // a clip could not be opened, sized, sought or read
};

bool engineReady();            // the InitMarker is set
int32_t statusResult();        // the StatusWord sign-extended, as calls return it
void statusSet(uint16_t bits);
void statusClear(uint16_t bits);

} // namespace kvo
