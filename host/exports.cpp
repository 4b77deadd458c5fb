// The C face: one forwarder per listed call, made from the list, each passing
// its arguments unchanged to kvo::Name (declared in base/calls.h). Linked into
// the shared library only; the unit tests call kvo::Name directly.
#include "kvo32t2.h"

#include "base/calls.h"
#include "engine/state.h"
#include "host/host.h"

#define KVO_CALL(result, name, params, args, doc) \
  extern "C" KVO_EXPORT result KVO_API name params { return kvo::name args; }
#include "kvo32t2_calls.h"
#undef KVO_CALL

#if !defined(_WIN32)
// The library's unload runs AEnd and deletes the locks, as the process-detach
// notification does on Windows.
__attribute__((destructor)) static void endOnUnload() { kvo::AUnload(); }
#endif

#if defined(_WIN32)
// The library entry point: keeps the module handle and runs AEnd when the
// process detaches (reason 0), then deletes the locks.
extern "C" int KVO_API DllMain(void* instance, unsigned long reason, void*) {
  kvo::eng.core.moduleHandle = reinterpret_cast<intptr_t>(instance);
  if (reason == 0) kvo::AUnload();
  return 1;
}
#endif
