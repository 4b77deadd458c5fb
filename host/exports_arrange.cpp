// The C interface of the arrangement player: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

// Gives a C host the arrangement player by handing each call to its kvo:: namesake and returning
// the result as it comes. The qualifier matters: an unqualified name in these bodies would find
// the wrapper itself and recurse without end.
KVO_EXPORT int32_t KVO_API APlay(int32_t clipId, intptr_t handleA, intptr_t handleB,
                                 int32_t sourceBytes, int32_t sourceOffset,
                                 const int16_t* clipSource, const char* fileName, int32_t track,
                                 int32_t start, int32_t length, int32_t skip, int32_t gain) {
  return kvo::APlay(clipId, handleA, handleB, sourceBytes, sourceOffset, clipSource, fileName,
                    track, start, length, skip, gain);
}
KVO_EXPORT int32_t KVO_API AStart(int32_t endPosition) { return kvo::AStart(endPosition); }
KVO_EXPORT int32_t KVO_API AStop(void) { return kvo::AStop(); }
KVO_EXPORT int32_t KVO_API APos(int32_t endPosition) { return kvo::APos(endPosition); }
KVO_EXPORT int32_t KVO_API ASetPfad(const char* path) { return kvo::ASetPfad(path); }
KVO_EXPORT int32_t KVO_API ASetFader(int32_t a, int32_t b) { return kvo::ASetFader(a, b); }
KVO_EXPORT int32_t KVO_API AGetTime(int32_t slot) { return kvo::AGetTime(slot); }
// During an export the worker sleeps 50 ms per pass instead of ticking, even with ParamWorkerTimer
// at 1, so the export moves on only while the host keeps calling this.
KVO_EXPORT int32_t KVO_API RTimer(void) { return kvo::RTimer(); }

} // extern "C"
