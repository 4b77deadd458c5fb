// Sound files played on a slot, end to end: what the device plays, pausing,
// pad slots with their level display, files that cannot be played, and a file
// that shrinks while it plays.
#include "support/process_counts.h"
#include "support/slot_fixture.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cmath>
#include <thread>

#include <unistd.h>

using namespace kvo;

namespace {

// Frames of the tap's left and right channels.
struct Heard {
  std::vector<int16_t> left, right;
  explicit Heard(const std::vector<int16_t>& mixed) {
    for (size_t i = 0; i + 1 < mixed.size(); i += 2) {
      left.push_back(mixed[i]);
      right.push_back(mixed[i + 1]);
    }
  }
};

TEST_F(SlotTest, FilePlaysSampleForSampleFromTheFrameItStarts) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<int16_t> s = ramp(100000);
  const std::string f = rawFile("a.raw", s);
  sim::soundTapStart(60000);
  ASSERT_TRUE(sim::soundAdvance(1234));
  EXPECT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  EXPECT_EQ(slot(8).written, 143960);
  play(50000);
  const Heard h(sim::soundTapMixed());
  ASSERT_EQ(h.left.size(), 51234u);
  for (size_t i = 0; i < 1234; ++i) ASSERT_EQ(h.left[i], 0) << i;
  for (size_t i = 0; i < 50000; ++i) {
    ASSERT_EQ(h.left[1234 + i], s[i]) << i;
    ASSERT_EQ(h.right[1234 + i], s[i]) << i;
  }
  EXPECT_EQ(DPlayFileCheck(8), 1);
}

TEST_F(SlotTest, VolumeAndPanOfAFileSlot) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<int16_t> s = ramp(20000);
  const std::string f = rawFile("a.raw", s);
  slot(9).pan = -10000;
  DPlayFile(f.c_str(), 0, 7); // 6 dB lower
  DPlayFile(f.c_str(), 0, 9); // left only
  const uint32_t id7 = sim::soundBufferId(slot(7).buffer), id9 = sim::soundBufferId(slot(9).buffer);
  sim::soundTapStart(10000);
  play(10000);
  const Heard seven(sim::soundTapBuffer(id7)), nine(sim::soundTapBuffer(id9));
  ASSERT_EQ(seven.left.size(), 10000u);
  ASSERT_EQ(nine.left.size(), 10000u);
  const double half = std::pow(10.0, -600.0 / 2000.0);
  for (size_t i = 0; i < 10000; ++i) {
    ASSERT_NEAR(seven.left[i], s[i] * half, 1.0) << i;
    ASSERT_NEAR(seven.right[i], s[i] * half, 1.0) << i;
    ASSERT_EQ(nine.left[i], s[i]) << i;
    ASSERT_EQ(nine.right[i], 0) << i;
  }
}

TEST_F(SlotTest, PauseAndResumeContinueWhereTheyStopped) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<int16_t> s = ramp(100000);
  const std::string f = rawFile("a.raw", s);
  DPlayFile(f.c_str(), 1, 8);
  sim::soundTapStart(30000);
  play(10000);
  EXPECT_EQ(RWavePause1(), 1);
  play(5000);
  EXPECT_EQ(DGetZeit(8), 20000);
  EXPECT_EQ(RWavePause2(), 1);
  play(10000);
  const Heard h(sim::soundTapMixed());
  ASSERT_EQ(h.left.size(), 25000u);
  for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(h.left[i], s[i]) << i;
  for (size_t i = 10000; i < 15000; ++i) ASSERT_EQ(h.left[i], 0) << i;
  for (size_t i = 15000; i < 25000; ++i) ASSERT_EQ(h.left[i], s[i - 5000]) << i;
}

