// The wave import (RWavToTemp): every source format the kernels take, by name
// and from a stretch of a host file, with and without fade, across the pass
// boundaries of the conversion, against a model of the result written from
// the format's rules; the extraction file's cache; the sources whose stated
// length, data end or header cannot be taken at their word.
#include "support/engine_fixture.h"
#include "support/same_bytes.h"
#include "support/signals.h"
#include "support/tp_encoder.h"
#include "support/tp_model.h"
#include "support/wav_builder.h"

#include <algorithm>
#include <cstring>

using namespace kvo;
using samebytes::sameFile;
using signals::noise;
using signals::walk;
using wavtest::Bytes;

namespace {

constexpr int32_t kPassFrames = 18908;

// What the conversion makes of a source, before finishing: the samples in
// the internal format and the length the header states (0: none).
struct Expected {
  std::vector<int16_t> samples;
  int64_t stated = 0;
};

// PCM: each frame's left sample halved (8-bit: offset removed and scaled to
// 16 bits first), repeated up to 44100 Hz.
Expected modelPcm(const std::vector<int16_t>& interleaved, uint16_t channels, uint16_t bits,
                  uint32_t rate) {
  Expected e;
  const int rep = rate == 11025 ? 4 : rate == 22050 ? 2 : 1;
  for (size_t i = 0; i < interleaved.size(); i += channels) {
    const int32_t s =
        bits == 8 ? (static_cast<uint8_t>(interleaved[i] + 128) - 128) * 256 : interleaved[i];
    for (int r = 0; r < rep; ++r) e.samples.push_back(static_cast<int16_t>(s >> 1));
  }
  return e;
}

uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Where the conversion takes a RIFF file's data to end: the file's length,
// replaced by the RIFF size when that lies within a ninth of it (and above a
// quarter), then by the data chunk's end when the chunk holds more than 1000
// bytes, more than a third of that length, less than all of it and ends
// fewer than 9000 bytes before it; never past the file.
int64_t dataEndAsRead(const Bytes& file) {
  const int64_t size = static_cast<int64_t>(file.size());
  int64_t L = size;
  const int64_t r = static_cast<int32_t>(get32(file, 4));
  if (r + r / 9 > L && r > L / 4 && r - r / 9 < L) L = r;
  int64_t f = file[16] | file[17] << 8;
  if (f < 16 || f > 64) f = 16;
  for (int64_t i = f + 20; i < f + 100; i += 2) {
    if (std::memcmp(&file[size_t(i)], "data", 4) != 0) continue;
    const int64_t s = static_cast<int32_t>(get32(file, size_t(i + 4)));
    if (3 * s > L && s > 1000 && s + 9000 > L && s < L) L = i + 8 + s;
    break;
  }
  return std::min(L, size);
}

// The length a canonical header states, in bytes of the internal format.
int64_t canonicalStated(size_t dataBytes, uint16_t channels, uint16_t bits, uint32_t rate) {
  int64_t L = static_cast<int64_t>(dataBytes);
  if (channels == 1) L *= 2;
  if (bits == 8) L *= 2;
  L *= rate == 11025 ? 4 : rate == 22050 ? 2 : 1;
  return L / 2;
}

// A coded payload from `from` to the end of `clip`, decoded with R from 0 and
// no entry defined; codes are read while they start inside the clip, their
// operands past its end as zeros.
std::vector<int16_t> modelCoded(const Bytes& clip, size_t from, const int16_t* delta) {
  Bytes padded = clip;
  padded.resize(clip.size() + 16, 0);
  tptest::TpModel m(0);
  std::vector<int16_t> out;
  for (size_t p = from; p < clip.size();) {
    const std::vector<int16_t> g = m.code(padded.data(), p, delta);
    out.insert(out.end(), g.begin(), g.end());
  }
  return out;
}

// The finished file: the stated length where one is stated and made, else
// what was made, in whole samples; with fade the last 128 samples faded and
// the length padded to the next 9450-byte step, at most 151200 bytes.
Bytes finish(const Expected& e, bool fade) {
  int64_t T = 2 * static_cast<int64_t>(e.samples.size());
  if (e.stated > 0) T = std::min(T, e.stated);
  T &= ~int64_t{1};
  std::vector<int16_t> s(e.samples.begin(), e.samples.begin() + T / 2);
  if (fade && T > 0) {
    for (int64_t j = 0; j < 128 && j < T / 2; ++j) {
      int16_t& v = s[size_t(T / 2 - 1 - j)];
      v = static_cast<int16_t>((int32_t(v) * int32_t(j)) >> 7);
    }
    const int64_t N = std::min<int64_t>((T / 9450 + 1) * 9450, 151200);
    s.resize(size_t(N / 2), 0);
  }
  Bytes b(s.size() * 2);
  if (!s.empty()) std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// The samples of a canonical file that lie before its data's end as read.
std::vector<int16_t> readAs(const Bytes& file, const std::vector<int16_t>& samples, uint16_t bits) {
  const size_t kept = size_t(dataEndAsRead(file) - 44) / (bits / 8);
  return std::vector<int16_t>(samples.begin(), samples.begin() + std::min(kept, samples.size()));
}

class ImportTest : public EngineTest {
 protected:
  std::string target;
  std::string host;

  void SetUp() override {
    EngineTest::SetUp();
    init();
    target = dir + "out.raw";
    host = dir + "host.bin";
  }

  std::string put(const std::string& name, const Bytes& b) {
    const std::string path = dir + name;
    EXPECT_TRUE(wavtest::writeFile(path, b));
    return path;
  }

  int32_t byName(const Bytes& file, int32_t fade) {
    return RWavToTemp(put("source", file).c_str(), target.c_str(), 0, 0, 0, 0, fade);
  }

  // The file as a stretch of a new host file, between other bytes. (The
  // cache knows a stretch by handle, offset and length only: a host file
  // opened under a former one's handle is copied afresh here.)
  int32_t byStretch(const Bytes& file, int32_t fade, size_t before = 777, size_t after = 300) {
    RResetImport();
    Bytes b(before, 0x5A);
    b.insert(b.end(), file.begin(), file.end());
    b.insert(b.end(), after, 0xA5);
    put("host.bin", b);
    const plat::FileHandle h =
        plat::fileOpen(host.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting, 0);
    EXPECT_NE(h, plat::kNoFile);
    const int32_t r =
        RWavToTemp(nullptr, target.c_str(), 0, h, int32_t(before), int32_t(file.size()), fade);
    plat::fileClose(h);
    return r;
  }

  Bytes result() { return readFile(target); }
};

struct PcmFormat {
  uint16_t channels, bits;
  uint32_t rate;
};
const PcmFormat kFormats[] = {{1, 16, 44100}, {2, 16, 44100}, {1, 8, 44100}, {2, 8, 44100},
                              {1, 16, 22050}, {2, 16, 22050}, {1, 8, 22050}, {2, 8, 22050},
                              {1, 16, 11025}, {2, 16, 11025}, {1, 8, 11025}, {2, 8, 11025}};

// Output frames: one pass, exactly one pass, just over one, two and three.
const int32_t kFrameCounts[] = {3000, kPassFrames, kPassFrames + 1, 2 * kPassFrames + 500,
                                3 * kPassFrames - 4};

Bytes pcmFile(const PcmFormat& f, int32_t frames, uint32_t seed, Expected& e) {
  const int rep = f.rate == 11025 ? 4 : f.rate == 22050 ? 2 : 1;
  const size_t inFrames = size_t((frames + rep - 1) / rep);
  std::vector<int16_t> samples = noise(inFrames * f.channels, seed);
  if (f.bits == 8)
    for (int16_t& s : samples) s = static_cast<int16_t>(s >> 8);
  wavtest::Wav w;
  w.channels = f.channels;
  w.bits = f.bits;
  w.rate = f.rate;
  w.data = wavtest::pcm(samples, f.bits);
  const Bytes file = wavtest::build(w);
  e = modelPcm(readAs(file, samples, f.bits), f.channels, f.bits, f.rate);
  e.stated = canonicalStated(w.data.size(), f.channels, f.bits, f.rate);
  return file;
}

TEST_F(ImportTest, EveryPcmFormatAcrossPassBoundariesByName) {
  uint32_t seed = 1;
  for (const PcmFormat& f : kFormats) {
    for (int32_t frames : kFrameCounts) {
      SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.bits << " bit " << f.rate
                                      << " Hz, " << frames << " frames");
      Expected e;
      const Bytes file = pcmFile(f, frames, seed++, e);
      ASSERT_EQ(byName(file, 0), 0);
      EXPECT_TRUE(sameFile(result(), finish(e, false)));
    }
  }
}

TEST_F(ImportTest, EveryPcmFormatFromAHostStretchWithFade) {
  uint32_t seed = 100;
  for (const PcmFormat& f : kFormats) {
    for (int32_t frames : {1000, 2 * kPassFrames + 7, 70000}) {
      SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.bits << " bit " << f.rate
                                      << " Hz, " << frames << " frames");
      Expected e;
      const Bytes file = pcmFile(f, frames, seed++, e);
      ASSERT_EQ(byStretch(file, 1), 0);
      EXPECT_TRUE(sameFile(result(), finish(e, true)));
    }
  }
}

