// The sound device's fast clock (KVO_AUDIO_CLOCK=fast): a worker made by
// plat::threadCreate refills a looped buffer shorter than two device leads
// from the play cursor, so one lead mixed before the worker's refill would
// play stale samples. On the fast clock the wav: file holds the stream the
// worker wrote, sample for sample, also when each pass takes a while; the
// same as the virtual clock stepped by hand, a lead at a time, once the
// worker has refilled.
#include "support/sound_fixture.h"

#include "platform/kernel.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr uint32_t kLead = 441;   // the device's lead: one step of the fast clock
constexpr uint32_t kFrames = 600; // the looped buffer, under two leads
constexpr uint64_t kStream = 40 * kLead;

int16_t streamSample(uint64_t n) { return static_cast<int16_t>(1 + n % 30011); }

// The worker: each pass sleeps, reads how far the buffer has played, works
// for a while and writes the stream up to a whole buffer ahead of the cursor.
struct Feeder {
  plat::SoundBuffer* b = nullptr;
  std::chrono::microseconds work{0};
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> played{0};
  std::atomic<bool> stop{false};
  uint32_t lastPlay = 0;
};

void refill(Feeder& f) {
  uint32_t play = 0;
  if (plat::bufferGetCurrentPosition(f.b, &play, nullptr) != plat::kSoundOk) return;
  play /= 2;
  const uint64_t played = f.played + (play + kFrames - f.lastPlay) % kFrames;
  f.lastPlay = play;
  f.played = played;
  if (f.work.count()) std::this_thread::sleep_for(f.work);
  const uint64_t from = f.written, to = played + kFrames;
  if (to <= from) return;
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  const uint32_t bytes = static_cast<uint32_t>(to - from) * 2;
  if (plat::bufferLock(f.b, static_cast<uint32_t>(from % kFrames) * 2, bytes, &r1, &n1, &r2, &n2,
                       0) != plat::kSoundOk)
    return;
  uint64_t n = from;
  for (uint32_t i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(r1)[i] = streamSample(n++);
  for (uint32_t i = 0; i < n2 / 2; ++i) static_cast<int16_t*>(r2)[i] = streamSample(n++);
  plat::bufferUnlock(f.b, r1, n1, r2, n2);
  f.written = to;
}

uint32_t feederLoop(void* arg) {
  Feeder& f = *static_cast<Feeder*>(arg);
  while (!f.stop) {
    plat::sleepMs(8);
    refill(f);
  }
  return 0;
}

class FastClockTest : public SoundTest {
 protected:
  std::string wav = (std::filesystem::temp_directory_path() /
                     ("kvo-fast-clock-" + std::to_string(getpid()) + ".wav"))
                        .string();

  void TearDown() override {
    SoundTest::TearDown();
    unsetenv("KVO_AUDIO_CLOCK");
    std::remove(wav.c_str());
  }

  // Left channel of what the sink wrote, from its first sound on.
  std::vector<int16_t> heard() const {
    std::ifstream in(wav, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= b.size(); at += 4) {
      int16_t v;
      std::memcpy(&v, b.data() + at, 2);
      if (v != 0 || !left.empty()) left.push_back(v);
    }
    return left;
  }

  // Plays the stream through the worker; `byHand` steps the virtual clock a
  // lead at a time, waiting for each refill, instead of the fast clock.
  void playStream(std::chrono::microseconds work, bool byHand) {
    setenv("KVO_AUDIO", ("wav:" + wav).c_str(), 1);
    if (byHand) {
      unsetenv("KVO_AUDIO_CLOCK");
      sim::setSoundClock(sim::SoundClock::Virtual);
    } else {
      setenv("KVO_AUDIO_CLOCK", "fast", 1);
      sim::setSoundClock(sim::SoundClock::Real);
    }
    openDevice();
    Feeder f;
    f.work = work;
    f.b = buffer(1, 16, kFrames * 2);
    ASSERT_NE(f.b, nullptr);
    std::vector<int16_t> first(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) first[i] = streamSample(i);
    fill(f.b, 0, first.data(), kFrames * 2);
    f.written = kFrames;
    // The worker runs before the buffer plays, as the engine's does before
    // its slots start.
    const plat::ThreadHandle worker = plat::threadCreate(feederLoop, &f, nullptr);
    ASSERT_NE(worker, plat::ThreadHandle{});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(plat::bufferPlay(f.b, plat::kPlayLooping), plat::kSoundOk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (uint64_t stepped = 0;
         f.played < kStream + kLead && std::chrono::steady_clock::now() < deadline;) {
      if (!byHand) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ASSERT_TRUE(sim::soundAdvance(kLead));
      stepped += kLead;
      while (f.written < stepped + kFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    f.stop = true;
    plat::threadWake(worker);
    EXPECT_TRUE(plat::threadWait(worker, 5000));
    plat::threadClose(worker);
    closeDevice(); // the sink writes the WAV header's sizes
  }
};

TEST_F(FastClockTest, SinkHoldsTheStreamTheWorkerWrote) {
  const struct {
    const char* what;
    std::chrono::microseconds work;
    bool byHand;
  } cases[] = {{"fast clock, quick worker", std::chrono::microseconds(0), false},
               {"fast clock, 3 ms a pass", std::chrono::microseconds(3000), false},
               {"virtual clock stepped by hand", std::chrono::microseconds(0), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto began = std::chrono::steady_clock::now();
    playStream(c.work, c.byHand);
    const auto took = std::chrono::steady_clock::now() - began;
    const std::vector<int16_t> left = heard();
    ASSERT_GE(left.size(), kStream);
    for (uint64_t n = 0; n < kStream; ++n) ASSERT_EQ(left[n], streamSample(n)) << "frame " << n;
    // 40 leads are 400 ms of play; a quick worker's passes take far less.
    if (!c.byHand && c.work.count() == 0) {
      EXPECT_LT(took, std::chrono::milliseconds(300));
    }
  }
}

} // namespace
