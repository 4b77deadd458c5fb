// Whole exports through the exported path (AExport, AStart, RTimer until the
// export's clock passes its end): the file equals the resampled mix computed
// here, and at speed 1.0 what the sound device plays of the same arrangement.
#include "support/engine_fixture.h"
#include "support/sound_fixture.h"

#include "base/wav_header.h"
#include "support/wav_builder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

using namespace kvo;

namespace {

using Bytes = std::vector<uint8_t>;


// A mono 16-bit 44100 Hz clip with a canonical header.
void writeMonoClip(const std::string& path, const std::vector<int16_t>& s) {
  wavtest::Wav w;
  w.data = wavtest::pcm(s);
  wavtest::writeFile(path, wavtest::build(w));
}

std::vector<int16_t> tone(size_t n, int period, int amplitude, int seed) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = int16_t(((int64_t(i) * 2 * amplitude / period) % (2 * amplitude)) - amplitude + seed * (i % 3));
  return s;
}

struct Fixture {
  std::vector<int16_t> a, b;
  int32_t bStart; // bytes
  int32_t length; // bytes
};

// The ring as the arrangement mixes it: PCM at half amplitude, centre tracks
// on both channels, the last 64 bytes before the end silent.
std::vector<int16_t> expectedMix(const Fixture& f) {
  const size_t frames = size_t(f.length / 4) + 1;
  std::vector<int16_t> m(frames * 2, 0);
  for (size_t i = 0; i < frames; ++i) {
    int32_t v = 0;
    if (i < f.a.size()) v += f.a[i] >> 1;
    const int64_t j = int64_t(i) - f.bStart / 4;
    if (j >= 0 && size_t(j) < f.b.size()) v += f.b[size_t(j)] >> 1;
    if (i >= size_t(f.length - 64) / 4) v = 0;
    m[2 * i] = m[2 * i + 1] = int16_t(std::clamp(v, -32768, 32767));
  }
  return m;
}

std::vector<int16_t> resample(const std::vector<int16_t>& in, int32_t d, size_t frames) {
  std::vector<int16_t> out;
  for (int64_t k = 0;; ++k) {
    const int64_t pos = k * d;
    const size_t i = size_t(pos >> 16);
    if (i >= frames) break;
    const int64_t fr = pos & 0xFFFF;
    for (int ch = 0; ch < 2; ++ch)
      out.push_back(int16_t((in[2 * (i + 1) + ch] * fr + in[2 * i + ch] * (65535 - fr)) >> 16));
  }
  return out;
}

class ExportPlaybackTest : public EngineTest {
protected:
  Fixture fx;
  std::string aPath, bPath;

  void SetUp() override {
    EngineTest::SetUp();
    unsetenv("KVO_AUDIO");
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
    // Clip a runs past the end; clip b starts mid-step and ends inside.
    fx.length = 5 * 18900 + 1000;
    fx.a = tone(size_t(fx.length / 4) + 3000, 97, 30000, 5);
    fx.b = tone(9000, 41, 20000, -3);
    fx.bStart = 18900 + 4444;
    aPath = dir + "a.wav";
    bPath = dir + "b.wav";
    writeMonoClip(aPath, fx.a);
    writeMonoClip(bPath, fx.b);
  }
  void TearDown() override {
    EngineTest::TearDown();
    sim::soundReset();
  }

  void queue() {
    static const int16_t named = 99;
    APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, &named, aPath.c_str(), 0, 0, 0, 0, 256);
    APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, &named, bPath.c_str(), 1, fx.bStart, 0, 0, 256);
  }

  std::vector<int16_t> exportAt(int32_t hz) {
    init();
    ASetPitch(hz - 37800);
    queue();
    const std::string out = dir + "export.wav";
    AExport(out.c_str(), fx.length);
    AStart(fx.length);
    const int32_t endMs = fx.length / 882 * 5;
    for (int i = 0; i < 200000 && AGetTime(0) <= endMs; ++i) RTimer();
    EXPECT_GT(AGetTime(0), endMs) << "the export did not finish";
    AExport("", 0);
    const Bytes b = readFile(out);
    EXPECT_EQ(int32_t(b.size()) - kWaveHeaderBytes, eng.arrange.exportBytes);
    std::vector<int16_t> s((b.size() - 44) / 2);
    std::memcpy(s.data(), b.data() + 44, s.size() * 2);
    AEnd();
    zeroRecord(eng);
    return s;
  }
};

} // namespace

