// The grain engine against a plain model written here: grains kept as a list
// of what sounds (at most five), positions taken modulo the source, the sum
// resampled sample by sample. Pitch and tempo settings, renders of many
// sizes across the source's end, short sources (read only inside them: the
// sources are heap arrays of exactly their length), the stretch clamp.
#include "dsp/grain.h"
#include "host/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace kvo;

namespace {

constexpr int kWindow = 47250;

int64_t mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

struct GrainModel {
  struct Grain {
    int64_t pos, windowPos;
  };
  const std::vector<int16_t>& src;
  std::vector<int32_t> window;
  std::vector<Grain> sounding;
  int64_t inputHop = 0, outputHop = 0, windowStep = 0, ratio = 16384;
  int64_t countdown = 0, nextStart = 0, phase = 0;
  int32_t previous = 0, current = 0;

  explicit GrainModel(const std::vector<int16_t>& source) : src(source), window(kWindow) {
    for (int i = 0; i < kWindow / 2; ++i) {
      const double x = double(i) / double(kWindow - 1) * 5.0 - 2.5;
      window[size_t(i)] = window[size_t(kWindow - 1 - i)] = int32_t(std::exp(-x * x) * 8192.0);
    }
  }

  // The loop player's parameters for stretch g (already in range).
  void set(int64_t g, int mode) {
    inputHop = ((13762560 / (g + 16384) + 2370) * 16384 + 8192) / (g + 16384);
    outputHop = inputHop * g / 16384;
    windowStep = 58982400 / (g + 16384) + 400;
    ratio = mode == 1 ? 16384 : g;
  }

  // Grain m of the ones that would be sounding started m hops after the
  // first; the window is counted as 47250 / (step / 256) samples long.
  void start() {
    const int64_t len = int64_t(src.size());
    const int64_t d0 = outputHop - kWindow / std::max<int64_t>(1, windowStep >> 8);
    int64_t m = 0;
    for (; m < 5 && d0 + m * outputHop <= 0; ++m)
      sounding.push_back(
          {mod(m * (inputHop - outputHop), len), -(d0 + m * outputHop) * windowStep});
    countdown = std::max<int64_t>(d0 + m * outputHop, 1);
    nextStart = mod(d0 + m * inputHop, len);
    ratio = 16384;
  }

  int32_t nextSum() {
    int64_t sum = 0;
    for (Grain& g : sounding) {
      sum += int64_t(src.at(size_t(g.pos))) * window.at(size_t(g.windowPos >> 8));
      g.pos = (g.pos + 1) % int64_t(src.size());
      g.windowPos += windowStep;
    }
    std::erase_if(sounding, [](const Grain& g) { return g.windowPos >= int64_t(kWindow) * 256; });
    if (--countdown == 0) {
      countdown = outputHop;
      if (sounding.size() < 5) sounding.push_back({nextStart, 0});
      nextStart = (nextStart + inputHop) % int64_t(src.size());
    }
    if (sum >= 268427264) return 32767;
    if (sum <= -268435456) return -32767;
    return int32_t(sum >> 13);
  }

  std::vector<int16_t> render(int count) {
    std::vector<int16_t> out;
    int64_t needed = 0, made = -1;
    while (int(out.size()) < count) {
      for (; made < needed; ++made) {
        previous = current;
        current = nextSum();
      }
      const int64_t f = phase & 16383;
      out.push_back(int16_t((previous * (16383 - f) + current * f) >> 14));
      phase = f + ratio;
      needed += phase >> 14;
    }
    return out;
  }
};

std::vector<int16_t> testSource(size_t n, bool fullScale) {
  std::vector<int16_t> v(n);
  uint32_t r = 12345;
  for (size_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    if (fullScale)
      v[i] = (i / 37) % 2 ? 32767 : -32768;
    else
      v[i] = int16_t(std::sin(double(i) * 0.013) * 15000 + int16_t(r >> 16) / 4);
  }
  return v;
}

class GrainTest : public ::testing::Test {
 protected:
  GrainEngine e{};

  void SetUp() override {
    ABuildTables();
    RResetLoop();
  }
  void TearDown() override {
    AFreeTables();
    RFreeGrainRecords();
    zeroRecord(eng);
  }

