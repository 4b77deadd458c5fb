// The one RIFF and "tP" header parser and the readers' rules on top of it.
#include "wave/sound_format.h"

namespace kvo {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The bytes are joined as unsigned so the top byte can reach the sign bit. A stored size of 2 GiB
// or more comes out negative and fails the lower-bound tests in parseRiffHeader.
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
bool tagIs(const uint8_t* p, const char* tag, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != static_cast<uint8_t>(tag[i])) return false;
  return true;
}

} // namespace

bool isRiffHeader(const uint8_t* head, int32_t available) {
  return available >= 2 && tagIs(head, "RI", 2);
}
bool isCodedHeader(const uint8_t* head, int32_t available) {
  return available >= 2 && tagIs(head, "tP", 2);
}

SoundFormat parseRiffHeader(const uint8_t* h, int64_t length, const RiffLimits& limits) {
  SoundFormat f{};
  int64_t L = length;
  // 64-bit comparisons: the tolerance bounds of a huge stored size would
  // otherwise overflow.
  const int64_t r = get32(h + 4);
  const int64_t k = limits.sizeTolerance;
  // Both bounds are exclusive: with k = 9 and a stored 9000, a length of 8001 to 9999 becomes
  // 9000, and any other stays.
  if (r > 0 && r - r / k < L && L < r + r / k) L = r;
  int32_t fmt = get16(h + 16);
  // This clamp also bounds the scan below: at 64 the last i is 162, so the size field ends at byte
  // 169, inside kRiffScanBytes.
  if (fmt < 16 || fmt > 64) fmt = 16;
  // Used when no data chunk turns up: 20 + fmt ends the format chunk and 8 more bytes pass a chunk
  // header, giving 44 for fmt 16.
  int32_t start = fmt + 28;
  bool found = false;
  int64_t d = 0;
  for (int32_t i = fmt + 20; i < fmt + 100; i += 2) {
    if (tagIs(h + i, "data", 4)) {
      start = i + 8;
      d = get32(h + i + 4);
      found = true;
      break;
    }
  }
  if (!limits.findDataChunk) {
    d = get32(h + 40);
    found = true;
  }
  // Under kClipLimits, L = 100000 with d = 30000 is left alone, as 3 * d is only 90000.
  if (found && d > limits.dataMinimum && d < L && L < 3 * d && L - d < limits.dataSlack)
    L = limits.findDataChunk ? d + start : d;

  f.length = L;
  f.headerLength = start;
  f.formatTag = get16(h + 20);
  f.channels = get16(h + 22);
  // The rate is compared by its low 16 bits, as the clip reader always has.
  const uint16_t rate = get16(h + 24);
  // Any other rate, 48000 for instance, is flagged as 44100.
  f.formatFlags = rate == 11025 ? FormatRate11025 : rate == 22050 ? FormatRate22050 : FormatRate44100;
  if (f.channels == 2) f.formatFlags |= FormatStereo;
  f.bits = get16(h + 34);
  if (f.bits == 8) f.formatFlags |= FormatBits8;
  return f;
}

bool playableRiff(const SoundFormat& f) {
  return f.formatTag == 1 && (f.bits == 8 || f.bits == 16) && f.channels <= 2;
}

SoundFormat parseCodedHeader(const uint8_t* h, int32_t available) {
  SoundFormat f{};
  const int32_t b = available >= 5 ? h[4] : 0;
  // The early return leaves formatFlags 0, which callers test before using the other fields.
  if (available < 12 || b >= 128 || 12 + b > available) return f;
  f.formatFlags = FormatCoded;
  f.headerLength = 12 + b;
  f.codedLength = get32(h + 6 + b);
  f.codedStart = static_cast<int16_t>(get16(h + 10 + b));
  return f;
}

// For 8-bit mono at 11025 Hz this gives 4 * 2 * 2 = 16: one sample becomes four stereo frames of
// four bytes.
int32_t outputBytesPerSourceByte(uint32_t flags) {
  int32_t n = flags & FormatRate11025 ? 4 : flags & FormatRate22050 ? 2 : 1;
  if (!(flags & FormatStereo)) n *= 2;
  if (flags & FormatBits8) n *= 2;
  return n;
}

SoundFormat readConversionHeader(const uint8_t* h, int32_t length) {
  if (isCodedHeader(h, kConversionHeaderBytes) && length > 0) {
    SoundFormat f = parseCodedHeader(h, kConversionHeaderBytes);
    // A rejected "tP" header falls through and ends as raw samples.
    if (f.formatFlags == FormatCoded) {
      f.length = length;
      return f;
    }
  }
  if (!isRiffHeader(h, kConversionHeaderBytes) || length <= 0) {
    SoundFormat raw{};
    raw.formatFlags = FormatRate44100;
    raw.length = length;
    return raw;
  }
  return parseRiffHeader(h, length, kClipLimits);
}

} // namespace kvo
