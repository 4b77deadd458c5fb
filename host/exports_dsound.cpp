// The C interface of the DirectSound output: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

// Lets a C host open and close the sound output, play files on its slots and ask for their
// positions, with the engine's results returned unchanged.
KVO_EXPORT int32_t KVO_API DStart(int32_t slot) { return kvo::DStart(slot); }
KVO_EXPORT int32_t KVO_API DCloseAll(void) { return kvo::DCloseAll(); }
KVO_EXPORT int32_t KVO_API ADSoff(void) { return kvo::ADSoff(); }
KVO_EXPORT int32_t KVO_API ASetPitch(int32_t pitch) { return kvo::ASetPitch(pitch); }
KVO_EXPORT int32_t KVO_API RWavePause1(void) { return kvo::RWavePause1(); }
KVO_EXPORT int32_t KVO_API RWavePause2(void) { return kvo::RWavePause2(); }
KVO_EXPORT int32_t KVO_API DPlayFileClose(int32_t slot) { return kvo::DPlayFileClose(slot); }
KVO_EXPORT int32_t KVO_API DGetZeit(int32_t slot) { return kvo::DGetZeit(slot); }
// The worker makes the same call after the clip pump and any timer tick, but skips it while an
// export runs.
KVO_EXPORT int32_t KVO_API DPlayUpdate(void) { return kvo::DPlayUpdate(); }
// The engine side of this call belongs to the drum pads' code, not to the sound output.
KVO_EXPORT int32_t KVO_API DPlayFile(const char* name, int32_t loop, int32_t slot) {
  return kvo::DPlayFile(name, loop, slot);
}
KVO_EXPORT int32_t KVO_API DPlayFileCheck(int32_t slot) { return kvo::DPlayFileCheck(slot); }

} // extern "C"
