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

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// A canonical 16-bit mono 44100 Hz WAV file of `samples`.
void writeWav(const fs::path& path, const std::vector<int16_t>& samples) {
  const uint32_t data = uint32_t(samples.size() * 2);
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                   16,  0,   0,   0,   1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0,
                   2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  const uint32_t riff = data + 36;
  std::memcpy(h + 4, &riff, 4);
  std::memcpy(h + 40, &data, 4);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(h), 44);
  f.write(reinterpret_cast<const char*>(samples.data()), data);
}

class ExportApiTest : public ::testing::Test {
protected:
  fs::path base, tmp;

  void SetUp() override {
    static const fs::path systemTemp = fs::temp_directory_path();
    base = systemTemp / ("kvo-api-export-" + std::string(::testing::UnitTest::GetInstance()
                                                             ->current_test_info()
                                                             ->name()));
    fs::remove_all(base);
    tmp = base / "tmp";
    fs::create_directories(tmp);
    setEnv("TMPDIR", tmp.string() + "/");
    setEnv("TMP", tmp.string());
    setEnv("KVO_SYSTEM_ROOT", base.string() + "/");
    api();
  }
  void TearDown() override {
    api().AEnd();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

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
