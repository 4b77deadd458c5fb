// The C interface of the waveform data: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

KVO_EXPORT int32_t KVO_API AWelle(const char* path, int32_t count, int16_t* columns) {
  return kvo::AWelle(path, count, columns);
}
KVO_EXPORT int32_t KVO_API RWaveTransfer(int32_t) { return kvo::RWaveTransfer(); }

} // extern "C"
