// The duration readers: a sound's first 270 bytes probed for its length as
// 44100 Hz 16-bit stereo, for a named file or a part of a host file.
#include "wave/wave.h"

#include "base/fixed.h"

namespace kvo {

int32_t AProbeDuration(const uint8_t head[kProbeBytes], int32_t length) {
  if (isRiffHeader(head, kProbeBytes)) {
    const SoundFormat f = parseRiffHeader(head, length, kProbeLimits);
    int32_t L = static_cast<int32_t>(f.length);
    if (!playableRiff(f)) L = wrap32(-int64_t(L));
    // One channel counts twice (only one: the probe reads the field itself),
    // so do 8-bit samples; the lower rates four and two times.
    if (f.channels == 1) L = mulWrap(L, 2);
    if (f.formatFlags & FormatBits8) L = mulWrap(L, 2);
    if (f.formatFlags & FormatRate11025) L = mulWrap(L, 4);
    else if (f.formatFlags & FormatRate22050) L = mulWrap(L, 2);
    return L;
  }
  if (isCodedHeader(head, kProbeBytes)) {
    const SoundFormat f = parseCodedHeader(head, kProbeBytes);
    return f.formatFlags == FormatCoded ? mulWrap(f.codedLength, 4) : 0;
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

int32_t BWaveDauer(intptr_t file, int32_t offset, int32_t length) {
  if (file == 0 || file == plat::kNoFile) return 0;
  // A handle that cannot be sought or read (closed, write-only, a directory or
  // a pipe) gives no duration; the caller's length would look like one.
  if (plat::fileSeek(file, static_cast<uint32_t>(offset), plat::SeekBegin) < 0) return 0;
  uint8_t head[kProbeBytes];
  const int32_t got = plat::fileRead(file, head, kProbeBytes);
  // A short read would leave the probe looking at bytes that were never read.
  if (got < kProbeBytes) return 0;
  return AProbeDuration(head, length);
}

} // namespace kvo
