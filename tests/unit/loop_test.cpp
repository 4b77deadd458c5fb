// The loop player inside the engine: the render's two rings and the chain's
// phase at the ring's end, matrix copies and the one-shot end, the peak of
// the sound being heard, the effect commands' state, the loop slot played on
// the virtual clock against the render into a file, and a loop file that
// shrinks under the refill pass.
#include "support/slot_fixture.h"

#include "base/fixed.h"
#include "fx/fx.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace kvo;

namespace {

class LoopTest : public SlotTest {
 protected:
  std::string loopFile() const { return eng.core.tempFiles[TempLoop]; }

  void writeLoop(const std::vector<int16_t>& s) {
    std::ofstream(loopFile(), std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
  }

  // The loop file mapped, its slot not started.
  void loadSilent(const std::vector<int16_t>& s) {
    writeLoop(s);
    REffekt("KonvertMode", 3);
    ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
    REffekt("KonvertMode", 0);
  }

  // What one render put into the output ring, from where it started.
  static std::vector<int16_t> renderOut(int32_t bytes) {
    const LoopState& l = eng.loop;
    int32_t at = static_cast<int32_t>(l.outputWrite - l.outputRing);
    RRenderLoop(bytes);
    std::vector<int16_t> out;
    for (int32_t i = 0; i < bytes / 2; ++i) {
      int16_t v;
      std::memcpy(&v, l.outputRing + at, 2);
      out.push_back(v);
      at = (at + 2) % l.outputRingSize;
    }
    return out;
  }
};

std::vector<int16_t> distinct(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(1 + i % 32000);
  return v;
}

} // namespace

// 40000 bytes from 60000 bytes into the rings: 15600 up to their end, 24400
// from their start; the chain's phase is the ring offset's half, so the
// second part starts at 0, 7800 samples after the first part's 30000. The
// robot line, written at the phase (delay 0), shows it.
TEST_F(LoopTest, RenderSplitsAtTheRingsEndWithThePhaseOfEachPart) {
  const std::vector<int16_t> loop = distinct(151200);
  loadSilent(loop);
  eng.core.paramBlock[164] = 2;
  ASSERT_EQ(REffekt("MatrixMode", 0), 1);
  LoopState& l = eng.loop;
  EffectState& fx = eng.effects;
  fx.robotOn = 1;
  eng.core.paramBlock[SlotRobotDelay] = 0;
  eng.core.paramBlock[SlotRobotFeedback] = 0;
  eng.core.paramBlock[SlotRobotLevel] = 0;
  l.outputWrite = l.outputRing + 60000;
  l.stretchWrite = l.stretchRing + 60000;

  RRenderLoop(40000);
  EXPECT_EQ(l.outputWrite, l.outputRing + 24400);
  EXPECT_EQ(l.stretchWrite, l.stretchRing + 24400);
  EXPECT_EQ(l.readOffset, 40000);
  const int16_t* stretch = reinterpret_cast<const int16_t*>(l.stretchRing);
  for (int k = 0; k < 7800; ++k) {
    ASSERT_EQ(stretch[30000 + k], loop[size_t(k)]) << k;
    ASSERT_EQ(fx.robotBuffer[30000 + k], loop[size_t(k)]) << k;
  }
  for (int j = 0; j < 12200; ++j) {
    ASSERT_EQ(stretch[j], loop[size_t(7800 + j)]) << j;
    ASSERT_EQ(fx.robotBuffer[j], loop[size_t(7800 + j)]) << j;
  }
}

// Matrix mode copies the loop as it is, continuing from its first byte within
// a render; bytes between the file's end and the matrix length are 0. A
// one-shot loop renders silence from the first render that starts past its
// end, a repeating one goes round.
TEST_F(LoopTest, MatrixCopyWrapsAndOneShotEndsInSilence) {
  const std::vector<int16_t> file = distinct(50000); // 100000 bytes, the matrix 151200
  for (const int32_t loopMode : {1, 0}) {
    SCOPED_TRACE(loopMode);
    REffekt("LoopMode", loopMode);
    loadSilent(file);
    eng.core.paramBlock[164] = 1;
    ASSERT_EQ(REffekt("MatrixMode", 0), 1);
    REffekt("StretchMode", 1); // the chain passes the samples through
    int64_t at = 0;            // loop bytes produced
    for (int call = 0; call < 6; ++call) {
      const bool silent = loopMode == 0 && at >= 151200;
      const std::vector<int16_t> out = renderOut(40000);
      for (size_t i = 0; i < out.size(); ++i) {
        const int64_t b = (at + int64_t(2 * i)) % 151200;
        const int16_t want = silent || b >= 100000 ? 0 : file[size_t(b / 2)];
        ASSERT_EQ(out[i], want) << "call " << call << " sample " << i;
      }
      if (!silent) at += 40000;
    }
    EXPECT_EQ(eng.loop.readOffset, loopMode == 0 ? 160000 : 240000 % 151200);
    REffekt("StretchMode", 0);
    RWaveStop();
  }
  REffekt("LoopMode", 1);
}

// The peak is the largest of ten samples 16 apart from the one being heard,
// which is as far behind the render in the ring as the slot's play position
// is behind its write position, also once they have passed 2^31.
TEST_F(LoopTest, PeakFollowsTheSoundBeingHeard) {
  Exclusive exclusive;
  DStart(0);
  loadSilent(distinct(20000));
  LoopState& l = eng.loop;
  SoundSlot& s = slot(LoopSlot);
  int16_t* ring = reinterpret_cast<int16_t*>(l.outputRing);
  for (int i = 0; i < 37800; ++i) ring[i] = static_cast<int16_t>(i % 2 ? -(i % 30000) : i % 30000);
  const struct {
    int32_t written, outputAt;
  } cases[] = {{200000, 50000}, {2147483000, 10000}, {-2147480000, 70000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    l.outputWrite = l.outputRing + c.outputAt;
    s.written = c.written;
    s.playTime = static_cast<int32_t>(uint32_t(c.written) - 37200u); // nothing to render
    RRefillLoopSlot(LoopSlot);
    EXPECT_EQ(l.outputWrite, l.outputRing + c.outputAt);
    const int32_t heard = (c.outputAt - 37200 + 75600) % 75600 / 2;
    int32_t want = 0;
    for (int j = 0; j < 10; ++j)
      want = std::max(want, std::abs(int32_t(ring[(heard + 16 * j) % 37800])));
    EXPECT_EQ(l.peak, want);
    EXPECT_EQ(ARecPegel(0), want);
  }
}

// Switching the echo or the robot off clears its line, and only then; the
// matrix length is the bars of slot 164 (matrix_test.cpp has the rest of
// its table); "Taste" outside its table is
// refused and keeps the stretch.
TEST_F(LoopTest, CommandsAndTheirState) {
  EffectState& fx = eng.effects;
  const struct {
    const char* keyword;
    int32_t slot;
    int32_t* line;
  } switches[] = {{"EchoLed", SlotEchoLed, fx.echoBuffer},
                  {"roboled", SlotRoboLed, fx.robotBuffer}};
  for (const auto& c : switches) {
    SCOPED_TRACE(c.keyword);
    const auto filled = [&] { return c.line[0] == 7 && c.line[kHalfBarSamples - 1] == 7; };
    std::fill(c.line, c.line + kHalfBarSamples, 7);
    EXPECT_EQ(REffekt(c.keyword, 0), 1);
    EXPECT_TRUE(filled()) << "off while off";
    EXPECT_EQ(REffekt(c.keyword, 1), 1);
    EXPECT_EQ(eng.core.paramBlock[c.slot], 1);
    EXPECT_TRUE(filled()) << "switched on";
    EXPECT_EQ(REffekt(c.keyword, 0), 1);
    EXPECT_EQ(c.line[0], 0);
    EXPECT_EQ(c.line[kHalfBarSamples - 1], 0);
  }

  LoopState& l = eng.loop;
  eng.core.paramBlock[164] = 20000; // more than 32 bits of bytes
  EXPECT_EQ(REffekt("MatrixMode", 0), 0);
  EXPECT_EQ(l.matrixMarker, 0);
  eng.core.paramBlock[164] = 4;
  EXPECT_EQ(REffekt("MATRIXMODE", 0), 1);
  EXPECT_EQ(l.matrixMarker, kMatrixModeMarker);
  EXPECT_EQ(l.length, 604800);
  EXPECT_EQ(slot(LoopSlot).dataLength, 604800);

  EXPECT_EQ(REffekt("Taste", 3), 1);
  EXPECT_EQ(l.stretch, 9739);
  for (const int32_t bad : {-1, 25, INT32_MIN}) {
    EXPECT_EQ(REffekt("Taste", bad), 0);
    EXPECT_EQ(l.stretch, 9739);
  }
  EXPECT_EQ(REffekt(nullptr, 0), 1); // no keyword: nothing to do
}

namespace {

struct LiveCase {
  const char* what;
  int32_t stretch, stretchMode;
  bool everyStage;
  bool past2To31;      // the slot's stream positions moved past 2^31 after the start
  bool matrix = false; // a bar of the play matrix, in matrix mode
  bool refusedWrites = false; // a lock and an unlock of the slot's buffer fail once each
};

class LiveLoopTest : public LoopTest, public testing::WithParamInterface<LiveCase> {};

} // namespace

// The loop slot played on the virtual clock, with a refill after every step
// as the worker makes them, is the render's sound at half level where the
// refill's chunks and the render's blocks give the same samples: at unison,
// in stretch mode, and a bar of the play matrix in matrix mode.
TEST_P(LiveLoopTest, PlaysAsTheRender) {
  const LiveCase& c = GetParam();
  Exclusive exclusive;
  DStart(0);
  std::vector<int16_t> loop(150000);
  for (size_t i = 0; i < loop.size(); ++i)
    loop[i] = static_cast<int16_t>(9000 * std::sin(double(i) * 0.013) +
                                   3000 * std::sin(double(i) * 0.17));
  if (c.matrix) {
    // The loop data is the matrix's render (its file four bars long), the
    // loop one bar of it: the path command renders it as it plays.
    std::vector<int16_t> hit(20000);
    for (size_t i = 0; i < hit.size(); ++i)
      hit[i] =
          static_cast<int16_t>(20000 * std::exp(-double(i) / 3000.0) * std::sin(double(i) * 0.1));
    std::ofstream(dir + "kvo32ro.tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(hit.data()), std::streamsize(hit.size() * 2));
    RWaveParam(164, 1);
    for (const auto& [step, value] :
         {std::pair{0, 13}, {4, 1}, {8, 25}, {10, 6}, {13, 13}, {15, 13}})
      RWaveParam(100 + step, value);
    ASSERT_EQ(REffekt("PlayMatrix", 0), 1);
    ASSERT_EQ(REffekt("MatrixMode", 0), 1);
  } else {
    writeLoop(loop);
  }
  REffekt("StretchRegler", c.stretch);
  REffekt("StretchMode", c.stretchMode);
  if (c.everyStage) {
    RWaveParam(19, 100);
    for (int slot = 20; slot <= 36; ++slot) RWaveParam(slot, slot < 30 || slot > 34 ? 40 : 1);
  }
  const std::string out = dir + "render.wav";
  ASSERT_EQ(REffekt(out.c_str(), 0), 1);
  const std::vector<uint8_t> file = readFile(out);
  ASSERT_GT(file.size(), 44u);
  std::vector<int16_t> render((file.size() - 44) / 2);
  std::memcpy(render.data(), file.data() + 44, render.size() * 2);

  sim::soundTapStart(200000);
  ASSERT_TRUE(sim::soundAdvance(1000));
  ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
  SoundSlot& s = slot(LoopSlot);
  const uint32_t id = sim::soundBufferId(s.buffer);
  play(20000, 1000);
  if (c.past2To31) {
    const int32_t jump = mulWrap(14203, kBarBytesMono); // whole buffers, past 2^31
    s.wrapCount += 14203;
    s.playTime = addWrap(s.playTime, jump);
    s.written = addWrap(s.written, jump);
    ASSERT_LT(s.written, 0);
  }
  if (c.refusedWrites) {
    // Each refused write is taken again by the next pass: nothing skipped.
    for (const sim::Op op : {sim::Op::SoundLock, sim::Op::SoundUnlock}) {
      sim::failNext(op, 1);
      play(22050, 2205);
    }
    play(120000 - 44100, 2205);
  } else {
    play(120000, 2205);
  }
  const std::vector<int16_t> heard = sim::soundTapBuffer(id);
  ASSERT_EQ(heard.size(), 2u * 141000);
  // Slot 4 starts with the frame after the clock's 1000th.
  size_t same = 0;
  const size_t n = std::min<size_t>(140000, render.size() - 32); // before the fade
  while (same < n) {
    const int16_t v = heard[2 * (1000 + same)];
    if (std::clamp(2 * v, -32767, 32767) != render[same] || heard[2 * (1000 + same) + 1] != v)
      break;
    ++same;
  }
  EXPECT_EQ(same, n) << "the live loop differs from the render at sample " << same;
  EXPECT_GT(ARecPegel(0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, LiveLoopTest,
    testing::Values(LiveCase{"unison", 16384, 0, false, false},
                    LiveCase{"unison, every stage", 16384, 0, true, false},
                    LiveCase{"unison, refused writes", 16384, 0, false, false, false, true},
                    LiveCase{"unison, every stage, past 2^31", 16384, 0, true, true},
                    LiveCase{"stretch mode", 21000, 1, false, false},
                    LiveCase{"stretch mode, sliders moved", 12000, 1, true, false},
                    LiveCase{"play matrix", 16384, 0, false, false, true},
                    LiveCase{"play matrix, every stage", 16384, 0, true, false, true}),
    [](const testing::TestParamInfo<LiveCase>& i) { return "Case" + std::to_string(i.index); });

// A loop file cut short under the playing loop: each refill pass that reads
// past its new end ends there with status bit 0x02; the host's calls go on,
// the locks are free, and the next loop plays.
TEST_F(LoopTest, LoopFileCutShortEndsThePassNotTheHost) {
  Exclusive exclusive;
  DStart(0);
  writeLoop(distinct(300000));
  ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
  play(10000);
  statusClear(StatusNoSound);
  std::filesystem::resize_file(loopFile(), 0);
  const int32_t before = slot(LoopSlot).written;
  play(20000);
  EXPECT_EQ(statusResult() & StatusNoSound, StatusNoSound);
  EXPECT_EQ(slot(LoopSlot).written, before) << "nothing written from a file that is gone";
  // The pass left every lock it took: another thread takes them at once.
  std::thread other([] {
    LockScope time(TimeLock);
    LockScope sound(SoundLock);
  });
  other.join();
  EXPECT_EQ(RWaveStop(), 1);
  writeLoop(distinct(20000));
  statusClear(StatusNoSound);
  ASSERT_EQ(RWaveLaden("", kReloadLoop, 0, 0, 0), 0);
  play(20000);
  EXPECT_EQ(statusResult() & StatusNoSound, 0);
  EXPECT_GT(slot(LoopSlot).written, 37200);
}

// A fault inside a guarded run ends the run, also after a guarded copy inside
// it, and the locks the run had taken are left again.
TEST_F(LoopTest, GuardedRunEndsAtAFaultAndLeavesItsLocks) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  struct Run {
    const volatile uint8_t* page;
    bool copied = false, after = false;
    static void body(void* arg) {
      Run& r = *static_cast<Run*>(arg);
      char a[4], b[4] = {1, 2, 3, 4};
      r.copied = plat::guardedCopy(a, b, 4);
      lockEnter(TimeLock);
      lockEnter(SoundLock);
      (void)r.page[0];
      r.after = true;
    }
  } run{static_cast<const volatile uint8_t*>(page)};
  EXPECT_FALSE(runGuarded(Run::body, &run));
  EXPECT_TRUE(run.copied);
  EXPECT_FALSE(run.after);
  std::thread other([] {
    LockScope time(TimeLock);
    LockScope sound(SoundLock);
  });
  other.join();
  // A copy from the page fails by itself; a run without a fault runs whole.
  char c[4];
  EXPECT_FALSE(plat::guardedCopy(c, page, 4));
  EXPECT_TRUE(runGuarded([](void* arg) { static_cast<Run*>(arg)->after = true; }, &run));
  EXPECT_TRUE(run.after);
  munmap(page, 4096);
}
