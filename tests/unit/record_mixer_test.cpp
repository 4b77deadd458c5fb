// The engine's mixer calls on the simulated models: round trips on the
// default model, no mixer, missing sources, other ranges, channel counts,
// list controls, failed reads and writes, and the handle AEnd clears.
#include "support/engine_fixture.h"

#include "platform/posix/sim/mixer.h"
#include "platform/posix/sim/waveout.h"

using namespace kvo;

namespace {

using Values = std::vector<uint32_t>;

class EngineMixerTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    sim::resetMixer();
    sim::resetWaveOut();
  }
  void TearDown() override {
    EngineTest::TearDown();
    sim::resetMixer();
    sim::resetWaveOut();
  }
  // A model with the engine started on it.
  void start(const sim::MixerModel& m) {
    sim::setMixerModel(m);
    init();
  }
  static Values wave() {
    return sim::mixerValues(plat::kMixerSrcWaveOut, plat::kMixerControlVolume);
  }
  static Values mic() {
    return sim::mixerValues(plat::kMixerSrcMicrophone, plat::kMixerControlVolume);
  }
};

TEST_F(EngineMixerTest, RoundTripsOnTheDefaultModel) {
  init();
  const struct {
    int32_t set;
    uint32_t control;
    int32_t back;
  } cases[] = {{0, 0, 0},           {1, 1, 1},         {16384, 32767, 16384},
               {32767, 65533, 32767}, {32768, 65535, 32768}, {-5, 0, 0},
               {40000, 65535, 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(ALautSet(c.set), 0);
    EXPECT_EQ(wave(), Values(2, c.control));
    EXPECT_EQ(ALautGet(0), c.back);
    EXPECT_EQ(ARecInput(c.set), 0);
    EXPECT_EQ(mic(), Values(2, c.control));
    EXPECT_EQ(AGetInput(), c.back);
  }
  // Reading 32767 back gives 16384: a read rounds to the nearest.
  ASSERT_TRUE(sim::setMixerValues(plat::kMixerSrcWaveOut, plat::kMixerControlVolume, {32767, 32767}));
  EXPECT_EQ(ALautGet(0), 16384);
  // The values outlive the engine, like a sound card's.
  ALautSet(8192);
  AEnd();
  init();
  EXPECT_EQ(ALautGet(0), 8192);
}

// Every host value set is the value read back, and reading then setting
// again never moves it, on ranges as fine as the host's scale or finer.
TEST_F(EngineMixerTest, GetThenSetNeverDrifts) {
  for (const uint32_t maximum : {32768u, 65535u, 65536u, 100000u}) {
    SCOPED_TRACE(maximum);
    sim::MixerModel m = sim::defaultMixerModel();
    m.destinations[0].sources[0].controls[0].maximum = maximum;
    start(m);
    for (int32_t v = 0; v <= 32768; ++v) {
      ALautSet(v);
      ASSERT_EQ(ALautGet(0), v);
    }
    ALautSet(12345);
    for (int i = 0; i < 10; ++i) ALautSet(ALautGet(0));
    EXPECT_EQ(ALautGet(0), 12345);
    AEnd();
  }
}

TEST_F(EngineMixerTest, NoMixerAndTheHandleAEndClears) {
  sim::MixerModel none;
  none.present = false;
  start(none);
  EXPECT_EQ(ALautGet(0), 1);
  EXPECT_EQ(AGetInput(), 1);
  EXPECT_EQ(ASelectMic(), 1);
  EXPECT_EQ(ARecInput(20000), 0);
  // Before playback the fallback opens the wave-out device for the volume.
  EXPECT_EQ(ALautSet(0), 0);
  EXPECT_EQ(sim::waveOutVolume(0), 0x00060006u);
  AEnd();

  sim::resetMixer();
  init();
  EXPECT_EQ(sim::mixerOpenHandles(), 1);
  AEnd();
  EXPECT_EQ(sim::mixerOpenHandles(), 0);
  EXPECT_EQ(eng.record.mixerHandle, 0);
  EXPECT_EQ(ALautGet(0), 1);
}

// A speakers line without a wave source: the route is absent, so the
// volume goes to the wave-out device and no other line is touched.
TEST_F(EngineMixerTest, AMissingSourceIsAnAbsentRoute) {
  sim::MixerModel m = sim::defaultMixerModel();
  sim::MixerLineModel& s = m.destinations[0].sources[0];
  s.componentType = plat::kMixerSrcCompactDisc;
  s.name = "CD";
  start(m);
  const Values cd = sim::mixerValues(plat::kMixerSrcCompactDisc, plat::kMixerControlVolume);
  EXPECT_EQ(ALautSet(32768), 0);
  EXPECT_EQ(sim::mixerValues(plat::kMixerSrcCompactDisc, plat::kMixerControlVolume), cd);
  EXPECT_EQ(sim::waveOutVolume(0), 0xFFFFFFFFu);
  EXPECT_EQ(ALautGet(0), 32768);
}

// A range that does not start at 0, an empty range, and 1, 2 or 4 channels:
// every value stays within the control's bounds, and the first and last
// channel take it.
TEST_F(EngineMixerTest, RangesAndChannels) {
  const struct {
    uint32_t minimum, maximum, channels, flags;
    int32_t set;
    Values want;
    int32_t back;
  } cases[] = {
      {1000, 5000, 2, 0, 16384, {3000, 3000}, 16384},
      {1000, 5000, 2, 0, 0, {1000, 1000}, 0},
      {1000, 5000, 2, 0, 32768, {5000, 5000}, 32768},
      {7, 7, 2, 0, 20000, {7, 7}, 32768},
      {0, 65535, 1, 0, 32768, {65535}, 32768},
      {0, 65535, 2, plat::kMixerControlUniform, 16384, {32767}, 16384},
      {0, 65535, 4, 0, 32768, {65535, 49152, 49152, 65535}, 32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum) + " x" +
                 std::to_string(c.channels));
    sim::MixerModel m = sim::defaultMixerModel();
    sim::MixerLineModel& s = m.destinations[0].sources[0];
    s.channels = c.channels;
    s.controls[0].minimum = c.minimum;
    s.controls[0].maximum = c.maximum;
    s.controls[0].value = std::max(c.minimum, std::min(c.maximum, 49152u));
    s.controls[0].flags = c.flags;
    start(m);
    ALautSet(c.set);
    Values want = c.want;
    if (c.channels == 4) want = {65535, s.controls[0].value, s.controls[0].value, 65535};
    EXPECT_EQ(wave(), want);
    EXPECT_EQ(ALautGet(0), c.back);
    EXPECT_EQ(sim::waveOutVolume(0), 0xFFFFFFFFu); // no fallback: the mixer took it
    AEnd();
  }
}

