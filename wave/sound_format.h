// Sound file headers as bytes: the RIFF and "tP" headers read into a small
// format record. Knows no track: each reader passes the bytes, the length it
// knows and how far it trusts the header's sizes, and applies the record.
#pragma once

#include "base/format_flags.h"

#include <cstdint>

namespace kvo {

// What a header says of its sound.
struct SoundFormat {
  uint32_t formatFlags;  // FormatCoded, or a RIFF clip's FormatFlag bits; 0: not usable
  int32_t headerLength;  // bytes in front of the sound data
  int64_t length;        // RIFF: the length corrected from the header's sizes
  uint16_t formatTag;    // RIFF: 1 for PCM
  uint16_t channels;     // RIFF
  uint16_t bits;         // RIFF: bits per sample
  int32_t codedLength;   // "tP": the stored length field
  int16_t codedStart;    // "tP": the stored start value (half the decoder's first R)
};

// How far a reader trusts the sizes a RIFF header states.
struct RiffLimits {
  // The RIFF size replaces the length when within a 1/sizeTolerance of it.
  int32_t sizeTolerance;
  // True: the data size is read from the "data" chunk found behind the format
  // chunk, and the length taken from it counts the header. False: the data
  // size is the field at byte 40, and the length taken is the data size.
  bool findDataChunk;
  // A data size is taken when above dataMinimum, below the length, more than
  // a third of it and less than dataSlack short of it.
  int32_t dataMinimum;
  int64_t dataSlack;
};

// A RIFF sound the kernels play: PCM of 8 or 16 bits, one or two channels
// (a count of 0 plays as one). Any other is no sound of ours, like a RIFF
// that is not PCM: a negative duration, a dropped clip.
bool playableRiff(const SoundFormat& f);

// The clip reader and the conversion header reader.
constexpr RiffLimits kClipLimits{9, true, 1000, 9000};
// The duration probe.
constexpr RiffLimits kProbeLimits{7, false, 0, INT64_MAX};

// Bytes of a RIFF header the parser may look at: the format chunk (at most 64
// bytes) and the search for the data chunk behind it.
constexpr int32_t kRiffScanBytes = 64 + 100 + 8;

// The two-byte signatures the readers test ("RI" and "tP").
bool isRiffHeader(const uint8_t* head, int32_t available);
bool isCodedHeader(const uint8_t* head, int32_t available);

// A RIFF header of kRiffScanBytes readable bytes (the caller zeroes what it
// has not read) for a source of `length` bytes.
SoundFormat parseRiffHeader(const uint8_t* head, int64_t length, const RiffLimits& limits);

// A "tP" header: name-length byte b at 4, the length field at 6 + b, the start
// value at 10 + b, the payload from 12 + b. A length byte of 128 or more, or
// a header longer than the bytes at hand, is no clip of ours: flags 0.
SoundFormat parseCodedHeader(const uint8_t* head, int32_t available);

// Output bytes (44100 Hz 16-bit stereo) one source byte of a RIFF clip makes.
int32_t outputBytesPerSourceByte(uint32_t formatFlags);

// The header of a sound to be converted (kConversionHeaderBytes readable) and
// the source's length: a coded clip, a RIFF file (its length corrected and
// not clamped), or anything else (or an empty source) as raw 16-bit mono at
// 44100 Hz from byte 0.
constexpr int kConversionHeaderBytes = 220;
SoundFormat readConversionHeader(const uint8_t* header, int32_t length);

} // namespace kvo
