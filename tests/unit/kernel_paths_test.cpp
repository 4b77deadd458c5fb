// Every code path of the clip kernels (portable, SSE2, AVX2, as far as the
// build and the processor have them) against the model and against each
// other on seeded random cases. These run in the Linux unit tests and, as a
// program of their own, in the Windows build under Wine.
#include "arrange/arrange.h"
#include "dsp/dsp.h"
#include "dsp/mix_vector.h"
#include "support/kernel_model.h"
#include "support/tp_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace kvo;
using namespace kernelmodel;

namespace {

constexpr PcmPath kPaths[] = {PcmPath::Portable, PcmPath::Sse2, PcmPath::Avx2};
constexpr PcmPath kVectorPaths[] = {PcmPath::Sse2, PcmPath::Avx2};

int16_t wordAt(const std::vector<uint8_t>& v, size_t off) {
  int16_t w;
  std::memcpy(&w, &v[off], 2);
  return w;
}

void setWordAt(std::vector<uint8_t>& v, size_t off, int16_t w) { std::memcpy(&v[off], &w, 2); }

// The vector builds take the fastest path; x86 builds have SSE2 at least.
TEST(KernelPaths, TheBuildHasTheVectorPaths) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(APcmPathAvailable(PcmPath::Sse2));
  EXPECT_NE(ABestPath(), PcmPath::Portable);
  EXPECT_EQ(ABestPath() == PcmPath::Avx2, APcmPathAvailable(PcmPath::Avx2));
#endif
  EXPECT_TRUE(APcmPathAvailable(PcmPath::Portable));
}

// The PCM mixer on every path against the model: formats with and without a
// rate bit, gains of every kind (and the low half's top bit set), outputs near
// saturation, unaligned input and output, both channels of stereo frames and
// the mono accumulator, and lengths on both sides of the vector blocks.
TEST(KernelPaths, PcmMatchesTheModelOnRandomCases) {
  const uint32_t formats[] = {0x02, 0x12, 0x22, 0x32, 0x04, 0x14, 0x24, 0x34, 0x08,
                              0x18, 0x28, 0x38, 0x00, 0x20, 0x30, 0x06, 0x0E, 0x102};
  const int32_t edgeGains[] = {65536, 0,       1,        32768,     32767,     65535,
                               40000, 0x18000, 98304,    131072,    1 << 24,   -65536,
                               -1,    -32768,  -0x18000, INT32_MAX, INT32_MIN, 0x7FFF8000};
  for (PcmPath path : kPaths) {
    if (!APcmPathAvailable(path)) continue;
    std::mt19937 rng(2024);
    for (int c = 0; c < 12000; ++c) {
      const uint32_t flags = formats[rng() % std::size(formats)];
      const int32_t g =
          rng() % 3 == 0 ? static_cast<int32_t>(rng()) : edgeGains[rng() % std::size(edgeGains)];
      const int stride = rng() % 2 ? 2 : 4;
      const int limit = static_cast<int>(rng() % 1400);
      const int inBytes = 1 + static_cast<int>(rng() % 900);
      const size_t inOffset = rng() % 4;
      // A channel's word in the frame, and the area's start shifted by whole
      // words, so that the vector stores fall at every alignment.
      const size_t at = 2 * (rng() % 16) + (stride == 4 && rng() % 2 ? 2 : 0);
      SCOPED_TRACE(testing::Message()
                   << "path " << int(path) << " case " << c << " flags 0x" << std::hex << flags
                   << std::dec << " gain " << g << " stride " << stride << " limit " << limit
                   << " input " << inBytes << " at " << at);
      // Room for four repeats past the limit and the 64 bytes after.
      std::vector<uint8_t> area(at + size_t(limit) + 4 * 4 * 4 + 64);
      fillRandom(area, rng);
      if (rng() % 2)
        for (size_t off = 0; off + 1 < area.size(); off += 2)
          setWordAt(area, off,
                    rng() % 2 ? int16_t(32767 - rng() % 4) : int16_t(-32768 + rng() % 4));
      std::vector<uint8_t> expect = area;
      std::vector<uint8_t> in(inOffset + size_t(inBytes) + kInputReadPast);
      fillRandom(in, rng);
      const PcmProgress p =
          AMixPcmOn(path, in.data() + inOffset, in.data() + inOffset + inBytes, area.data() + at,
                    area.data() + at + limit, flags, g, stride);
      // The model counts in frames of 4 bytes: a mono limit holds twice as many.
      const PcmModel m = modelPcm(in, inOffset, inOffset + size_t(inBytes), limit * 4 / stride,
                                  flags, g);
      for (size_t i = 0; i < m.values.size(); ++i) {
        const size_t off = at + size_t(stride) * i;
        setWordAt(expect, off, modelMix(wordAt(expect, off), m.values[i]));
      }
      EXPECT_EQ(p.output - (area.data() + at), int64_t(m.values.size()) * stride);
      EXPECT_EQ(p.input - (in.data() + inOffset), int64_t(m.inputUsed));
      ASSERT_TRUE(area == expect);
    }
  }
}