  // The engine on a heap copy of exactly the source's length; renders of the
  // given sizes compared with the model's.
  void expectMatches(const std::vector<int16_t>& src, int32_t stretch, int mode,
                     const std::vector<int>& counts) {
    std::unique_ptr<int16_t[]> exact(new int16_t[src.size()]);
    std::copy(src.begin(), src.end(), exact.get());
    GrainModel model(src);
    RSetGrainParameters(e, stretch, mode);
    RStretchInit(e, exact.get(), nullptr, int32_t(src.size()), 0);
    model.set(std::clamp(stretch, 1013, 50641), mode);
    model.start();
    RSetGrainParameters(e, stretch, mode);
    model.set(std::clamp(stretch, 1013, 50641), mode);
    for (int n : counts) {
      std::vector<int16_t> out(size_t(n) + 1, 0x5555);
      e.output = out.data();
      e.outputCount = n;
      RStretchRender(e);
      ASSERT_EQ(out[size_t(n)], 0x5555) << "wrote past its count";
      out.pop_back();
      ASSERT_EQ(out, model.render(n)) << "stretch " << stretch << " mode " << mode << " length "
                                      << src.size() << " render of " << n;
      ASSERT_GE(e.nextStart, 0);
      ASSERT_LT(e.nextStart, e.sourceLength);
    }
  }
};

TEST_F(GrainTest, ParametersFromStretch) {
  const struct {
    int32_t g;
    int mode;
    int32_t in, out, step, ratio;
  } cases[] = {
      {8192, 0, 1953, 976, 2800, 8192},
      {16384, 0, 1395, 1395, 2200, 16384},
      {32768, 0, 883, 1766, 1600, 32768},
      {32768, 1, 883, 1766, 1600, 16384},
  };
  for (const auto& c : cases) {
    RSetGrainParameters(e, c.g, c.mode);
    EXPECT_EQ(e.inputHop, c.in) << c.g;
    EXPECT_EQ(e.outputHop, c.out) << c.g;
    EXPECT_EQ(e.windowStep, c.step) << c.g;
    EXPECT_EQ(e.ratio, c.ratio) << c.g;
    EXPECT_EQ(RGetParam(20), c.in);
    EXPECT_EQ(RGetParam(21), c.out);
    EXPECT_EQ(RGetParam(22), c.step);
  }
}

// Stretch values outside 1013..50641 (a zero divisor at -16384, a negative
// ratio that never reaches its count, grains starting past the window) are
// taken as the nearest end.
TEST_F(GrainTest, StretchIsClamped) {
  const auto parameters = [this](int32_t g) {
    RSetGrainParameters(e, g, 0);
    return std::vector<int32_t>{e.inputHop, e.outputHop, e.windowStep, e.ratio};
  };
  const std::vector<int32_t> low = parameters(1013), high = parameters(50641);
  EXPECT_EQ(low[3], 1013);
  EXPECT_EQ(high[3], 50641);
  for (int32_t g : {INT32_MIN, -16384, -1, 0, 1012}) EXPECT_EQ(parameters(g), low) << g;
  for (int32_t g : {50642, 65536, INT32_MAX}) EXPECT_EQ(parameters(g), high) << g;
  const std::vector<int16_t> src = testSource(20011, false);
  expectMatches(src, -16384, 0, {4000, 4000});
  expectMatches(src, INT32_MAX, 0, {4000, 4000});
}

// Over the whole range every grain sounding at the start is inside the
// window and the source.
TEST_F(GrainTest, PreStartedGrainsInsideWindowForEveryStretch) {
  std::vector<int16_t> src(3000, 0);
  for (int32_t g = 1013; g <= 50641; ++g) {
    RSetGrainParameters(e, g, 0);
    RStretchInit(e, src.data(), nullptr, int32_t(src.size()), 0);
    for (int i = 0; i < e.grainCount; ++i) {
      const GrainRecord& r = e.grains[i];
      if (!r.grainActive) continue;
      ASSERT_GE(r.grainWindowPos, 0) << g;
      ASSERT_LT(r.grainWindowPos, e.windowEnd) << g;
      ASSERT_LT(r.grainPos, 3000) << g;
    }
  }
}

TEST_F(GrainTest, InitAtUnison) {
  const std::vector<int16_t> src = testSource(20011, false);
  RSetGrainParameters(e, 16384, 0);
  int16_t out[1];
  RStretchInit(e, src.data(), out, 20011, 77);
  EXPECT_EQ(e.source, src.data());
  EXPECT_EQ(e.output, out);
  EXPECT_EQ(e.sourceLength, 20011);
  EXPECT_EQ(e.outputCount, 77);
  EXPECT_EQ(e.grains, eng.loop.grainRecords);
  EXPECT_EQ(e.grainCount, 5);
  EXPECT_EQ(e.window, eng.loop.grainWindow);
  EXPECT_EQ(e.windowLength, 47250);
  EXPECT_EQ(e.windowEnd, 47250 * 256);
  EXPECT_EQ(e.ratio, 16384);
  EXPECT_EQ(e.phase, 0);
  EXPECT_EQ(e.previous, 0);
  EXPECT_EQ(e.current, 0);
  // A grain of step 2200 counts as 47250 / 8 = 5906 samples here: four are
  // sounding, 4511, 3116, 1721 and 326 samples in.
  const int32_t windowPos[4] = {4511 * 2200, 3116 * 2200, 1721 * 2200, 326 * 2200};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(e.grains[i].grainActive, 1);
    EXPECT_EQ(e.grains[i].grainPos, 0);
    EXPECT_EQ(e.grains[i].grainWindowPos, windowPos[i]);
  }
  EXPECT_EQ(e.grains[4].grainActive, 0);
  EXPECT_EQ(e.countdown, 1069);
  EXPECT_EQ(e.nextStart, 1069);
}

