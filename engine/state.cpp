// The engine state, and the marker and status word every floor reads through
// base/status.h.
#include "engine/state.h"

namespace kvo {

EngineState eng;

bool engineReady() { return eng.core.initMarker.acquire() == kInitMarker; }

int32_t statusResult() { return static_cast<int16_t>(static_cast<uint16_t>(eng.core.statusWord)); }
void statusSet(uint16_t bits) { eng.core.statusWord |= bits; }
void statusClear(uint16_t bits) { eng.core.statusWord &= static_cast<uint16_t>(~bits); }

} // namespace kvo
