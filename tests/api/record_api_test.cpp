// Recording and the mixer through the exported calls, as a host drives them:
// the calls without an engine; a take polled in real time from the input that
// KVO_WAVEIN names (a file on Linux, whatever Wine's services offer under
// Windows, where a machine without a capture device answers ARecTest 0); a
// count-in before an arrangement that starts the take itself; the volumes.
#include "support/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kLost = 0x10, kNoInput = 0x04;

std::vector<int16_t> micSound(size_t n) {
  std::vector<int16_t> v(n);
  uint32_t x = 99;
  for (int16_t& s : v) s = int16_t(((x = x * 1103515245u + 12345) >> 12) | 1);
  return v;
}

// The samples of a mono WAV the engine finished, after checking that its
// header states what it holds.
std::vector<int16_t> takeSamples(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return {};
  uint32_t stated = 0;
  uint16_t channels = 0;
  std::memcpy(&stated, b.data() + 40, 4);
  std::memcpy(&channels, b.data() + 22, 2);
  EXPECT_EQ(stated, b.size() - 44);
  EXPECT_EQ(channels, 1);
  std::vector<int16_t> s((b.size() - 44) / 2);
  if (!s.empty()) std::memcpy(s.data(), b.data() + 44, s.size() * 2);
  return s;
}

class RecordApiTest : public ApiTest {
 protected:
  std::vector<int16_t> mic = micSound(44100 * 8);
  fs::path target;

  void SetUp() override {
    ApiTest::SetUp();
    target = base / "take.wav";
#ifndef _WIN32
    writeWav(base / "mic.wav", mic);
    setEnv("KVO_WAVEIN", "file:" + (base / "mic.wav").string());
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    unsetenv("KVO_WAVEIN");
#endif
    ApiTest::TearDown();
  }

  // ARecTest on the target: the input must record while the device plays
  // (on Linux the file source always does). Under Wine without a capture
  // device the engine is ended and false returned, for the test to skip.
  bool recordsWhilePlaying() {
    const int32_t duplex = api().ARecTest(target.string().c_str());
#ifdef _WIN32
    if (duplex != 0) return true;
    api().AEnd();
    return false;
#else
    EXPECT_EQ(duplex, 2);
    return duplex == 2;
#endif
  }

  // Polls every `pollMs` for `ms`; the status bits the polls reported.
  static int32_t poll(int ms, int pollMs) {
    int32_t bits = 0;
    for (int t = 0; t < ms; t += pollMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
      bits |= api().ARecTimer();
    }
    return bits;
  }

  // Whether the take is a stretch of the microphone's samples without a gap.
  bool fromTheMic(const std::vector<int16_t>& take) const {
    if (take.size() < 64) return false;
    for (size_t at = 0; at + take.size() <= mic.size(); ++at)
      if (std::equal(take.begin(), take.begin() + 64, mic.begin() + at))
        return std::equal(take.begin(), take.end(), mic.begin() + at);
    return false;
  }
};

TEST_F(RecordApiTest, CallsWithoutAnEngineAnswerAndTouchNothing) {
  Api& k = api();
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle == 0 ? "before AInit" : "after AEnd");
    EXPECT_EQ(k.ARecTimer() & kLost, 0);
    EXPECT_EQ(k.ARecStop(), 0);
    EXPECT_EQ(k.ARecPegel(1), 0);
    EXPECT_EQ(k.ALautGet(0), 1);
    EXPECT_EQ(k.AGetInput(), 1);
    EXPECT_EQ(k.ASelectMic(), 1);
    EXPECT_EQ(k.ARecInput(20000), 0);
    EXPECT_EQ(k.REffekt("RecMode", 0), 1);
    EXPECT_EQ(k.AGetString(nullptr, 0), 0);
    ASSERT_EQ(k.AInit(0) & 1, 0);
    k.AEnd();
  }
}

