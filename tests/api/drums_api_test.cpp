// The drum machine through the exported calls only: the calls without an
// engine, the drums in step with a playing arrangement, pads while the drums
// play, and (on Linux) the drum sound in what the wav: sink recorded.
#include "support/api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBar = 302400;
constexpr int16_t kNamedFile = 99;

// An address the engine must never read: the calls without an engine would
// fault on it.
const intptr_t kNowhere = 16;

std::vector<int16_t> voiceSound(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(int((i * 7919) % 24001) - 12000 + (i == 0) * 3);
  return v;
}

class DrumsApiTest : public ApiTest {
 protected:
  std::vector<uint16_t> pattern = std::vector<uint16_t>(1003 * 11);

  // Voice v's file in the engine's own format, where the engine looks for it.
  void writeVoice(int v, const std::vector<int16_t>& samples) {
    const fs::path p = tmp / (std::string("kvo32r") + char('d' + v) + ".tmp");
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
  }
  std::string rawFile(const char* name, const std::vector<int16_t>& samples) {
    const fs::path p = base / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return p.string();
  }
  intptr_t patternAddress() const { return reinterpret_cast<intptr_t>(pattern.data()); }
};

// Without an engine nothing is loaded, started or read: a pattern address
// that is no memory is never looked at.
TEST_F(DrumsApiTest, CallsWithoutAnEngineAnswerAndTouchNothing) {
  Api& k = api();
  const char* const keywords[] = {"ADrum",        "LDrum",      "DrumPlayStart", "DrumPreload",
                                  "DrumDoppel",   "StartTakt",  "DVolume",       "DrumPan",
                                  "LautSprecher", "DrumVolume", "DrumPlayStop",  "Metronom",
                                  "Loop",         "nothing"};
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle == 0 ? "before AInit" : "after AEnd");
    for (const char* keyword : keywords) {
      EXPECT_EQ(k.RDrum(keyword, kNowhere, 0), 1) << keyword;
      EXPECT_EQ(k.RpDrum(keyword, kNowhere, 3), 1) << keyword;
    }
    EXPECT_EQ(k.RDrum(nullptr, 0, 0), 1);
    EXPECT_EQ(k.RDrum("GetAnzeige", 0, 0), 0);
    EXPECT_EQ(k.RDrum("GetTakt", 0, 0), 0);
    EXPECT_EQ(k.DPlayFile("pad.raw", 0, 12), 0);
    if (cycle == 0) {
      ASSERT_EQ(k.AInit(0) & 1, 0);
      k.AEnd();
    }
  }
}

// Started while the arrangement plays, the drum slot keeps the arrangement
// slot's place in the bar; pads play beside it with the level display.
TEST_F(DrumsApiTest, DrumsWithAnArrangementAndPads) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0) & 1, 0);
  if (k.DStart(0) & 2) GTEST_SKIP() << "no sound device on this machine";
  writeVoice(0, voiceSound(4725 * 3));
  writeVoice(1, voiceSound(4725));
  pattern[0] = 0x1111;
  pattern[1] = 0x0101;
  const fs::path clip = base / "clip.wav";
  writeWav(clip, std::vector<int16_t>(2 * 44100 * 4, 100), 2);
  ASSERT_EQ(k.APlay(0, -1, -1, 0, 0, &kNamedFile, clip.string().c_str(), 0, 0, 0, 0, 256), 0);
  k.RWaveParam(50, 1);
  k.AStart(4 * 176400);
  ASSERT_TRUE(waitPlayed(1, 4000)) << "slot 1 never started";

  EXPECT_EQ(k.RDrum("ADrum", patternAddress(), 0), 1);
  EXPECT_EQ(k.RDrum("LautSprecher", 2, 1), 1);
  EXPECT_EQ(k.RDrum("DrumPlayStart", 0, 0), 1);
  const int32_t t3 = k.DGetZeit(3), t1 = k.DGetZeit(1);
  const int32_t lag = ((t1 - t3) % kBar + kBar) % kBar;
  EXPECT_TRUE(lag <= 8192 || lag >= kBar - 8192) << t1 << " " << t3;
  ASSERT_TRUE(waitPlayed(3, t3 + 60000));

  // Pads while the drums play: each plays and shows its level.
  std::vector<int16_t> pad(3000, 9000);
  const std::string padFile = rawFile("pad.raw", pad);
  EXPECT_EQ(k.DPlayFile(padFile.c_str(), 0, 10), 1);
  EXPECT_EQ(k.DPlayFileCheck(10), 1);
  EXPECT_EQ(k.RDrum("GetAnzeige", 0, 0), 9000);
  EXPECT_EQ(k.DPlayFile(padFile.c_str(), 0, 11), 1);
  EXPECT_EQ(k.RDrum("LautSprecher", 3, 2), 1);
  EXPECT_EQ(k.DPlayFile(padFile.c_str(), 0, 12), 1); // muted: not played
  EXPECT_EQ(k.DPlayFileCheck(12), 0);
  // The pads' 68 ms played out, the level falls back to 0.
  EXPECT_TRUE(waitUntil([&] { return k.RDrum("GetAnzeige", 0, 0) == 0; }));
  EXPECT_GT(k.DGetZeit(3), t3 + 60000);
  EXPECT_EQ(k.RDrum("DrumPlayStop", 0, 0), 1);
  EXPECT_EQ(k.DGetZeit(3), 0);
  k.AStop();
  k.AEnd();
}

