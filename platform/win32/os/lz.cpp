// The LZ expansion services on Windows: thin forwarding to the LZ library.
#include "platform/lz.h"

#include <windows.h>

namespace plat {

static_assert(kLzErrorBadInHandle == LZERROR_BADINHANDLE && kLzErrorRead == LZERROR_READ &&
              kLzErrorGlobalAlloc == LZERROR_GLOBALLOC && kLzErrorUnknownAlg == LZERROR_UNKNOWNALG);

LzHandle lzOpen(const char* path) {
  if (!path) return kLzErrorBadInHandle;
  OFSTRUCT of{};
  return LZOpenFileA(const_cast<LPSTR>(path), &of, OF_READ | OF_SHARE_DENY_WRITE);
}

int32_t lzRead(LzHandle handle, void* buf, int32_t bytes) {
  if (!buf || bytes <= 0) return 0;
  return LZRead(handle, static_cast<LPSTR>(buf), bytes);
}

void lzClose(LzHandle handle) { LZClose(handle); }

} // namespace plat
