// Export, durations, device level and the facade through the exported calls.
#include "api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ExportApiTest = ApiTest;

const int16_t kNamedFile = 99;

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
  k.AExport(out.c_str(), length);
  k.AStart(length);
  const int32_t endMs = length / 882 * 5;
  int ticks = 0;
  while (k.AGetTime(0) <= endMs && ticks < 100000) {
    k.RTimer();
    ++ticks;
  }
  EXPECT_LT(ticks, 100000) << "the export did not finish";
  k.AExport("", 0);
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
