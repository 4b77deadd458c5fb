// The header parser of the format library: RIFF headers under the clip
// reader's and the duration probe's limits, "tP" headers, and the conversion
// header reader on top of them.
#include "support/wav_builder.h"

#include "wave/sound_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kvo;
using wavtest::Bytes;
using wavtest::canonical;
using wavtest::put16;
using wavtest::put32;
using wavtest::Wav;

namespace {

// The header bytes as a reader hands them over: what it has not read is zero.
Bytes padded(Bytes b, size_t n) {
  b.resize(std::max(b.size(), n), 0);
  return b;
}

Bytes withSizes(Bytes b, int64_t riff, int64_t data) {
  if (riff >= 0) put32(b, 4, uint32_t(riff));
  if (data >= 0) put32(b, 40, uint32_t(data));
  return b;
}

// A 40-byte format chunk and an extra chunk of `extraBytes` before the data
// chunk: the "data" tag sits at 12 + 8 + 40 + 8 + extraBytes.
Bytes afterExtraChunk(uint32_t extraBytes) {
  Wav w;
  w.channels = 2;
  w.rate = 22050;
  w.fmtBytes = 40;
  w.between = wavtest::chunk("LIST", extraBytes);
  w.data.assign(4000, 0);
  return wavtest::build(w);
}

// A "tP" clip: length byte b, the length field, the start value, the payload.
Bytes codedClip(uint8_t b, int32_t length, int16_t start, size_t payload) {
  Bytes c(12 + b + payload, 0);
  c[0] = 't';
  c[1] = 'P';
  c[4] = b;
  put32(c, 6 + b, uint32_t(length));
  put16(c, 10 + b, uint16_t(start));
  return c;
}

} // namespace