TEST_F(GrainTest, RenderMatchesModel) {
  const std::vector<int> counts = {1, 2, 37, 4096, 37800, 500, 9000, 1, 18900};
  const std::vector<int16_t> src = testSource(20011, false);
  const struct {
    int32_t g;
    int mode;
  } cases[] = {{8192, 0}, {13777, 0}, {16384, 0}, {32768, 0}, {21000, 1}};
  for (const auto& c : cases) expectMatches(src, c.g, c.mode, counts);
  // Full-scale input drives the grain sum into its clamp.
  const std::vector<int16_t> loud = testSource(20011, true);
  for (int32_t g : {1013, 16384, 50641}) expectMatches(loud, g, 0, {30000});
}

// New parameters between renders apply from the next sample on.
TEST_F(GrainTest, ParameterChangeBetweenRenders) {
  const std::vector<int16_t> src = testSource(30000, false);
  GrainModel model(src);
  RSetGrainParameters(e, 16384, 0);
  RStretchInit(e, src.data(), nullptr, 30000, 0);
  model.set(16384, 0);
  model.start();
  const struct {
    int32_t g;
    int mode;
    int n;
  } steps[] = {
      {16384, 0, 5000}, {8192, 0, 3000}, {32768, 0, 3000}, {21000, 1, 7000}, {13777, 0, 100}};
  for (const auto& s : steps) {
    RSetGrainParameters(e, s.g, s.mode);
    model.set(s.g, s.mode);
    std::vector<int16_t> out(size_t(s.n));
    e.output = out.data();
    e.outputCount = s.n;
    RStretchRender(e);
    ASSERT_EQ(out, model.render(s.n)) << s.g;
  }
}

// Loops shorter than what the grains sounding at the start span, pitched
// down and up: every read stays inside the source.
TEST_F(GrainTest, ShortSourcesReadOnlyInside) {
  for (int32_t length : {1, 2, 3, 100, 883, 976, 977, 1500, 1953, 2649, 2650, 2899, 2900, 4000}) {
    const std::vector<int16_t> src = testSource(size_t(length), false);
    for (int32_t g : {1013, 8192, 13777, 32768, 50641}) expectMatches(src, g, 0, {3000, 7000});
    expectMatches(src, 21000, 1, {3000, 7000});
  }
}

TEST_F(GrainTest, RenderOfNothingChangesNothing) {
  const std::vector<int16_t> src = testSource(20011, false);
  RSetGrainParameters(e, 8192, 0);
  RStretchInit(e, src.data(), nullptr, 20011, 0);
  RSetGrainParameters(e, 8192, 0);
  std::vector<int16_t> out(100, 0);
  e.output = out.data();
  e.outputCount = 100;
  RStretchRender(e);
  const auto state = [this] {
    std::vector<int32_t> v = {e.previous, e.current, e.phase, e.countdown, e.nextStart};
    for (int i = 0; i < 5; ++i)
      v.insert(v.end(),
               {e.grains[i].grainPos, e.grains[i].grainWindowPos, e.grains[i].grainActive});
    return v;
  };
  const std::vector<int32_t> before = state();
  const std::vector<int16_t> rendered = out;
  e.outputCount = 0;
  RStretchRender(e);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(out, rendered);
}

} // namespace
