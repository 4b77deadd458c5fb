// The loop player through the exported calls: a sound imported, loaded and
// rendered into a WAV file as the model of the grain engine and the effect
// chain says, the effect commands and their failures, and a loop file that
// shrinks under the playing loop. With $KVO_CROSSCHECK_LOOP_OUT set, CrossBuildLoopRender
// keeps its render there, so the Linux library's and the Windows DLL's files
// can be compared.
#include "support/api.h"
#include "support/loop_host.h"
#include "support/loop_model.h"
#include "support/wav_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using LoopApiTest = ApiTest;

const int32_t kReload = 123;
const int32_t kNoSound = 0x02;

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& b, size_t from = 0) {
  std::vector<int16_t> s((b.size() - from) / 2);
  if (!s.empty()) std::memcpy(s.data(), b.data() + from, s.size() * 2);
  return s;
}

void writeRaw(const fs::path& p, const std::vector<int16_t>& s) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
}

// A loop with some of everything: two tones, a sweep and a little noise.
std::vector<int16_t> loopSound(size_t n, int amplitude = 20000) {
  std::vector<int16_t> s(n);
  uint32_t noise = 12345;
  for (size_t i = 0; i < n; ++i) {
    noise = noise * 1103515245u + 12345u;
    const double t = double(i);
    const double v = 0.5 * std::sin(t * 0.031) + 0.3 * std::sin(t * (0.002 + t * 1e-7)) +
                     0.1 * (double(int(noise >> 16) % 2001) / 1000.0 - 1.0);
    s[i] = int16_t(v * amplitude);
  }
  return s;
}

// The loop player's modes outlive AEnd in a process: each test starts them
// afresh after its AInit.
void initLoopPlayer(Api& k) {
  ASSERT_EQ(k.AInit(0), 0);
  k.REffekt("KonvertMode", 0);
  k.REffekt("StretchMode", 0);
  k.REffekt("LoopMode", 1);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// One render: its settings as commands, and the model's coefficients.
struct RenderCase {
  const char* what;
  int32_t taste;   // -1: none (the stretch below instead)
  int32_t stretch; // with StretchRegler
  int32_t stretchMode;
  bool everyStage; // slot 19 = 100, sliders 0, every switch on
};

loopmodel::Settings settingsOf(const RenderCase& c, Api& k) {
  static const int32_t pitch[25] = {32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640,
                                    19479, 18393, 17357, 16384, 15548, 14594, 13777, 13010, 12270,
                                    11581, 10931, 10320, 9739,  9196,  8678,  8192};
  loopmodel::Settings s;
  s.stretch = c.taste >= 0 ? pitch[24 - c.taste] : c.stretch;
  s.stretchMode = c.stretchMode;
  if (c.taste >= 0)
    EXPECT_EQ(k.REffekt("Taste", c.taste), 1);
  else
    EXPECT_EQ(k.REffekt("StretchRegler", c.stretch), 1);
  EXPECT_EQ(k.REffekt("StretchMode", c.stretchMode), 1);
  if (c.everyStage) switchEveryStageOn(k, s);
  return s;
}

// Imports `wav` as the loop (loaded, not started), renders it into `out`
// and returns what the model says the render holds, from the loop file.
std::vector<int16_t> importAndRender(Api& k, const RenderCase& c, const fs::path& wav,
                                     const fs::path& loopFile, const fs::path& out) {
  const loopmodel::Settings s = settingsOf(c, k);
  EXPECT_EQ(k.REffekt("KonvertMode", 3), 1);
  EXPECT_EQ(k.RWaveLaden(wav.string().c_str(), 0, 0, 0, 0), 0);
  const std::vector<int16_t> loop = samplesOf(fileBytes(loopFile));
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  return loopmodel::render(loop, s);
}

void expectRenderFile(const fs::path& out, const std::vector<int16_t>& want) {
  const std::vector<uint8_t> b = fileBytes(out);
  ASSERT_EQ(b.size(), 44 + want.size() * 2);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(le32(b, 40), want.size() * 2);
  EXPECT_EQ(b[22], 1); // mono
  const std::vector<int16_t> got = samplesOf(b, 44);
  size_t first = 0;
  while (first < got.size() && got[first] == want[first]) ++first;
  EXPECT_EQ(first, got.size()) << "first difference at sample " << first;
}

const RenderCase kRenderCases[] = {
    {"unison, chain off", 12, 0, 0, false},
    {"tempo at 21000 in stretch mode", -1, 21000, 1, false},
    {"three steps up, every stage on", 15, 0, 0, true},
    {"an octave down, every stage on", 0, 0, 0, true},
};

} // namespace

