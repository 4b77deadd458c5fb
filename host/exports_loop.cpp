// The C interface of the loop player's parameter and status calls.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

// Passes parameter writes, readouts, the play time and RRecoSave on to the engine, while the
// remaining calls answer right here with the status word or a constant. AInit clears parameters,
// so set them after it, as PInit does with the volume.
KVO_EXPORT int32_t KVO_API RWaveParam(int32_t index, int32_t value) {
  return kvo::RWaveParam(index, value);
}
// Readouts and parameters are separate blocks: index 62 here is the cursor's column, while
// parameter 62 is the volume of track 2.
KVO_EXPORT int32_t KVO_API RGetParam(int32_t index) { return kvo::RGetParam(index); }
KVO_EXPORT int32_t KVO_API RWaveGetTime(void) { return kvo::RWaveGetTime(); }
KVO_EXPORT int32_t KVO_API RWavePlay(void) { return kvo::statusResult(); }
KVO_EXPORT int32_t KVO_API RWaveRec(int32_t) { return kvo::statusResult(); }
KVO_EXPORT int32_t KVO_API RWaveSave(void) { return 1; }
KVO_EXPORT int32_t KVO_API RWaveFilter(int32_t) { return 1; }
KVO_EXPORT int32_t KVO_API RWaveTakt(void) { return 1; }
KVO_EXPORT int32_t KVO_API RWaveSetInfo(int32_t) { return 1; }
KVO_EXPORT int32_t KVO_API RWaveGetInfo(int32_t) { return 0; }
KVO_EXPORT int32_t KVO_API RMenu(void) { return 1; }
KVO_EXPORT int32_t KVO_API RRecoSave(int32_t) { return kvo::RRecoSave(); }
KVO_EXPORT int32_t KVO_API AWellePos(int32_t) { return 0; }
KVO_EXPORT int32_t KVO_API AVbInfoCall(int32_t) { return 1; }

} // extern "C"
