// The mixer calls on a real pulse server, run by tools/ci-audio.sh against its
// private server (KVO_TEST_PULSE names its sink); the server's own view is read
// with pactl. Skipped without them.
#include "support/engine_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kvo;

// What a shell command printed; empty when it failed.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  return pclose(p) == 0 ? out : std::string();
}

// The first channel's raw volume pactl shows for "sink" or "source": the
// number after "front-left: " (or the first channel's name).
long serverVolume(const char* kind) {
  const std::string out = run(std::string("pactl get-") + kind + "-volume @DEFAULT_" +
                              (kind[1] == 'i' ? "SINK" : "SOURCE") + "@");
  const size_t colon = out.find(": ", out.find("Volume:") + 7);
  return colon == std::string::npos ? -1 : std::strtol(out.c_str() + colon + 2, nullptr, 10);
}

bool setServerVolume(const char* kind, const std::string& value) {
  return run(std::string("pactl set-") + kind + "-volume @DEFAULT_" +
             (kind[1] == 'i' ? "SINK" : "SOURCE") + "@ " + value + " && echo ok") == "ok\n";
}

class RealMixerTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    server.save();
    if (!std::getenv("KVO_TEST_PULSE"))
      GTEST_SKIP() << "KVO_TEST_PULSE (a sink of a running sound server) is not set";
    setenv("KVO_MIXER", "pulse", 1);
  }
  void TearDown() override {
    EngineTest::TearDown();
    server.restore();
  }

private:
  SavedEnv server{"PULSE_SERVER"};
};

// The server's raw value for a host value: 0..32768 to 0..65535 (truncated),
// then to the server's 0..65536 (rounded).
long rawFor(int32_t v) {
  const long c = 65535L * v / 32768;
  return (c * 65536 + 32767) / 65535;
}

TEST_F(RealMixerTest, PulseVolumesAreTheServersBothWays) {
  init();
  for (const int32_t v : {0, 1, 8192, 16384, 24576, 32767, 32768}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ALautSet(v), 0);
    EXPECT_EQ(serverVolume("sink"), rawFor(v));
    EXPECT_EQ(ALautGet(0), v);
    EXPECT_EQ(ARecInput(v), 0);
    EXPECT_EQ(serverVolume("source"), rawFor(v));
    EXPECT_EQ(AGetInput(), v);
  }
  // Get then set again never drifts.
  ALautSet(12345);
  for (int i = 0; i < 10; ++i) ALautSet(ALautGet(0));
  EXPECT_EQ(ALautGet(0), 12345);
  // A change made outside the engine is what the next read gives.
  ASSERT_TRUE(setServerVolume("sink", "25%"));
  EXPECT_EQ(ALautGet(0), 8192);
  ASSERT_TRUE(setServerVolume("source", "32768"));
  EXPECT_EQ(AGetInput(), 16384);
  ASSERT_TRUE(setServerVolume("sink", "100%"));
  EXPECT_EQ(ALautGet(0), 32768);
  // The private server's source (a monitor) has no ports: nothing to choose,
  // and nothing changes.
  EXPECT_EQ(ASelectMic(), 0);
  EXPECT_EQ(AGetInput(), 16384);
  EXPECT_EQ(statusResult(), 0);
  // The server as it was found, for what records from it next.
  ASSERT_TRUE(setServerVolume("source", "100%"));
}

// Without a server the engine has no mixer: the calls give their answers
// for that, and the wave volume goes to the wave-out device.
TEST_F(RealMixerTest, NoServerIsNoMixer) {
  setenv("PULSE_SERVER", "unix:/nonexistent/kvo-no-server", 1);
  init();
  EXPECT_EQ(ALautGet(0), 1);
  EXPECT_EQ(AGetInput(), 1);
  EXPECT_EQ(ASelectMic(), 1);
  EXPECT_EQ(ARecInput(100), 0);
  EXPECT_EQ(ALautSet(100), 0);
}

} // namespace
