// The WAV header writer, the duration probe and the conversion header reader.
#include "engine_fixture.h"

#include "arrange/arrange.h"
#include "wave/wave.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace kvo;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// A canonical 44-byte-header file with `data` bytes of zero samples.
Bytes canonical(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data, uint16_t tag = 1) {
  Bytes b(44 + data, 0);
  std::memcpy(&b[0], "RIFF", 4);
  put32(b, 4, data + 36);
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(b, 16, 16);
  put16(b, 20, tag);
  put16(b, 22, channels);
  put32(b, 24, rate);
  put32(b, 28, rate * channels * bits / 8);
  put16(b, 32, channels * bits / 8);
  put16(b, 34, bits);
  std::memcpy(&b[36], "data", 4);
  put32(b, 40, data);
  return b;
}

std::string writeFile(const std::string& dir, const char* name, const Bytes& b) {
  const std::string path = dir + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  return path;
}


} // namespace

TEST_F(EngineTest, HeaderWriterStereoAndMono) {
  const uint8_t stereo[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0,    0,   'W', 'A', 'V',
                              'E', 'f', 'm', 't',  ' ',  16,   0,    0,   0,   1,   0,
                              2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 2,   0,   4,
                              0,   16,  0,    'd',  'a',  't',  'a',  0xE8, 3,   0,   0};
  const struct { int32_t mode; uint16_t channels; uint32_t byteRate; uint16_t block; } modes[] = {
      {0, 2, 176400, 4}, {1, 2, 176400, 4}, {2, 1, 88200, 2}, {3, 1, 88200, 2}};
  for (auto m : modes) {
    const std::string path = dir + "h" + std::to_string(m.mode) + ".wav";
    eng.arrange.outputFile = plat::fileOpen(path.c_str(), plat::AccessWrite, plat::ShareRead,
                                            plat::CreateAlways, plat::HintNone);
    eng.arrange.outputMode = m.mode;
    eng.arrange.fileByteCount = 1000;
    EXPECT_NE(AWriteWaveHeader(), 0);
    plat::fileClose(eng.arrange.outputFile);
    Bytes want(stereo, stereo + 44);
    put16(want, 22, m.channels);
    put32(want, 28, m.byteRate);
    put16(want, 32, m.block);
    EXPECT_EQ(readFile(path), want) << "mode " << m.mode;
  }
  // A handle that cannot be written reports 0.
  eng.arrange.outputFile = plat::kNoFile;
  EXPECT_EQ(AWriteWaveHeader(), 0);
}

TEST_F(EngineTest, DurationOfFilesMadeBySox) {
  const struct { const char* name; int32_t want; } files[] = {
      {"s16_44100_stereo.wav", 8820},  // the data length itself
      {"s16_48000_stereo.wav", 9600},  // an unknown rate counts as 44100 Hz
      {"s16_11025_mono.wav", 1102 * 2 * 4},
      {"u8_11025_stereo.wav", 1102 * 2 * 4},
      {"u8_22050_mono.wav", 1103 * 2 * 2 * 2},
      {"adpcm_22050_mono.wav", -(1114 - 8) * 2 * 2}, // RIFF size (no canonical data field)
  };
  for (auto f : files) {
    const std::string path = std::string(KVO_TEST_DATA) + "/" + f.name;
    EXPECT_EQ(AWaveDauer(path.c_str()), f.want) << f.name;
  }
}

