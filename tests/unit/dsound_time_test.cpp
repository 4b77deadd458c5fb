// The time calls read from sound slot 1, and the places where the worker, the
// stop request and the shutdown drive the sound output.
#include "support/slot_fixture.h"

#include <chrono>
#include <thread>

using namespace kvo;

namespace {

class TimeTest : public SlotTest {
protected:
  // Slot 1 plays the ring up to stream position 176400 (one second).
  void playRingOneSecond() {
    DStart(0);
    DStartRingSlot(ring.data(), kMixRingSize, 352800, 1, 1, kNoPartnerSlot);
    ASSERT_TRUE(sim::soundAdvance(44100));
  }
};

TEST_F(TimeTest, GetTimeInMilliseconds) {
  {
    Exclusive exclusive;
    EXPECT_EQ(AGetTime(0), 0); // no device
    playRingOneSecond();
    EXPECT_EQ(AGetTime(1), 1000);
    EXPECT_EQ(AGetTime(0), 1000);
  }

  // With a count-in armed and a working duplex test the position is taken in
  // bytes of mono; no wave input is open, so no latency is measured. (The
  // recording's lock comes before the worker's, so no pass is held off here.)
  eng.record.countInMode = 1;
  eng.record.duplexResult = 2;
  EXPECT_EQ(AGetTime(1), 1000);
  EXPECT_EQ(eng.arrange.lastPlayBytes, 88200);
  EXPECT_EQ(eng.arrange.lastCaptureBytes, 0);
  EXPECT_EQ(eng.arrange.latencyOffset, 0);
  RSetSoundOffForRecording(1);
  EXPECT_EQ(AGetTime(1), 0);
  RSetSoundOffForRecording(0);
  eng.record.countInMode = 0;

  // An export answers with its own clock.
  ASetOutputMode(OutputMode::Export);
  eng.arrange.timerMs = 4321;
  EXPECT_EQ(AGetTime(1), 4321);
  ASetOutputMode(OutputMode::Idle);
}

TEST_F(TimeTest, WaveGetTimeWaitsForTheArrangementsFirstStart) {
  Exclusive exclusive;
  playRingOneSecond();
  ASSERT_EQ(eng.arrange.ringStarted, -1);
  EXPECT_EQ(RWaveGetTime(), 0); // slot 1 plays, but not for the arrangement
  eng.arrange.ringStarted = 0;
  EXPECT_EQ(RWaveGetTime(), 88200);
  EXPECT_EQ(eng.arrange.playPosition, 176400);
}

TEST_F(TimeTest, StopReleasesTheArrangementSlot) {
  playRingOneSecond();
  DStart(8);
  EXPECT_EQ(AStop(), 1);
  EXPECT_EQ(slot(1).active, 0);
  EXPECT_EQ(slot(1).buffer, nullptr);
  EXPECT_EQ(slot(8).active, 1);
}

TEST_F(TimeTest, WorkerKeepsTheSlotsFilled) {
  DStart(0);
  const std::string f = rawFile("long.raw", ramp(200000));
  ASSERT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  ASSERT_TRUE(sim::soundAdvance(20000));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (slot(8).written < 143960 + 40000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(slot(8).written, 143960 + 40000);
}

TEST_F(TimeTest, EndTurnsTheSoundOff) {
  playRingOneSecond();
  DStart(12);
  ASSERT_FALSE(sim::soundBuffers().empty());
  AEnd();
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_TRUE(sim::soundBuffers().empty());
}

} // namespace
