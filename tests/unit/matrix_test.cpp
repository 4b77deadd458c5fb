// The play matrix inside the engine: whole grids and the short mode against
// the model and against values worked by hand, a re-render from a given step
// into a loaded loop and into the loop file, the bounds of the grid (bars,
// pitches, the parameter block, the destination's size), a source that is
// missing or cannot be mapped, the matrix length of "MatrixMode", and a loop
// file cut short under the render.
#include "support/slot_fixture.h"

#include "loop/loop.h"

#include "support/matrix_model.h"
#include "support/same_bytes.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kvo;

namespace {

using samebytes::firstDifference;

constexpr int32_t kStep = 4725;
constexpr size_t kFourBars = 302400; // samples

class MatrixTest : public SlotTest {
 protected:
  std::vector<int32_t> grid = std::vector<int32_t>(kParamSlots, 0);

  std::string sourceFile() const { return dir + "kvo32ro.tmp"; }
  std::string loopFile() const { return eng.core.tempFiles[TempLoop]; }

  static void writeSamples(const std::string& path, const std::vector<int16_t>& s) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
  }
  static std::vector<int16_t> samplesOf(const std::string& path) {
    const std::vector<uint8_t> b = readFile(path);
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }

  // The grid's slots 100..319 into the parameter block.
  void setGrid() const {
    for (int i = kParamMatrixFirstStep; i < kParamSlots; ++i)
      eng.core.paramBlock[i] = grid[size_t(i)];
  }
  void strike(int step, int32_t value) { grid[size_t(100 + step)] = value; }

  // The loop file mapped as the loaded loop, its slot not started.
  void loadLoop(const std::vector<int16_t>& s) {
    writeSamples(loopFile(), s);
    REffekt("KonvertMode", 3);
    ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
    REffekt("KonvertMode", 0);
  }
  // The loaded loop's data as the loop player reads it.
  static std::vector<int16_t> loadedData() {
    const LoopState& l = eng.loop;
    std::vector<int16_t> s(size_t(l.viewBytes) / 2);
    std::memcpy(s.data(), l.view, s.size() * 2);
    return s;
  }

  // Renders through the effect command, which answers `answer`, and returns
  // the loop data.
  std::vector<int16_t> build(int32_t first, bool loaded = false, int32_t answer = 1) {
    setGrid();
    EXPECT_EQ(REffekt("PlayMatrix", first), answer);
    return loaded ? loadedData() : samplesOf(loopFile());
  }
};

// A sample with full-scale ends, so that the interpolation's shift of
// negative values shows.
std::vector<int16_t> sample(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<int16_t>(i % 3 == 0   ? -32768
                                : i % 3 == 1 ? 32767
                                             : int(i * 7919 % 65536) - 32768);
  return s;
}

} // namespace

// Whole grids into the loop file, made anew at four bars over whatever it
// held: the model's samples, every pitch, held and repeated notes, the step
// after the matrix read for the last step's fade.
TEST_F(MatrixTest, WholeGridsAsTheModel) {
  const struct {
    const char* what;
    int32_t bars, shortMode;
    std::vector<std::pair<int, int32_t>> strikes;
    size_t sourceSamples;
  } cases[] = {
      {"four bars, every pitch once, some notes held over steps",
       4,
       0,
       {{0, 13},  {1, 1},   {3, 25},  {4, 7},   {8, 19},  {9, 2},   {10, 3},  {11, 4},  {12, 5},
        {16, 6},  {20, 8},  {24, 9},  {28, 10}, {32, 11}, {36, 12}, {40, 14}, {44, 15}, {48, 16},
        {50, 17}, {52, 18}, {54, 20}, {56, 21}, {58, 22}, {60, 23}, {62, 24}, {63, 13}},
       30000},
      {"two bars of one long note, the next bar's first step struck",
       2,
       0,
       {{0, 20}, {32, 13}},
       200000},
      {"a short sample struck on every step, short mode",
       4,
       1,
       {{0, 13}, {5, 1}, {6, 25}, {7, 13}},
       3000},
      {"one bar, notes longer than a step cut by the next strike",
       1,
       0,
       {{0, 13}, {2, 13}, {3, 1}},
       20000},
  };
  const std::vector<int16_t> junk(400000, 1234);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(grid.begin(), grid.end(), 0);
    grid[164] = c.bars;
    grid[165] = c.shortMode;
    for (const auto& [step, value] : c.strikes) strike(step, value);
    if (c.shortMode)
      for (int i = 8; i < 64; ++i) strike(i, 1 + i % 25);
    const std::vector<int16_t> source = sample(c.sourceSamples);
    writeSamples(sourceFile(), source);
    writeSamples(loopFile(), junk);
    const std::vector<int16_t> got = build(0);
    const std::vector<int16_t> want =
        matrixmodel::render(source, grid, 0, std::vector<int16_t>(kFourBars, 0));
    ASSERT_EQ(got.size(), kFourBars);
    EXPECT_EQ(firstDifference(got, want), kFourBars);
  }
}

