// The effect chain against a plain per-sample model written here (every value
// computed in 64 bits, then wrapped to 32 as a register keeps it), stage by
// stage and all at once; the coefficients at the ends and the middle of the
// sliders; the delay lines across the half bar; the smoothing limiter.
#include "fx/fx.h"
#include "support/engine_chain.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using namespace kvo;

namespace {

using namespace chainmodel;

// Noise with full-scale bursts, both ends of the 16-bit range included.
std::vector<int16_t> testSignal(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  uint32_t r = seed;
  for (size_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    const int16_t noise = static_cast<int16_t>(r >> 16);
    const size_t phase = i % 3000;
    v[i] = phase < 400 ? (phase % 100 < 50 ? 32767 : -32768) : phase < 1500 ? noise : noise / 8;
  }
  return v;
}

class EffectsTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> work = std::vector<uint8_t>(kWorkBlockBytes, 0);

  void SetUp() override {
    eng.core.workBlock = work.data();
    RAssignEffectBuffers();
    ABuildTables();
    for (int x = 1; x <= 4; ++x) eng.core.expConstants[x - 1] = std::exp(double(x));
    eng.core.paramBlock[19] = 32767;
    RResetEffectState();
  }
  void TearDown() override {
    AFreeTables();
    zeroRecord(eng);
  }

  // Sliders 20..29, 35, 36 as fractions of 32767, then the five switches.
  static void setSliders(std::initializer_list<double> sliders,
                         std::initializer_list<int> switches) {
    const int sliderSlots[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 35, 36};
    int i = 0;
    for (double s : sliders)
      eng.core.paramBlock[sliderSlots[i++]] = static_cast<int32_t>(s * 32767);
    i = 30;
    for (int s : switches) eng.core.paramBlock[i++] = s;
  }

  static std::vector<int16_t> apply(const std::vector<int16_t>& in, int32_t position) {
    std::vector<int16_t> out(in.size());
    RApplyEffects(out.data(), out.data() + out.size(), position, in.data());
    return out;
  }
};

struct ChainCase {
  const char* name;
  double sliders[12]; // 20..29, 35, 36
  int switches[5];    // filter, echo, distortion, volume, robot
};

const ChainCase kChainCases[] = {
    {"off", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0, 0}},
    {"filter", {0.7, 0.2, 0.6, 0.3, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
    {"filter widest, resonant", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
    {"filter narrow, bright", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
    {"echo", {0, 0, 0, 0, 0.9, 0.1, 0.2, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}},
    {"echo quiet", {0, 0, 0, 0, 0.3, 0.5, 0.9, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}},
    {"distortion", {0, 0, 0, 0, 0, 0, 0, 0.2, 0.1, 0, 0, 0}, {0, 0, 1, 0, 0}},
    {"volume", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0, 0}, {0, 0, 0, 1, 0}},
    {"volume negative switch", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1, 0, 0}, {0, 0, 0, -1, 0}},
    {"robot", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3, 0.2}, {0, 0, 0, 0, 1}},
    {"robot quiet", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.8, 0.9}, {0, 0, 0, 0, 1}},
    {"all on", {0.4, 0.6, 0.3, 0.5, 0.7, 0.2, 0.3, 0.4, 0.3, 0.2, 0.5, 0.4}, {1, 1, 1, 1, 1}},
    {"all on, extreme", {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}},
    {"all on, negative switches",
     {0.4, 0.6, 0.3, 0.5, 0.7, 0.2, 0.3, 0.4, 0.3, 0.2, 0.5, 0.4},
     {-1, -1, -1, -1, -1}},
};