// Each header under both limit sets: the clip reader trusts a RIFF size within
// a ninth and the data chunk it finds (length counted with the header); the
// probe trusts a RIFF size within a seventh and the size at byte 40 (length
// counted without). Format flags and the data start do not depend on them.
TEST(SoundFormat, RiffHeaderCases) {
  Wav fmt18;
  fmt18.data.assign(40000, 0);
  fmt18.fmtBytes = 18;
  Wav fmt0;
  fmt0.data.assign(40000, 0);
  fmt0.fmtField = 0;
  Wav fmt1000 = fmt0;
  fmt1000.fmtField = 1000;
  const struct Case {
    const char* what;
    Bytes bytes;
    int64_t length;
    uint32_t flags;
    int32_t header;
    int64_t clipLength, probeLength;
  } cases[] = {
      {"44100 Hz mono 16-bit", canonical(1, 44100, 16, 5000), 5044, 0x02, 44, 5044, 5000},
      {"44100 Hz stereo 16-bit", canonical(2, 44100, 16, 5000), 5044, 0x22, 44, 5044, 5000},
      {"22050 Hz mono 8-bit", canonical(1, 22050, 8, 5000), 5044, 0x14, 44, 5044, 5000},
      {"11025 Hz stereo 8-bit", canonical(2, 11025, 8, 5000), 5044, 0x38, 44, 5044, 5000},
      {"48000 Hz counts as the full rate", canonical(2, 48000, 16, 5000), 5044, 0x22, 44, 5044,
       5000},
      // The file is longer than its header says (a trailing chunk): the data
      // chunk's end is taken.
      {"trailing bytes", canonical(2, 44100, 16, 5000), 9000, 0x22, 44, 5044, 5000},
      // A data chunk that ends 9000 or more bytes before the end is not
      // trusted by the clip reader; the probe has no such limit.
      {"data far before the end", canonical(2, 44100, 16, 5000), 14100, 0x22, 44, 14100, 5000},
      {"data chunk behind an extra chunk", afterExtraChunk(32), 4108, 0x24, 108, 4108, 4100},
      // The search covers format size + 20 .. + 98: a tag at 140 is not found
      // and the data start stays at the format chunk's end (40 + 28).
      {"data chunk beyond the search", afterExtraChunk(72), 4148, 0x24, 68, 4140, 4140},
      // The probe reads byte 40 whatever sits there: here the "ta" of the tag.
      {"format chunk of 18 bytes", wavtest::build(fmt18), 40046, 0x02, 46, 40046, 40038},
      {"format size 0 counts as 16", wavtest::build(fmt0), 40044, 0x02, 44, 40044, 40000},
      {"format size 1000 counts as 16", wavtest::build(fmt1000), 40044, 0x02, 44, 40044, 40000},
      {"absurd sizes", withSizes(canonical(1, 44100, 16, 40000), 0xFFFFFFFF, 0x7FFFFFFF), 40044,
       0x02, 44, 40044, 40044},
      // 11400 is within a seventh of 10044, not within a ninth.
      {"RIFF size between the tolerances", withSizes(canonical(2, 44100, 16, 10000), 11400, 0),
       10044, 0x22, 44, 10044, 11400},
      {"data size of 1000 or less", canonical(2, 44100, 16, 1000), 2900, 0x22, 44, 2900, 1000},
      // Only two channels are stereo (and only one is the probe's mono).
      {"three channels", canonical(3, 44100, 16, 6000), 6044, 0x02, 44, 6044, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes h = padded(c.bytes, kRiffScanBytes);
    for (const RiffLimits* limits : {&kClipLimits, &kProbeLimits}) {
      const SoundFormat f = parseRiffHeader(h.data(), c.length, *limits);
      EXPECT_EQ(f.formatFlags, c.flags);
      EXPECT_EQ(f.headerLength, c.header);
      EXPECT_EQ(f.length, limits == &kClipLimits ? c.clipLength : c.probeLength);
    }
  }
}

TEST(SoundFormat, CodedHeaderCases) {
  const struct Case {
    const char* what;
    Bytes bytes;
    int32_t available;
    uint32_t flags;
    int32_t header;
    int32_t length;
    int16_t start;
  } cases[] = {
      {"length byte 3", codedClip(3, 12345, -1000, 6), 21, 1, 15, 12345, -1000},
      {"length byte 127", codedClip(127, 7, 1234, 6), 145, 1, 139, 7, 1234},
      {"header exactly the bytes at hand", codedClip(9, 1, 2, 0), 21, 1, 21, 1, 2},
      {"length byte 128", codedClip(128, 1, 2, 3), 143, 0, 0, 0, 0},
      {"length byte 255", codedClip(255, 1, 2, 3), 270, 0, 0, 0, 0},
      {"header longer than the bytes at hand", codedClip(20, 1, 2, 0), 15, 0, 0, 0, 0},
      {"fewer than 12 bytes", codedClip(0, 1, 2, 0), 11, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes h = padded(c.bytes, 300);
    const SoundFormat f = parseCodedHeader(h.data(), c.available);
    EXPECT_EQ(f.formatFlags, c.flags);
    EXPECT_EQ(f.headerLength, c.header);
    EXPECT_EQ(f.codedLength, c.length);
    EXPECT_EQ(f.codedStart, c.start);
  }
}

// The conversion reader: a coded clip, a RIFF file under the clip reader's
// limits (its length not clamped to the source's), else raw 16-bit mono at
// the full rate from byte 0.
TEST(SoundFormat, ConversionHeaderCases) {
  const struct Case {
    const char* what;
    Bytes bytes;
    int32_t length;
    uint32_t flags;
    int32_t header;
    int64_t wantLength;
  } cases[] = {
      {"canonical RIFF", canonical(2, 44100, 16, 5000), 5044, 0x22, 44, 5044},
      // The header's length is shorter than the source: the reader's caller
      // reads no further than it.
      {"trailing bytes", canonical(2, 44100, 16, 5000), 9000, 0x22, 44, 5044},
      {"data far before the end", canonical(2, 44100, 16, 5000), 14100, 0x22, 44, 14100},
      {"data chunk behind an extra chunk", afterExtraChunk(32), 4108, 0x24, 108, 4108},
      {"a RIFF size past the source is taken", withSizes(canonical(1, 44100, 16, 5000), 5400, 0),
       5044, 0x02, 44, 5400},
      {"neither RIFF nor tP", Bytes(300, 1), 300, 0x02, 0, 300},
      {"an empty source", canonical(2, 44100, 16, 5000), 0, 0x02, 0, 0},
      {"coded clip", codedClip(9, 100, 5, 200), 300, 0x01, 21, 300},
      // A name length of 128 or more would put the data before the file: such
      // a file is not taken as a coded clip.
      {"coded clip with length byte 200", codedClip(200, 100, 5, 20), 300, 0x02, 0, 300},
      {"coded clip of an empty source", codedClip(9, 100, 5, 200), 0, 0x02, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes h = padded(c.bytes, kConversionHeaderBytes);
    const SoundFormat f = readConversionHeader(h.data(), c.length);
    EXPECT_EQ(f.formatFlags, c.flags);
    EXPECT_EQ(f.headerLength, c.header);
    EXPECT_EQ(f.length, c.wantLength);
  }
}