// Values worked by hand: a note at its own pitch plays every sample times
// 16383/16384 for up to a bar, fading only when the step after the matrix is
// struck; an octave up reads every second sample and ends within its step;
// in short mode a strike sounds its own step, faded.
TEST_F(MatrixTest, StrikesWorkedByHand) {
  const std::vector<int16_t> s = sample(100000);
  writeSamples(sourceFile(), s);
  grid[164] = 1;
  strike(0, 13);
  for (const int32_t after : {0, 5}) {
    SCOPED_TRACE(after);
    grid[116] = after;
    const std::vector<int16_t> got = build(0);
    for (int j = 0; j < 16 * kStep; ++j) {
      int32_t want = (s[size_t(j)] * 16383) >> 14;
      const int k = 16 * kStep - j;
      if (after > 0 && k <= 63) want = (want * k) >> 6;
      ASSERT_EQ(got[size_t(j)], want) << j;
    }
    for (size_t j = 16 * kStep; j < got.size(); ++j) ASSERT_EQ(got[j], 0) << j;
  }
  grid[116] = 0;

  writeSamples(sourceFile(), sample(9450));
  strike(0, 1);
  std::vector<int16_t> got = build(0);
  for (int j = 0; j < kStep; ++j) ASSERT_EQ(got[size_t(j)], (s[size_t(2 * j)] * 16383) >> 14) << j;
  for (size_t j = kStep; j < got.size(); ++j) ASSERT_EQ(got[j], 0) << j;

  writeSamples(sourceFile(), s);
  strike(0, 13);
  strike(4, 13);
  grid[165] = 1;
  got = build(0);
  for (int step = 0; step < 16; ++step) {
    for (int j = 0; j < kStep; ++j) {
      int32_t want = 0;
      if (step == 0 || step == 4) {
        want = (s[size_t(j)] * 16383) >> 14;
        if (kStep - j <= 63) want = (want * (kStep - j)) >> 6;
      }
      ASSERT_EQ(got[size_t(step * kStep + j)], want) << "step " << step << " sample " << j;
    }
  }
}