TEST_F(EffectsTest, ChainMatchesModelPerStageAndAllOn) {
  // Blocks of several lengths, starting just before the half bar and
  // crossing it, with the coefficients recomputed before each.
  const int lengths[] = {1, 1000, 2500, 37800, 777, 5000};
  for (const ChainCase& c : kChainCases) {
    RResetEffectState();
    setSliders(
        {c.sliders[0], c.sliders[1], c.sliders[2], c.sliders[3], c.sliders[4], c.sliders[5],
         c.sliders[6], c.sliders[7], c.sliders[8], c.sliders[9], c.sliders[10], c.sliders[11]},
        {c.switches[0], c.switches[1], c.switches[2], c.switches[3], c.switches[4]});
    EngineChain model;
    int64_t position = 36100;
    uint32_t seed = 7;
    for (int n : lengths) {
      RComputeEffectCoefficients();
      const std::vector<int16_t> in = testSignal(size_t(n), seed++);
      const std::vector<int16_t> expected = model.run(in, position);
      ASSERT_EQ(apply(in, static_cast<int32_t>(position % kHalfBar)), expected)
          << c.name << ", block of " << n;
      position += n;
    }
    EXPECT_EQ(eng.effects.smoothLast, model.last) << c.name;
    EXPECT_EQ(eng.effects.smoothStep, model.step) << c.name;
  }
}