TEST_F(LoopApiTest, ImportLoadAndRenderAsTheModelSays) {
  Api& k = api();
  const fs::path wav = base / "loop.wav", out = base / "render.wav";
  const std::vector<int16_t> sound = loopSound(50000);
  writeWav(wav, sound);
  for (const RenderCase& c : kRenderCases) {
    SCOPED_TRACE(c.what);
    initLoopPlayer(k);
    if (HasFatalFailure()) return;
    const std::vector<int16_t> want = importAndRender(k, c, wav, tmp / "kvo32rb.tmp", out);
    // The import keeps the sound at half amplitude.
    const std::vector<int16_t> loop = samplesOf(fileBytes(tmp / "kvo32rb.tmp"));
    ASSERT_EQ(loop.size(), sound.size());
    EXPECT_EQ(loop[1000], sound[1000] >> 1);
    expectRenderFile(out, want);
    k.AEnd();
  }
}

// The render of every stage, kept for the comparison of the two builds.
TEST_F(LoopApiTest, CrossBuildLoopRender) {
  Api& k = api();
  const fs::path wav = base / "loop.wav", out = base / "render.wav";
  writeWav(wav, loopSound(60000, 30000));
  initLoopPlayer(k);
  const RenderCase c = {"two steps up, every stage on, sliders midway", 14, 0, 0, true};
  settingsOf(c, k);
  for (int slot = 20; slot <= 36; ++slot)
    if (slot < 30 || slot > 34) k.RWaveParam(slot, 30 + slot);
  EXPECT_EQ(k.REffekt("KonvertMode", 3), 1);
  EXPECT_EQ(k.RWaveLaden(wav.string().c_str(), 0, 0, 0, 0), 0);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  ASSERT_GT(fs::file_size(out), 44u + 75600u);
  if (const char* keep = std::getenv("KVO_CROSSCHECK_LOOP_OUT"); keep && *keep)
    fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
}

// Whole blocks of half a bar: the loop and 3000 bytes, stretched in tempo
// mode (in 64 bits: a 17 MB loop at 32768 is 449 blocks), two more for the
// echo's tail.
TEST_F(LoopApiTest, RenderLengthInBlocks) {
  Api& k = api();
  const struct {
    const char* what;
    int32_t bytes, stretch, stretchMode;
    bool echo;
    int64_t blocks;
  } cases[] = {
      {"100000 bytes", 100000, 16384, 0, false, 1},
      {"100000 bytes with echo", 100000, 16384, 0, true, 3},
      {"two bars at half tempo", 302400, 8192, 1, false, 2},
      {"two bars in stretch mode: no echo tail", 302400, 8192, 1, true, 2},
      {"17 MB at double length", 17000000, 32768, 1, false, 449},
  };
  const fs::path out = base / "render.wav";
  initLoopPlayer(k);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeRaw(tmp / "kvo32rb.tmp", loopSound(size_t(c.bytes / 2), 8000));
    k.REffekt("StretchRegler", c.stretch);
    k.REffekt("StretchMode", c.stretchMode);
    k.REffekt("EchoLed", c.echo ? 1 : 0);
    EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
    EXPECT_EQ(int64_t(fs::file_size(out)), 44 + c.blocks * 75600);
    EXPECT_EQ(le32(fileBytes(out), 40), uint32_t(c.blocks * 75600));
  }
}

