// The C interface of the pictures and screen effects: argument conversion only.
#include "kvo32t2.h"

#include "host/engine.h"

extern "C" {

// Gives a C host the engine's pictures, play cursor, pattern brush and mouse pointer, one direct
// call each.
KVO_EXPORT int32_t KVO_API ALoad(PictureInfo* info) { return kvo::ALoad(info); }
KVO_EXPORT int32_t KVO_API AClose(intptr_t dc) { return kvo::AClose(dc); }
// AEnd makes the same call on a ready engine, so a device context from ALoad must not be used
// after it.
KVO_EXPORT int32_t KVO_API ACloseAll(void) { return kvo::ACloseAll(); }
KVO_EXPORT int32_t KVO_API ABilder(intptr_t dc, intptr_t window, int32_t offset, int32_t scale,
                                   int32_t left, int32_t top, int32_t height) {
  return kvo::ABilder(dc, window, offset, scale, left, top, height);
}
// The argument is dropped but stays in the signature: under 32-bit __stdcall the callee removes it
// from the stack.
KVO_EXPORT int32_t KVO_API ABildpos(int32_t) { return kvo::ABildpos(); }
KVO_EXPORT int32_t KVO_API Fade(void) { return kvo::Fade(); }
KVO_EXPORT intptr_t KVO_API Extra(void) { return kvo::Extra(); }
KVO_EXPORT int32_t KVO_API ExtraAus(void) { return kvo::ExtraAus(); }
KVO_EXPORT int32_t KVO_API ASetCur(int32_t restore) { return kvo::ASetCur(restore); }

} // extern "C"
