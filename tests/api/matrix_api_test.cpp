// The play matrix through the exported calls, as a host drives it: a sample
// imported as the matrix source, the grid set in the parameter block and
// rendered into the loop file, the loop loaded in matrix mode and rendered by
// the path command through the effect chain (twice: the command keeps matrix
// mode), and the calls before AInit. With $KVO_CROSSCHECK_MATRIX_OUT set,
// CrossBuildMatrixRender keeps its render there, so the Linux library's and
// the Windows DLL's files can be compared.
#include "support/api.h"
#include "support/loop_host.h"
#include "support/loop_model.h"
#include "support/matrix_model.h"
#include "support/same_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using samebytes::firstDifference;

using MatrixApiTest = ApiTest;

constexpr int32_t kReload = 123;
constexpr size_t kFourBars = 302400;

std::vector<int16_t> samplesOf(const fs::path& p, size_t from = 0) {
  std::ifstream f(p, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  std::vector<int16_t> s(b.size() > from ? (b.size() - from) / 2 : 0);
  if (!s.empty()) std::memcpy(s.data(), b.data() + from, s.size() * 2);
  return s;
}

// A drum-like hit: a falling tone with a click at its start.
std::vector<int16_t> hit(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i);
    s[i] = int16_t(30000.0 * std::exp(-t / 3000.0) * std::sin(t * (0.2 - t * 1e-5)) +
                   (i < 40 ? 2000 : 0));
  }
  return s;
}

// A house groove over four bars: the sample on the beats, pitched fills,
// a note held over several steps.
std::vector<int32_t> groove(int32_t shortMode) {
  std::vector<int32_t> p(320, 0);
  p[164] = 4;
  p[165] = shortMode;
  for (int i = 0; i < 64; i += 4) p[size_t(100 + i)] = 13;
  for (const int i : {6, 14, 22, 30, 38, 46}) p[size_t(100 + i)] = 6;
  for (const int i : {55, 57, 59}) p[size_t(100 + i)] = 20;
  p[163] = 1;
  return p;
}

void setGrid(Api& k, const std::vector<int32_t>& p) {
  for (int i = 100; i < 320; ++i) k.RWaveParam(i, p[size_t(i)]);
}

// The engine, its loop player's modes set afresh (they outlive AEnd in a
// process), and the sample imported as the matrix source.
void start(Api& k, const fs::path& base, const fs::path& tmp) {
  ASSERT_EQ(k.AInit(0), 0);
  k.REffekt("KonvertMode", 0);
  k.REffekt("StretchMode", 0);
  k.REffekt("LoopMode", 1);
  const fs::path wav = base / "hit.wav";
  writeWav(wav, hit(20000));
  ASSERT_EQ(
      k.RWavToTemp(wav.string().c_str(), (tmp / "kvo32ro.tmp").string().c_str(), 0, 0, 0, 0, 0), 0);
}

// Every stage of the chain on, its sliders at 0.
loopmodel::Settings everyStage(Api& k) {
  loopmodel::Settings s;
  switchEveryStageOn(k, s);
  s.matrixBytes = 604800;
  return s;
}

} // namespace

// The grid rendered into the loop file as the model says, whole and in
// short mode, then again from step 55 after the host moved the fill.
TEST_F(MatrixApiTest, GridIntoTheLoopFileAsTheModel) {
  Api& k = api();
  for (const int32_t shortMode : {0, 1}) {
    SCOPED_TRACE(shortMode);
    start(k, base, tmp);
    if (HasFatalFailure()) return;
    const std::vector<int16_t> source = samplesOf(tmp / "kvo32ro.tmp");
    ASSERT_EQ(source.size(), 20000u);
    std::vector<int32_t> p = groove(shortMode);
    setGrid(k, p);
    EXPECT_EQ(k.REffekt("playmatrix", 0), 1);
    std::vector<int16_t> want =
        matrixmodel::render(source, p, 0, std::vector<int16_t>(kFourBars, 0));
    std::vector<int16_t> got = samplesOf(tmp / "kvo32rb.tmp");
    ASSERT_EQ(got.size(), kFourBars);
    EXPECT_EQ(firstDifference(got, want), kFourBars);

    p[155] = 0;
    p[156] = 25;
    setGrid(k, p);
    EXPECT_EQ(k.REffekt("PlayMatrix", 56), 1);
    want = matrixmodel::render(source, p, 56, want);
    got = samplesOf(tmp / "kvo32rb.tmp");
    EXPECT_EQ(firstDifference(got, want), kFourBars);
    k.AEnd();
  }
}

