// The mixer calls on a real pulse server, run by tools/ci-audio.sh against its
// private server (KVO_TEST_PULSE names its sink); the server's own view is read
// with pactl. And on ALSA's simple mixer of the control device
// KVO_TEST_ALSA_MIXER names (tools/ci-audio.sh: the pulse plugin's on that
// server, or a card's), read with amixer; KVO_TEST_ALSA_NO_MASTER and
// KVO_TEST_ALSA_SWITCHES name devices without a "Master" and with the capture
// switches "Mic" and "Line". Skipped without them.
#include "support/engine_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// ---- ALSA --------------------------------------------------------------------

// An element as amixer shows it, in one direction ("Playback" or "Capture").
struct Element {
  bool found = false;
  std::string capabilities;
  long lo = 0, hi = 0;
  std::vector<long> values; // each channel's volume
  std::vector<bool> on;     // each channel's switch
};

Element amixer(const std::string& device, const std::string& name, const std::string& dir) {
  Element e;
  const std::string out = run("amixer -D " + device + " sget '" + name + "'");
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(": ");
    if (line.rfind("  ", 0) != 0 || colon == std::string::npos) continue;
    const std::string key = line.substr(2, colon - 2), rest = line.substr(colon + 2);
    const size_t d = rest.find(dir + " ");
    if (key == "Capabilities") {
      e.found = true;
      e.capabilities = rest;
    } else if (key == "Limits") {
      const char* p = rest.c_str() + (d == std::string::npos ? 0 : d + dir.size() + 1);
      std::sscanf(p, "%ld - %ld", &e.lo, &e.hi);
    } else if (key.find("channels") == std::string::npos && d != std::string::npos) {
      const char* p = rest.c_str() + d + dir.size() + 1;
      if (*p >= '0' && *p <= '9') e.values.push_back(std::strtol(p, nullptr, 10));
      const size_t next = rest.find(dir == "Playback" ? "Capture " : "Playback ", d);
      const size_t off = rest.find("[off]", d), onAt = rest.find("[on]", d);
      if (onAt < next || off < next) e.on.push_back(onAt < off);
    }
  }
  return e;
}

bool amixerSet(const std::string& device, const std::string& name, const std::string& what) {
  return run("amixer -D " + device + " -- sset '" + name + "' " + what + " >/dev/null && echo ok") ==
         "ok\n";
}

// The element's raw value for a host value: 0..32768 to 0..65535 (truncated),
// then to lo..hi (rounded); and the host value of a raw one (rounded twice).
long rawFor(int32_t v, const Element& e) {
  const long c = 65535L * v / 32768, range = e.hi - e.lo;
  return e.lo + (c * range + 32767) / 65535;
}
int32_t hostFor(long raw, const Element& e) {
  const long range = e.hi - e.lo;
  const long c = ((raw - e.lo) * 65535 + range / 2) / range;
  return static_cast<int32_t>((c * 32768 + 32767) / 65535);
}

// Whether `done` holds within 5 s: a plugin's view of a server is updated
// by the server's events, a moment later.
template <class Done> bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool allAre(const std::vector<long>& values, long v) {
  if (values.empty()) return false;
  for (long x : values)
    if (x != v) return false;
  return true;
}

using RealAlsaMixerTest = EngineTest;

// The control device `variable` names, with KVO_MIXER set to it; empty when
// it is unset or amixer is missing, *why saying which.
std::string alsaDevice(const char* variable, std::string* why) {
  const char* d = std::getenv(variable);
  if (!d || !*d) {
    *why = std::string(variable) + " (an ALSA control device with a mixer) is not set";
    return {};
  }
  if (run("amixer --version").empty()) {
    *why = "amixer (alsa-utils) is not installed";
    return {};
  }
  setenv("KVO_MIXER", (std::string("alsa:") + d).c_str(), 1);
  return d;
}

