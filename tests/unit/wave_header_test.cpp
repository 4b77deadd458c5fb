// The WAV header former and the export's header writer, and the duration
// readers on files.
#include "support/engine_fixture.h"
#include "support/wav_builder.h"

#include "arrange/arrange.h"
#include "base/wav_header.h"
#include "wave/wave.h"

#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

using namespace kvo;

namespace {

using wavtest::Bytes;
using wavtest::canonical;
using wavtest::put16;
using wavtest::put32;

// Joins dir and name as they are, so dir must bring its own trailing separator. Returns the full
// path for the call under test.
std::string writeFile(const std::string& dir, const char* name, const Bytes& b) {
  const std::string path = dir + name;
  wavtest::writeFile(path, b);
  return path;
}

} // namespace

TEST_F(EngineTest, HeaderWriterStereoAndMono) {
  // The header expected for 1000 data bytes in stereo: RIFF size 0x040C = 1036, rate 0xAC44 =
  // 44100, byte rate 0x2B110 = 176400, data length 0x03E8 = 1000.
  const uint8_t stereo[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0,    0,   'W', 'A', 'V',
                              'E', 'f', 'm', 't',  ' ',  16,   0,    0,   0,   1,   0,
                              2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 2,   0,   4,
                              0,   16,  0,    'd',  'a',  't',  'a',  0xE8, 3,   0,   0};
  // Modes 0 and 1 write stereo, 2 and 3 mono. The byte rate is 44100 times the block size: 44100 x
  // 4 = 176400 or 44100 x 2 = 88200.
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
    // Channels, byte rate and block size are the only fields that depend on the mode; the rest of
    // the template has to match as it stands.
    put16(want, 22, m.channels);
    put32(want, 28, m.byteRate);
    put16(want, 32, m.block);
    EXPECT_EQ(readFile(path), want) << "mode " << m.mode;
  }
  // A handle that cannot be written reports 0.
  eng.arrange.outputFile = plat::kNoFile;
  EXPECT_EQ(AWriteWaveHeader(), 0);
}

// Sizes are 32-bit fields: the RIFF size of a data length near 4 GiB wraps,
// as the export's int32 byte count always has.
TEST(WaveHeaderForm, SizesWrapAt32Bits) {
  // The RIFF size is the data length plus 36. 0xFFFFFFDB is the last length that fits; one more
  // gives 0, and 0xFFFFFFFF gives 35.
  const struct { uint32_t data, riff; } cases[] = {
      {0, 36}, {1000, 1036}, {0xFFFFFFDBu, 0xFFFFFFFFu}, {0xFFFFFFDCu, 0}, {0xFFFFFFFFu, 35}};
  for (auto c : cases) {
    uint8_t h[kWaveHeaderBytes];
    formWaveHeader(h, 44100, 2, c.data);
    // Both size fields are overwritten below, so the expected bytes do not lean on the size
    // arithmetic of canonical().
    Bytes want = canonical(2, 44100, 16, 0);
    put32(want, 4, c.riff);
    put32(want, 40, c.data);
    EXPECT_EQ(Bytes(h, h + kWaveHeaderBytes), want) << c.data;
  }
}

TEST_F(EngineTest, DurationOfFilesMadeBySox) {
  // Durations are given in bytes of 44100 Hz 16-bit stereo. Mono doubles the data length, 8-bit
  // doubles it, 22050 Hz doubles it and 11025 Hz takes it four times: 1102 bytes of 16-bit mono at
  // 11025 Hz give 1102 x 2 x 4 = 8816. The ADPCM file's result is negative.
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
  // The file is 10044 bytes long and its true RIFF size is 10036. With the data length set to 0
  // the reader has to turn to the RIFF size, and when that is 20 % off in either direction the
  // result is the file length, 10044.
  Bytes riff20 = canonical(2, 44100, 16, 10000);
  put32(riff20, 4, uint32_t((10044 - 8) * 12 / 10)); // 20 % over
  put32(riff20, 40, 0);
  Bytes riff20under = riff20;
  put32(riff20under, 4, uint32_t((10044 - 8) * 8 / 10));
  // Copied from riff20, so its data length is 0 as well and the RIFF size decides: 10036 x 11 / 10
  // = 11039.
  Bytes riff10 = riff20;
  put32(riff10, 4, 10036 * 11 / 10); // within a seventh: taken
  Bytes bigData = canonical(2, 44100, 16, 10000);
  // A data length counts only if three times it reaches the RIFF size. 3300 gives 9900 and is
  // passed over for 10036; the 3400 of dataThird.wav gives 10200 and is used.
  put32(bigData, 40, 3300); // 3 x 3300 < 10036: not plausible
  // The other file kind, which starts with "tP". Byte 4 is 5 and the value lies at offset 5 + 6 =
  // 11; the result is four times that value, 49380. With 200 in byte 4 the result is 0.
  Bytes tP(600, 0);
  tP[0] = 't', tP[1] = 'P', tP[4] = 5;
  put32(tP, 5 + 6, 12345);
  Bytes tPBadName = tP;
  tPBadName[4] = 200;
  Bytes other(1000, 7);
  // 44 header bytes and 225 data bytes make 269, one less than the reader needs; at270.wav has
  // just enough.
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
  // The sound takes 44 + 1500 = 1544 bytes from offset 1000. The zeros around it are no header, so
  // a reader that ignored the offset would find nothing.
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
  // A seek or read that fails gives no duration: 0, never the given size.
  sim::failNext(sim::Op::FileRead, 1);
  EXPECT_EQ(BWaveDauer(f, 1000, 1544), 0);
  sim::failNext(sim::Op::FileSeek, 1);
  EXPECT_EQ(BWaveDauer(f, 1000, 1544), 0);
  plat::fileClose(f);
  EXPECT_EQ(BWaveDauer(0, 0, 100), 0);
  EXPECT_EQ(BWaveDauer(plat::kNoFile, 0, 100), 0);
}

// Handles that cannot be read from the offset give 0 as well.
TEST_F(EngineTest, DurationOfAnUnreadableHostHandleIsZero) {
  const std::string path = writeFile(dir, "sound.wav", canonical(1, 11025, 16, 1500));
  const int closed = ::open(path.c_str(), O_RDONLY);
  ::close(closed);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // 300 bytes are more than the 270 the reader needs, so the pipe is not refused for being short:
  // a pipe cannot seek.
  ASSERT_EQ(::write(pipeEnds[1], canonical(1, 11025, 16, 1500).data(), 300), 300);
  // The file itself holds a complete sound, so the write-only case fails on its access mode and
  // not on the contents.
  const struct {
    const char* what;
    int fd;
  } cases[] = {
      {"closed", closed},
      {"write-only", ::open(path.c_str(), O_WRONLY)},
      {"a directory", ::open(dir.c_str(), O_RDONLY | O_DIRECTORY)},
      {"a pipe", pipeEnds[0]},
  };
  for (auto c : cases) {
    EXPECT_EQ(BWaveDauer(c.fd, 0, 1544), 0) << c.what;
    if (c.fd != closed) ::close(c.fd);
  }
  ::close(pipeEnds[1]);
}