// Coefficient slots a host wrote beyond what the sliders give, and the
// loudest input: the chain wraps as 32-bit registers do, without undefined
// arithmetic.
TEST_F(EffectsTest, ChainWrapsWithExtremeCoefficients) {
  const struct {
    int slot;
    int32_t value;
  } overrides[][6] = {
      {{310, INT32_MAX},
       {304, INT32_MAX},
       {303, INT32_MIN},
       {311, INT32_MAX},
       {306, INT32_MAX},
       {309, INT32_MIN}},
      {{310, 1 << 20},
       {318, INT32_MAX},
       {319, INT32_MIN},
       {308, INT32_MIN},
       {307, INT32_MIN},
       {317, INT32_MAX}},
      {{310, 4095}, {306, 2}, {307, 0}, {317, -1}, {308, 1024}, {318, 1024}},
  };
  for (const auto& set : overrides) {
    RResetEffectState();
    setSliders({1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
    EngineChain model;
    int64_t position = 37000;
    for (int block = 0; block < 3; ++block) {
      RComputeEffectCoefficients();
      for (const auto& o : set) eng.core.paramBlock[o.slot] = o.value;
      const std::vector<int16_t> in = testSignal(3000, 99 + block);
      const std::vector<int16_t> expected = model.run(in, position);
      ASSERT_EQ(apply(in, static_cast<int32_t>(position)), expected)
          << set[0].value << " " << block;
      position += 3000;
    }
  }
}

TEST_F(EffectsTest, WithoutStagesOutputIsInputWithin32767) {
  const std::vector<int16_t> in = {0, 1, -1, 32767, -32768, -32767, 12345, -20000};
  const std::vector<int16_t> clamped = {0, 1, -1, 32767, -32767, -32767, 12345, -20000};
  setSliders({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
  RComputeEffectCoefficients();
  EXPECT_EQ(apply(in, 0), clamped);

  // A one-sample low-pass with all of the filter dry passes the signal.
  eng.core.paramBlock[19] = 100;
  eng.core.paramBlock[23] = 100;
  eng.core.paramBlock[30] = 1;
  RComputeEffectCoefficients();
  ASSERT_EQ(eng.effects.boxWidth, 1);
  ASSERT_EQ(eng.effects.resWet, 0);
  ASSERT_EQ(eng.effects.resDry, 8192);
  EXPECT_EQ(apply(in, 0), clamped);
}

TEST_F(EffectsTest, StretchModeCopiesAndEmptyBlockDoesNothing) {
  setSliders({0.4, 0.6, 0.3, 0.5, 0.7, 0.2, 0.3, 0.4, 0.3, 0.2, 0.5, 0.4}, {1, 1, 1, 1, 1});
  RComputeEffectCoefficients();
  const std::vector<int16_t> in = testSignal(500, 3);
  eng.loop.stretchMode = 1;
  EXPECT_EQ(apply(in, 100), in);
  EXPECT_EQ(eng.effects.boxWrite, 0);

  eng.loop.stretchMode = 0;
  int16_t out[2] = {77, 77};
  RApplyEffects(out, out, 0, in.data());
  RApplyEffects(out + 1, out, 0, in.data());
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(out[1], 77);
  EXPECT_EQ(eng.effects.boxWrite, 0);
  EXPECT_EQ(eng.effects.smoothStep, 512);
}

struct CoefficientCase {
  int32_t slider;
  int32_t c2, c1, slope, echoDelay, echoFeedback, echoLevel, blend, volume, robotDelay,
      robotFeedback, robotLevel;
  int32_t boxWidth, boxNorm, resDry, resWet, slopeGain;
};

// Slot 19 = 100, slots 20..36 all at the slider value; -1 marks a value the
// case does not pin down.
const CoefficientCase kCoefficientCases[] = {
    {0, -4095, 8150, 440, 37798, 999, 714, 471, 4096, 1181, 944, 824, 1, 16384, 0, 630, 3048},
    {100, -3891, 7536, 0, 1181, 0, 0, 0, 0, 295, 644, 100, 250, 189, 8192, 0, 5192},
    {50, -1, -1, -1, 18900, 499, 357, -1, 1101, 738, -1, -1, 31, 543, -1, -1, -1},
};

void expectCoefficients(const CoefficientCase& c, const char* what) {
  const Shared<int32_t>* p = eng.core.paramBlock;
  const EffectState& fx = eng.effects;
  const struct {
    int32_t expected, got;
    const char* name;
  } values[] = {{c.c2, p[303], "303"},
                {c.c1, p[304], "304"},
                {c.slope, p[306], "306"},
                {c.echoDelay, p[307], "307"},
                {c.echoFeedback, p[308], "308"},
                {c.echoLevel, p[309], "309"},
                {c.blend, p[310], "310"},
                {c.volume, p[311], "311"},
                {c.robotDelay, p[317], "317"},
                {c.robotFeedback, p[318], "318"},
                {c.robotLevel, p[319], "319"},
                {c.boxWidth, fx.boxWidth, "boxWidth"},
                {c.boxNorm, fx.boxNorm, "boxNorm"},
                {c.resDry, fx.resDry, "resDry"},
                {c.resWet, fx.resWet, "resWet"},
                {c.slopeGain, fx.slopeGain, "slopeGain"}};
  for (const auto& v : values)
    if (v.expected != -1) {
      EXPECT_EQ(v.got, v.expected) << what << " slider " << c.slider << ": " << v.name;
    }
}

TEST_F(EffectsTest, CoefficientsAtEndsAndMiddle) {
  for (const CoefficientCase& c : kCoefficientCases) {
    eng.core.paramBlock[19] = 100;
    for (int s = 20; s <= 36; ++s) eng.core.paramBlock[s] = c.slider;
    RComputeEffectCoefficients();
    expectCoefficients(c, "in range");
    EXPECT_EQ(eng.effects.limitHigh, 519984);
    EXPECT_EQ(eng.effects.limitLow, -519984);
    EXPECT_EQ(eng.effects.filterOn, c.slider);
    EXPECT_EQ(eng.effects.robotOn, c.slider);
  }
}

// Sliders beyond full scale count as full scale, negative ones as 0: every
// coefficient stays in its range (no conversion of an out-of-range double).
TEST_F(EffectsTest, SlidersOutsideFullScaleAreClamped) {
  const struct {
    int32_t full, value;
    const CoefficientCase& as;
  } cases[] = {
      {100, 101, kCoefficientCases[1]},       {100, INT32_MAX, kCoefficientCases[1]},
      {1, 1000000, kCoefficientCases[1]},     {100, -1, kCoefficientCases[0]},
      {100, INT32_MIN, kCoefficientCases[0]}, {INT32_MAX, INT32_MIN, kCoefficientCases[0]},
  };
  for (const auto& c : cases) {
    eng.core.paramBlock[19] = c.full;
    for (int s = 20; s <= 29; ++s) eng.core.paramBlock[s] = c.value;
    for (int s = 35; s <= 36; ++s) eng.core.paramBlock[s] = c.value;
    RComputeEffectCoefficients();
    expectCoefficients(c.as, "clamped");
  }
}

TEST_F(EffectsTest, FullScaleZeroOrNegativeLeavesCoefficients) {
  eng.core.paramBlock[19] = 100;
  for (int s = 20; s <= 36; ++s) eng.core.paramBlock[s] = 50;
  RComputeEffectCoefficients();
  for (int32_t full : {0, -1, -32767, INT32_MIN}) {
    eng.core.paramBlock[19] = full;
    for (int s = 20; s <= 36; ++s) eng.core.paramBlock[s] = 0;
    RComputeEffectCoefficients();
    expectCoefficients(kCoefficientCases[2], "no update");
    EXPECT_EQ(eng.effects.filterOn, 50) << full;
  }
}

// The low-pass sum is taken afresh from the ring at each update, over the
// new width, stepping back from the write index across the ring's start.
TEST_F(EffectsTest, UpdateRecomputesBoxSumFromRing) {
  for (int i = 0; i < kRing; ++i) eng.effects.boxRing[i] = i + 1;
  eng.effects.boxWrite = 3;
  eng.effects.boxSum = 123456;
  eng.core.paramBlock[19] = 100;
  eng.core.paramBlock[20] = 50; // width 31
  RComputeEffectCoefficients();
  int32_t expected = 1 + 2 + 3;
  for (int i = kRing - 28; i < kRing; ++i) expected += i + 1;
  EXPECT_EQ(eng.effects.boxSum, expected);
}

// A block from 37000 of 2000 samples reads and writes both lines across the
// half bar, going on at index 0; the position may be given in any whole
// number of half bars.
TEST_F(EffectsTest, DelayLinesCrossTheHalfBar) {
  const int64_t halfBars = int64_t(37800) * 56000;
  for (int64_t position : {int64_t(37000), 37000 + halfBars, int64_t(-800), 37000 - halfBars}) {
    RResetEffectState();
    for (int k = 0; k < kHalfBar; ++k) {
      eng.effects.echoBuffer[k] = k * 7 - 100000;
      eng.effects.robotBuffer[k] = 200000 - k * 7;
    }
    setSliders({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 1});
    RComputeEffectCoefficients();
    // Feedback 1.0 and no level: each line copies itself 30000 samples on,
    // and the output stays silent.
    for (int s : {307, 317}) eng.core.paramBlock[s] = 30000;
    for (int s : {308, 318}) eng.core.paramBlock[s] = 1024;
    eng.core.paramBlock[309] = 0;
    eng.core.paramBlock[319] = 0;
    const std::vector<int16_t> out =
        apply(std::vector<int16_t>(2000, 0), static_cast<int32_t>(position));
    EXPECT_EQ(out, std::vector<int16_t>(2000, 0));
    for (int i = 0; i < 2000; ++i) {
      const int read = (37000 + i) % kHalfBar;
      ASSERT_EQ(eng.effects.echoBuffer[29200 + i], read * 7 - 100000) << position << " " << i;
      ASSERT_EQ(eng.effects.robotBuffer[29200 + i], 200000 - read * 7) << position << " " << i;
    }
    EXPECT_EQ(eng.effects.echoBuffer[29199], 29199 * 7 - 100000);
    EXPECT_EQ(eng.effects.echoBuffer[31200], 31200 * 7 - 100000);
  }
}

// Delays short enough that a line's writes come back within a few samples
// (1 to 9 samples ahead, none, a half bar less one or three behind), with
// feedback near 1.0 so that they build up: every stage on, against the model.
TEST_F(EffectsTest, ShortDelaysFeedBackWithinTheBlock) {
  const int32_t delays[][2] = {{1, 7}, {7, 1}, {8, 9}, {0, 3}, {2, 37799}, {37797, 5}, {4, 4}};
  for (const auto& d : delays) {
    RResetEffectState();
    setSliders({0.4, 0.6, 0.3, 0.5, 0.7, 0.2, 0.3, 0.4, 0.3, 0.2, 0.5, 0.4}, {1, 1, 1, 1, 1});
    EngineChain model;
    int64_t position = 37790;
    for (int block = 0; block < 3; ++block) {
      RComputeEffectCoefficients();
      eng.core.paramBlock[SlotEchoDelay] = d[0];
      eng.core.paramBlock[SlotRobotDelay] = d[1];
      eng.core.paramBlock[SlotEchoFeedback] = 1000;
      eng.core.paramBlock[SlotRobotFeedback] = 990;
      const std::vector<int16_t> in = testSignal(1500, 40 + block);
      const std::vector<int16_t> expected = model.run(in, position);
      ASSERT_EQ(apply(in, static_cast<int32_t>(position % kHalfBar)), expected)
          << "echo " << d[0] << " robot " << d[1] << " block " << block;
      position += 1500;
    }
  }
}

TEST_F(EffectsTest, ExtremePositionsStayInTheLines) {
  setSliders({0.4, 0.6, 0.3, 0.5, 0.7, 0.2, 0.3, 0.4, 0.3, 0.2, 0.5, 0.4}, {1, 1, 1, 1, 1});
  for (int32_t position : {INT32_MIN, INT32_MIN + 1, -1, INT32_MAX}) {
    RResetEffectState();
    RComputeEffectCoefficients();
    EngineChain model;
    const std::vector<int16_t> in = testSignal(1000, 5);
    EXPECT_EQ(apply(in, position), model.run(in, position)) << position;
  }
}

// A block longer than the work buffer runs as pieces with the same result.
TEST_F(EffectsTest, BlockLongerThanWorkBuffer) {
  setSliders({0.4, 0.6, 0.3, 0.5, 0.7, 0.2, 0.3, 0.4, 0.3, 0.2, 0.5, 0.4}, {1, 1, 1, 1, 1});
  RComputeEffectCoefficients();
  EngineChain model;
  const std::vector<int16_t> in = testSignal(kWorkEntries + 5000, 11);
  EXPECT_EQ(apply(in, 1234), model.run(in, 1234));
}

// The limiter lets the output move by at most its step, doubles the step
// after a jump while it is below 20000 and shrinks it by a quarter per quiet
// sample while it is above 512.
TEST_F(EffectsTest, SmoothingLimiterSteps) {
  setSliders({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0});
  RComputeEffectCoefficients();
  // The distortion switch alone turns the limiter on; both distortions off.
  eng.core.paramBlock[310] = 0;
  eng.core.paramBlock[306] = 0;
  std::vector<int16_t> in(7, 32767);
  in.insert(in.end(), 17, -32767);
  in.push_back(0);
  std::vector<int16_t> expected = {512, 1536, 3584, 7680, 15872, 32256, 32767, 8191, -16385};
  expected.insert(expected.end(), 15, -32767);
  expected.push_back(-32328);
  // Up, the step doubling to 32768 and shrinking to 24576 once there; down at
  // 24576 (not doubled); quiet, the step 18432 13824 10368 7776 5832 4374
  // 3281 2461 1846 1385 1039 780 585 439 439; then the jump doubles it.
  EXPECT_EQ(apply(in, 0), expected);
  EXPECT_EQ(eng.effects.smoothStep, 878);
  EXPECT_EQ(eng.effects.smoothLast, -32328);
}

TEST_F(EffectsTest, ResetAndLineClears) {
  for (int k = 0; k < kHalfBar; ++k) eng.effects.echoBuffer[k] = eng.effects.robotBuffer[k] = 5;
  eng.effects.boxRing[100] = 9;
  EffectState& fx = eng.effects;
  fx.boxWrite = fx.resX1 = fx.resX2 = fx.resY1 = fx.resY2 = fx.slopePrev = fx.smoothLast = 3;
  fx.smoothStep = 40000;
  fx.boxSum = 77;
  RClearEchoLine();
  EXPECT_EQ(std::count(fx.echoBuffer, fx.echoBuffer + kHalfBar, 0), kHalfBar);
  EXPECT_EQ(std::count(fx.robotBuffer, fx.robotBuffer + kHalfBar, 5), kHalfBar);
  RClearRobotLine();
  EXPECT_EQ(std::count(fx.robotBuffer, fx.robotBuffer + kHalfBar, 0), kHalfBar);
  // The lines stay within their areas of the work block.
  work[453728 - 1] = 1;
  work[453728 + 151200] = 1;
  RResetEffectState();
  EXPECT_EQ(work[453728 - 1], 1);
  EXPECT_EQ(work[453728 + 151200], 1);
  EXPECT_EQ(fx.boxRing[100], 0);
  for (int32_t v :
       {fx.boxWrite, fx.resX1, fx.resX2, fx.resY1, fx.resY2, fx.slopePrev, fx.smoothLast})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(fx.smoothStep, 512);
  EXPECT_EQ(fx.boxSum, 77);
}

} // namespace

// AInit points the chain's buffers into the three areas of the work block.
TEST_F(EngineTest, EffectBuffersLieInWorkBlock) {
  init();
  uint8_t* block = eng.core.workBlock;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(eng.effects.workBuffer), block);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(eng.effects.echoBuffer), block + 302464);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(eng.effects.robotBuffer), block + 453728);
}