// The matrix loaded and rendered by the path command is the matrix through
// the chain, its length the four bars, and so is a second path command:
// unloading for the render does not end matrix mode.
TEST_F(MatrixApiTest, PathRenderOfAMatrixLoop) {
  Api& k = api();
  start(k, base, tmp);
  if (HasFatalFailure()) return;
  const std::vector<int16_t> source = samplesOf(tmp / "kvo32ro.tmp");
  const std::vector<int32_t> p = groove(0);
  setGrid(k, p);
  EXPECT_EQ(k.REffekt("PlayMatrix", 0), 1);
  const loopmodel::Settings s = everyStage(k);
  EXPECT_EQ(k.REffekt("MatrixMode", 0), 1);
  EXPECT_EQ(k.REffekt("KonvertMode", 3), 1);
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  const std::vector<int16_t> want =
      loopmodel::render(matrixmodel::render(source, p, 0, std::vector<int16_t>(kFourBars, 0)), s);
  ASSERT_EQ(want.size(), 2 * 37800u * 4 + 2 * 37800u); // eight blocks and the echo's two
  for (const char* name : {"first.wav", "second.wav"}) {
    SCOPED_TRACE(name);
    const fs::path out = base / name;
    EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
    const std::vector<int16_t> got = samplesOf(out, 44);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(firstDifference(got, want), want.size());
  }
}

// Before AInit the matrix renders nothing; a missing source leaves the loop
// file as it was; both answer 0.
TEST_F(MatrixApiTest, NoEngineOrNoSource) {
  Api& k = api();
  const std::vector<int16_t> old(1000, 99);
  std::ofstream(tmp / "kvo32ro.tmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(hit(5000).data()), 10000);
  EXPECT_EQ(k.REffekt("PlayMatrix", 0), 0);
  EXPECT_FALSE(fs::exists(tmp / "kvo32rb.tmp"));
  ASSERT_EQ(k.AInit(0), 0);
  fs::remove(tmp / "kvo32ro.tmp");
  std::ofstream(tmp / "kvo32rb.tmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(old.data()), 2000);
  setGrid(k, groove(0));
  EXPECT_EQ(k.REffekt("PlayMatrix", 0), 0);
  EXPECT_EQ(samplesOf(tmp / "kvo32rb.tmp"), old);
}

// The path render of a matrix loop with every stage on, kept for the
// comparison of the two builds.
TEST_F(MatrixApiTest, CrossBuildMatrixRender) {
  Api& k = api();
  start(k, base, tmp);
  if (HasFatalFailure()) return;
  setGrid(k, groove(0));
  EXPECT_EQ(k.REffekt("PlayMatrix", 0), 1);
  everyStage(k);
  for (int slot = 20; slot <= 36; ++slot)
    if (slot < 30 || slot > 34) k.RWaveParam(slot, 900 * slot);
  EXPECT_EQ(k.REffekt("MatrixMode", 0), 1);
  EXPECT_EQ(k.REffekt("KonvertMode", 3), 1);
  ASSERT_EQ(k.RWaveLaden("", kReload, 0, 0, 0), 0);
  const fs::path out = base / "matrix.wav";
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  ASSERT_EQ(fs::file_size(out), 44u + 10 * 75600u);
  if (const char* keep = std::getenv("KVO_CROSSCHECK_MATRIX_OUT"); keep && *keep)
    fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
}
