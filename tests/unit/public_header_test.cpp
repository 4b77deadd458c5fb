// The public header's names for the status bits are the engine's own: checked
// when this file compiles.
#include "base/status.h"
#include "kvo32t2.h"

namespace {

using namespace kvo;

static_assert(KVO_STATUS_NO_ENGINE == StatusAllocFailed);
static_assert(KVO_STATUS_NO_SOUND == StatusNoSound);
static_assert(KVO_STATUS_WAVE_INPUT_NOT_READY == StatusWaveInNotReady);
static_assert(KVO_STATUS_LATE_CLIPS == StatusLateClips);
static_assert(KVO_STATUS_WRITE_FAILED == StatusRecordingStopped);
static_assert(KVO_STATUS_REDUCED_QUALITY == StatusReducedQuality);
static_assert(KVO_STATUS_NO_EXPORT_FILE == StatusNoExportFile);
static_assert(KVO_STATUS_CLIPS_DROPPED == StatusClipsDropped);

} // namespace