#ifndef _WIN32
// The wav: sink records what the device played: the voice's samples, struck
// on the pattern's steps.
TEST_F(DrumsApiTest, DrumSoundReachesTheWavSink) {
  Api& k = api();
  const fs::path out = base / "played.wav";
  setEnv("KVO_AUDIO", "wav:" + out.string());
  ASSERT_EQ(k.AInit(0) & 1, 0);
  const std::vector<int16_t> voice = voiceSound(4725);
  writeVoice(0, voice);
  pattern[0] = 0x0101; // steps 0 and 8, then step 0 of the next bar
  pattern[11] = 0x0001;
  k.RDrum("ADrum", patternAddress(), 0);
  k.RDrum("DrumPlayStart", 0, 0);
  ASSERT_TRUE(waitPlayed(3, kBar + 40000));
  k.RDrum("DrumPlayStop", 0, 0);
  k.AEnd();

  const std::vector<uint8_t> bytes = fileBytes(out);
  ASSERT_GT(bytes.size(), 44u + size_t(kBar));
  const std::vector<int16_t> left = sinkLeft(bytes);
  size_t start = 0;
  while (start < left.size() && left[start] == 0) ++start;
  ASSERT_LT(start + 75600 + 4725, left.size());
  // Steps 0 and 8 of the first bar and step 0 of the second.
  for (const size_t step : {0u, 8u, 16u})
    for (size_t i = 0; i < 4725; ++i)
      ASSERT_EQ(left[start + step * 4725 + i], voice[i]) << step << " " << i;
}

// On the fast clock the wav: sink holds what real time plays, from the first
// strike on, in a fraction of the time: two voices over two bars.
TEST_F(DrumsApiTest, FastClockPlaysWhatRealTimePlays) {
  Api& k = api();
  const struct {
    const char* clock;
    const char* file;
  } runs[] = {{"real", "real.wav"}, {"fast", "fast.wav"}};
  std::vector<int16_t> heard[2];
  std::chrono::steady_clock::duration took[2];
  pattern[0] = 0x1101;
  pattern[1] = 0x4410;
  pattern[11] = 0x0111;
  pattern[12] = 0x8004;
  const size_t frames = size_t(kBar) / 4 * 3 / 2; // a bar and a half
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(runs[r].clock);
    const fs::path out = base / runs[r].file;
    setEnv("KVO_AUDIO", "wav:" + out.string());
    setEnv("KVO_AUDIO_CLOCK", runs[r].clock);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(k.AInit(0) & 1, 0);
    writeVoice(0, voiceSound(4725 * 2));
    writeVoice(1, voiceSound(3000));
    k.RDrum("ADrum", patternAddress(), 0);
    k.RDrum("LautSprecher", 1, 1);
    k.RDrum("DrumPlayStart", 0, 0);
    ASSERT_TRUE(waitPlayed(3, int32_t(frames * 4) + 40000));
    k.RDrum("DrumPlayStop", 0, 0);
    k.AEnd();
    took[r] = std::chrono::steady_clock::now() - began;
    std::ifstream f(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<int16_t> all((bytes.size() - std::min<size_t>(bytes.size(), 44)) / 2);
    if (!all.empty()) std::memcpy(all.data(), bytes.data() + 44, all.size() * 2);
    size_t start = 0; // the first frame that sounds
    while (start + 1 < all.size() && all[start] == 0 && all[start + 1] == 0) start += 2;
    heard[r].assign(all.begin() + std::ptrdiff_t(start), all.end());
    ASSERT_GE(heard[r].size(), 2 * frames);
  }
  for (size_t i = 0; i < 2 * frames; ++i)
    ASSERT_EQ(heard[1][i], heard[0][i]) << "frame " << i / 2 << (i % 2 ? " right" : " left");
  EXPECT_LT(took[1] * 4, took[0]);
}
#endif

} // namespace