TEST_F(ExportPlaybackTest, ExportEqualsTheResampledMix) {
  const std::vector<int16_t> mix = expectedMix(fx);
  for (int32_t hz : {37800, 44100, 50400}) {
    const std::vector<int16_t> got = exportAt(hz);
    const std::vector<int16_t> want = resample(mix, AExportStep(hz), size_t(fx.length / 4));
    ASSERT_EQ(got.size(), want.size()) << hz;
    size_t firstDiff = 0;
    while (firstDiff < got.size() && got[firstDiff] == want[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, got.size()) << hz << " Hz: first difference at sample " << firstDiff;
  }
}

TEST_F(ExportPlaybackTest, ExportEqualsWhatTheDevicePlays) {
  const std::vector<int16_t> exported = exportAt(44100);

  init();
  queue();
  sim::soundTapStart(uint32_t(fx.length / 4) + 200000);
  AStart(fx.length);
  // The host drives the timer. The pre-roll mixes without the clock moving,
  // so slot 1 starts at frame 0 with the whole short mix primed.
  const auto slotPlaying = [] {
    for (const sim::SoundBufferInfo& b : sim::soundBuffers())
      if (!b.primary && b.playing) return true;
    return false;
  };
  for (int i = 0; i < 20000 && !slotPlaying(); ++i) RTimer();
  ASSERT_TRUE(slotPlaying());
  // Four seconds: the slot's buffer goes round more than twice after the end.
  int32_t lastMs = 0;
  for (int i = 0; i < 80; ++i) {
    RTimer();
    DPlayUpdate();
    sim::soundAdvance(2205);
    // The time goes on counting after the end: hosts see the end by it.
    EXPECT_GE(AGetTime(0), lastMs);
    lastMs = AGetTime(0);
  }
  EXPECT_GT(lastMs, 3900);
  const std::vector<int16_t> played = sim::soundTapMixed();
  ASSERT_GE(played.size(), size_t(80 * 2205 * 2));
  // The device plays what the mix published, everything up to 64 bytes
  // before the end, and silence after it, as the export has.
  const size_t valid = size_t(fx.length - 64) / 2;
  std::vector<int16_t> scaled(valid);
  for (size_t i = 0; i < valid; ++i) scaled[i] = int16_t((played[i] * 65535) >> 16);
  size_t firstDiff = 0;
  while (firstDiff < valid && scaled[firstDiff] == exported[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, valid) << "first difference at sample " << firstDiff;
  for (size_t i = valid; i < exported.size(); ++i) ASSERT_EQ(exported[i], 0) << i;
  size_t sounding = valid;
  while (sounding < played.size() && played[sounding] == 0) ++sounding;
  EXPECT_EQ(sounding, played.size()) << "sound after the end at frame " << sounding / 2;
}

// An export that lost a clip says so when it finishes; the file is whole
// without the clip. The next arrangement's start clears the bit.
TEST_F(ExportPlaybackTest, ExportThatLostAClipSaysSo) {
  const struct Case {
    const char* what;
    std::function<void()> arm; // just before the start
  } cases[] = {
      {"a clip file deleted", [&] { std::filesystem::remove(bPath); }},
      {"a clip that cannot be opened", [] { sim::failNext(sim::Op::FileOpen, 1); }},
      {"a clip that cannot be read", [] { sim::failNext(sim::Op::FileRead, 1); }},
  };
  const std::string out = dir + "export.wav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    init();
    queue();
    AExport(out.c_str(), fx.length);
    c.arm();
    AStart(fx.length);
    const int32_t endMs = fx.length / 882 * 5;
    for (int i = 0; i < 200000 && AGetTime(0) <= endMs; ++i) RTimer();
    sim::clearFaults();
    EXPECT_EQ(AExport("", 0) & StatusClipsDropped, StatusClipsDropped);
    EXPECT_EQ(readFile(out).size(), size_t(kWaveHeaderBytes + fx.length));
    // The same arrangement again, with every clip there.
    writeMonoClip(bPath, fx.b);
    queue();
    AExport(out.c_str(), fx.length);
    EXPECT_EQ(AStart(fx.length) & StatusClipsDropped, 0);
    for (int i = 0; i < 200000 && AGetTime(0) <= endMs; ++i) RTimer();
    EXPECT_EQ(AExport("", 0), 0);
    AEnd();
    zeroRecord(eng);
  }
}
