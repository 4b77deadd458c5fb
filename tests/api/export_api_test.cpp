// Export, durations, device level and the facade through the exported calls.
#include "support/api.h"
#include "support/wav_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using ExportApiTest = ApiTest;

const int16_t kNamedFile = 99;
const int32_t kNoExportFile = 0x40, kClipsDropped = 0x80, kWriteFailed = 0x10;

} // namespace

TEST_F(ExportApiTest, HostLoopExportsTheArrangement) {
  Api& k = api();
  std::vector<int16_t> s(30000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i * 37) % 20000 - 10000);
  const std::string clip = (base / "clip.wav").string();
  writeWav(clip, s);
  EXPECT_EQ(k.AWaveDauer(clip.c_str()), 120000); // mono doubled

  ASSERT_EQ(k.AInit(0), 0);
  EXPECT_EQ(k.APlay(0, -1, -1, 0, 0, &kNamedFile, clip.c_str(), 0, 0, 0, 0, 256), 0);
  const std::string out = (base / "out.wav").string();
  const int32_t length = 100000;
  EXPECT_EQ(exportWithHostLoop(k, out, length), 0);
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 44u + length);
  EXPECT_EQ(k.AWaveDauer(out.c_str()), length);
  // The export's first frame: the clip's first sample at half scale, times
  // 65535/65536 (rounding toward minus infinity), on both channels.
  std::ifstream f(out, std::ios::binary);
  int16_t first[2];
  f.seekg(44);
  f.read(reinterpret_cast<char*>(first), 4);
  const int16_t want = int16_t(((s[0] >> 1) * 65535) >> 16);
  EXPECT_EQ(first[0], want);
  EXPECT_EQ(first[1], want);
}

TEST_F(ExportApiTest, DeviceFreeSpaceAndFacade) {
  Api& k = api();
  EXPECT_EQ(k.ADevice(0), 0); // the default device plays 16-bit stereo
  EXPECT_EQ(k.RGetName(0, 0), 1);
  EXPECT_EQ(k.BWaveDauer(-1, 0, 100), 0);
  EXPECT_EQ(k.PInit(), 0);
  EXPECT_GE(k.AGetFree(2), 0);
  const std::string clip = (base / "clip.wav").string();
  writeWav(clip, std::vector<int16_t>(5000, 1000));
  EXPECT_EQ(k.PPlay(clip.c_str(), 0, 0, 0, 0, 256), 0);
  EXPECT_EQ(k.PStart(), 0);
  EXPECT_EQ(k.PStop(), 0);
  EXPECT_EQ(k.PClose(), 0);
}

// A start that can make no file says so in its result and makes none.
TEST_F(ExportApiTest, ExportThatMakesNoFileSaysSo) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0), 0);
  const std::string out = (base / "out.wav").string();
  const struct Case {
    const char* what;
    std::string path;
    int32_t length;
  } cases[] = {
      {"a directory", base.string(), 17640},
      {"a missing directory", (base / "missing" / "out.wav").string(), 17640},
      {"a negative length", out, -17640},
      {"a length below one frame", out, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(k.AExport(c.path.c_str(), c.length) & kNoExportFile, kNoExportFile);
    k.AExport("", 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(base / "missing"));
  }
  // A good start clears the bit.
  EXPECT_EQ(k.AExport(out.c_str(), 17640) & kNoExportFile, 0);
  EXPECT_EQ(k.AExport("", 0) & (kNoExportFile | kWriteFailed), 0);
  EXPECT_TRUE(fs::exists(out));
}

// A length between whole frames rounds down: the header and the file agree.
TEST_F(ExportApiTest, ExportLengthRoundsDownToWholeFrames) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0), 0);
  const std::string out = (base / "out.wav").string();
  for (int32_t length : {176401, 176403}) {
    EXPECT_EQ(exportWithHostLoop(k, out, length), 0) << length;
    EXPECT_EQ(fs::file_size(out), 44u + 176400u) << length;
    EXPECT_EQ(k.AWaveDauer(out.c_str()), 176400) << length;
  }
}

// At every speed the finished header states the bytes the file holds (the
// lowest speed writes more than the length announced, the highest less), so a
// player reads the file to its end.
TEST_F(ExportApiTest, HeaderStatesTheBytesWrittenAtEverySpeed) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0), 0);
  const std::string out = (base / "out.wav").string();
  const int32_t length = 352800;
  for (int32_t pitch : {0, 12600, 6300}) { // the usual speed last, for the next tests
    SCOPED_TRACE(pitch);
    k.ASetPitch(pitch);
    EXPECT_EQ(exportWithHostLoop(k, out, length), 0);
    const std::vector<uint8_t> b = fileBytes(out);
    ASSERT_GT(b.size(), 44u);
    const auto get32 = [&](size_t at) {
      return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
             uint32_t(b[at + 3]) << 24;
    };
    const uint32_t held = uint32_t(b.size() - 44);
    EXPECT_EQ(get32(40), held);
    EXPECT_EQ(get32(4), held + 36);
    const int order = held < uint32_t(length) ? -1 : held > uint32_t(length) ? 1 : 0;
    EXPECT_EQ(order, pitch == 0 ? 1 : pitch == 6300 ? 0 : -1) << held;
  }
}

