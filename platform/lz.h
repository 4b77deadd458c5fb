// Reading files compressed by the LZ file compressor ("SZDD": a 14-byte header,
// then LZSS with a 4096-byte window), shaped after the LZ expansion library so
// the Windows build forwards each call. A file without the signature reads
// as it is.
#pragma once

#include <cstdint>

namespace plat {

using LzHandle = int32_t;
// The library's error results.
constexpr int32_t kLzErrorBadInHandle = -1;
constexpr int32_t kLzErrorRead = -3;
constexpr int32_t kLzErrorGlobalAlloc = -5;
constexpr int32_t kLzErrorUnknownAlg = -8;

// LZOpenFile for reading: a handle (0 or more) or an error result.
LzHandle lzOpen(const char* path);
// LZRead: the expanded bytes delivered (fewer at the end of the data, which
// is the header's length or the end of a stream that stops early), or an
// error result.
int32_t lzRead(LzHandle handle, void* buf, int32_t bytes);
// LZClose.
void lzClose(LzHandle handle);

} // namespace plat
