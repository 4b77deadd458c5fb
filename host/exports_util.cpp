// The C interface of the string sort: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

KVO_EXPORT int32_t KVO_API ASortInit(void) { return kvo::ASortInit(); }
KVO_EXPORT int32_t KVO_API ASortIn(const char* text) { return kvo::ASortIn(text); }
KVO_EXPORT int32_t KVO_API ASortStart(void) { return kvo::ASortStart(); }
KVO_EXPORT int32_t KVO_API ASortStart2(void) { return kvo::ASortStart2(); }
KVO_EXPORT int32_t KVO_API ASortOut(void) { return kvo::ASortOut(); }

} // extern "C"
