// The C interface of export, free space and device capability: argument
// conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

KVO_EXPORT int32_t KVO_API ADevice(int32_t ignored) { return kvo::ADevice(ignored); }
KVO_EXPORT int32_t KVO_API AExport(const char* path, int32_t length) {
  return kvo::AExport(path, length);
}
KVO_EXPORT int32_t KVO_API AGetFree(int32_t drive) { return kvo::AGetFree(drive); }
KVO_EXPORT int32_t KVO_API RGetName(int32_t a, int32_t b) { return kvo::RGetName(a, b); }

} // extern "C"