TEST_F(SlotTest, LoopingFileRepeatsWithoutAGap) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<int16_t> s = ramp(30001); // not a divisor of the buffer
  const std::string f = rawFile("a.raw", s);
  DPlayFile(f.c_str(), 1, 12);
  sim::soundTapStart(200000);
  play(200000);
  const Heard h(sim::soundTapMixed());
  ASSERT_EQ(h.left.size(), 200000u);
  for (size_t i = 0; i < h.left.size(); ++i) ASSERT_EQ(h.left[i], s[i % s.size()]) << i;
  EXPECT_EQ(DPlayFileCheck(12), 0); // past its first pass, although it plays on
  EXPECT_NE(slot(12).file, plat::kNoFile);
}

TEST_F(SlotTest, PlayFileCheckIsOneUntilThePlayPositionPassesTheEnd) {
  Exclusive exclusive;
  DStart(0);
  const std::string f = rawFile("a.raw", ramp(2000));
  EXPECT_EQ(DPlayFileCheck(8), 0); // no file
  DPlayFile(f.c_str(), 0, 8);
  EXPECT_EQ(DPlayFileCheck(8), 1);
  ASSERT_TRUE(sim::soundAdvance(2000));
  EXPECT_EQ(DPlayFileCheck(8), 1); // at 4000 bytes, the end
  ASSERT_TRUE(sim::soundAdvance(2));
  EXPECT_EQ(DPlayFileCheck(8), 0);
}

// A one-shot sound shorter than the refill step still turns into silence, is
// marked finished two buffers later and closed by the next update, instead of
// being heard again each time the buffer comes round.
TEST_F(SlotTest, ShortPadSoundPlaysOnceMergesItsLevelsAndCloses) {
  Exclusive exclusive;
  DStart(0);
  std::vector<int16_t> s(500);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * int(i * 60));
  const std::string f = rawFile("pad.raw", s);
  sim::soundTapStart(100000);
  EXPECT_EQ(DPlayFile(f.c_str(), 0, 10), 1);
  EXPECT_EQ(info(10).pan, 0);

  // Levels: one entry per 160 bytes that begin at least 11 bytes before the
  // end, each the largest of samples 0, 5, .. 75 of its step.
  std::vector<int32_t> expected;
  for (size_t step = 0; 2 * step * 80 + 11 <= 1000; ++step) {
    int32_t peak = 0;
    for (size_t k = 0; k < 16 && step * 80 + 5 * k < 500; ++k)
      peak = std::max(peak, std::abs(int32_t(s[step * 80 + 5 * k])));
    expected.push_back(peak);
  }
  ASSERT_EQ(expected.size(), 7u);
  const int32_t* levels = eng.drums.padLevels;
  int first = -1;
  for (int i = 0; i < kPadLevelEntries && first < 0; ++i)
    if (levels[i] != 0) first = i;
  ASSERT_GE(first, 0);
  int nonZero = 0;
  for (int i = 0; i < kPadLevelEntries; ++i) nonZero += levels[i] != 0;
  EXPECT_EQ(nonZero, 7);
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(levels[(first + k) % kPadLevelEntries], expected[k]) << k;

  play(90000); // more than one buffer cycle of 75600 frames
  const Heard h(sim::soundTapMixed());
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(h.left[i], s[i]) << i;
  for (size_t i = 500; i < h.left.size(); ++i) ASSERT_EQ(h.left[i], 0) << i;
  EXPECT_EQ(slot(10).file, plat::kNoFile);
  EXPECT_EQ(slot(10).active, 0);
}

TEST_F(SlotTest, OneShotOnSlot8IsClosedButSlot6PlaysOn) {
  Exclusive exclusive;
  DStart(0);
  const std::string f = rawFile("a.raw", ramp(5000));
  DPlayFile(f.c_str(), 0, 8);
  DPlayFile(f.c_str(), 0, 6);
  play(200000, 4410);
  EXPECT_EQ(slot(8).file, plat::kNoFile);
  EXPECT_EQ(slot(8).active, 0);
  EXPECT_NE(slot(6).file, plat::kNoFile);
  EXPECT_EQ(slot(6).active, 1);
  EXPECT_EQ(slot(6).finished, 0);
}

