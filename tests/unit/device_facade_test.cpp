// Output capability levels over modelled wave-output devices, the wave-out
// volume fallback, and the five-call facade.
#include "support/engine_fixture.h"

#include "platform/posix/sim/waveout.h"
#include "platform/waveout.h"

#include <fstream>

using namespace kvo;

namespace {

// Runs output level detection, the wave-out volume path and the facade calls against modelled
// devices, then checks both the return values and the global engine state they leave. Tests
// install their device list before calling the engine. That list lives outside the fixture, so
// teardown restores the default model before the base cleanup; otherwise one test's devices would
// still be there for the next.
class DeviceTest : public EngineTest {
protected:
  void TearDown() override {
    sim::resetWaveOut();
    EngineTest::TearDown();
  }
};

constexpr uint32_t k4S16 = plat::kWaveFormat4S16, k4M16 = plat::kWaveFormat4M16,
                   k4M08 = plat::kWaveFormat4M08, k2M08 = plat::kWaveFormat2M08;

} // namespace

TEST_F(DeviceTest, LevelsFromCapabilitiesAndQueries) {
  using M = sim::WaveOutModel;
  const struct {
    const char* what;
    std::vector<M> devices;
    int32_t level;
  } cases[] = {
      {"default: the null sink plays everything", {}, 0},
      {"mono 16-bit listed, stereo refused", {M{false, k4M16, k4M16}}, 1},
      {"nothing listed, stereo accepted", {M{false, 0, k4S16}}, 0},
      {"nothing listed, 22050 8-bit mono accepted", {M{false, 0, k2M08}}, 3},
      {"capabilities fail, 8-bit mono accepted", {M{true, k4S16, k4M08}}, 2},
      // Every capability test comes before the lower query tests.
      {"second device lists 8-bit, first accepts 16-bit mono",
       {M{false, 0, k4M16}, M{false, k4M08, 0}}, 2},
      {"second device lists stereo", {M{false, k2M08, 0}, M{false, k4S16, 0}}, 0},
      {"nothing at all", {M{false, 0, 0}}, 0},
      {"no devices", {}, -1},
  };
  for (const auto& c : cases) {
    if (c.level == -1) {
      sim::setWaveOutDevices(nullptr, 0);
      EXPECT_EQ(ADevice(0), 0) << c.what;
      continue;
    }
    if (c.devices.empty()) sim::resetWaveOut();
    else sim::setWaveOutDevices(c.devices.data(), int(c.devices.size()));
    eng.core.statusWord = 0x14;
    EXPECT_EQ(ADevice(0), c.level) << c.what;
    EXPECT_EQ(eng.record.deviceLevel, c.level) << c.what;
    EXPECT_EQ(eng.core.statusWord, 0) << c.what;
  }
  EXPECT_EQ(sim::waveOutOpenCount(), 0); // queries open nothing
}

// By default the one device is the sink KVO_AUDIO chooses, asked quietly
// whether it plays each format: an ALSA device of one channel gives the level
// of 16-bit mono; a sink that does not open takes nothing, which is level 0.
TEST_F(DeviceTest, TheChosenSinkIsAskedFormatByFormat) {
  const std::string conf = dir + "asound.conf";
  std::ofstream(conf) << "pcm.stereo { type null }\n"
                         "pcm.mono { type multi slaves.a.pcm { type null } slaves.a.channels 1\n"
                         "  bindings.0.slave a bindings.0.channel 0 }\n"
                         "pcm.!default { type hw card 97 }\n";
  std::ofstream(dir + "client.conf") << "autospawn = no\n";
  SavedEnv env{"PULSE_SERVER", "PULSE_CLIENTCONFIG", "ALSA_CONFIG_PATH"};
  setenv("PULSE_SERVER", ("unix:" + dir + "no-server").c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir + "client.conf").c_str(), 1);
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  const struct {
    const char* audio;
    int32_t level;
  } cases[] = {
      {"alsa:stereo", 0}, {"alsa:mono", 1}, {"alsa:missing", 0},
      {"pulse", 0},       {"null", 0},      {"", 0},
  };
  sim::resetWaveOut();
  for (const auto& c : cases) {
    setenv("KVO_AUDIO", c.audio, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ADevice(0), c.level) << c.audio;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.audio;
  }
  EXPECT_EQ(sim::waveOutOpenCount(), 0);
}

TEST_F(DeviceTest, ReducedLevelIsReportedByInit) {
  const sim::WaveOutModel mono{false, k4M16, k4M16};
  sim::setWaveOutDevices(&mono, 1);
  EXPECT_EQ(ADevice(0), 1);
  EXPECT_EQ(AInit(0) & StatusReducedQuality, StatusReducedQuality);
}