// Sounds the kernels would play as noise (samples wider than 16 bits, float,
// more than two channels) have a negative duration, as a RIFF that is not
// PCM has, and a clip queued from one is dropped and reported; the export
// holds silence in its place. 8- and 16-bit mono and stereo play at any rate.
TEST_F(ExportApiTest, SoundsTheEngineCannotPlayAreRefused) {
  Api& k = api();
  const struct Case {
    uint16_t tag, channels, bits;
    uint32_t rate;
    int32_t duration; // of 88200 data bytes; 0: negative
  } cases[] = {
      {1, 2, 24, 44100, 0},     {1, 1, 32, 44100, 0},     {3, 2, 32, 44100, 0},
      {1, 4, 16, 44100, 0},     {1, 6, 8, 22050, 0},      {2, 1, 4, 22050, 0},
      {1, 1, 16, 44100, 176400}, {1, 2, 16, 44100, 88200}, {1, 1, 8, 22050, 705600},
      {1, 2, 8, 11025, 705600}, {1, 2, 16, 48000, 88200}, {1, 1, 16, 8000, 176400},
  };
  ASSERT_EQ(k.AInit(0), 0);
  k.ASetPitch(6300);
  const std::string clip = (base / "clip.wav").string(), out = (base / "out.wav").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.channels) + "x" +
                 std::to_string(c.bits) + " at " + std::to_string(c.rate));
    wavtest::Wav w;
    w.formatTag = c.tag;
    w.channels = c.channels;
    w.bits = c.bits;
    w.rate = c.rate;
    w.data.resize(88200);
    for (size_t i = 0; i < w.data.size(); ++i) w.data[i] = uint8_t(i * 37 + i / 3);
    ASSERT_TRUE(wavtest::writeFile(clip, wavtest::build(w)));
    const int32_t d = k.AWaveDauer(clip.c_str());
    if (c.duration) EXPECT_EQ(d, c.duration);
    else EXPECT_LT(d, 0);
    FILE* f = std::fopen(clip.c_str(), "rb");
    ASSERT_NE(f, nullptr);
#ifdef _WIN32
    const intptr_t handle = _get_osfhandle(_fileno(f));
#else
    const intptr_t handle = fileno(f);
#endif
    EXPECT_EQ(k.BWaveDauer(handle, 0, int32_t(wavtest::build(w).size())), d);
    std::fclose(f);
    k.APlay(0, -1, -1, 0, 0, &kNamedFile, clip.c_str(), 0, 0, 0, 0, 256);
    const int32_t status = exportWithHostLoop(k, out, 17640);
    EXPECT_EQ(status & kClipsDropped, c.duration ? 0 : kClipsDropped);
    const std::vector<uint8_t> b = fileBytes(out);
    ASSERT_EQ(b.size(), 44u + 17640u);
    const bool silent = std::all_of(b.begin() + 44, b.end(), [](uint8_t v) { return v == 0; });
    EXPECT_EQ(silent, c.duration == 0);
  }
}

// A clip that cannot be read is missing from the export, and the finish says
// so; the next arrangement starts with the bit clear.
TEST_F(ExportApiTest, ExportWithoutAClipSaysSo) {
  Api& k = api();
  const std::string clip = (base / "clip.wav").string();
  writeWav(clip, std::vector<int16_t>(5000, 1000));
  const std::string missing = (base / "missing.wav").string();
  const std::string out = (base / "out.wav").string();
  ASSERT_EQ(k.AInit(0), 0);
  k.APlay(0, -1, -1, 0, 0, &kNamedFile, clip.c_str(), 0, 0, 0, 0, 256);
  k.APlay(0, -1, -1, 0, 0, &kNamedFile, missing.c_str(), 1, 0, 0, 0, 256);
  EXPECT_EQ(exportWithHostLoop(k, out, 17640) & kClipsDropped, kClipsDropped);
  k.APlay(0, -1, -1, 0, 0, &kNamedFile, clip.c_str(), 0, 0, 0, 0, 256);
  EXPECT_EQ(exportWithHostLoop(k, out, 17640), 0);
}

// A host handle that cannot be read gives no duration (not the length the
// host passed, which would look like one).
TEST_F(ExportApiTest, DurationOfAWriteOnlyHandleIsZero) {
  Api& k = api();
  const std::string clip = (base / "clip.wav").string();
  writeWav(clip, std::vector<int16_t>(5000, 1000), 2);
  EXPECT_EQ(k.AWaveDauer(clip.c_str()), 10000);
#ifdef _WIN32
  HANDLE h = CreateFileA(clip.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const intptr_t handle = reinterpret_cast<intptr_t>(h);
#else
  const int fd = ::open(clip.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const intptr_t handle = fd;
#endif
  EXPECT_EQ(k.BWaveDauer(handle, 0, 10044), 0);
#ifdef _WIN32
  CloseHandle(h);
#else
  ::close(fd);
#endif
}