TEST_F(ImportTest, CodedClipsByNameAndByStretch) {
  const int16_t* delta = eng.arrange.deltaTable;
  uint32_t seed = 7;
  for (size_t n : {size_t(2000), size_t(kPassFrames) + 1, size_t(40000), size_t(56000)}) {
    for (bool stretch : {false, true}) {
      for (int32_t fade : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << n << " samples, stretch " << stretch << ", fade " << fade);
        const tptest::Encoded enc = tptest::encodeTp(walk(n, seed++), delta);
        ASSERT_GT(enc.definitions, 0);
        Expected e;
        e.samples = modelCoded(enc.bytes, enc.payloadOffset, delta);
        e.stated = 2 * int64_t(n);
        // The import starts R at 0, not at the header's start value.
        ASSERT_EQ(e.samples.size(), n - 1);
        for (size_t i = 0; i < 5; ++i)
          EXPECT_EQ(e.samples[i], static_cast<int16_t>(enc.decoded[i + 1] - enc.startValue));
        ASSERT_EQ(stretch ? byStretch(enc.bytes, fade) : byName(enc.bytes, fade), 0);
        EXPECT_TRUE(sameFile(result(), finish(e, fade > 0)));
      }
    }
  }
}

// A file that is neither RIFF nor "tP" is 16-bit mono 44100 Hz from its first
// byte, converted to its end whatever its length, a last odd byte as the low
// half of one more sample; the fade works on it.
TEST_F(ImportTest, HeaderlessFilesConvertToTheirEnd) {
  for (size_t samples : {size_t(100), size_t(kPassFrames), size_t(kPassFrames) + 3,
                         size_t(2 * kPassFrames + 10), size_t(3 * kPassFrames - 1)}) {
    for (int32_t odd : {0, 1}) {
      for (int32_t fade : {0, 1}) {
        SCOPED_TRACE(testing::Message() << samples << " samples, odd " << odd << ", fade " << fade);
        std::vector<int16_t> s = noise(samples, uint32_t(samples) + 3);
        s[0] = 0x0101; // neither "RI" nor "tP"
        Bytes file = wavtest::pcm(s);
        if (odd) file.push_back(0xC4);
        Expected e = modelPcm(s, 1, 16, 44100);
        if (odd) e.samples.push_back(0xC4 >> 1);
        ASSERT_EQ(byName(file, fade), 0);
        EXPECT_TRUE(sameFile(result(), finish(e, fade > 0)));
      }
    }
  }
}