// Keywords in any case; the grain parameters of the stretch are published
// when the loop starts.
TEST_F(LoopApiTest, KeywordsInAnyCase) {
  Api& k = api();
  writeRaw(tmp / "kvo32rb.tmp", loopSound(20000));
  initLoopPlayer(k);
  const struct {
    const char* keyword;
    int32_t value, result, inputHop, outputHop, windowStep;
  } cases[] = {
      {"Taste", 12, 1, 1395, 1395, 2200},
      {"taste", 0, 1, 1953, 976, 2800},
      {"TASTE", 24, 1, 883, 1766, 1600},
      {"tAsTe", 25, 0, 883, 1766, 1600},
      {"Taste", -1, 0, 883, 1766, 1600},
      {"stretchregler", 8192, 1, 1953, 976, 2800},
      {"STRETCHREGLER", 16384, 1, 1395, 1395, 2200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.value));
    EXPECT_EQ(k.REffekt(c.keyword, c.value), c.result);
    ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
    EXPECT_EQ(k.RGetParam(20), c.inputHop);
    EXPECT_EQ(k.RGetParam(21), c.outputHop);
    EXPECT_EQ(k.RGetParam(22), c.windowStep);
  }
  EXPECT_EQ(k.RWaveStop(), 1);
}

// Matrix mode copies the loop unchanged, bar by bar; bytes past the file read
// as 0. The path command keeps the mode, unloading ends it. A matrix of no
// bars is as long as the loop file.
TEST_F(LoopApiTest, MatrixModeCopiesTheLoop) {
  Api& k = api();
  const std::vector<int16_t> loop = loopSound(50000);
  writeRaw(tmp / "kvo32rb.tmp", loop);
  const fs::path out = base / "render.wav";
  initLoopPlayer(k);
  k.RWaveParam(164, 1);
  EXPECT_EQ(k.REffekt("matrixmode", 0), 1);
  // One bar, two blocks: the loop doubled through the chain at rest.
  std::vector<int16_t> want(75600);
  for (size_t i = 0; i < loop.size(); ++i)
    want[i] = int16_t(loopmodel::clampTo(2 * (loop[i]), -32767, 32767));
  for (int render = 0; render < 2; ++render) {
    SCOPED_TRACE(render);
    EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
    expectRenderFile(out, want);
  }
  // Unloaded, the loop is in normal mode again: the next render is the
  // grain engine's.
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  EXPECT_EQ(k.RWaveStop(), 1);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  EXPECT_NE(samplesOf(fileBytes(out), 44), want);
  // No bars: the 100000 bytes of the file, one block, its end faded.
  k.RWaveParam(164, 0);
  EXPECT_EQ(k.REffekt("MatrixMode", 0), 1);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  want.resize(37800);
  for (int i = 0; i < 32; ++i)
    want[size_t(37768 + i)] = int16_t((want[size_t(37768 + i)] * (32 - i)) >> 5);
  expectRenderFile(out, want);
}

// Failures say so: a load before AInit, a loop file of less than one sample
// or none at all, a render during an export or into a path that does not fit.
TEST_F(LoopApiTest, FailuresAreReported) {
  Api& k = api();
  const fs::path loopFile = tmp / "kvo32rb.tmp", out = base / "render.wav";
  EXPECT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 1);
  EXPECT_EQ(k.RWaveStop(), 0);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 0);
  initLoopPlayer(k);
  EXPECT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 1) << "no loop file";
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 0);
  EXPECT_FALSE(fs::exists(out));
  for (size_t bytes : {0, 1}) {
    std::ofstream(loopFile, std::ios::binary).write("\x01", std::streamsize(bytes));
    EXPECT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 1) << bytes << " bytes";
  }
  EXPECT_EQ(k.RWaveLaden((base / "missing.wav").string().c_str(), 0, 0, 0, 0), 1);

  writeRaw(loopFile, loopSound(20000));
  k.AExport((base / "export.wav").string().c_str(), 176400);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 0) << "a render during an export";
  EXPECT_FALSE(fs::exists(out));
  k.AExport("", 0);
  const std::string longPath = (base / std::string(300, 'x')).string();
  EXPECT_EQ(k.REffekt(longPath.c_str(), 0), 0);
  EXPECT_EQ(k.REffekt("", 0), 0) << "no file by that name";
}