// A set whose read fails writes every channel; one whose write fails takes
// the wave-out fallback; a read that fails answers 32768.
TEST_F(EngineMixerTest, FailedReadsAndWrites) {
  sim::MixerModel m = sim::defaultMixerModel();
  m.destinations[0].sources[0].channels = 4;
  start(m);
  sim::failNext(sim::Op::MixerGetControlDetails, 1);
  ALautSet(32768);
  EXPECT_EQ(wave(), Values(4, 65535));
  EXPECT_EQ(sim::waveOutVolume(0), 0xFFFFFFFFu);
  sim::failNext(sim::Op::MixerSetControlDetails, 1);
  ALautSet(0);
  EXPECT_EQ(wave(), Values(4, 65535));
  EXPECT_EQ(sim::waveOutVolume(0), 0x00060006u);
  sim::failNext(sim::Op::MixerGetControlDetails, 1);
  EXPECT_EQ(ALautGet(0), 32768);
  // Every mixer call failing once leaves calls that work.
  for (int op = int(sim::kFirstMixerOp); op <= int(sim::kLastMixerOp); ++op) {
    sim::failNext(sim::Op(op), 1);
    ALautSet(100);
    ALautGet(0);
    ASelectMic();
    AGetInput();
    sim::clearFaults();
    ALautSet(16384);
    EXPECT_EQ(ALautGet(0), 16384) << op;
  }
}

// The microphone chosen on single and multiple choice list controls, with
// one or two channels, by its name "Microphone" or any name starting "Mic".
TEST_F(EngineMixerTest, TheMicrophoneIsChosen) {
  const struct {
    const char* what;
    uint32_t type, flags, channels;
    const char* items[4];
    uint32_t chosen; // bit i: item i chosen at the start
    Values want;     // item by item, each item's channels side by side
  } cases[] = {
      {"mux", plat::kMixerControlMux, plat::kMixerControlUniform | plat::kMixerControlMultiple, 2,
       {"Line", "Microphone", "CD", nullptr}, 0b001, {0, 1, 0}},
      {"multiple", plat::kMixerControlMultipleSelect,
       plat::kMixerControlUniform | plat::kMixerControlMultiple, 2,
       {"Line", "Microphone", "CD", nullptr}, 0b101, {1, 1, 1}},
      {"two channels", plat::kMixerControlMux, plat::kMixerControlMultiple, 2,
       {"Line", "CD", "Aux", "mIC boost"}, 0b0001, {0, 0, 0, 0, 0, 0, 1, 1}},
      {"no microphone kept", plat::kMixerControlMultipleSelect,
       plat::kMixerControlUniform | plat::kMixerControlMultiple, 2,
       {"Line", "Mi", "CD", nullptr}, 0b010, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::MixerModel m = sim::defaultMixerModel();
    sim::MixerControlModel& list = m.destinations[1].line.controls[0];
    list = sim::MixerControlModel{};
    list.type = c.type;
    list.flags = c.flags;
    list.minimum = 0;
    list.maximum = 1;
    list.value = c.chosen;
    for (int i = 0; i < 4; ++i) list.items[i] = c.items[i];
    m.destinations[1].line.channels = c.channels;
    start(m);
    EXPECT_EQ(ASelectMic(), 0);
    EXPECT_EQ(sim::mixerValues(plat::kMixerDstWaveIn, c.type), c.want);
    AEnd();
  }
}

} // namespace