// Under 270 bytes the duration probe states nothing: RIFF and "tP" files that
// short are converted whole as well.
TEST_F(ImportTest, ShortFilesConvertWhole) {
  std::vector<int16_t> s = noise(60, 9);
  wavtest::Wav w;
  w.data = wavtest::pcm(s);
  // The RIFF size is taken: the data's last 8 bytes are not converted.
  Expected e = modelPcm(readAs(wavtest::build(w), s, 16), 1, 16, 44100);
  ASSERT_EQ(e.samples.size(), 56u);
  ASSERT_LT(wavtest::build(w).size(), 270u);
  ASSERT_EQ(byName(wavtest::build(w), 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(e, false)));

  const tptest::Encoded enc = tptest::encodeTp(walk(40, 3), eng.arrange.deltaTable);
  ASSERT_LT(enc.bytes.size(), 270u);
  e.samples = modelCoded(enc.bytes, enc.payloadOffset, eng.arrange.deltaTable);
  e.stated = 0;
  ASSERT_EQ(byName(enc.bytes, 1), 0);
  EXPECT_TRUE(sameFile(result(), finish(e, true)));
}

TEST_F(ImportTest, FadeLengths) {
  const struct {
    size_t dataBytes; // 16-bit mono 44100 Hz: the internal format itself, halved
    size_t fileBytes;
  } cases[] = {
      {9450, 18900},                      // a whole step gains one more
      {9452, 18900},    {151200, 151200}, // a whole bar stays
      {140000, 141750}, {200000, 151200}, // longer than a bar: cut, the fade beyond the cut
      {20, 9450},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    Expected e;
    const std::vector<int16_t> s = noise(c.dataBytes / 2, 5);
    wavtest::Wav w;
    w.data = wavtest::pcm(s);
    e = modelPcm(readAs(wavtest::build(w), s, 16), 1, 16, 44100);
    ASSERT_EQ(byName(wavtest::build(w), 1), 0);
    const Bytes got = result();
    EXPECT_EQ(got.size(), c.fileBytes);
    EXPECT_TRUE(sameFile(got, finish(e, true)));
  }
}