// The path command renders whatever KonvertMode says, and leaves nothing
// armed: after a refused render too, the next load plays the loop.
TEST_F(LoopApiTest, PathCommandLeavesTheNextLoadPlaying) {
  Api& k = api();
  writeRaw(tmp / "kvo32rb.tmp", loopSound(20000));
  const fs::path out = base / "render.wav";
  initLoopPlayer(k);
  EXPECT_EQ(k.REffekt("KonvertMode", 3), 1);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  EXPECT_TRUE(fs::exists(out));
  k.AExport((base / "export.wav").string().c_str(), 176400);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 0);
  k.AExport("", 0);
  fs::remove(out);
  EXPECT_EQ(k.REffekt("KonvertMode", 0), 1);
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  EXPECT_FALSE(fs::exists(out));
  if (k.RWavePlay() & kNoSound) GTEST_SKIP() << "no sound device on this machine";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (k.DGetZeit(4) <= 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(k.DGetZeit(4), 0) << "the loop slot does not play";
  // LoopMode restarts a loaded loop in the new mode.
  EXPECT_EQ(k.REffekt("LoopMode", 0), 1);
  EXPECT_EQ(k.RWaveStop(), 1);
  EXPECT_EQ(k.REffekt("LoopMode", 1), 1);
}

// Drum voices imported while the loop plays through every effect stage: the
// conversion borrows the effect chain's buffers and state, so it waits for
// the refill pass instead of running through it (ThreadSanitizer sees any
// overlap), and every voice still converts.
TEST_F(LoopApiTest, DrumVoiceImportsWhileTheLoopPlays) {
  Api& k = api();
  writeRaw(tmp / "kvo32rb.tmp", loopSound(300000));
  const fs::path voice = base / "voice.wav";
  {
    const std::vector<int16_t> v = loopSound(20000, 12000);
    wavtest::Wav w;
    w.data = wavtest::pcm(v);
    const wavtest::Bytes b = wavtest::build(w);
    std::ofstream(voice, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  initLoopPlayer(k);
  loopmodel::Settings s;
  switchEveryStageOn(k, s);
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  if (k.RWavePlay() & kNoSound) GTEST_SKIP() << "no sound device on this machine";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Three seconds of the loop played span several refill passes.
  const int32_t played = 3 * 88200;
  int imports = 0;
  while ((imports < 50 || k.DGetZeit(4) < played) && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(k.RWavToTemp(voice.string().c_str(), nullptr, 1 + imports % 10, 0, 0, 0, 1), 0);
    ++imports;
  }
  EXPECT_GE(k.DGetZeit(4), played) << "the loop slot does not play";
  EXPECT_EQ(k.RWaveStop(), 1);
}

// A loop file cut short while it plays: the refill pass that reads past its
// new end ends there, says so in the status word, and the host goes on. (On
// Windows a mapped file cannot be cut.)
TEST_F(LoopApiTest, LoopFileCutShortKeepsTheHostAlive) {
  Api& k = api();
  const fs::path loopFile = tmp / "kvo32rb.tmp";
  writeRaw(loopFile, loopSound(300000));
  initLoopPlayer(k);
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  if (k.RWavePlay() & kNoSound) GTEST_SKIP() << "no sound device on this machine";
  std::error_code cut;
  fs::resize_file(loopFile, 0, cut);
  // The first start after the device opens writes a whole ring ahead: the
  // next refill comes once that much has played.
  for (int i = 0; i < (cut ? 30 : 200) && (cut || !(k.RWavePlay() & kNoSound)); ++i) {
    EXPECT_EQ(k.DPlayUpdate(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!cut) {
    EXPECT_EQ(k.RWavePlay() & kNoSound, kNoSound);
  }
  k.ADevice(0); // clears the status word for the next test
  EXPECT_EQ(k.RWaveStop(), 1);
  writeRaw(loopFile, loopSound(20000));
  EXPECT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  EXPECT_EQ(k.RWaveStop(), 1);
}
