// The arrangement's elapsed time in milliseconds, from the export's clock or
// from a sound slot's play position.
#include "arrange/arrange.h"
#include "base/fixed.h"
#include "dsound/dsound.h"

namespace kvo {

int32_t AGetTime(int32_t slot) {
  ArrangeGroup& a = eng.arrange;
  RecordGroup& r = eng.record;
  if (a.output() == OutputMode::Export) return a.timerMs;
  // No wave input is open: its position reads 0, so no latency is measured
  // and the time while the sound is off for recording is 0.
  if (r.countInMode > 0 && r.soundOffForRecording == 0 && r.duplexResult > 0) {
    const int32_t p = DGetZeit(slot) / 2;
    a.lastCaptureBytes = 0;
    a.lastPlayBytes = p;
    return monoBytesToMs(p);
  }
  if (r.soundOffForRecording == 1) return 0;
  return ringBytesToMs(DGetZeit(slot));
}

} // namespace kvo