TEST_F(EngineTest, DurationEdgeFiles) {
  Bytes riff20 = canonical(2, 44100, 16, 10000);
  put32(riff20, 4, uint32_t((10044 - 8) * 12 / 10)); // 20 % over
  put32(riff20, 40, 0);
  Bytes riff20under = riff20;
  put32(riff20under, 4, uint32_t((10044 - 8) * 8 / 10));
  Bytes riff10 = riff20;
  put32(riff10, 4, 10036 * 11 / 10); // within a seventh: taken
  Bytes bigData = canonical(2, 44100, 16, 10000);
  put32(bigData, 40, 3300); // 3 x 3300 < 10036: not plausible
  Bytes tP(600, 0);
  tP[0] = 't', tP[1] = 'P', tP[4] = 5;
  put32(tP, 5 + 6, 12345);
  Bytes tPBadName = tP;
  tPBadName[4] = 200;
  Bytes other(1000, 7);
  Bytes short269 = canonical(2, 44100, 16, 225);
  short269.resize(269);
  const struct { const char* name; Bytes bytes; int32_t want; } cases[] = {
      {"canonical.wav", canonical(2, 44100, 16, 5000), 5000},
      {"mono8_22050.wav", canonical(1, 22050, 8, 5000), 8 * 5000},
      {"at269.wav", short269, 0},
      {"at270.wav", canonical(2, 44100, 16, 226), 226},
      {"riff20over.wav", riff20, 10044},
      {"riff20under.wav", riff20under, 10044},
      {"riff10over.wav", riff10, 10036 * 11 / 10},
      {"bigdata.wav", bigData, 10036},
      {"dataThird.wav", [] { Bytes b = canonical(2, 44100, 16, 10000); put32(b, 40, 3400); return b; }(), 3400},
      {"clip.tp", tP, 4 * 12345},
      {"badname.tp", tPBadName, 0},
      {"other.raw", other, 0},
  };
  for (const auto& c : cases) {
    const std::string path = writeFile(dir, c.name, c.bytes);
    EXPECT_EQ(AWaveDauer(path.c_str()), c.want) << c.name;
  }
  EXPECT_EQ(AWaveDauer((dir + "missing.wav").c_str()), 0);
  EXPECT_EQ(AWaveDauer(nullptr), 0);
}

TEST_F(EngineTest, DurationOfASoundInsideAHostFile) {
  Bytes host(3000, 0);
  const Bytes sound = canonical(1, 11025, 16, 1500);
  std::copy(sound.begin(), sound.end(), host.begin() + 1000);
  const std::string path = writeFile(dir, "host.bin", host);
  const plat::FileHandle f =
      plat::fileOpen(path.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting, 0);
  ASSERT_NE(f, plat::kNoFile);
  EXPECT_EQ(BWaveDauer(f, 1000, 1544), 1500 * 2 * 4);
  EXPECT_EQ(plat::fileSeek(f, 0, plat::SeekCurrent), 1270); // left after the bytes read
  // Fewer than 270 bytes at the offset: 0, as for a short file.
  EXPECT_EQ(BWaveDauer(f, 2800, 200), 0);
  // A read that fails ends the call with the given size.
  sim::failNext(sim::Op::FileRead, 1);
  EXPECT_EQ(BWaveDauer(f, 1000, 1544), 1544);
  plat::fileClose(f);
  EXPECT_EQ(BWaveDauer(0, 0, 100), 0);
  EXPECT_EQ(BWaveDauer(plat::kNoFile, 0, 100), 0);
}

namespace {
struct Read {
  uint32_t flags;
  int32_t readPos, headerLength, sourceLength, bytesRead;
};
Read readHeader(Bytes bytes, int32_t length) {
  bytes.resize(std::max<size_t>(bytes.size(), kConversionHeaderBytes), 0);
  Track t{};
  t.source.header = bytes.data();
  t.source.sourceLength = length;
  t.data.readPos = 0;
  t.source.bytesRead = -7;
  t.source.headerLength = -7;
  AReadWaveHeader(t);
  return {t.source.formatFlags, t.data.readPos, t.source.headerLength, t.source.sourceLength,
          t.source.bytesRead};
}
} // namespace

