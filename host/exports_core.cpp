// The C interface of the engine core: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

KVO_EXPORT int32_t KVO_API AInit(intptr_t window) { return kvo::AInit(window); }
KVO_EXPORT int32_t KVO_API AEnd(void) { return kvo::AEnd(); }
KVO_EXPORT int32_t KVO_API AExit(void) { return kvo::AExit(); }
KVO_EXPORT int32_t KVO_API ANummer(void) { return kvo::ANummer(); }
KVO_EXPORT int32_t KVO_API AMitte(int32_t track, int32_t kind) { return kvo::AMitte(track, kind); }
KVO_EXPORT int32_t KVO_API ATyp(int32_t value) { return kvo::ATyp(value); }
KVO_EXPORT int32_t KVO_API AFenster(intptr_t window) { return kvo::AFenster(window); }
KVO_EXPORT uint32_t KVO_API AMemory(void) { return kvo::AMemory(); }
KVO_EXPORT int32_t KVO_API Debimem(const char* text) { return kvo::Debimem(text); }
KVO_EXPORT int32_t KVO_API ATimer(void) { return 1; }
KVO_EXPORT int32_t KVO_API ATest(int32_t, int32_t) { return 1; }
KVO_EXPORT int32_t KVO_API PInit(void) { return kvo::PInit(); }
KVO_EXPORT int32_t KVO_API PStart(void) { return kvo::PStart(); }
KVO_EXPORT int32_t KVO_API PPlay(const char* fileName, int32_t track, int32_t start,
                                 int32_t length, int32_t skip, int32_t gain) {
  return kvo::PPlay(fileName, track, start, length, skip, gain);
}
KVO_EXPORT int32_t KVO_API PStop(void) { return kvo::PStop(); }
KVO_EXPORT int32_t KVO_API PClose(void) { return kvo::PClose(); }

} // extern "C"

#if !defined(_WIN32)
// The library's unload runs AEnd, as the process-detach notification does on
// Windows.
__attribute__((destructor)) static void endOnUnload() { kvo::AEnd(); }
#endif

#if defined(_WIN32)
// The library entry point: keeps the module handle and runs AEnd when the
// process detaches (reason 0).
extern "C" int KVO_API DllMain(void* instance, unsigned long reason, void*) {
  kvo::eng.core.moduleHandle = reinterpret_cast<intptr_t>(instance);
  if (reason == 0) kvo::AEnd();
  return 1;
}
#endif