TEST_F(DeviceTest, WaveOutVolumeFallback) {
  // The curve is not linear: 8192, a quarter of full scale, gives about 35% of 65535. Input 0
  // still gives 6, negative input gives 0, and anything from 32768 up stays at 65535, even at the
  // integer limits.
  const struct { int32_t v, w; } curve[] = {{0, 6},          {8192, 22937}, {16384, 40795},
                                            {24576, 54704},  {32768, 65535}, {40000, 65535},
                                            {-40000, 0},     {INT32_MIN, 0}, {INT32_MAX, 65535}};
  for (auto c : curve) EXPECT_EQ(AWaveVolumeCurve(c.v), c.w) << c.v;

  const sim::WaveOutModel two[] = {{false, k4S16, k4S16}, {false, k4S16, k4S16}};
  sim::setWaveOutDevices(two, 2);
  init();
  // Before the output starts: the default device is opened, set, closed.
  ASSERT_EQ(eng.arrange.ringStarted, -1);
  ASetWaveOutVolume(0);
  // The curve value 6 fills both 16-bit halves, one per stereo channel.
  EXPECT_EQ(sim::waveOutVolume(0), 0x00060006u);
  EXPECT_EQ(sim::waveOutOpenCount(), 1);
  EXPECT_EQ(eng.record.lastWaveVolume, 6);
  // While it runs nothing is opened; the first device takes the volume.
  eng.arrange.ringStarted = 0;
  ASetWaveOutVolume(32768);
  EXPECT_EQ(sim::waveOutVolume(0), 0xFFFFFFFFu);
  EXPECT_EQ(sim::waveOutOpenCount(), 1);
  EXPECT_EQ(sim::waveOutVolume(1), 0xFFFFFFFFu); // untouched from the start
  // A device that refuses the format: no error escapes, nothing kept.
  const sim::WaveOutModel refusing{false, 0, 0};
  sim::setWaveOutDevices(&refusing, 1);
  eng.arrange.ringStarted = -1;
  ASetWaveOutVolume(8192);
  // Installing a device list restarts the open count, hence 0 rather than the earlier 1.
  EXPECT_EQ(sim::waveOutOpenCount(), 0);
  // The requested volume is recorded even though no device took it.
  EXPECT_EQ(eng.record.lastWaveVolume, 22937);
}

TEST_F(DeviceTest, FacadeLifecycle) {
  const int16_t* source = nullptr;
  EXPECT_EQ(PPlay("early.wav", 0, 0, 0, 0, 256), 0); // before PInit: nothing queued, no fault
  EXPECT_EQ(PInit(), 0);
  ASSERT_TRUE(engineReady());
  EXPECT_EQ(eng.arrange.tracks[0].trackGain, 119220);
  EXPECT_EQ(PPlay("a.wav", 0, 0, 0, 0, 256), 0);
  EXPECT_EQ(PPlay("b.wav", 3, 176400, 88200, 400, 128), 0);
  EXPECT_EQ(PPlay("bad-track.wav", 16, 0, 0, 0, 256), 0);
  const Track& t0 = eng.arrange.tracks[0];
  // Exactly one entry: neither the call before PInit nor the one for track 16 landed here.
  ASSERT_EQ(t0.writeIndex - t0.readIndex, 1);
  const ClipEntry& e = t0.clips[t0.readIndex];
  source = e.clipSource;
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(*source, 99);
  EXPECT_STREQ(e.fileName, "a.wav");
  EXPECT_EQ(e.end, kOpenEnd);
  EXPECT_EQ(e.gain, 256);
  const Track& t3 = eng.arrange.tracks[3];
  // An entry stores where it ends, here 264600; the zeros passed for a.wav became kOpenEnd
  // instead.
  EXPECT_EQ(t3.clips[t3.readIndex].end, 176400 + 88200);
  EXPECT_EQ(t3.clips[t3.readIndex].skip, 400);

  EXPECT_EQ(PStart(), 0);
  EXPECT_EQ(eng.arrange.endPosition, 176223600);
  EXPECT_EQ(eng.core.paramBlock[50], 1);
  EXPECT_EQ(PStop(), 0);
  EXPECT_EQ(eng.core.paramBlock[50], 0);
  EXPECT_EQ(eng.arrange.tracks[0].trackGain, 65536);
  // Equal indices mean an empty queue, so PStop discards the clips still waiting.
  for (const Track& t : eng.arrange.tracks) EXPECT_EQ(t.writeIndex, t.readIndex);
  // A start after the stop has nothing to play until clips are queued again.
  EXPECT_EQ(PStart(), 0);
  EXPECT_EQ(eng.core.paramBlock[50], 1);
  for (const Track& t : eng.arrange.tracks) EXPECT_EQ(t.writeIndex, t.readIndex);
  EXPECT_EQ(PClose(), 0);
  EXPECT_FALSE(engineReady());
  EXPECT_EQ(PClose(), 0); // closing twice is harmless
  EXPECT_EQ(PStop(), 0);
}