// The coded decoder on every vector path against the portable one on random
// streams: encoder output with long runs (entries running on into the next
// ones), and random bytes (undefined entries, and entry 0 of a dictionary
// without end marks running to the entry area's end), decoded in chunks of
// random limits (most far enough from the end for no run to reach it) and
// gains onto a random output of either stride, with the dictionary carried
// from chunk to chunk.
TEST(KernelPaths, CodedMatchesThePortableDecoderOnRandomStreams) {
  int16_t steps[kDeltaTableBlockBytes / 2] = {};
  ABuildDeltaTable(steps);
  const int32_t gains[] = {65536, 40000, 131072, 100000, 0, -65536, 32768, 50000};
  for (PcmPath path : kVectorPaths) {
    if (!APcmPathAvailable(path)) continue;
    std::mt19937 rng(77);
    for (int c = 0; c < 300; ++c) {
      std::vector<uint8_t> in;
      if (c % 2 == 0) {
        std::vector<int16_t> pcm(500 + rng() % 3000);
        for (size_t i = 0; i < pcm.size(); ++i)
          pcm[i] = int16_t((i % (50 + c)) * 300 + int(rng() % 200) - 10000);
        tptest::EncodeOptions opt;
        opt.runLengths = {11, 11, 9, 1, 2, 8, 10, 11, 3};
        const tptest::Encoded enc = tptest::encodeTp(pcm, steps, opt);
        in.assign(enc.bytes.begin() + long(enc.payloadOffset), enc.bytes.end());
      } else {
        in.resize(200 + rng() % 2000);
        fillRandom(in, rng);
      }
      const size_t end = in.size();
      in.resize(end + kInputReadPast, 0);
      const int32_t g = gains[rng() % std::size(gains)];
      const int stride = rng() % 2 ? 2 : 4;
      SCOPED_TRACE(testing::Message() << "path " << int(path) << " case " << c << " gain " << g
                                      << " stride " << stride);
      std::vector<int16_t> dict(kDictionaryBytes / 2, 0), plainDict;
      for (int16_t& w : dict) w = int16_t(rng() % 60000 - 30000);
      AResetCodedDictionary(dict.data());
      plainDict = dict;
      constexpr size_t kOut = 60000;
      std::vector<uint8_t> out(kOut + 64), plainOut;
      fillRandom(out, rng);
      plainOut = out;
      size_t pos = 0, at = 2 * (rng() % 16);
      int16_t r = int16_t(rng()), plainR = r;
      bool first = true;
      while (pos < end && at + 200 < kOut) {
        const size_t limit = std::min<size_t>(at + 4 + rng() % 20000, kOut);
        const CodedProgress p = ADecodeCodedOn(path, &in[pos], &in[end], &out[at], &out[limit], r,
                                               first, dict.data(), g, steps, stride);
        const CodedProgress q =
            ADecodeCodedOn(PcmPath::Portable, &in[pos], &in[end], &plainOut[at], &plainOut[limit],
                           plainR, first, plainDict.data(), g, steps, stride);
        ASSERT_EQ(p.input - in.data(), q.input - in.data());
        ASSERT_EQ(p.output - out.data(), q.output - plainOut.data());
        ASSERT_EQ(p.r, q.r);
        ASSERT_TRUE(out == plainOut);
        ASSERT_TRUE(dict == plainDict);
        pos = size_t(p.input - in.data());
        at = size_t(p.output - out.data());
        r = plainR = p.r;
        first = false;
      }
    }
  }
}