// A re-render from step `first` - 1 rewrites that step and those after it up
// to the next strike; the others keep what the last render left, in a loaded
// loop and in the loop file, which is kept rather than made anew. Without a
// loop file it is made at four bars.
TEST_F(MatrixTest, ReRenderFromAStepKeepsTheOthers) {
  const std::vector<int16_t> source = sample(40000);
  writeSamples(sourceFile(), source);
  const struct {
    const char* what;
    bool loaded;
    int32_t first;
  } cases[] = {
      {"loaded loop, from step 4", true, 5},
      {"loop file, from step 4", false, 5},
      {"loop file, from step 0", false, 1},
      {"loop file, from an unstruck step 6", false, 7},
      {"loop file, from the last step", false, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(grid.begin(), grid.end(), 0);
    grid[164] = 4;
    for (const int step : {0, 4, 8, 12, 40}) strike(step, 13);
    if (c.loaded) loadLoop(std::vector<int16_t>(kFourBars, 0));
    const std::vector<int16_t> before = build(0, c.loaded);
    // The host moves the notes at steps 4 and 8 and adds one at step 6; the
    // grid's other strikes stay.
    strike(4, 1);
    strike(6, 20);
    strike(8, 25);
    const std::vector<int16_t> got = build(c.first, c.loaded);
    const std::vector<int16_t> want = matrixmodel::render(source, grid, c.first, before);
    ASSERT_EQ(got.size(), kFourBars);
    EXPECT_EQ(firstDifference(got, want), kFourBars);
    if (c.first == 5) {
      // Steps 4 and 5 changed, 6 on did not: the strike there stops it.
      EXPECT_EQ(firstDifference(got, before) / kStep, 4u);
      EXPECT_TRUE(std::equal(got.begin() + 6 * kStep, got.end(), before.begin() + 6 * kStep));
    }
    if (c.loaded) RWaveStop();
  }

  std::filesystem::remove(loopFile());
  strike(0, 0);
  const std::vector<int16_t> got = build(5);
  ASSERT_EQ(got.size(), kFourBars);
  EXPECT_EQ(firstDifference(
                got, matrixmodel::render(source, grid, 5, std::vector<int16_t>(kFourBars, 0))),
            kFourBars);
}

// The grid's bounds: bars of 0 or fewer render nothing, more than four only
// the steps the destination takes and the parameter block holds (a step past
// slot 319 is not struck), values above 25 play as 25.
TEST_F(MatrixTest, GridBounds) {
  const std::vector<int16_t> source = sample(12000);
  writeSamples(sourceFile(), source);
  const std::vector<int16_t> filler(20 * 16 * kStep, -5); // 20 bars loaded
  const struct {
    const char* what;
    int32_t bars;
    size_t loadedSamples; // 0: the loop file made by the render
    size_t wantSamples;
  } cases[] = {
      {"no bars", 0, 0, kFourBars},
      {"negative bars", -3, 0, kFourBars},
      {"the lowest bar count", INT32_MIN, 0, kFourBars},
      {"five bars into the four the render makes", 5, 0, kFourBars},
      {"the highest bar count", INT32_MAX, 0, kFourBars},
      {"four bars into a loop of 10 whole steps and a part", 4, 10 * kStep + 1000,
       10 * kStep + 1000},
      {"fourteen bars into twenty: the 220 steps of the block", 14, 20 * 16 * kStep,
       20 * 16 * kStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(grid.begin(), grid.end(), 0);
    for (int i = 0; i < 220; i += 3) strike(i, 1 + (i * 7) % 25);
    strike(219, 13); // faded only by what follows it: the block ends there
    grid[164] = c.bars;
    std::vector<int16_t> before(c.wantSamples, 0);
    if (c.loadedSamples > 0) {
      before.assign(filler.begin(), filler.begin() + std::ptrdiff_t(c.loadedSamples));
      loadLoop(before);
    }
    const std::vector<int16_t> got = build(0, c.loadedSamples > 0);
    ASSERT_EQ(got.size(), c.wantSamples);
    const std::vector<int16_t> want = matrixmodel::render(source, grid, 0, before);
    EXPECT_EQ(firstDifference(got, want), c.wantSamples);
    if (c.bars <= 0) {
      EXPECT_EQ(got, before);
    }
    if (c.loadedSamples > 0) RWaveStop();
  }

  std::fill(grid.begin(), grid.end(), 0);
  grid[164] = 1;
  strike(0, 25);
  strike(9, 25);
  const std::vector<int16_t> at25 = build(0);
  for (const int32_t v : {26, 1000, INT32_MAX}) {
    SCOPED_TRACE(v);
    strike(0, v);
    strike(9, v);
    EXPECT_EQ(build(0), at25);
  }
}

// A source that does not exist, is empty or cannot be mapped leaves the loop
// data as it was: the loaded loop's, or the loop file, which is not made
// anew; the command answers 0, nothing rendered.
TEST_F(MatrixTest, MissingOrUnmappableSourceChangesNothing) {
  const std::vector<int16_t> old(kFourBars / 2, 777);
  grid[164] = 4;
  strike(0, 13);
  const struct {
    const char* what;
    bool exists, empty, mapFails;
  } sources[] = {
      {"missing", false, false, false},
      {"empty", true, true, false},
      {"cannot be mapped", true, false, true},
  };
  for (const auto& c : sources) {
    for (const bool loaded : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (loaded ? ", loop loaded" : ", loop file"));
      std::filesystem::remove(sourceFile());
      if (c.exists) writeSamples(sourceFile(), c.empty ? std::vector<int16_t>{} : sample(5000));
      if (loaded)
        loadLoop(old);
      else
        writeSamples(loopFile(), old);
      if (c.mapFails) sim::failNext(sim::Op::MapFile, 1);
      EXPECT_EQ(build(0, loaded, 0), old);
      sim::clearFaults();
      if (loaded) RWaveStop();
    }
  }
}

// "MatrixMode" takes its length from slot 164's bars; none (0 or fewer) is
// the loop file's whole samples, when loaded now or at the next load; more
// than 32 bits of bytes is refused and keeps the mode as it was.
TEST_F(MatrixTest, MatrixModeLength) {
  LoopState& l = eng.loop;
  const struct {
    int32_t bars;
    int32_t answer, length;
  } cases[] = {
      {1, 1, 151200}, {4, 1, 604800}, {0, 1, 100001 & ~1}, {-2, 1, 100000}, {14204, 0, 302400}};
  for (const bool loadAfter : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.bars << (loadAfter ? " before the load" : " loaded"));
      std::ofstream(loopFile(), std::ios::binary).write(std::string(100001, '\1').data(), 100001);
      eng.core.paramBlock[164] = 2;
      ASSERT_EQ(REffekt("MatrixMode", 0), 1);
      REffekt("KonvertMode", 3);
      if (!loadAfter) {
        ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
      }
      eng.core.paramBlock[164] = c.bars;
      EXPECT_EQ(REffekt("MatrixMode", 0), c.answer);
      if (loadAfter) {
        ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
      }
      EXPECT_EQ(l.matrixMarker, kMatrixModeMarker);
      EXPECT_EQ(l.length, c.length);
      RWaveStop();
      EXPECT_EQ(l.matrixMarker, 0);
    }
  }
  REffekt("KonvertMode", 0);
}

// A loaded loop file cut short under the render ends the render (answering
// 0), not the host; the next render into a whole file is as the model says.
TEST_F(MatrixTest, LoopFileCutShortEndsTheRender) {
  const std::vector<int16_t> source = sample(30000);
  writeSamples(sourceFile(), source);
  grid[164] = 4;
  for (int i = 0; i < 64; i += 4) strike(i, 13);
  loadLoop(std::vector<int16_t>(kFourBars, 0));
  std::filesystem::resize_file(loopFile(), 4096);
  setGrid();
  EXPECT_EQ(RBuildPlayMatrix(0), 0);
  RWaveStop();
  const std::vector<int16_t> got = build(0);
  EXPECT_EQ(got, matrixmodel::render(source, grid, 0, std::vector<int16_t>(kFourBars, 0)));
}
