// The metronome and the count-in on the virtual clock: the click held on slot
// 5 at the tempo asked for, started alone or aligned to the loop or drum
// slot; the count-in that an armed start plays before the arrangement, with
// or without a click file, at other speeds, ended by a stop, and the take it
// starts when the input works.
#include "support/record_fixture.h"

#include "arrange/arrange.h"
#include "dsound/dsound.h"
#include "platform/posix/sim/sound.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace kvo;

namespace {

constexpr int64_t kSecond = 44100;
constexpr int32_t kArrangementEnd = 20000000;

class CountInTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    init();
  }

  // The click: one bar of mono samples that are never 0.
  void writeClick() {
    const std::vector<int16_t> click = micSamples(kBarBytesMono / 2, 9);
    std::vector<uint8_t> b(click.size() * 2);
    std::memcpy(b.data(), click.data(), b.size());
    wavtest::writeFile(eng.core.tempFiles[TempClick], b);
  }

  static const sim::SoundBufferInfo* buffer(int32_t slot, std::vector<sim::SoundBufferInfo>& all) {
    all = sim::soundBuffers();
    for (const auto& b : all)
      if (b.handle == eng.sound.slots[slot].buffer)
        return eng.sound.slots[slot].buffer ? &b : nullptr;
    return nullptr;
  }
  static bool playing(int32_t slot) {
    std::vector<sim::SoundBufferInfo> all;
    const sim::SoundBufferInfo* b = buffer(slot, all);
    return b && b->playing;
  }
  static uint32_t position(int32_t slot) {
    std::vector<sim::SoundBufferInfo> all;
    const sim::SoundBufferInfo* b = buffer(slot, all);
    return b ? b->position : 0;
  }
  static uint32_t rate(int32_t slot) {
    std::vector<sim::SoundBufferInfo> all;
    const sim::SoundBufferInfo* b = buffer(slot, all);
    return b ? b->frequency : 0;
  }

  // Starts the arrangement (no clips: its pre-roll ends at the first tick).
  static void startArrangement() {
    ASSERT_EQ(AStart(kArrangementEnd) & 0x01, 0);
    for (int i = 0; i < 10 && eng.arrange.playing != 1; ++i) RTimer();
    ASSERT_EQ(eng.arrange.playing, 1);
  }

  // Time passes in steps with a tick after each, until the count-in ends;
  // returns the frames that passed.
  static int64_t countIn(int64_t step = 1000) {
    int64_t frames = 0;
    while (eng.record.countInMode == 2 && frames < 20 * kSecond) {
      sim::soundAdvance(uint32_t(step));
      frames += step;
      RTimer();
    }
    return frames;
  }
};

// Armed by "RecMode", the start of the arrangement plays two bars of click
// on slot 5 first; slot 1 waits primed. With a working input the count-in's
// end starts the take, then slot 1; without a click file slot 5 plays
// silence for the same time.
TEST_F(CountInTest, TheCountInPlaysTwoBarsThenTheTakeAndTheSongStart) {
  const std::vector<int16_t> mic = micSamples(4 * kSecond);
  for (const bool click : {true, false}) {
    SCOPED_TRACE(click);
    std::filesystem::remove(eng.core.tempFiles[TempClick]);
    if (click) writeClick();
    useMic(mic);
    ASSERT_EQ(ARecTest(target.c_str()), 2);
    EXPECT_EQ(REffekt("RecMode", 1), 1);
    startArrangement();
    EXPECT_EQ(eng.record.countInMode, 2);
    EXPECT_TRUE(playing(MetronomeSlot));
    EXPECT_FALSE(playing(ArrangementSlot));
    EXPECT_TRUE(eng.sound.slots[ArrangementSlot].active);
    EXPECT_EQ(eng.record.takeOpen, 0);
    const int64_t frames = countIn();
    // 276200 bytes of slot 5 are 138100 frames: it ends at the first tick past.
    EXPECT_GT(frames, 138100);
    EXPECT_LE(frames, 139100);
    EXPECT_EQ(eng.record.countInMode, 3);
    EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
    EXPECT_TRUE(playing(ArrangementSlot));
    EXPECT_EQ(eng.record.takeOpen, 1);
    EXPECT_EQ(eng.sound.deviceOpen, 1);
    EXPECT_EQ(record(kSecond, kSecond / 4) & 0x14, 0);
    EXPECT_EQ(ARecStop() & 0x14, 0);
    const Take t = readTake(target);
    EXPECT_EQ(t.samples, std::vector<int16_t>(mic.begin(), mic.begin() + kSecond));
    REffekt("RecMode", 0);
  }
}