#if KVO_MIX_VECTOR
// The 16-bit lanes' gain against the 48-bit product s * g >> 16 clamped to 16
// bits: every 16-bit sample, at every low half whose low byte is 0, 1, 127,
// 128 or 255 (all 256 high bytes, so both sides of the top bit pmulhw reads as
// the sign), alone (gains below 1.0) and with high halves at both ends.
TEST(KernelPaths, SixteenBitLanesGiveTheProductForEverySample) {
  std::vector<int16_t> s(65536);
  for (int i = 0; i < 65536; ++i) s[size_t(i)] = static_cast<int16_t>(i - 32768);
  const int32_t highs[] = {0, 1, -1, 2, 127, -32768, 32767};
  std::vector<uint8_t> out(s.size() * 2);
  for (PcmPath path : kVectorPaths) {
    if (!APcmPathAvailable(path)) continue;
    const auto mix = path == PcmPath::Avx2 ? AMixValuesAvx2 : AMixValuesSse2;
    for (int32_t high : highs)
      for (int32_t hb = 0; hb < 256; ++hb)
        for (int32_t lb : {0, 1, 127, 128, 255}) {
          const int32_t low = hb << 8 | lb;
          if (high != 0 && (hb % 15 != 0 || lb == 127)) continue; // fewer with a high half
          std::fill(out.begin(), out.end(), 0);
          ASSERT_EQ(mix(s.data(), out.data(), int64_t(s.size()), 2, high, low), 65536);
          const int32_t g = static_cast<int32_t>(uint32_t(high) << 16 | uint32_t(low));
          for (size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(wordAt(out, 2 * i), modelScale(s[i], g))
                << "path " << int(path) << " s " << s[i] << " high " << high << " low " << low;
        }
  }
}
#endif

// The export resampler's loop at a step of 1.0 on every path against its
// formula, for fractions at both ends and between, on lengths around the
// vector widths.
TEST(KernelPaths, ResampleAtUnityBlendsEachFrameWithTheNext) {
  for (PcmPath path : kPaths) {
    if (!APcmPathAvailable(path)) continue;
    std::mt19937 rng(11);
    for (int32_t f : {0, 1, 32767, 32768, 65534, 65535, 12345, 50000}) {
      for (int64_t frames : {0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 1000}) {
        std::vector<int16_t> in(size_t(frames + 1) * 2);
        for (int16_t& w : in)
          w = rng() % 4 ? static_cast<int16_t>(rng()) : rng() % 2 ? int16_t(32767) : int16_t(-32768);
        std::vector<int16_t> out(size_t(frames) * 2 + 2, 77);
        AResampleAtUnityOn(path, reinterpret_cast<const uint8_t*>(in.data()), out.data(), frames,
                           f);
        for (size_t i = 0; i < size_t(frames) * 2; ++i) {
          const int32_t expected = (in[i + 2] * f + in[i] * (65535 - f)) >> 16;
          ASSERT_EQ(out[i], expected)
              << "path " << int(path) << " f " << f << " frames " << frames << " word " << i;
        }
        EXPECT_EQ(out[size_t(frames) * 2], 77); // nothing past the frames
      }
    }
  }
}

} // namespace