TEST_F(SlotTest, PadSlotsFollowTheirVoiceChannel) {
  Exclusive exclusive;
  DStart(0);
  const std::string f = rawFile("pad.raw", ramp(1000));
  eng.drums.voices[0].channel = VoiceMuted;
  eng.drums.voices[1].channel = VoiceLeft;
  eng.drums.voices[2].channel = VoiceRight;
  eng.drums.voices[3].channel = 7; // anything else: both
  slot(13).pan = 4000;
  slot(20).pan = 4000;
  EXPECT_EQ(DPlayFile(f.c_str(), 0, 10), 1);
  EXPECT_EQ(slot(10).active, 0);
  EXPECT_EQ(slot(10).file, plat::kNoFile);
  DPlayFile(f.c_str(), 0, 11);
  DPlayFile(f.c_str(), 0, 12);
  DPlayFile(f.c_str(), 0, 13);
  DPlayFile(f.c_str(), 0, 20); // no voice: always played, centred
  EXPECT_EQ(info(11).pan, -10000);
  EXPECT_EQ(info(12).pan, 10000);
  EXPECT_EQ(info(13).pan, 0);
  EXPECT_EQ(info(20).pan, 0);
}

TEST_F(SlotTest, FilesThatCannotPlayLeaveTheSlotReleasedAndClosed) {
  Exclusive exclusive;
  DStart(0);
  const std::string good = rawFile("good.raw", ramp(50000));
  const std::string empty = rawFile("empty.raw", {});
  const std::string missing = dir + "missing.raw";
  // A file that should play but cannot says so (status bit 0x02); an empty
  // one has nothing to play.
  struct Case {
    const char* what;
    std::string name;
    sim::Op fault;
    int32_t status;
  };
  const Case cases[] = {{"missing", missing, sim::Op::Count, StatusNoSound},
                        {"empty", empty, sim::Op::Count, 0},
                        {"unreadable", good, sim::Op::FileOpen, StatusNoSound},
                        {"of unknown size", good, sim::Op::FileSize, StatusNoSound},
                        {"not mappable", good, sim::Op::MapFile, StatusNoSound},
                        {"a directory", dir, sim::Op::Count, StatusNoSound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(DPlayFile(good.c_str(), 0, 8), 1);
    ASSERT_EQ(slot(8).active, 1);
    const size_t descriptors = openDescriptors();
    ADevice(0);
    if (c.fault != sim::Op::Count) sim::failNext(c.fault, 1);
    EXPECT_EQ(DPlayFile(c.name.c_str(), 0, 8), 1);
    EXPECT_EQ(statusResult() & StatusNoSound, c.status);
    sim::clearFaults();
    EXPECT_EQ(slot(8).active, 0);
    EXPECT_EQ(slot(8).buffer, nullptr);
    EXPECT_EQ(slot(8).file, plat::kNoFile);
    EXPECT_EQ(slot(8).view, nullptr);
    EXPECT_EQ(sim::soundBuffers().size(), 1u); // the primary only
    EXPECT_EQ(DPlayFileCheck(8), 0);
    EXPECT_EQ(DPlayFileClose(8), 1);
    EXPECT_EQ(openDescriptors(), descriptors - 1); // the good file's is closed
    EXPECT_EQ(DPlayUpdate(), 1);
  }
  EXPECT_EQ(DPlayFile(nullptr, 0, 8), 1);
  EXPECT_EQ(slot(8).active, 0);
}

// A file slot whose buffer cannot be made or started plays nothing, holds
// nothing and says so: status bit 0x02, DPlayFileCheck 0 (also long after the
// file's length), the file closed. The next file on the slot plays whole.
TEST_F(SlotTest, FileSlotWhoseBufferFailsIsReportedAndHoldsNothing) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<int16_t> s = ramp(20000);
  const std::string f = rawFile("a.raw", s);
  const size_t descriptors = openDescriptors();
  for (sim::Op op : {sim::Op::SoundCreateBuffer, sim::Op::SoundPlay}) {
    SCOPED_TRACE(static_cast<int>(op));
    statusClear(StatusNoSound);
    sim::failNext(op, 1);
    EXPECT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
    EXPECT_EQ(statusResult() & StatusNoSound, StatusNoSound);
    EXPECT_EQ(slot(8).active, 0);
    EXPECT_EQ(slot(8).file, plat::kNoFile);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(sim::soundBuffers().size(), 1u); // the primary only
    play(30000);
    EXPECT_EQ(DPlayFileCheck(8), 0);

    sim::soundTapStart(20000);
    ASSERT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
    play(20000);
    const Heard h(sim::soundTapMixed());
    ASSERT_EQ(h.left.size(), s.size());
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(h.left[i], s[i]) << i;
    EXPECT_EQ(DPlayFileClose(8), 0);
  }
}

