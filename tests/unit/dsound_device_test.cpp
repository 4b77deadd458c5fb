// The sound device and the slot table: opening and closing, slot buffers,
// pitch, volume and pan, alignment to the arrangement, and the one pattern of
// every DirectSound call with its failure labels.
#include "support/process_counts.h"
#include "support/slot_fixture.h"

#include <cstring>
#include <functional>
#include <optional>

using namespace kvo;

namespace {

TEST_F(SlotTest, StartWithSlotZeroOpensTheDeviceOnly) {
  EXPECT_EQ(DStart(0), 0);
  EXPECT_EQ(eng.sound.deviceOpen, 1);
  EXPECT_NE(slot(0).device, nullptr);
  ASSERT_NE(slot(0).buffer, nullptr);
  const auto buffers = sim::soundBuffers();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_TRUE(buffers[0].primary);
  EXPECT_EQ(buffers[0].flags, plat::BufferPrimary);
  for (int i = 1; i < kSlotCount; ++i) {
    EXPECT_EQ(slot(i).buffer, nullptr) << i;
    EXPECT_EQ(slot(i).active, 0) << i;
  }

  // A slot's buffer is created once, however often it is started.
  sim::resetCounts();
  DStart(4);
  plat::SoundBuffer* const first = slot(4).buffer;
  DStart(4);
  EXPECT_EQ(slot(4).buffer, first);
  EXPECT_EQ(sim::callCount(sim::Op::SoundCreateBuffer), 1u);
  EXPECT_EQ(info(4).bytes, 151200u);
  EXPECT_EQ(info(4).flags, 0x180E0u);
}

TEST_F(SlotTest, SlotTableFormatsAndSizes) {
  DStart(0);
  struct Case { int slot; uint16_t channels; int32_t bytes; int32_t volume; };
  const Case cases[] = {{1, 2, 302400, 0},  {2, 2, 151200, 0}, {3, 2, 302400, 0},
                        {4, 1, 151200, 0},  {6, 1, 302400, 0}, {7, 1, 151200, -600},
                        {10, 1, 151200, 0}, {20, 1, 151200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    DStart(c.slot);
    const sim::SoundBufferInfo b = info(c.slot);
    EXPECT_EQ(b.bytes, static_cast<uint32_t>(c.bytes));
    EXPECT_EQ(b.format.channels, c.channels);
    EXPECT_EQ(b.format.blockAlign, c.channels * 2);
    EXPECT_EQ(b.format.avgBytesPerSec, 88200u * c.channels);
    EXPECT_EQ(b.format.samplesPerSec, 44100u);
    EXPECT_EQ(b.format.bitsPerSample, 16);
    EXPECT_EQ(slot(c.slot).bufferSize, c.bytes);
    EXPECT_EQ(slot(c.slot).volume, c.volume);
    EXPECT_EQ(slot(c.slot).margin, 7240);
    EXPECT_EQ(slot(c.slot).frequency, 44100);
  }
}

TEST_F(SlotTest, PrimaryFormatIsSwitchedToStereo16Bit44100) {
  struct Case { uint32_t rate; uint16_t bits; bool switched; };
  for (const Case c : {Case{22050, 16, true}, Case{44100, 8, true}, Case{44100, 16, false}}) {
    SCOPED_TRACE(c.rate * 100 + c.bits);
    ADSoff();
    sim::soundSetPrimaryFormat(c.rate, c.bits);
    sim::resetCounts();
    DStart(0);
    EXPECT_EQ(sim::callCount(sim::Op::SoundSetFormat), c.switched ? 1u : 0u);
    // Normal, then priority only around SetFormat, then normal again.
    EXPECT_EQ(sim::callCount(sim::Op::SoundSetCooperativeLevel), c.switched ? 3u : 1u);
    const sim::SoundBufferInfo primary = info(0);
    EXPECT_EQ(primary.format.samplesPerSec, 44100u);
    EXPECT_EQ(primary.format.bitsPerSample, 16);
    if (c.switched) {
      EXPECT_EQ(primary.format.channels, 2);
    }
  }
}

TEST_F(SlotTest, CloseAll) {
  sim::resetCounts();
  EXPECT_EQ(DCloseAll(), 1); // closed: nothing happens
  EXPECT_EQ(sim::callCount(sim::Op::SoundReleaseDevice), 0u);

  DStart(0);
  DStart(8);
  DStart(12);
  EXPECT_EQ(DCloseAll(), 0);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_EQ(slot(0).device, nullptr);
  EXPECT_EQ(slot(0).buffer, nullptr);
  EXPECT_EQ(slot(8).active, 0);
  EXPECT_TRUE(sim::soundBuffers().empty());
  EXPECT_EQ(sim::callCount(sim::Op::SoundReleaseDevice), 1u);
  EXPECT_EQ(DCloseAll(), 1);

  // Opening again keeps what was set on the slots.
  slot(9).volume = -1234;
  DStart(9);
  EXPECT_EQ(slot(9).volume, -1234);
  EXPECT_EQ(slot(7).volume, -600);
  EXPECT_EQ(ADSoff(), 1);
}

TEST_F(SlotTest, PitchSetsEverySlotNowAndAtItsNextStart) {
  DStart(0);
  const std::vector<uint8_t> silence(4000);
  DPrimeSlot(silence.data(), 4000, 1, 8);
  DPrimeSlot(silence.data(), 4000, 1, 4);
  RSetStretchMode(1);
  EXPECT_EQ(ASetPitch(2200), 1);
  for (int i = 1; i < kSlotCount; ++i) EXPECT_EQ(slot(i).frequency, 40000) << i;
  EXPECT_EQ(info(8).frequency, 40000u);
  EXPECT_EQ(info(4).frequency, 44100u); // the stretching loop slot keeps its own
  DPrimeSlot(silence.data(), 4000, 1, 9);
  EXPECT_EQ(info(9).frequency, 40000u);

  EXPECT_EQ(ASetPitch(6300), 1);
  for (int i = 1; i < kSlotCount; ++i) EXPECT_EQ(slot(i).frequency, 44100) << i;
  EXPECT_EQ(info(8).frequency, 44100u);
  EXPECT_EQ(info(9).frequency, 44100u);
}

TEST_F(SlotTest, VolumeAndPanAtPriming) {
  DStart(0);
  const std::vector<uint8_t> silence(4000);
  // Slot 7 plays 6 dB lower, also after a release and a new start.
  DPrimeSlot(silence.data(), 4000, 1, 7);
  EXPECT_EQ(info(7).volume, -600);
  DReleaseSlot(7);
  EXPECT_EQ(slot(7).buffer, nullptr);
  EXPECT_EQ(slot(7).volume, -600);
  DPrimeSlot(silence.data(), 4000, 1, 7);
  EXPECT_EQ(info(7).volume, -600);

  slot(9).pan = -2500;
  slot(9).volume = -300;
  DPrimeSlot(silence.data(), 4000, 1, 9);
  EXPECT_EQ(info(9).pan, -2500);
  EXPECT_EQ(info(9).volume, -300);

  // A pan of 10001 mutes the slot without a SetPan call (the device would
  // refuse the value).
  slot(8).pan = kPanMuted;
  sim::resetCounts();
  const uint32_t reports = eng.sound.reportCount;
  DPrimeSlot(silence.data(), 4000, 1, 8);
  EXPECT_EQ(sim::callCount(sim::Op::SoundSetPan), 0u);
  EXPECT_EQ(info(8).volume, -10000);
  EXPECT_EQ(eng.sound.reportCount, reports);
}

TEST_F(SlotTest, ReleasingAnInactiveSlotDoesNothing) {
  DStart(0);
  sim::resetCounts();
  DReleaseSlot(5);
  DReleaseSlot(0);
  DReleaseSlot(21);
  DReleaseSlot(-3);
  EXPECT_EQ(sim::callCount(sim::Op::SoundStop), 0u);
  EXPECT_EQ(sim::callCount(sim::Op::SoundRelease), 0u);
}

TEST_F(SlotTest, AlignmentFollowsTheArrangementSlot) {
  Exclusive exclusive;
  DStart(0);
  DStartRingSlot(ring.data(), 400000, 400000, 1, 1, kNoPartnerSlot);
  ASSERT_TRUE(sim::soundAdvance(25000)); // slot 1's cursor at 100000 bytes
  ASSERT_EQ(info(1).position, 100000u);
  DPrimeSlot(ring.data(), 1000, 1, 4);
  DPrimeSlot(ring.data(), 1000, 1, 3);
  slot(3).volume = -100;

  DAlignToArrangement(4, 2, false); // mono loop slot: half of slot 1's bytes
  DAlignToArrangement(3, 1, true);  // stereo drum slot: the same bytes
  EXPECT_EQ(info(4).position, 50000u);
  EXPECT_EQ(info(3).position, 100000u);
  EXPECT_TRUE(info(4).playing);
  EXPECT_TRUE(info(3).playing);
  EXPECT_EQ(info(4).volume, 0);
  EXPECT_EQ(info(3).volume, -100);
}

TEST_F(SlotTest, ArrangementStartTakesAWaitingDrumPattern) {
  Exclusive exclusive;
  DStart(0);
  DPrimeSlot(ring.data(), 1000, 1, 3);
  EXPECT_FALSE(info(3).playing);
  DStartRingSlot(ring.data(), 400000, 352800, 1, 1, kNoPartnerSlot);
  EXPECT_TRUE(info(1).playing);
  EXPECT_FALSE(info(3).playing);

  DStartRingSlot(ring.data(), 400000, 352800, 1, 1, DrumSlot);
  EXPECT_TRUE(info(1).playing);
  EXPECT_TRUE(info(3).playing);
  EXPECT_EQ(slot(1).ringLength, 400000);
  EXPECT_EQ(slot(1).written, 302400 - 7240);
}

TEST_F(SlotTest, DeviceObjectFailures) {
  // The very first start without a device object: the layer opens, and the
  // slot operations do nothing.
  sim::failNext(sim::Op::SoundCreateDevice, 3);
  EXPECT_EQ(DStart(0) & StatusNoSound, StatusNoSound);
  EXPECT_EQ(eng.sound.deviceOpen, 1);
  EXPECT_EQ(slot(0).device, nullptr);
  EXPECT_STREQ(eng.sound.lastReport, "CoCreate");
  // Without a device object no slot buffer can be made: the bit stays.
  EXPECT_EQ(DStart(8) & StatusNoSound, StatusNoSound);
  EXPECT_EQ(slot(8).buffer, nullptr);
  EXPECT_EQ(slot(8).active, 0);
  const std::vector<uint8_t> data(4000, 1);
  DPrimeSlot(data.data(), 4000, 0, 8);
  EXPECT_EQ(slot(8).written, 0);
  EXPECT_EQ(DGetZeit(8), 0);
  // A later start tries again: still no device keeps the bit even after the
  // host cleared it, and a device that appears is taken.
  statusClear(StatusNoSound);
  sim::failNext(sim::Op::SoundCreateDevice, 3);
  EXPECT_EQ(DStart(0) & StatusNoSound, StatusNoSound);
  EXPECT_EQ(slot(0).device, nullptr);
  EXPECT_EQ(DStart(0) & StatusNoSound, 0);
  EXPECT_NE(slot(0).device, nullptr);
  EXPECT_EQ(DCloseAll(), 0);

  // Two failed attempts are retried; the third succeeds.
  sim::failNext(sim::Op::SoundCreateDevice, 2);
  EXPECT_EQ(DStart(0), 0);
  EXPECT_NE(slot(0).device, nullptr);
  DCloseAll();

  // Later starts that cannot create the device leave it closed.
  sim::failNext(sim::Op::SoundCreateDevice, 3);
  EXPECT_EQ(DStart(0) & StatusNoSound, StatusNoSound);
  EXPECT_EQ(eng.sound.deviceOpen, 0);

  // A device that fails to initialise is given back before the next try.
  sim::clearFaults();
  sim::resetCounts();
  sim::failNext(sim::Op::SoundInitialize, 1);
  EXPECT_EQ(DStart(0) & StatusNoSound, StatusNoSound);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_STREQ(eng.sound.lastReport, "Init");
  EXPECT_EQ(eng.sound.lastResult, 0);
  EXPECT_EQ(sim::callCount(sim::Op::SoundReleaseDevice), 1u);
  EXPECT_EQ(slot(0).device, nullptr);
  EXPECT_EQ(DStart(8) & StatusNoSound, 0);
  EXPECT_EQ(eng.sound.deviceOpen, 1);
  EXPECT_NE(slot(8).buffer, nullptr);
}

// DStart reports each part of the device it could not make (status bit 0x02)
// and leaves no half-made device or slot behind: the next start makes what is
// missing, and its slots play.
TEST_F(SlotTest, DeviceStartFailuresAreReportedAndMadeGoodByTheNextStart) {
  Exclusive exclusive;
  const std::vector<uint8_t> data(8000, 3);
  const struct {
    const char* what;
    sim::Op op;
    int skip;
    int32_t slot;
  } cases[] = {
      {"device initialisation", sim::Op::SoundInitialize, 0, 0},
      {"cooperative level", sim::Op::SoundSetCooperativeLevel, 0, 0},
      {"cooperative level, slot start", sim::Op::SoundSetCooperativeLevel, 0, 8},
      {"primary buffer", sim::Op::SoundCreateBuffer, 0, 0},
      {"slot buffer", sim::Op::SoundCreateBuffer, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DCloseAll();
    ADevice(0);
    sim::failNext(c.op, 1, std::nullopt, c.skip);
    EXPECT_EQ(DStart(c.slot) & StatusNoSound, StatusNoSound);
    EXPECT_EQ(slot(8).active, 0);
    sim::clearFaults();
    EXPECT_EQ(DStart(0) & StatusNoSound, c.op == sim::Op::SoundCreateBuffer && c.skip == 1
                                             ? StatusNoSound // reported until the device reopens
                                             : 0);
    DStart(8);
    ASSERT_EQ(slot(8).active, 1);
    ASSERT_NE(slot(8).buffer, nullptr);
    DPrimeSlot(data.data(), 4000, 0, 8);
    DPlaySlot(8);
    EXPECT_TRUE(info(8).playing);
    EXPECT_EQ(slot(8).written, 4000);
  }
}

// Each failing call is reported with its step's label, its result cleared, and
// the operation goes on.
TEST_F(SlotTest, FailedCallsReportTheirLabels) {
  Exclusive exclusive;
  DStart(0);
  static std::vector<uint8_t> data(8000, 3);
  struct Case {
    sim::Op op;
    const char* label;
    std::function<void()> action;
  };
  const Case cases[] = {
      {sim::Op::SoundCreateBuffer, "Create Buffer2", [] { DStart(15); }},
      {sim::Op::SoundSetFrequency, "Pitch", [] { DPrimeSlot(data.data(), 100, 1, 8); }},
      {sim::Op::SoundSetCurrentPosition, "Set C Pos", [] { DPrimeSlot(data.data(), 100, 1, 8); }},
      {sim::Op::SoundSetPan, "Pan1", [] { DPrimeSlot(data.data(), 100, 1, 8); }},
      {sim::Op::SoundSetVolume, "Fader1", [] { DPrimeSlot(data.data(), 100, 1, 8); }},
      {sim::Op::SoundLock, "LOCK", [] { DWriteSlot(100, 8); }},
      {sim::Op::SoundUnlock, "UNLOCK", [] { DWriteSlot(100, 8); }},
      {sim::Op::SoundGetCurrentPosition, "DTime", [] { DGetZeit(8); }},
      {sim::Op::SoundPlay, "Play", [] { DPlaySlot(8); }},
      {sim::Op::SoundStop, "Play0", [] { RWavePause1(); }},
      {sim::Op::SoundPlay, "Play1", [] { RWavePause2(); }},
      {sim::Op::SoundSetFrequency, "Pitch", [] { ASetPitch(6300); }},
      {sim::Op::SoundSetVolume, "Stop2", [] { DReleaseSlot(8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DStart(8);
    sim::failNext(c.op, 1);
    eng.sound.lastReport = nullptr;
    c.action();
    ASSERT_NE(eng.sound.lastReport, nullptr);
    EXPECT_STREQ(eng.sound.lastReport, c.label);
    EXPECT_EQ(eng.sound.lastResult, 0);
    sim::clearFaults();
  }
  // The release went on after its failed SetVolume.
  EXPECT_EQ(slot(8).buffer, nullptr);
}

TEST_F(SlotTest, FailedLockWritesNothing) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<uint8_t> data(8000, 3);
  DPrimeSlot(data.data(), 0, 1, 8);
  sim::failNext(sim::Op::SoundLock, 1);
  DWriteSlot(4000, 8);
  EXPECT_EQ(slot(8).written, 0);
  EXPECT_EQ(slot(8).source, data.data());
  DWriteSlot(4000, 8); // the next one goes through
  EXPECT_EQ(slot(8).written, 4000);
  EXPECT_EQ(sim::callCount(sim::Op::SoundLock) - 1, sim::callCount(sim::Op::SoundUnlock));
}

} // namespace

namespace {

// A scenario of the host's calls is run once to count the device calls it
// makes, then again with each of those calls failing in turn: every call
// returns, no buffer or file is left behind once the device is closed, and the
// engine plays normally again afterwards.
TEST_F(SlotTest, EveryFailingDeviceCallLeavesAWorkingEngine) {
  Exclusive exclusive;
  const std::vector<int16_t> s = ramp(100000);
  const std::string f = rawFile("a.raw", s);
  auto scenario = [&] {
    DStart(0);
    DPlayFile(f.c_str(), 0, 8);
    DPlayFile(f.c_str(), 1, 12);
    DStartRingSlot(ring.data(), kMixRingSize, 352800, 1, 1, kNoPartnerSlot);
    for (int i = 0; i < 4; ++i) {
      sim::soundAdvance(4410);
      DPlayUpdate();
    }
    ASetPitch(6300);
    RWavePause1();
    RWavePause2();
    DGetZeit(0);
    DPlayFileClose(8);
    DCloseAll();
  };
  const size_t descriptors = openDescriptors();
  sim::resetCounts();
  scenario();
  constexpr int first = static_cast<int>(sim::kFirstSoundOp), last = static_cast<int>(sim::kLastSoundOp);
  uint64_t counts[static_cast<int>(sim::Op::Count)];
  for (int op = first; op <= last; ++op)
    counts[op] = sim::callCount(static_cast<sim::Op>(op));

  for (int op = first; op <= last; ++op) {
    // A COM release cannot fail; a release failed on purpose would only keep
    // its object alive on the device.
    if (op == static_cast<int>(sim::Op::SoundRelease) || op == static_cast<int>(sim::Op::SoundReleaseDevice))
      continue;
    for (uint64_t k = 0; k < counts[op]; ++k) {
      SCOPED_TRACE(testing::Message() << "operation " << op << ", call " << k + 1);
      sim::failNext(static_cast<sim::Op>(op), 1, plat::kSoundGeneric, static_cast<int>(k));
      scenario();
      sim::clearFaults();
      DCloseAll();
      ASSERT_TRUE(sim::soundBuffers().empty());
      ASSERT_EQ(openDescriptors(), descriptors);
      ASSERT_EQ(eng.sound.lastResult, 0);
    }
  }

  statusClear(StatusNoSound);
  DStart(0);
  sim::soundTapStart(4410);
  ASSERT_EQ(DPlayFile(f.c_str(), 0, 8), 1);
  ASSERT_TRUE(sim::soundAdvance(4410));
  const std::vector<int16_t> heard = sim::soundTapMixed();
  ASSERT_EQ(heard.size(), 8820u);
  for (size_t i = 0; i < 4410; ++i) ASSERT_EQ(heard[2 * i], s[i]) << i;
}

} // namespace