// A take polled every 1.5 s: on Linux the file's samples exactly; under
// Windows whatever Wine's input gives (it may deliver less than real time),
// in a file whose header is true.
TEST_F(RecordApiTest, ATakePolledInRealTime) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0) & 1, 0);
  if (!recordsWhilePlaying()) GTEST_SKIP() << "no capture device under this Wine";
  EXPECT_EQ(k.ARecInit(0) & kNoInput, 0);
  EXPECT_EQ(k.ARecStart() & kNoInput, 0);
  EXPECT_EQ(poll(3000, 1500) & kLost, 0);
  EXPECT_EQ(k.ARecStop() & kLost, 0);
  char name[300] = {};
  k.AGetString(name, 0);
  k.AEnd();
  const std::vector<int16_t> take = takeSamples(target);
  EXPECT_FALSE(fs::exists(name)) << "the temporary take stays";
#ifndef _WIN32
  EXPECT_GE(take.size(), size_t(44100 * 3));
  EXPECT_TRUE(std::equal(take.begin(), take.end(), mic.begin()));
#endif
}

// "RecMode" 1 arms the count-in: the arrangement's start plays two bars of
// click (here silence: there is no click file), then the tick starts the take
// and the song. The take, shifted by the measured latency, is a stretch of
// the input without a gap.
TEST_F(RecordApiTest, ACountInStartsTheTakeItself) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0) & 1, 0);
  if (k.DStart(0) & 2) {
    k.AEnd();
    GTEST_SKIP() << "no sound device on this machine";
  }
  if (!recordsWhilePlaying()) GTEST_SKIP() << "no capture device under this Wine";
  EXPECT_EQ(k.REffekt("RecMode", 1), 1);
  k.AStart(20000000);
  k.RWaveParam(50, 1);
  // The count-in lasts 3.43 s; the polls find nothing to collect until then.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(k.DGetZeit(1), 0) << "the song started during the count-in";
  // Polled until the song is heard (the device's start takes its time
  // under Wine), then for a second and a half more.
  int32_t bits = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (k.DGetZeit(1) == 0 && std::chrono::steady_clock::now() < deadline) bits |= poll(500, 500);
  EXPECT_GT(k.DGetZeit(1), 0) << "the song did not start after the count-in";
  bits |= poll(1500, 500);
  for (int i = 0; i < 20; ++i) k.AGetTime(1);
  bits |= k.ARecStop();
  k.REffekt("RecMode", 0);
  k.AEnd();
  EXPECT_EQ(bits & kLost, 0);
  const std::vector<int16_t> take = takeSamples(target);
#ifndef _WIN32
  EXPECT_GT(take.size(), size_t(44100));
  EXPECT_TRUE(fromTheMic(take));
#endif
}

// The volumes on the host's scale: on Linux the model's round trip (a value
// set is the value read back); under Windows values on the
// scale, as Wine's mixer allows. After AEnd: no mixer, 1.
TEST_F(RecordApiTest, VolumesRoundTrip) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0) & 1, 0);
  EXPECT_EQ(k.ALautSet(24576), 0);
  EXPECT_EQ(k.ARecInput(32768), 0);
  const int32_t wave = k.ALautGet(0), input = k.AGetInput();
#ifdef _WIN32
  // Wine's mixer maps the values its own way: only the scale holds.
  for (const int32_t v : {wave, input}) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 32768);
  }
#else
  EXPECT_EQ(wave, 24576);
  EXPECT_EQ(input, 32768);
  EXPECT_EQ(k.ASelectMic(), 0);
  // Values outside the scale are taken within it.
  k.ALautSet(-5);
  EXPECT_EQ(k.ALautGet(0), 0);
  k.ALautSet(99999);
  EXPECT_EQ(k.ALautGet(0), 32768);
#endif
  k.AEnd();
  // The mixer is closed with the engine: no mixer until the next AInit.
  EXPECT_EQ(k.ALautGet(0), 1);
}

} // namespace
