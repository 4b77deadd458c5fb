// The arrangement player through the exported calls: real-time playback on the
// sound device, and an export that both builds must write byte for byte alike.
#include "support/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
const int16_t kNamedFile = 99;

std::vector<int16_t> wave(size_t samples, int step, int spread) {
  std::vector<int16_t> s(samples);
  for (size_t i = 0; i < samples; ++i) s[i] = int16_t(int(i * step) % (2 * spread) - spread);
  return s;
}

// Full-scale noise: sixteen of these tracks together saturate the mix.
std::vector<int16_t> noise(size_t samples, uint32_t seed) {
  std::vector<int16_t> s(samples);
  for (int16_t& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = int16_t(seed >> 16);
  }
  return s;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

int32_t queue(const fs::path& clip, int32_t track, int32_t start, int32_t length = 0,
              int32_t skip = 0, int32_t gain = 256) {
  return api().APlay(0, -1, -1, 0, 0, &kNamedFile, clip.string().c_str(), track, start, length,
                     skip, gain);
}
} // namespace

using ArrangementApiTest = ApiTest;

TEST_F(ArrangementApiTest, PlaysInRealTimeOnTheSoundDevice) {
  Api& k = api();
  const fs::path clip = base / "stereo.wav";
  writeWav(clip, wave(2 * 44100, 53, 12000), 2);
  const int32_t status = k.AInit(0);
  ASSERT_EQ(status & 1, 0);
  ASSERT_EQ(queue(clip, 0, 0), 0);
  k.RWaveParam(50, 1); // the worker runs the sequencer timer
  k.AStart(10 * 176400);
  // The pre-roll is mixed first; then slot 1 starts on the ring.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (k.DGetZeit(1) <= 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (k.RWavePlay() & 2) GTEST_SKIP() << "no sound device on this machine";
  ASSERT_GT(k.DGetZeit(1), 0) << "slot 1 never started";
  const int32_t t1 = k.AGetTime(1);
  EXPECT_TRUE(waitUntil([&] { return k.AGetTime(1) > t1; })) << "the time stands at " << t1;
  EXPECT_GT(k.RWaveGetTime(), 0);
  EXPECT_EQ(k.AStop(), 1);
  EXPECT_EQ(k.DGetZeit(1), 0); // slot 1 released
}

// Clips of several formats, placements, a skip, gains and a playback speed of
// 50400 Hz. With $KVO_CROSSCHECK_OUT set the export is kept there, so the
// Linux library's and the Windows DLL's files can be compared.
TEST_F(ArrangementApiTest, CrossBuildExport) {
  Api& k = api();
  const fs::path stereo = base / "stereo.wav", mono8 = base / "mono8.wav",
                 mono11 = base / "mono11.wav";
  writeWav(stereo, wave(2 * 20000, 97, 15000), 2);
  writeWav(mono8, wave(10000, 3, 120), 1, 22050, 8);
  writeWav(mono11, wave(5000, 211, 30000), 1, 11025);
  ASSERT_EQ(k.AInit(0), 0);
  k.ASetPitch(12600);
  EXPECT_EQ(queue(stereo, 0, 0), 0);
  EXPECT_EQ(queue(mono8, 3, 8000 * 4), 0);
  EXPECT_EQ(queue(mono11, 6, 0), 0);               // track 6 plays left only
  EXPECT_EQ(queue(stereo, 7, 1000 * 4, 0, 400, 128), 0); // right only, skipped, quieter
  EXPECT_EQ(queue(mono11, 9, 30000 * 4, 40000, 0, 512), 0);
  k.RWaveParam(63, 20000);
  k.AMitte(9, 1);

  const fs::path out = base / "export.wav";
  const int32_t length = 160000 * 4;
  exportWithHostLoop(k, out.string(), length, 200000);
  ASSERT_TRUE(fs::exists(out));
  EXPECT_GT(fs::file_size(out), 44u + length / 2);
  if (const char* keep = std::getenv("KVO_CROSSCHECK_OUT"); keep && *keep)
    fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
}

// Sixteen loud tracks of every clip format, longer than the mix ring, at
// three speeds: each export keeps the exact bytes the engine has always
// written (checksums of the files made before the export path was sped up).
TEST_F(ArrangementApiTest, LoudSixteenTracksKeepTheirBytesAtThreeSpeeds) {
  Api& k = api();
  const fs::path clips[] = {base / "s0.wav", base / "s1.wav", base / "m16.wav", base / "m8.wav",
                            base / "m11.wav"};
  writeWav(clips[0], noise(2 * 3 * 44100, 1), 2);
  writeWav(clips[1], wave(2 * 2 * 44100, 331, 32767), 2);
  writeWav(clips[2], noise(2 * 44100, 7), 1);
  writeWav(clips[3], noise(22050, 11), 1, 22050, 8);
  writeWav(clips[4], wave(11025 * 3 / 2, 97, 32000), 1, 11025);
  const int32_t length = 9 * 176400 + 1000; // past the end of the ring (6.86 s)
  const struct {
    int32_t pitch;
    uint64_t sum;
  } speeds[] = {{0, 0x2ac8a0cfde1e9aa3}, {6300, 0xec81a22c414b6462}, {11000, 0x495c5aff9a70e0d9}};
  for (const auto& speed : speeds) {
    SCOPED_TRACE(speed.pitch);
    ASSERT_EQ(k.AInit(0), 0);
    k.ASetPitch(speed.pitch);
    for (int32_t t = 0; t < 16; ++t) {
      const fs::path& clip = clips[t % 5];
      const int32_t start = t * 44100 + (t % 3) * 1000;
      // Every track plays its clip twice, the second time skipped and louder.
      ASSERT_EQ(queue(clip, t, start, 0, 0, 256 + 16 * t), 0);
      ASSERT_EQ(queue(clip, t, start + 5 * 176400, 2 * 176400, 4000 * (t % 4), 512), 0);
      k.RWaveParam(60 + t, 32767 - 1500 * t);
    }
    k.AMitte(4, 1);
    k.AMitte(9, 2);
    k.AMitte(13, 1);
    const fs::path out = base / "loud.wav";
    exportWithHostLoop(k, out.string(), length, 400000);
    k.ASetPitch(6300); // the speed stays for the engine's next start: the tests after want 44100 Hz
    k.AEnd();
    const std::vector<uint8_t> bytes = fileBytes(out);
    ASSERT_GT(bytes.size(), 44u + length / 2);
    EXPECT_EQ(fnv1a(bytes), speed.sum) << std::hex << fnv1a(bytes);
  }
}
