// The real sinks, run by tools/ci-audio.sh against a private sound server and
// an ALSA configuration that writes to a file. Skipped without them.
#include "support/sound_fixture.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class RealSinkTest : public SoundTest {
protected:
  void SetUp() override {
    SoundTest::SetUp();
    sim::setSoundClock(sim::SoundClock::Real);
  }
};

TEST_F(RealSinkTest, PulsePacesThePlayCursor) {
  const char* sink = std::getenv("KVO_TEST_PULSE");
  if (!sink) GTEST_SKIP() << "KVO_TEST_PULSE (a sink of a running sound server) is not set";
  setenv("KVO_AUDIO", (std::string("pulse:") + sink).c_str(), 1);
  openDevice();
  plat::SoundBuffer* b = buffer(2, 16, 176400 * 4); // four seconds, no wrap
  std::vector<int16_t> tone(2 * 44100 * 4);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
  fill(b, tone);
  ASSERT_EQ(plat::bufferPlay(b, plat::kPlayLooping), plat::kSoundOk);
  // A server may hold a new stream's first writes for a while (an idle null
  // sink wakes only every few seconds): measure from when sound is heard.
  const auto start = Clock::now();
  while (sim::soundFramesMixed() < 4410 && msSince(start) < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(sim::soundFramesMixed(), 4410u) << "the server took nothing in 5 s";
  const auto t0 = Clock::now();
  const uint32_t p0 = playCursor(b);
  const uint64_t m0 = sim::soundFramesMixed();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const uint32_t p1 = playCursor(b);
  const uint64_t m1 = sim::soundFramesMixed();
  const double ms = msSince(t0);
  const double heard = (p1 - p0) / 176.4;
  EXPECT_NEAR(heard, ms, ms * 0.05) << "cursor moved " << heard << " ms in " << ms << " ms";
  EXPECT_NEAR((m1 - m0) / 44.1, ms, ms * 0.05);
  // The cursor is what was heard: behind what was mixed by the sink's delay
  // (plus the little mixed before Play), which the short buffer keeps small.
  const double ahead = (static_cast<double>(m1) - p1 / 4.0) / 44.1;
  std::printf("pulse: cursor moved %.0f ms in %.0f ms; mixed %.1f ms ahead of it\n", heard, ms, ahead);
  EXPECT_GT(ahead, 0);
  EXPECT_LT(ahead, 150);

  // Stop keeps the heard position (what the server still holds is dropped),
  // and Play goes on from there.
  ASSERT_EQ(plat::bufferStop(b), plat::kSoundOk);
  const uint32_t stopped = playCursor(b);
  EXPECT_NEAR(stopped / 176.4, p1 / 176.4, 50);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(playCursor(b), stopped);
  // A position set while playing reads back at once, before the server's
  // delay has passed.
  ASSERT_EQ(plat::bufferPlay(b, plat::kPlayLooping), plat::kSoundOk);
  ASSERT_EQ(plat::bufferSetCurrentPosition(b, 176400), plat::kSoundOk);
  const uint32_t moved = playCursor(b);
  EXPECT_GE(moved, 176400u);
  EXPECT_LT(moved, 176400u + 176400u / 20);
  const auto t2 = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double after = (playCursor(b) - 176400.0) / 176.4;
  EXPECT_NEAR(after, msSince(t2), 60);
}

TEST_F(RealSinkTest, AlsaPlaysTheSamplesOfABuffer) {
  const char* file = std::getenv("KVO_TEST_ALSA_FILE");
  if (!file) GTEST_SKIP() << "KVO_TEST_ALSA_FILE (the file the default ALSA device writes) is not set";
  setenv("KVO_AUDIO", "alsa", 1);
  openDevice();
  constexpr size_t kFrames = 8820; // 200 ms
  std::vector<int16_t> known(2 * kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    known[2 * i] = static_cast<int16_t>(1 + (i * 37) % 30000);
    known[2 * i + 1] = static_cast<int16_t>(-1 - static_cast<int>((i * 11) % 30000));
  }
  plat::SoundBuffer* b = buffer(2, 16, kFrames * 4);
  fill(b, known);
  ASSERT_EQ(plat::bufferPlay(b, 0), plat::kSoundOk);
  const auto t0 = Clock::now();
  while (sim::soundBuffers()[1].playing && msSince(t0) < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  closeDevice(); // drains the device into the file

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> got(bytes.size() / 2);
  std::memcpy(got.data(), bytes.data(), got.size() * 2);
  size_t first = 0;
  while (first < got.size() && got[first] == 0) ++first;
  ASSERT_LT(first, got.size()) << "nothing but silence in " << bytes.size() << " bytes";
  ASSERT_EQ(first % 2, 0u);
  ASSERT_GE(got.size(), first + known.size());
  EXPECT_TRUE(std::equal(known.begin(), known.end(), got.begin() + static_cast<ptrdiff_t>(first)));
  for (size_t i = first + known.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  std::printf("alsa: %zu frames read back, the buffer's %zu from frame %zu\n", got.size() / 2,
              kFrames, first / 2);
}

} // namespace