// An 18-byte format chunk makes the probe count header bytes as sound (an odd
// length past the data); a "tP" count may exceed its payload by far. The
// length is what the conversion makes, in whole samples, and the fade ends
// on the last real sample.
TEST_F(ImportTest, StatedLengthBeyondWhatIsMade) {
  std::vector<int16_t> s = noise(30000, 11);
  wavtest::Wav w;
  w.fmtBytes = 18;
  w.data = wavtest::pcm(s);
  Expected e = modelPcm(s, 1, 16, 44100);
  for (int32_t fade : {0, 1}) {
    ASSERT_EQ(byName(wavtest::build(w), fade), 0);
    EXPECT_TRUE(sameFile(result(), finish(e, fade > 0)));
  }

  const int16_t* delta = eng.arrange.deltaTable;
  tptest::Encoded enc = tptest::encodeTp(walk(5000, 4), delta);
  e.samples = modelCoded(enc.bytes, enc.payloadOffset, delta);
  const size_t countAt = 6 + enc.bytes[4];
  for (uint32_t count : {50000u, 0x1FFFFFFFu}) {
    SCOPED_TRACE(count);
    wavtest::put32(enc.bytes, countAt, count);
    ASSERT_EQ(byName(enc.bytes, 0), 0);
    EXPECT_TRUE(sameFile(result(), finish(e, false)));
  }
}

// Counts that wrap the probed length negative, and RIFF files that are not
// PCM, are refused; no target is made.
TEST_F(ImportTest, NegativeLengthsAndOtherFormatsAreRefused) {
  tptest::Encoded enc = tptest::encodeTp(walk(5000, 4), eng.arrange.deltaTable);
  wavtest::put32(enc.bytes, 6 + enc.bytes[4], 0x30000000u);
  EXPECT_EQ(byName(enc.bytes, 0), 1);
  EXPECT_FALSE(plat::fileExists(target.c_str()));
  EXPECT_EQ(byName(wavtest::canonical(1, 44100, 16, 4000, 2), 0), 1);
  EXPECT_EQ(byName(wavtest::canonical(1, 44100, 16, 100, 2), 0), 1); // too short to probe
  EXPECT_FALSE(plat::fileExists(target.c_str()));
}