// A write whose Unlock fails is not counted as written: the next refill writes
// the same bytes again, so a file whose priming write failed is heard whole.
TEST_F(SlotTest, FailedUnlockIsWrittenAgainByTheNextRefill) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<int16_t> s = ramp(100000);
  const std::string f = rawFile("a.raw", s);
  sim::soundTapStart(60000);
  sim::failNext(sim::Op::SoundUnlock, 1);
  ASSERT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  EXPECT_EQ(slot(8).written, 0);
  EXPECT_EQ(DPlayFileCheck(8), 1);
  DPlayUpdate();
  EXPECT_EQ(slot(8).written, 143960);
  play(60000);
  const Heard h(sim::soundTapMixed());
  ASSERT_EQ(h.left.size(), 60000u);
  for (size_t i = 0; i < h.left.size(); ++i) ASSERT_EQ(h.left[i], s[i]) << i;
}

// In real time the worker alone keeps slot 2 (0.82 s ahead) filled: what is
// heard after 1.3 s is the file without a gap.
TEST_F(SlotTest, RealClockWorkerStreamsAFileWithoutGaps) {
  sim::setSoundClock(sim::SoundClock::Real);
  DStart(0);
  const std::vector<int16_t> s = ramp(2 * 44100 * 3 / 2); // 1.5 s of stereo
  const std::string f = rawFile("st.raw", s);
  sim::soundTapStart(44100 * 2);
  ASSERT_EQ(DPlayFile(f.c_str(), 0, 2), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  sim::soundTapStop();
  EXPECT_GT(slot(2).written, 151200 - 7240);
  const std::vector<int16_t> heard = sim::soundTapMixed();
  size_t start = 0;
  while (start < heard.size() && heard[start] == 0) ++start;
  ASSERT_LT(start, heard.size());
  ASSERT_GE(heard.size() - start, size_t(2 * 44100)) << "less than a second was heard";
  for (size_t i = 0; start + i < heard.size() && i < s.size(); ++i)
    ASSERT_EQ(heard[start + i], s[i]) << i;
}

TEST_F(SlotTest, NoFileIsHeldWhileTheDeviceCannotOpen) {
  Exclusive exclusive;
  DStart(0);
  DCloseAll();
  const std::string f = rawFile("a.raw", ramp(1000));
  const size_t descriptors = openDescriptors();
  sim::failNext(sim::Op::SoundCreateDevice, -1);
  EXPECT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_EQ(slot(8).file, plat::kNoFile);
  EXPECT_EQ(openDescriptors(), descriptors);
  sim::clearFaults();
  EXPECT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  EXPECT_NE(slot(8).file, plat::kNoFile);
}

TEST_F(SlotTest, SlotNumbersOutsideTheTableTouchNothing) {
  DStart(0);
  const std::string f = rawFile("a.raw", ramp(1000));
  std::vector<uint8_t> before(sizeof eng.sound.slots);
  std::memcpy(before.data(), static_cast<const void*>(&eng.sound.slots), before.size());
  for (int32_t s : {21, 22, 255, 1 << 30, INT32_MAX, -1, INT32_MIN}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(DPlayFile(f.c_str(), 0, s), 0);
    EXPECT_EQ(DPlayFileCheck(s), 0);
    EXPECT_EQ(DPlayFileClose(s), 1);
    EXPECT_EQ(DStart(s), 0);
    DReleaseSlot(s);
    DPlaySlot(s);
    DWriteSlot(1000, s);
    if (s > 0) {
      EXPECT_EQ(DGetZeit(s), 0);
    }
  }
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(&eng.sound.slots), before.size()),
            0);
  EXPECT_EQ(sim::soundBuffers().size(), 1u);
}

