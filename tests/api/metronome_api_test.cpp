// The metronome through the exported calls: the click, where AGetString names
// it, played in step with the loop and heard (on Linux) in what the wav: sink
// recorded; nothing without a loop playing; the commands before AInit.
#include "support/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kReload = 123;
constexpr size_t kBarSamples = 75600; // a bar of the mono click

// A bar of click: each sample differs from its neighbours and none is 0.
std::vector<int16_t> clickSound() {
  std::vector<int16_t> v(kBarSamples);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t((int((i * 7919) % 20011) - 10005) | 1);
  return v;
}

void writeRaw(const fs::path& p, const std::vector<int16_t>& samples) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

class MetronomeApiTest : public ApiTest {};

TEST_F(MetronomeApiTest, CommandsWithoutAnEngineAnswerOne) {
  Api& k = api();
  for (int cycle = 0; cycle < 2; ++cycle) {
    EXPECT_EQ(k.REffekt("MetroStart", 140), 1);
    EXPECT_EQ(k.REffekt("MetroStop", 0), 1);
    EXPECT_EQ(k.RDrum("MetroStart", 0, 0), 1);
    EXPECT_EQ(k.RDrum("MetroStop", 0, 0), 1);
    EXPECT_EQ(k.DGetZeit(5), 0);
    ASSERT_EQ(k.AInit(0) & 1, 0);
    k.AEnd();
  }
}

// The click starts only beside a playing loop, and then loops on slot 5.
TEST_F(MetronomeApiTest, TheClickFollowsTheLoop) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0) & 1, 0);
  char click[300] = {};
  k.AGetString(click, 2);
  writeRaw(click, clickSound());
  EXPECT_EQ(k.REffekt("MetroStart", 140), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(k.DGetZeit(5), 0) << "a click without the loop";
  writeRaw(tmp / "kvo32rb.tmp", std::vector<int16_t>(2 * kBarSamples));
  k.REffekt("KonvertMode", 0);
  k.REffekt("StretchMode", 0);
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  if (k.RWavePlay() & 2) GTEST_SKIP() << "no sound device on this machine";
  ASSERT_TRUE(waitPlayed(4, 1000));
  EXPECT_EQ(k.REffekt("MetroStart", 140), 1);
  EXPECT_TRUE(waitPlayed(5, int32_t(3 * kBarSamples))) << "the click does not go round";
  EXPECT_EQ(k.REffekt("MetroStop", 0), 1);
  k.RWaveStop();
  k.AEnd();
}

#ifndef _WIN32
// What the device played: silence from the loop of silence, then the click's
// bar over and over, without a gap, once the aligned start has unmuted it.
TEST_F(MetronomeApiTest, TheClickReachesTheWavSink) {
  Api& k = api();
  const fs::path out = base / "played.wav";
  setEnv("KVO_AUDIO", "wav:" + out.string());
  ASSERT_EQ(k.AInit(0) & 1, 0);
  const std::vector<int16_t> click = clickSound();
  char name[300] = {};
  k.AGetString(name, 2);
  writeRaw(name, click);
  writeRaw(tmp / "kvo32rb.tmp", std::vector<int16_t>(2 * kBarSamples));
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  ASSERT_TRUE(waitPlayed(4, 1000));
  k.REffekt("MetroStart", 140);
  ASSERT_TRUE(waitPlayed(5, int32_t(5 * kBarSamples)));
  k.REffekt("MetroStop", 0);
  k.RWaveStop();
  k.AEnd();

  const std::vector<uint8_t> bytes = fileBytes(out);
  ASSERT_GT(bytes.size(), 44u + 4 * kBarSamples);
  const std::vector<int16_t> left = sinkLeft(bytes);
  size_t start = 0;
  while (start < left.size() && left[start] == 0) ++start;
  ASSERT_LT(start + 2 * kBarSamples, left.size());
  // Where in its bar the click was first heard.
  size_t phase = kBarSamples;
  for (size_t p = 0; p < kBarSamples && phase == kBarSamples; ++p) {
    bool same = true;
    for (size_t i = 0; i < 32 && same; ++i) same = left[start + i] == click[(p + i) % kBarSamples];
    if (same) phase = p;
  }
  ASSERT_LT(phase, kBarSamples) << "the click's samples are not what was heard";
  for (size_t i = 0; i < 2 * kBarSamples; ++i)
    ASSERT_EQ(left[start + i], click[(phase + i) % kBarSamples]) << i;
}
#endif

} // namespace