// The take as ARecStop writes it from the input's samples and the latency
// `offset` that AGetTime measured: its silence in front, or its bytes dropped.
std::vector<int16_t> shiftedByLatency(const std::vector<int16_t>& in, int32_t offset) {
  if (offset > 160000 || offset < -160000) offset = 0;
  const int32_t bytes = offset & ~7;
  if (bytes < 0) return {in.begin() - bytes / 2, in.end()};
  std::vector<int16_t> out(size_t(bytes / 2), 0);
  out.insert(out.end(), in.begin(), in.end());
  return out;
}

// The host keeps polling while the tick ends the count-in and starts the
// take on its own thread: the take is still the input, sample for sample.
// Its AGetTime may read the input's position before one of this thread's
// clock steps and the play position after it, measuring a latency of up to a
// step, which the take's shift then follows.
TEST_F(CountInTest, TheHostPollsWhileTheTickStartsTheTake) {
  writeClick();
  const std::vector<int16_t> mic = micSamples(4 * kSecond, 5);
  useMic(mic);
  ASSERT_EQ(ARecTest(target.c_str()), 2);
  REffekt("RecMode", 1);
  startArrangement();
  std::atomic<bool> done{false};
  std::thread host([&] {
    while (!done) {
      ARecTimer();
      AGetTime(ArrangementSlot);
      ARecPegel(1);
    }
  });
  countIn();
  EXPECT_EQ(record(kSecond, kSecond / 4) & 0x14, 0);
  done = true;
  host.join();
  const int32_t offset = REffekt("GetVersatz", 0);
  EXPECT_LE(std::abs(offset), 2 * kSecond / 4);
  EXPECT_EQ(ARecStop() & 0x14, 0);
  const Take t = readTake(target);
  ASSERT_GE(t.samples.size(), size_t(kSecond));
  const std::vector<int16_t> want = shiftedByLatency(mic, offset);
  ASSERT_LE(t.samples.size(), want.size());
  EXPECT_TRUE(t.samples == std::vector<int16_t>(want.begin(), want.begin() + t.samples.size()))
      << "latency offset " << offset;
  REffekt("RecMode", 0);
}

// Without a duplex test there is no take: the song starts at the second bar
// line. An input that cannot open at the count-in's end leaves the song
// playing without a take, on the open sound device.
TEST_F(CountInTest, WithoutAWorkingInputTheSongPlaysOn) {
  writeClick();
  for (const bool tested : {false, true}) {
    SCOPED_TRACE(tested);
    useMic(micSamples(kSecond));
    if (tested) {
      ASSERT_EQ(ARecTest(target.c_str()), 2);
    }
    REffekt("RecMode", 1);
    startArrangement();
    if (tested) sim::waveInSetChoice("none");
    countIn();
    EXPECT_EQ(eng.record.countInMode, 3);
    EXPECT_TRUE(playing(ArrangementSlot));
    EXPECT_EQ(eng.sound.deviceOpen, 1);
    EXPECT_EQ(eng.record.takeOpen, 0);
    EXPECT_EQ(eng.record.waveInHandle, 0);
    AStop();
    REffekt("RecMode", 0);
  }
}

// The wait from the count-in's end to the bar line is in slot 5's own time:
// at 37800 Hz two bars last longer than at 44100 Hz.
TEST_F(CountInTest, TheWaitToTheBarLineFollowsTheSlotsSpeed) {
  writeClick();
  for (const int32_t f : {44100, 37800}) {
    SCOPED_TRACE(f);
    ASetPitch(f - kPitchBase);
    REffekt("RecMode", 1);
    startArrangement();
    int64_t frames = 0;
    // Up to just before the end, then the one tick that ends it, timed.
    const int64_t ready = int64_t(276200) * 44100 / (2 * f);
    for (; frames + 1000 <= ready; frames += 1000) {
      sim::soundAdvance(1000);
      RTimer();
    }
    sim::soundAdvance(uint32_t(ready - frames + 20));
    const int32_t q = DGetZeit(MetronomeSlot) + 3000;
    const auto t0 = std::chrono::steady_clock::now();
    RTimer();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_EQ(eng.record.countInMode, 3);
    const int64_t wanted = (302400 - int64_t(q)) * 1000 / (2 * f);
    EXPECT_GE(ms, wanted - 1);
    EXPECT_LT(ms, wanted + 500);
    AStop();
  }
  REffekt("RecMode", 0);
}