// A RIFF size within a ninth and a data chunk that the header reader accepts
// put the data's end past a file of whole pages: the conversion stops at the
// file's end. A coded clip whose last code's operands lie past its end reads
// them as zeros.
TEST_F(ImportTest, DataEndPastTheFile) {
  std::vector<int16_t> s = noise((4 * 4096 - 44) / 2, 13);
  wavtest::Wav w;
  w.data = wavtest::pcm(s);
  w.dataSize = w.data.size() + 1000;
  w.riffSize = (4 * 4096) * 11 / 10;
  const Bytes file = wavtest::build(w);
  ASSERT_EQ(file.size(), 4u * 4096);
  Expected e = modelPcm(s, 1, 16, 44100);
  ASSERT_EQ(byName(file, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(e, false)));

  const int16_t* delta = eng.arrange.deltaTable;
  tptest::Encoded enc = tptest::encodeTp(walk(20000, 8), delta);
  enc.bytes.resize(4096 * 2 - 3);
  enc.bytes.insert(enc.bytes.end(), {254, 9, 200});
  e.samples = modelCoded(enc.bytes, enc.payloadOffset, delta);
  e.stated = 0;
  wavtest::put32(enc.bytes, 6 + enc.bytes[4], 0);
  ASSERT_EQ(byName(enc.bytes, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(e, false)));
}

// An empty source converts to nothing: the target keeps the size it was made
// with, 75696 bytes of silence past the stated length of 0.
TEST_F(ImportTest, EmptySourceLeavesTheTargetAsMade) {
  ASSERT_EQ(byName(Bytes{}, 1), 0);
  EXPECT_TRUE(sameFile(result(), Bytes(75696, 0)));
}

// The same stretch of the same host file is copied once; another stretch, a
// new engine after AEnd, or a failed copy copy afresh.
TEST_F(ImportTest, ExtractionCache) {
  Expected first, second;
  const Bytes a = pcmFile({1, 16, 44100}, 5000, 21, first);
  const Bytes b = pcmFile({1, 16, 44100}, 5000, 22, second);
  ASSERT_EQ(a.size(), b.size());
  Bytes hostBytes(100, 0);
  hostBytes.insert(hostBytes.end(), a.begin(), a.end());
  put("host.bin", hostBytes);
  plat::FileHandle h = plat::fileOpen(host.c_str(), plat::AccessRead,
                                      plat::ShareRead | plat::ShareWrite, plat::OpenExisting, 0);
  const int32_t n = int32_t(a.size());
  ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(first, false)));

  // The host rewrites its file in place: the cached copy still answers.
  hostBytes.resize(100);
  hostBytes.insert(hostBytes.end(), b.begin(), b.end());
  {
    const plat::FileHandle w = plat::fileOpen(
        host.c_str(), plat::AccessWrite, plat::ShareRead | plat::ShareWrite, plat::OpenExisting, 0);
    ASSERT_EQ(plat::fileWrite(w, hostBytes.data(), uint32_t(hostBytes.size())),
              int32_t(hostBytes.size()));
    plat::fileClose(w);
  }
  sim::resetCounts();
  ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(first, false)));
  const uint64_t readsOnHit = sim::callCount(sim::Op::FileRead);

  // A stretch that reads short fails and forgets the copy.
  EXPECT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n + 1, 0), 1);
  ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(second, false)));
  sim::resetCounts();
  ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n, 0), 0);
  EXPECT_EQ(sim::callCount(sim::Op::FileRead), readsOnHit);

  // AEnd deletes the extraction file; the next engine copies again.
  AEnd();
  EXPECT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n, 0), 1); // no engine
  init();
  ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 100, n, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(second, false)));
  plat::fileClose(h);
}

TEST_F(ImportTest, RefusedCalls) {
  Expected e;
  const Bytes file = pcmFile({1, 16, 44100}, 2000, 3, e);
  const std::string source = put("source", file);
  const std::string missing = dir + "none";
  const std::string noDirectory = dir + "no/out.raw";
  put("host.bin", file);
  const plat::FileHandle h =
      plat::fileOpen(host.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting, 0);
  const int32_t n = int32_t(file.size());
  // Slots past the ten drum voices touch nothing: no extraction either.
  for (int32_t slot : {11, 12, 1000, INT32_MAX}) {
    EXPECT_EQ(RWavToTemp(source.c_str(), target.c_str(), slot, h, 0, n, 0), 1);
    EXPECT_FALSE(plat::fileExists(eng.core.tempFiles[TempImport]));
  }
  const struct {
    const char* what;
    const char* source;
    const char* target;
    intptr_t handle;
    int32_t offset, length;
  } cases[] = {
      {"stretch of length 0", nullptr, target.c_str(), h, 0, 0},
      {"stretch of negative length", nullptr, target.c_str(), h, 0, -5},
      {"stretch at a negative offset", nullptr, target.c_str(), h, -1, n},
      {"stretch past the file", nullptr, target.c_str(), h, 1, n},
      {"missing source", missing.c_str(), target.c_str(), 0, 0, 0},
      {"no source", nullptr, target.c_str(), 0, 0, 0},
      {"no target", source.c_str(), nullptr, 0, 0, 0},
      {"target in a missing directory", source.c_str(), noDirectory.c_str(), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RWavToTemp(c.source, c.target, 0, c.handle, c.offset, c.length, 0), 1);
    EXPECT_FALSE(plat::fileExists(target.c_str()));
  }
  plat::fileClose(h);
}

