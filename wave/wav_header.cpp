// The two tolerant header readers: the duration probe and the header reader
// used before a conversion.
#include "wave/wave.h"

#include "base/fixed.h"

namespace kvo {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
bool tagIs(const uint8_t* p, const char* two) { return p[0] == two[0] && p[1] == two[1]; }

// The "tP" name-length byte: the conversion reader reads it signed, so 128 and
// above would place the data before the file. Such files are not ours.
bool tPUsable(const uint8_t* head) { return head[4] < 128; }

} // namespace

int32_t AProbeDuration(const uint8_t head[kProbeBytes], int32_t length) {
  int32_t L = length;
  if (tagIs(head, "RI")) {
    // 64-bit comparisons: the tolerance bounds of a huge stored size would
    // otherwise overflow.
    const int64_t r = get32(head + 4);
    if (r > 0 && r - r / 7 < L && L < r + r / 7) L = static_cast<int32_t>(r);
    const int64_t d = get32(head + 40);
    if (0 < d && d < L && L < 3 * d) L = static_cast<int32_t>(d);
    if (get16(head + 20) != 1) L = wrap32(-int64_t(L));
    if (get16(head + 22) == 1) L = mulWrap(L, 2);
    if (get16(head + 34) == 8) L = mulWrap(L, 2);
    const uint16_t rate = get16(head + 24);
    if (rate == 11025) L = mulWrap(L, 4);
    else if (rate == 22050) L = mulWrap(L, 2);
    return L;
  }
  if (tagIs(head, "tP")) {
    if (!tPUsable(head)) return 0;
    return mulWrap(get32(head + head[4] + 6), 4);
  }
  return 0;
}

int32_t AWaveDauer(const char* fileName) {
  if (!fileName) return 0;
  const plat::FileHandle f =
      plat::fileOpen(fileName, plat::AccessRead, plat::ShareRead, plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return 0;
  const int64_t size = plat::fileSize(f);
  uint8_t head[kProbeBytes];
  const int32_t got = plat::fileRead(f, head, kProbeBytes);
  plat::fileClose(f);
  if (size < 0 || got < kProbeBytes) return 0;
  return AProbeDuration(head, size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size));
}

int32_t BWaveDauer(plat::FileHandle file, int32_t offset, int32_t length) {
  if (file == 0 || file == plat::kNoFile) return 0;
  if (plat::fileSeek(file, static_cast<uint32_t>(offset), plat::SeekBegin) < 0) return length;
  uint8_t head[kProbeBytes];
  const int32_t got = plat::fileRead(file, head, kProbeBytes);
  if (got < 0) return length;
  // A short read would leave the probe looking at bytes that were never read.
  if (got < kProbeBytes) return 0;
  return AProbeDuration(head, length);
}

void AReadWaveHeader(Track& t) {
  const uint8_t* h = static_cast<const uint8_t*>(t.source.header);
  int32_t L = t.source.sourceLength;
  if (tagIs(h, "tP") && L > 0 && tPUsable(h)) {
    t.source.formatFlags = 1;
    t.data.readPos = 12 + static_cast<int8_t>(h[4]);
    return;
  }
  if (!tagIs(h, "RI") || L <= 0) {
    t.source.formatFlags = 2;
    return;
  }
  const int32_t before = L;
  uint32_t flags = 0;
  const int64_t r = get32(h + 4);
  if (r + r / 9 > L && r > L / 4 && r - r / 9 < L) L = static_cast<int32_t>(r);
  int32_t f = get16(h + 16);
  if (f < 16 || f > 64) f = 16;
  int32_t dataStart = f + 28;
  for (int32_t i = f + 20; i < f + 100; i += 2) {
    if (tagIs(h + i, "da") && tagIs(h + i + 2, "ta")) {
      dataStart = i + 8;
      const int64_t s = get32(h + i + 4);
      if (3 * s > L && s > 1000 && s + 9000 > L && s < L) L = static_cast<int32_t>(dataStart + s);
      break;
    }
  }
  t.source.sourceLength = L;
  if (before > L) t.source.bytesRead = L;
  if (get16(h + 22) == 2) flags += 0x20;
  if (get16(h + 34) == 8) flags += 0x10;
  const uint16_t rate = get16(h + 24);
  flags += rate == 11025 ? 0x08 : rate == 22050 ? 0x04 : 0x02;
  t.source.formatFlags = flags;
  t.data.readPos = dataStart;
  t.source.headerLength = static_cast<int16_t>(dataStart);
}

} // namespace kvo
