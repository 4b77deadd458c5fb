// The arrangement's elapsed time in milliseconds, from the export's clock, a
// sound slot's play position or the wave input's position; during a count-in
// and its recording also the latency between playback and capture.
#include "arrange/arrange.h"
#include "base/fixed.h"
#include "dsound/dsound.h"
#include "platform/wavein.h"

namespace kvo {

namespace {

// Bytes the wave input has taken in since it started, 0 when it is closed or
// cannot say (read under RecordLock, as the recording opens and closes it).
uint32_t capturedBytes() {
  uint32_t q = 0;
  const plat::WaveInHandle h = eng.record.waveInHandle;
  if (!h || plat::waveInGetPosition(h, &q) != plat::kMmOk) return 0;
  return q;
}

} // namespace

int32_t AGetTime(int32_t slot) {
  ArrangeGroup& a = eng.arrange;
  RecordGroup& r = eng.record;
  if (a.output() == OutputMode::Export) return a.timerMs;
  if (r.countInMode > 0 && r.soundOffForRecording == 0 && r.duplexResult > 0) {
    LockScope lock(RecordLock);
    const int32_t q = static_cast<int32_t>(capturedBytes());
    const int32_t p = DGetZeit(slot) / 2;
    // The play position counts song bytes; as real-time bytes, like the
    // input's, the offset stays the same at any speed.
    const int32_t f = eng.sound.slots[soundSlotValid(slot) ? slot : ArrangementSlot].frequency;
    const int32_t real = f > 0 ? static_cast<int32_t>(int64_t(p) * 44100 / f) : p;
    if (q > 0 && real > 0 && a.lastCaptureBytes > 0 && a.lastPlayBytes > 0) {
      if (a.lastOffset != 0) a.latencyOffset = real - q;
      a.lastOffset = real - q;
    }
    a.lastCaptureBytes = q;
    a.lastPlayBytes = real;
    return monoBytesToMs(p);
  }
  if (r.soundOffForRecording == 1) {
    LockScope lock(RecordLock);
    return static_cast<int32_t>(capturedBytes() / 441 * 5);
  }
  return ringBytesToMs(DGetZeit(slot));
}

} // namespace kvo