TEST_F(RealAlsaMixerTest, VolumesAreTheElementsBothWays) {
  std::string why;
  const std::string dev = alsaDevice("KVO_TEST_ALSA_MIXER", &why);
  if (dev.empty()) GTEST_SKIP() << why;
  const std::string wave =
      amixer(dev, "PCM", "Playback").capabilities.find("pvolume") != std::string::npos ? "PCM"
                                                                                       : "Master";
  const std::string mic =
      amixer(dev, "Mic", "Capture").capabilities.find("cvolume") != std::string::npos ? "Mic"
                                                                                      : "Capture";
  ASSERT_TRUE(amixerSet(dev, wave, "100%"));
  ASSERT_TRUE(amixerSet(dev, mic, "100%"));
  const Element w = amixer(dev, wave, "Playback"), m = amixer(dev, mic, "Capture");
  ASSERT_GT(w.hi, w.lo);
  ASSERT_GT(m.hi, m.lo);
  init();
  for (const int32_t v : {0, 1, 8192, 16384, 24576, 32767, 32768}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ALautSet(v), 0);
    EXPECT_TRUE(eventually([&] { return allAre(amixer(dev, wave, "Playback").values, rawFor(v, w)); }));
    EXPECT_EQ(ALautGet(0), v);
    EXPECT_EQ(ARecInput(v), 0);
    EXPECT_TRUE(eventually([&] { return allAre(amixer(dev, mic, "Capture").values, rawFor(v, m)); }));
    EXPECT_EQ(AGetInput(), v);
  }
  // Get then set again never drifts.
  ALautSet(12345);
  for (int i = 0; i < 10; ++i) ALautSet(ALautGet(0));
  EXPECT_EQ(ALautGet(0), 12345);
  // A change made outside the engine is what the next read gives.
  const long quarter = w.lo + (w.hi - w.lo) / 4;
  ASSERT_TRUE(amixerSet(dev, wave, std::to_string(quarter)));
  EXPECT_TRUE(eventually([&] { return ALautGet(0) == hostFor(quarter, w); }));
  ASSERT_TRUE(amixerSet(dev, mic, std::to_string(m.hi)));
  EXPECT_TRUE(eventually([&] { return AGetInput() == 32768; }));
  // A set keeps the balance: the loudest channel takes the value.
  if (w.values.size() >= 2) {
    const long half = w.lo + (w.hi - w.lo) / 2;
    ASSERT_TRUE(amixerSet(dev, wave, std::to_string(w.hi) + "," + std::to_string(half)));
    ASSERT_TRUE(eventually([&] { return ALautGet(0) == 32768; }));
    EXPECT_EQ(ALautSet(16384), 0);
    const long left = rawFor(16384, w);
    const long right = w.lo + ((half - w.lo) * (left - w.lo) + (w.hi - w.lo) / 2) / (w.hi - w.lo);
    EXPECT_TRUE(eventually([&] {
      const Element now = amixer(dev, wave, "Playback");
      return now.values.size() >= 2 && now.values[0] == left && now.values[1] == right;
    }));
    EXPECT_EQ(ALautGet(0), 16384);
  }
  EXPECT_EQ(statusResult(), 0);
  // The device as it was found, for what plays and records through it next.
  ASSERT_TRUE(amixerSet(dev, wave, "100%"));
  ASSERT_TRUE(amixerSet(dev, mic, "100%"));
}

// Without "Master" (and "PCM") the wave line has no volume: ALautGet answers
// 32768, ALautSet goes to the wave-out device and no element changes; the
// recording lines still work.
TEST_F(RealAlsaMixerTest, AMissingElementFailsAndChangesNothing) {
  std::string why;
  const std::string dev = alsaDevice("KVO_TEST_ALSA_NO_MASTER", &why);
  if (dev.empty()) GTEST_SKIP() << why;
  ASSERT_FALSE(amixer(dev, "Master", "Playback").found);
  std::vector<std::string> playback;
  for (const char* name : {"Speaker", "Headphone", "Front"})
    if (amixer(dev, name, "Playback").found) playback.push_back(name);
  std::vector<std::vector<long>> before;
  for (const std::string& name : playback) before.push_back(amixer(dev, name, "Playback").values);
  init();
  EXPECT_EQ(ALautGet(0), 32768);
  EXPECT_EQ(ALautSet(8192), 0);
  EXPECT_EQ(ALautGet(0), 32768);
  for (size_t i = 0; i < playback.size(); ++i)
    EXPECT_EQ(amixer(dev, playback[i], "Playback").values, before[i]) << playback[i];
  const Element c = amixer(dev, "Capture", "Capture");
  EXPECT_EQ(ARecInput(16384), 0);
  EXPECT_TRUE(eventually([&] { return allAre(amixer(dev, "Capture", "Capture").values, rawFor(16384, c)); }));
  EXPECT_EQ(AGetInput(), 16384);
  ASSERT_TRUE(amixerSet(dev, "Capture", "100%"));
}

// Capture switches: ASelectMic turns the microphone's on and the others' off.
TEST_F(RealAlsaMixerTest, ASelectMicTurnsOnTheMicrophonesCaptureSwitch) {
  std::string why;
  const std::string dev = alsaDevice("KVO_TEST_ALSA_SWITCHES", &why);
  if (dev.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(amixerSet(dev, "Mic", "nocap"));
  ASSERT_TRUE(amixerSet(dev, "Line", "cap"));
  init();
  const int32_t input = AGetInput();
  EXPECT_EQ(ASelectMic(), 0);
  EXPECT_TRUE(eventually([&] {
    return amixer(dev, "Mic", "Capture").on == std::vector<bool>{true} &&
           amixer(dev, "Line", "Capture").on == std::vector<bool>{false};
  }));
  EXPECT_EQ(AGetInput(), input);
  // Chosen again, nothing changes.
  EXPECT_EQ(ASelectMic(), 0);
  EXPECT_EQ(amixer(dev, "Mic", "Capture").on, std::vector<bool>{true});
  EXPECT_EQ(amixer(dev, "Line", "Capture").on, std::vector<bool>{false});
  ASSERT_TRUE(amixerSet(dev, "Line", "cap"));
}

// A control device that does not open is no mixer.
TEST_F(RealAlsaMixerTest, NoDeviceIsNoMixer) {
  setenv("KVO_MIXER", "alsa:kvo_no_such_device", 1);
  init();
  EXPECT_EQ(ALautGet(0), 1);
  EXPECT_EQ(AGetInput(), 1);
  EXPECT_EQ(ASelectMic(), 1);
  EXPECT_EQ(ARecInput(100), 0);
  EXPECT_EQ(ALautSet(100), 0);
}

} // namespace