// Before AInit, and after AEnd, there is no engine to convert with.
TEST_F(ImportTest, NoEngineNoImport) {
  Expected e;
  const std::string source = put("source", pcmFile({1, 16, 44100}, 2000, 3, e));
  AEnd();
  EXPECT_EQ(RWavToTemp(source.c_str(), target.c_str(), 0, 0, 0, 0, 0), 1);
  zeroRecord(eng);
  EXPECT_EQ(RWavToTemp(source.c_str(), target.c_str(), 0, 0, 0, 0, 0), 1);
  EXPECT_FALSE(plat::fileExists(target.c_str()));
}

// A source that is its own target is open while the target is made, which
// shares nothing: refused on both builds, the source untouched.
TEST_F(ImportTest, SourceAsTargetIsRefused) {
  Expected e;
  const Bytes file = pcmFile({2, 16, 44100}, 2000, 3, e);
  const std::string source = put("source", file);
  EXPECT_EQ(RWavToTemp(source.c_str(), source.c_str(), 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(readFile(source), file);
}

// A target held open elsewhere (a loop playing from it) cannot be made anew.
TEST_F(ImportTest, TargetHeldOpenIsRefused) {
  Expected e;
  const std::string source = put("source", pcmFile({1, 16, 44100}, 2000, 3, e));
  put("out.raw", Bytes(5000, 1));
  const plat::FileHandle held =
      plat::fileOpen(target.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting, 0);
  plat::Mapping m;
  ASSERT_TRUE(plat::mapFile(held, false, 0, &m));
  plat::fileClose(held);
  EXPECT_EQ(RWavToTemp(source.c_str(), target.c_str(), 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(readFile(target), Bytes(5000, 1));
  plat::unmapFile(&m);
  ASSERT_EQ(RWavToTemp(source.c_str(), target.c_str(), 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(sameFile(result(), finish(e, false)));
}

// Each platform call of an import from a host file failing once: the call
// says 1, or 0 with the right file where the step's failure changes nothing;
// the next import works.
TEST_F(ImportTest, PlatformFailuresAreReported) {
  Expected e;
  const Bytes file = pcmFile({1, 8, 22050}, 30000, 17, e);
  const Bytes want = finish(e, true);
  put("host.bin", file);
  const plat::FileHandle h =
      plat::fileOpen(host.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting, 0);
  const int32_t n = int32_t(file.size());
  for (sim::Op op : {sim::Op::FileOpen, sim::Op::FileRead, sim::Op::FileSeek, sim::Op::FileSetEnd,
                     sim::Op::FileSize, sim::Op::MapFile}) {
    RResetImport();
    sim::resetCounts();
    ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 0, n, 1), 0);
    const uint64_t calls = sim::callCount(op);
    EXPECT_GT(calls, 0u);
    for (uint64_t k = 0; k < calls; ++k) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(op) << " call " << k);
      RResetImport();
      std::filesystem::remove(target);
      sim::failNext(op, 1, std::nullopt, int(k));
      const int32_t r = RWavToTemp(nullptr, target.c_str(), 0, h, 0, n, 1);
      sim::clearFaults();
      if (r == 0) {
        EXPECT_TRUE(sameFile(result(), want));
      }
      RResetImport();
      ASSERT_EQ(RWavToTemp(nullptr, target.c_str(), 0, h, 0, n, 1), 0);
      EXPECT_TRUE(sameFile(result(), want));
    }
  }
  plat::fileClose(h);
}

} // namespace
