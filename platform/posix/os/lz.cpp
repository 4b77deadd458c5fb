// The LZ expansion services on Linux: our own reader of the SZDD format.
//
// After the 14-byte header ("SZDD" 88 F0 27 33, the mode 'A', the missing
// last character of the name, the expanded length as 32-bit little-endian)
// the data is LZSS: a control byte whose bits, lowest first, say for each of
// the next eight items whether it is a literal byte (1) or a reference (0) of
// two bytes lo, hi that copies (hi & 15) + 3 bytes from window position
// lo | (hi & 0xF0) << 4. The 4096-byte window starts filled with spaces and
// is written from position 4080 on.
#include "platform/kernel.h"
#include "platform/lz.h"
#include "platform/posix/sim/hooks.h"

#include <cstring>
#include <mutex>

namespace plat {
namespace {

constexpr int kMaxLzFiles = 16;
constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowStart = 4096 - 16;
constexpr uint8_t kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr int kHeaderBytes = 14;

struct LzFile {
  bool used;
  bool compressed;
  FileHandle file;
  uint32_t length;   // expanded length from the header
  uint32_t produced; // expanded bytes delivered so far
  uint8_t window[kWindowSize];
  uint32_t windowPos;
  uint32_t control;  // the current control byte, shifted as its bits are used
  int controlBits;   // bits of it left
  uint32_t matchPos;
  int matchLeft;
  uint8_t in[4096];
  uint32_t inPos, inLen;
  bool inEnd;   // the compressed stream has ended
  bool inError; // reading it failed
};

std::mutex lzMutex;
LzFile lzFiles[kMaxLzFiles];

bool nextByte(LzFile& z, uint8_t* b) {
  if (z.inPos == z.inLen) {
    if (z.inEnd) return false;
    const int32_t n = fileRead(z.file, z.in, sizeof z.in);
    if (n <= 0) {
      z.inEnd = true;
      z.inError = n < 0;
      return false;
    }
    z.inPos = 0;
    z.inLen = static_cast<uint32_t>(n);
  }
  *b = z.in[z.inPos++];
  return true;
}

// Expands up to `bytes` bytes; stops at the header's length or where the
// stream ends (also in the middle of an item).
int32_t expand(LzFile& z, uint8_t* out, int32_t bytes) {
  int32_t done = 0;
  while (done < bytes && z.produced < z.length) {
    uint8_t b;
    if (z.matchLeft > 0) {
      b = z.window[z.matchPos];
      z.matchPos = (z.matchPos + 1) & (kWindowSize - 1);
      --z.matchLeft;
    } else {
      if (z.controlBits == 0) {
        uint8_t c;
        if (!nextByte(z, &c)) break;
        z.control = c;
        z.controlBits = 8;
      }
      const bool literal = z.control & 1;
      z.control >>= 1;
      --z.controlBits;
      if (!literal) {
        uint8_t lo, hi;
        if (!nextByte(z, &lo) || !nextByte(z, &hi)) break;
        z.matchPos = lo | (static_cast<uint32_t>(hi & 0xF0) << 4);
        z.matchLeft = (hi & 0x0F) + 3;
        continue;
      }
      if (!nextByte(z, &b)) break;
    }
    z.window[z.windowPos] = b;
    z.windowPos = (z.windowPos + 1) & (kWindowSize - 1);
    out[done++] = b;
    ++z.produced;
  }
  if (done == 0 && z.inError) return kLzErrorRead;
  return done;
}

LzFile* fileOf(LzHandle h) {
  if (h < 0 || h >= kMaxLzFiles || !lzFiles[h].used) return nullptr;
  return &lzFiles[h];
}

} // namespace

LzHandle lzOpen(const char* path) {
  KVO_FAULT(sim::Op::LzOpen, kLzErrorGlobalAlloc);
  std::lock_guard<std::mutex> guard(lzMutex);
  int slot = 0;
  while (slot < kMaxLzFiles && lzFiles[slot].used) ++slot;
  if (slot == kMaxLzFiles) return kLzErrorGlobalAlloc;
  const FileHandle f = fileOpen(path, AccessRead, ShareRead, OpenExisting, HintSequential);
  if (f == kNoFile) return kLzErrorBadInHandle;

  uint8_t header[kHeaderBytes];
  const int32_t n = fileRead(f, header, kHeaderBytes);
  const bool compressed = n == kHeaderBytes && std::memcmp(header, kMagic, sizeof kMagic) == 0;
  if (compressed && header[8] != 'A') {
    fileClose(f);
    return kLzErrorUnknownAlg;
  }
  // A file without the signature reads from its start as it is.
  if (!compressed && fileSeek(f, 0, SeekBegin) != 0) {
    fileClose(f);
    return kLzErrorRead;
  }
  LzFile& z = lzFiles[slot];
  z.used = true;
  z.compressed = compressed;
  z.file = f;
  z.length = compressed ? static_cast<uint32_t>(header[10]) | header[11] << 8 | header[12] << 16 |
                              static_cast<uint32_t>(header[13]) << 24
                        : 0;
  z.produced = 0;
  std::memset(z.window, ' ', sizeof z.window);
  z.windowPos = kWindowStart;
  z.control = 0;
  z.controlBits = 0;
  z.matchPos = 0;
  z.matchLeft = 0;
  z.inPos = z.inLen = 0;
  z.inEnd = z.inError = false;
  return slot;
}

int32_t lzRead(LzHandle handle, void* buf, int32_t bytes) {
  std::lock_guard<std::mutex> guard(lzMutex);
  LzFile* z = fileOf(handle);
  if (!z) return kLzErrorBadInHandle;
  if (bytes <= 0 || !buf) return 0;
  if (!z->compressed) {
    const int32_t n = fileRead(z->file, buf, static_cast<uint32_t>(bytes));
    return n < 0 ? kLzErrorRead : n;
  }
  return expand(*z, static_cast<uint8_t*>(buf), bytes);
}

void lzClose(LzHandle handle) {
  std::lock_guard<std::mutex> guard(lzMutex);
  LzFile* z = fileOf(handle);
  if (!z) return;
  fileClose(z->file);
  z->used = false;
}

} // namespace plat
