// The format flags of a clip's data, as the stream reader sets them and the
// kernels read them: coded "tP", or a RIFF clip's rate, sample size and
// channels. Exactly one rate bit is set for a RIFF clip.
#pragma once

#include <cstdint>

namespace kvo {

enum FormatFlag : uint32_t {
  FormatCoded = 0x01,
  FormatRate44100 = 0x02, // 44100 Hz, or any rate not listed here
  FormatRate22050 = 0x04,
  FormatRate11025 = 0x08,
  FormatBits8 = 0x10,     // 8-bit unsigned samples, else 16-bit signed
  FormatStereo = 0x20,    // two channels interleaved, else one
};

// The rate bits are the repeat counts 1, 2 and 4 shifted up by one.
constexpr uint32_t kFormatRateBits = FormatRate44100 | FormatRate22050 | FormatRate11025;

} // namespace kvo