// A stop during the count-in silences the click and arms the count-in again:
// the next start counts in anew, and no take begins.
TEST_F(CountInTest, AStopDuringTheCountInArmsItAgain) {
  writeClick();
  useMic(micSamples(4 * kSecond));
  ASSERT_EQ(ARecTest(target.c_str()), 2);
  REffekt("RecMode", 1);
  startArrangement();
  sim::soundAdvance(50000);
  RTimer();
  EXPECT_EQ(eng.record.countInMode, 2);
  AStop();
  EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
  EXPECT_EQ(eng.record.countInMode, 1);
  EXPECT_EQ(eng.record.takeOpen, 0);
  startArrangement();
  EXPECT_EQ(eng.record.countInMode, 2);
  EXPECT_TRUE(playing(MetronomeSlot));
  EXPECT_FALSE(playing(ArrangementSlot));
  AStop();
  REffekt("RecMode", 0);
}

// "MetroStart" plays the click at value x 44100 / 140 Hz, computed in 64
// bits; a rate the device cannot play leaves the slot's rate as it was.
// "MetroStop" ends it.
TEST_F(CountInTest, MetroStartSetsTheClicksRate) {
  writeClick();
  ASSERT_EQ(DStart(LoopSlot) & 0x02, 0);
  DPlaySlot(LoopSlot);
  sim::soundAdvance(30000);
  ASSERT_EQ(position(LoopSlot), 60000u);
  const struct {
    int32_t tempo;
    uint32_t rate;
  } cases[] = {{120, 37800},     {140, 44100},     {634, 199710},  {635, 199710},
               {48696, 199710},  {0, 199710},      {-140, 199710}, {1, 315},
               {INT32_MAX, 315}, {INT32_MIN, 315}, {140, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tempo);
    EXPECT_EQ(REffekt("MetroStart", c.tempo), 1);
    EXPECT_EQ(eng.sound.slots[MetronomeSlot].frequency, int32_t(c.rate));
    EXPECT_TRUE(playing(MetronomeSlot));
    EXPECT_EQ(rate(MetronomeSlot), c.rate);
    EXPECT_EQ(eng.sound.slots[MetronomeSlot].sourceKind, SourceHeld);
    // In step with the loop: the same place in the bar.
    EXPECT_EQ(position(MetronomeSlot), position(LoopSlot));
  }
  EXPECT_EQ(REffekt("MetroStop", 0), 1);
  EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
  // Without the loop playing, or without a click file, nothing starts.
  DReleaseSlot(LoopSlot);
  REffekt("MetroStart", 140);
  EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
  DStart(LoopSlot);
  std::filesystem::remove(eng.core.tempFiles[TempClick]);
  REffekt("MetroStart", 140);
  EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
}

// The drums' "MetroStart" takes the arrangement's rate and needs the drum
// slot; a muted slot 5 stays muted by the aligned start.
TEST_F(CountInTest, TheDrumsMetronomeFollowsTheArrangementsRate) {
  writeClick();
  EXPECT_EQ(RDrum("MetroStart", 0, 0), 1);
  EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
  ASSERT_EQ(DStart(DrumSlot) & 0x02, 0);
  DPlaySlot(DrumSlot);
  sim::soundAdvance(50000);
  ASSERT_EQ(position(DrumSlot), 200000u);
  ASetPitch(44000 - kPitchBase);
  eng.sound.slots[MetronomeSlot].frequency = 41000;
  eng.sound.slots[MetronomeSlot].pan = kPanMuted;
  EXPECT_EQ(RDrum("metrostart", 0, 0), 1);
  EXPECT_EQ(rate(MetronomeSlot), 44000u);
  EXPECT_TRUE(playing(MetronomeSlot));
  std::vector<sim::SoundBufferInfo> all;
  const sim::SoundBufferInfo* b = buffer(MetronomeSlot, all);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->volume, plat::kVolumeSilent);
  // The stereo drum slot's bytes are twice the mono click's.
  EXPECT_EQ(position(MetronomeSlot), 100000u);
  EXPECT_EQ(RDrum("MetroStop", 0, 0), 1);
  EXPECT_FALSE(eng.sound.slots[MetronomeSlot].active);
}

} // namespace