TEST(WaveHeaderRead, FormatsAndLengths) {
  const struct { Bytes b; int32_t length; Read want; } cases[] = {
      {canonical(1, 44100, 16, 5000), 5044, {2, 44, 44, 5044, -7}},
      {canonical(2, 44100, 16, 5000), 5044, {0x22, 44, 44, 5044, -7}},
      {canonical(1, 22050, 8, 5000), 5044, {0x14, 44, 44, 5044, -7}},
      {canonical(2, 11025, 8, 5000), 5044, {0x38, 44, 44, 5044, -7}},
      {canonical(2, 48000, 16, 5000), 5044, {0x22, 44, 44, 5044, -7}},
      // The file is longer than its header says (a trailing chunk): the data
      // length is taken and bytesRead set to it.
      {canonical(2, 44100, 16, 5000), 9000, {0x22, 44, 44, 5044, 5044}},
      // A data chunk that ends 9000 or more bytes before the end is not trusted.
      {canonical(2, 44100, 16, 5000), 14100, {0x22, 44, 44, 14100, -7}},
      // Not RIFF or tP, or an empty length: raw 16-bit mono from byte 0.
      {Bytes(300, 1), 300, {2, 0, -7, 300, -7}},
      {canonical(2, 44100, 16, 5000), 0, {2, 0, -7, 0, -7}},
  };
  for (const auto& c : cases) {
    const Read r = readHeader(c.b, c.length);
    EXPECT_EQ(r.flags, c.want.flags);
    EXPECT_EQ(r.readPos, c.want.readPos);
    EXPECT_EQ(r.headerLength, c.want.headerLength);
    EXPECT_EQ(r.sourceLength, c.want.sourceLength);
    EXPECT_EQ(r.bytesRead, c.want.bytesRead);
  }
}

TEST(WaveHeaderRead, DataChunkAfterAnExtraChunk) {
  // A 40-byte format chunk and a 32-byte "LIST" chunk before the data: the
  // "data" tag sits at 12 + 8 + 40 + 8 + 32 = 100.
  const auto file = [](int32_t listBytes) {
    Bytes b(300 + 4000, 0);
    std::memcpy(&b[0], "RIFF", 4);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    put32(b, 16, 40);
    put16(b, 20, 1);
    put16(b, 22, 2);
    put32(b, 24, 22050);
    put16(b, 34, 16);
    const size_t list = 12 + 8 + 40;
    std::memcpy(&b[list], "LIST", 4);
    put32(b, list + 4, uint32_t(listBytes));
    const size_t data = list + 8 + size_t(listBytes);
    std::memcpy(&b[data], "data", 4);
    put32(b, data + 4, 4000);
    put32(b, 4, uint32_t(data + 8 + 4000 - 8));
    b.resize(data + 8 + 4000);
    return b;
  };
  const Bytes found = file(32);
  const Read r = readHeader(found, int32_t(found.size()));
  EXPECT_EQ(r.flags, 0x24u);
  EXPECT_EQ(r.readPos, 108);
  EXPECT_EQ(r.headerLength, 108);
  EXPECT_EQ(r.sourceLength, 4108);
  // The search covers format size + 20 .. + 98: a tag at 140 is not found
  // and the data start stays at the format chunk's end (40 + 28).
  const Bytes missed = file(72);
  EXPECT_EQ(readHeader(missed, int32_t(missed.size())).readPos, 68);
}

TEST(WaveHeaderRead, CodedClipHeader) {
  Bytes tP(300, 0);
  tP[0] = 't', tP[1] = 'P', tP[4] = 9;
  Read r = readHeader(tP, 300);
  EXPECT_EQ(r.flags, 1u);
  EXPECT_EQ(r.readPos, 21);
  EXPECT_EQ(r.sourceLength, 300);
  // A name length of 128 or more would put the data before the file: such a
  // file is not taken as a coded clip.
  tP[4] = 200;
  r = readHeader(tP, 300);
  EXPECT_EQ(r.flags, 2u);
  EXPECT_EQ(r.readPos, 0);
}
