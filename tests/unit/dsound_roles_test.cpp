// What the players set on the sound output: its suspension by the export and
// by the recording, the loop slot that keeps its frequency, and the drum
// pattern that starts with the arrangement.
#include "support/slot_fixture.h"

using namespace kvo;

namespace {

// Pairs the call that suspends the sound output with the one that lifts it, so a single test body
// covers both causes.
struct Reason {
  const char* what;
  void (*suspend)();
  void (*resume)();
  bool deviceStarts; // a slot buffer is still created while suspended
};

const Reason kReasons[] = {
    {"export", [] { ASetOutputMode(OutputMode::Export); },
     [] { ASetOutputMode(OutputMode::Idle); }, true},
    {"recording", [] { RSetSoundOffForRecording(1); }, [] { RSetSoundOffForRecording(0); },
     false},
};

TEST_F(SlotTest, SuspensionStopsTheSlotsAndOnlyTheRecordingStopsTheDevice) {
  const std::string f = rawFile("a.raw", ramp(200000));
  for (const Reason& r : kReasons) {
    SCOPED_TRACE(r.what);
    // Holds off the worker, whose refill could otherwise move slot 5 on between reading written
    // and suspending.
    Exclusive exclusive;
    DStart(0);
    ASSERT_EQ(DPlayFile(f.c_str(), 0, 5), 1);
    const int32_t written = slot(5).written;
    r.suspend();
    EXPECT_TRUE(soundSuspended());

    DStart(9);
    EXPECT_EQ(slot(9).active, r.deviceStarts ? 1 : 0);
    EXPECT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
    EXPECT_EQ(slot(8).file, plat::kNoFile);
    // The ring start is refused as well, so ringLength stays 0 instead of becoming kMixRingSize.
    DStartRingSlot(ring.data(), kMixRingSize, 352800, 1, 1, kNoPartnerSlot);
    EXPECT_EQ(slot(1).ringLength, 0);
    // A playing file is neither refilled nor closed once finished.
    ASSERT_TRUE(sim::soundAdvance(40000));
    EXPECT_EQ(DRefillSlots(), 1);
    EXPECT_EQ(slot(5).written, written);
    // Set by hand: the update must leave the file open while suspended, and the first update after
    // the resume closes it.
    slot(5).finished = 1;
    EXPECT_EQ(DPlayUpdate(), 1);
    EXPECT_NE(slot(5).file, plat::kNoFile);

    r.resume();
    EXPECT_FALSE(soundSuspended());
    EXPECT_EQ(DPlayUpdate(), 1);
    EXPECT_EQ(slot(5).file, plat::kNoFile);
    EXPECT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
    EXPECT_NE(slot(8).file, plat::kNoFile);
    // Closing clears slot 9's active flag, which the export pass leaves at 1 and the recording
    // pass expects to be 0.
    DCloseAll();
  }
}

TEST_F(SlotTest, ExportAndRecordingSuspendIndependently) {
  const std::string out = dir + "out.wav";
  DStart(0);
  RSetSoundOffForRecording(1);
  AExport(out.c_str(), 302400);
  EXPECT_EQ(eng.sound.suspended, SuspendPlayback | SuspendDevice);
  // An empty name with length 0 ends the export, clearing only SuspendPlayback.
  AExport("", 0);
  // The export's end leaves the recording's suspension in place.
  EXPECT_EQ(eng.sound.suspended, SuspendDevice);
  DStart(9);
  EXPECT_EQ(slot(9).active, 0);
  RSetSoundOffForRecording(0);
  EXPECT_EQ(eng.sound.suspended, 0u);

  AExport(out.c_str(), 302400);
  EXPECT_EQ(eng.sound.suspended, SuspendPlayback);
  AExport("", 0);
  EXPECT_EQ(eng.sound.suspended, 0u);
}

TEST_F(SlotTest, OnlyAStretchingLoopPlayerKeepsItsSlotsFrequency) {
  DStart(0);
  const std::vector<uint8_t> silence(4000);
  DPrimeSlot(silence.data(), 4000, 1, LoopSlot);
  const struct { int32_t mode; uint32_t heard; } cases[] = {{1, 44100}, {0, 40000}, {5, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Stretching has to be off before the pitch is reset. Otherwise the buffer would ignore
    // ASetPitch(6300), and mode 5 would start from the 40000 that mode 0 left behind.
    RSetStretchMode(0);
    ASetPitch(6300);
    RSetStretchMode(c.mode);
    ASetPitch(2200);
    EXPECT_EQ(eng.loop.stretchMode, c.mode);
    // The slot's own field follows the pitch in every mode; only the buffer's frequency is held at
    // 44100 while stretching.
    EXPECT_EQ(slot(LoopSlot).frequency, 40000);
    EXPECT_EQ(info(LoopSlot).frequency, c.heard);
  }
}

TEST_F(SlotTest, ArrangementStartsAWaitingDrumPatternWithIt) {
  for (int32_t preload : {0, 1}) {
    SCOPED_TRACE(preload);
    Exclusive exclusive;
    DStart(0);
    // Priming fills the buffer without playing it, so only the arrangement's start can set the
    // drum slot going, and only with drumPreload at 1.
    DPrimeSlot(ring.data(), 1000, 1, DrumSlot);
    eng.drums.drumPreload = preload;
    AStartRingPlayback();
    EXPECT_TRUE(info(ArrangementSlot).playing);
    EXPECT_EQ(info(DrumSlot).playing, preload == 1);
    DCloseAll();
  }
}

} // namespace