TEST_F(SlotTest, PlayingAFileOnTheRingSlotAndBack) {
  Exclusive exclusive;
  DStart(0);
  std::fill(ring.begin(), ring.end(), 9);
  DStartRingSlot(ring.data(), 400000, 352800, 1, 1, kNoPartnerSlot);
  ASSERT_TRUE(sim::soundAdvance(10000));
  DGetZeit(1);
  // The file replaces the ring source: the refill must not read the ring's
  // size from the mapped file.
  const std::vector<int16_t> s = ramp(30000);
  const std::string f = rawFile("st.raw", s);
  DPlayFile(f.c_str(), 0, 1);
  EXPECT_EQ(slot(1).ringLength, 0);
  EXPECT_EQ(slot(1).playTime, 0);
  sim::soundTapStart(20000);
  play(20000);
  const std::vector<int16_t> heard = sim::soundTapMixed();
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i < s.size() ? s[i] : 0) << i;
  // A new ring start closes the file first.
  DStartRingSlot(ring.data(), 400000, 352800, 1, 1, kNoPartnerSlot);
  EXPECT_EQ(slot(1).file, plat::kNoFile);
  EXPECT_EQ(slot(1).ringLength, 400000);
}

// A file shrinks underneath while the worker streams it: no SIGBUS, silence
// where the data went, every Lock unlocked, and the worker goes on.
TEST_F(SlotTest, TruncatedFileDuringPlaybackGivesSilence) {
  DStart(0);
  const std::vector<int16_t> s = ramp(300000);
  const std::string f = rawFile("shrink.raw", s);
  sim::soundTapStart(120000);
  ASSERT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  ASSERT_EQ(truncate(f.c_str(), 8192), 0);

  ASSERT_TRUE(sim::soundAdvance(20000));
  // The worker's pass takes milliseconds; the deadline is only reached when
  // the worker is stuck.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (slot(8).written < 143960 + 40000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(slot(8).written, 143960 + 40000)
      << "the worker did not refill: playTime " << slot(8).playTime << ", Lock calls "
      << sim::callCount(sim::Op::SoundLock) << ", Unlock calls "
      << sim::callCount(sim::Op::SoundUnlock);
  EXPECT_FALSE(plat::threadWait(eng.core.workerHandle, 0)) << "the worker ended";

  {
    Exclusive exclusive;
    play(80000);
    EXPECT_EQ(sim::callCount(sim::Op::SoundLock), sim::callCount(sim::Op::SoundUnlock));
  }
  const Heard h(sim::soundTapMixed());
  ASSERT_EQ(h.left.size(), 100000u);
  for (size_t i = 0; i < 71980; ++i) ASSERT_EQ(h.left[i], s[i]) << i; // primed before
  for (size_t i = 71980; i < h.left.size(); ++i) ASSERT_EQ(h.left[i], 0) << i;
  // The lost part of the file is reported.
  EXPECT_EQ(statusResult() & StatusNoSound, StatusNoSound);

  // The engine plays on. (Held from the worker, whose refill would otherwise
  // move slot 9 on before it is looked at.)
  const std::string g = rawFile("next.raw", ramp(4000));
  {
    Exclusive exclusive;
    EXPECT_EQ(DPlayFile(g.c_str(), 0, 9), 1);
    EXPECT_EQ(slot(9).written, 8000);
  }
  EXPECT_EQ(DPlayFileClose(8), 0);
}

} // namespace
