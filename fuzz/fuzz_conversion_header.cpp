// The conversion header reader and the two header parsers under it on any
// bytes, each given exactly the bytes it may read (heap copies, so a read
// past them shows): the first four bytes are the source length, the rest the
// header. What they report must stay inside the header they were given.
#include "fuzz/support.h"
#include "wave/sound_format.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (size < 4) return 0;
  const int32_t length = fuzzsupport::get32(data);
  data += 4;
  size -= 4;

  // The coded parser on exactly the bytes at hand, however few.
  {
    std::vector<uint8_t> exact(data, data + size);
    const int32_t available = static_cast<int32_t>(std::min<size_t>(size, 4096));
    const SoundFormat f = parseCodedHeader(exact.data(), available);
    if (f.formatFlags != 0 && (f.formatFlags != FormatCoded || f.headerLength > available))
      __builtin_trap();
  }

  std::vector<uint8_t> head(data, data + std::min<size_t>(size, kConversionHeaderBytes));
  head.resize(kConversionHeaderBytes, 0);
  const SoundFormat f = readConversionHeader(head.data(), length);
  if (f.formatFlags == FormatCoded) {
    if (f.headerLength < 12 || f.headerLength > kConversionHeaderBytes) __builtin_trap();
    if (f.length != length) __builtin_trap();
  } else if (isRiffHeader(head.data(), kConversionHeaderBytes) && length > 0) {
    if (f.headerLength < 44 || f.headerLength > kRiffScanBytes) __builtin_trap();
    if (f.length <= 0) __builtin_trap(); // a length is only ever corrected to a positive one
    if (outputBytesPerSourceByte(f.formatFlags) < 1) __builtin_trap();
  } else if (f.formatFlags != FormatRate44100 || f.length != length || f.headerLength != 0) {
    __builtin_trap(); // anything else is raw 16-bit mono from byte 0
  }

  // The RIFF parser on exactly its scan bytes, with both sets of limits.
  std::vector<uint8_t> scan(head.begin(), head.begin() + kRiffScanBytes);
  for (const RiffLimits& limits : {kClipLimits, kProbeLimits}) {
    const SoundFormat r = parseRiffHeader(scan.data(), length, limits);
    if (r.headerLength < 44 || r.headerLength > kRiffScanBytes) __builtin_trap();
  }
  return 0;
}
