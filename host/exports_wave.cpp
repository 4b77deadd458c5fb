// The C interface of the wave-file calls: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"
#include "host/engine.h"

extern "C" {

KVO_EXPORT int32_t KVO_API AWaveDauer(const char* fileName) { return kvo::AWaveDauer(fileName); }
KVO_EXPORT int32_t KVO_API BWaveDauer(intptr_t file, int32_t offset, int32_t length) {
  return kvo::BWaveDauer(file, offset, length);
}

} // extern "C"
