// Sequencer timer: pre-roll, clearing ahead, rendering, the centre copy, the
// published limit, the end of the arrangement and the stop. The worker is
// ended first and its passes are run here, so every step is seen in order.
#include "support/clip_files.h"
#include "support/engine_fixture.h"

#include <cstring>
#include <map>
#include <string>

using namespace kvo;
using namespace clipfiles;

namespace {

class TimerTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    AExit();
    ASSERT_TRUE(plat::threadWait(eng.core.workerHandle, 2000));
  }
  // One pass of the worker, with the timer.
  void pass() {
    APumpStep();
    RTimer();
    DPlayUpdate();
  }
  // The ring order that holds at every step.
  void expectOrder() {
    const ArrangeGroup& a = eng.arrange;
    EXPECT_LE(a.centreMark, a.clearedMark - 64);
    if (a.playing) {
      EXPECT_LE(eng.sound.slots[1].writeLimit, a.centreMark);
    }
  }
  // Passes until the pre-roll ends; false when it does not within `passes`.
  bool runPreRoll(int passes = 400) {
    for (int i = 0; i < passes && !eng.arrange.playing; ++i) {
      pass();
      expectOrder();
    }
    return eng.arrange.playing == 1;
  }
  std::string monoClip(const std::string& name, size_t frames, uint32_t seed) {
    Wav w;
    w.data = pattern(frames * 2, seed);
    data[name] = w.data;
    const std::string path = dir + name;
    writeFile(path, build(w));
    return path;
  }
  int16_t ring(int32_t position, int channel) {
    int16_t v;
    std::memcpy(&v, eng.arrange.mixRing + position % kMixRingSize + 2 * channel, 2);
    return v;
  }
  // 16-bit mono at unity gain: each sample halved.
  int16_t expected(const std::string& name, int32_t frame) {
    const Bytes& d = data[name];
    return static_cast<int16_t>(static_cast<int16_t>(d[2 * frame] | d[2 * frame + 1] << 8) >> 1);
  }
  std::map<std::string, Bytes> data;
};

} // namespace

TEST_F(TimerTest, PreRollWaitsForFiveSecondsOfMix) {
  // 1000000 bytes of output: 250000 frames.
  queueFile(0, monoClip("a.wav", 250000, 1), 0);
  AStartNow(kOpenEnd);
  ASSERT_TRUE(runPreRoll());
  const ArrangeGroup& a = eng.arrange;
  EXPECT_GE(a.clearedMark, 882000);
  EXPECT_GE(a.centreMark, 882000);
  EXPECT_GT(a.tracks[0].render.outputPos, 882000);
  EXPECT_EQ(a.ringStarted, 0);
  const SoundSlot& s = eng.sound.slots[1];
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.ringLength, kMixRingSize);
  EXPECT_EQ(s.written, 295160); // 352800 valid, the buffer takes 302400 - 7240
  // The centre clip sounds the same in both channels.
  for (int32_t f = 0; f < 220000; f += 97) {
    ASSERT_EQ(ring(f * 4, 0), expected("a.wav", f)) << f;
    ASSERT_EQ(ring(f * 4, 1), expected("a.wav", f)) << f;
  }
}

TEST_F(TimerTest, LaterClipHoldsThePreRollUntilRenderedPastIt) {
  queueFile(3, monoClip("a.wav", 150000, 2), 500000);
  AStartNow(kOpenEnd);
  const ArrangeGroup& a = eng.arrange;
  for (int i = 0; i < 400 && !a.playing; ++i) {
    const int32_t before = a.tracks[3].render.outputPos;
    const bool busy = a.tracks[3].state != Idle;
    pass();
    if (a.playing) {
      EXPECT_TRUE(!busy || before >= 882000 || a.tracks[3].render.outputPos >= 882000);
    }
  }
  ASSERT_EQ(a.playing, 1);
  EXPECT_GE(a.tracks[3].render.outputPos, 882000);
  for (int32_t f = 0; f < 125000; f += 101) ASSERT_EQ(ring(f * 4, 0), 0) << f;
  for (int32_t f = 0; f < 95000; f += 89) ASSERT_EQ(ring(500000 + f * 4, 1), expected("a.wav", f));
}

TEST_F(TimerTest, OneSidedTracksStayOnTheirSide) {
  AMitte(6, LeftOnly);
  AMitte(7, RightOnly);
  queueFile(6, monoClip("l.wav", 40000, 3), 0);
  queueFile(7, monoClip("r.wav", 40000, 4), 200000);
  AStartNow(kOpenEnd);
  ASSERT_TRUE(runPreRoll());
  for (int32_t f = 0; f < 40000; f += 7) {
    ASSERT_EQ(ring(f * 4, 0), expected("l.wav", f)) << f;
    ASSERT_EQ(ring(f * 4, 1), 0) << f;
    ASSERT_EQ(ring(200000 + f * 4, 0), 0) << f;
    ASSERT_EQ(ring(200000 + f * 4, 1), expected("r.wav", f)) << f;
  }
}

TEST_F(TimerTest, ShortArrangementPlaysAndStopsShortOfItsEnd) {
  // The arrangement ends at 302400, long before five seconds of mix: it still
  // starts, and neither the centre mix nor the published limit passes 302336.
  queueFile(0, monoClip("a.wav", 200000, 5), 0);
  AStartNow(302400);
  ASSERT_TRUE(runPreRoll());
  const ArrangeGroup& a = eng.arrange;
  for (int i = 0; i < 40; ++i) {
    pass();
    expectOrder();
    EXPECT_LE(a.centreMark, 302336);
    EXPECT_LE(eng.sound.slots[1].writeLimit, 302336);
  }
  EXPECT_EQ(a.centreMark, 302336);
  EXPECT_EQ(eng.sound.slots[1].writeLimit, 302336);
  // The last frame before the end is mixed (in the centre tracks' mono
  // accumulator) but never copied into the ring.
  int16_t mixed;
  std::memcpy(&mixed, a.centreRing + 302396 / 2, 2);
  EXPECT_EQ(mixed, expected("a.wav", 302396 / 4));
  EXPECT_EQ(ring(302396, 0), 0);
  EXPECT_EQ(ring(302396, 1), 0);
}

TEST_F(TimerTest, StopEmptiesRingsClearsTheMixAndResetsGains) {
  RWaveParam(62, 20000);
  queueFile(2, monoClip("a.wav", 100000, 6), 0);
  queueFile(2, monoClip("b.wav", 100000, 7), 2000000);
  AStartNow(kOpenEnd);
  ASSERT_TRUE(runPreRoll());
  EXPECT_NE(ring(4000, 0), 0);
  AStopNow();
  const ArrangeGroup& a = eng.arrange;
  EXPECT_EQ(a.playerStarted, 0);
  EXPECT_EQ(a.playing, 0);
  EXPECT_EQ(a.clearedMark, 0);
  EXPECT_EQ(a.centreMark, 0);
  EXPECT_EQ(eng.sound.slots[1].active, 0);
  for (const Track& t : a.tracks) {
    EXPECT_EQ(t.readIndex, t.writeIndex);
    EXPECT_EQ(t.state, Idle);
    EXPECT_EQ(t.trackGain, 65536);
  }
  for (int32_t p = 0; p < 1058400 + 64; p += 2)
    ASSERT_EQ(eng.arrange.mixRing[p] | eng.arrange.mixRing[p + 1], 0) << p;
  for (int32_t p = 0; p < (1058400 + 64) / 2; p += 2)
    ASSERT_EQ(eng.arrange.centreRing[p] | eng.arrange.centreRing[p + 1], 0) << p;

  // A new start with no clips mixes only silence.
  AStartNow(kOpenEnd);
  ASSERT_TRUE(runPreRoll());
  for (int32_t p = 0; p < a.centreMark; p += 2)
    ASSERT_EQ(eng.arrange.mixRing[p] | eng.arrange.mixRing[p + 1], 0) << p;
}

TEST_F(TimerTest, FormatWithoutRateBitDoesNotStallThePlayer) {
  // No header makes such flags; a track that has them anyway is rendered by
  // the kernels' own rule and the player carries on past it.
  queueFile(0, monoClip("a.wav", 100000, 8), 0);
  queueFile(0, monoClip("b.wav", 100000, 9), 600000);
  AStartNow(kOpenEnd);
  eng.arrange.tracks[0].source.formatFlags = 0x30;
  ASSERT_TRUE(runPreRoll());
  EXPECT_GT(eng.arrange.tracks[0].render.outputPos, 600000);
  for (int32_t f = 0; f < 90000; f += 101) ASSERT_EQ(ring(600000 + f * 4, 1), expected("b.wav", f));
}

// A clip queued to start at or near INT32_MIN holds the centre copy back (its
// start less 64 does not fit in 32 bits): the centre clip before it on the
// track still sounds the same in both channels.
TEST_F(TimerTest, ClipQueuedNearInt32MinHoldsTheCentreCopy) {
  for (int32_t start : {INT32_MIN, INT32_MIN + 60}) {
    SCOPED_TRACE(start);
    queueFile(0, monoClip("a.wav", 60000, 10), 0);
    APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, &kNamedFile, (dir + "a.wav").c_str(), 0, start, 0,
          0, 256);
    AStartNow(kOpenEnd);
    ASSERT_TRUE(runPreRoll());
    int32_t differ = 0;
    for (int32_t f = 0; f < 44100; ++f) differ += ring(f * 4, 0) != ring(f * 4, 1);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(ring(4000, 1), expected("a.wav", 1000));
    AStopNow();
  }
}

// End positions at or below 64 count as 64, however far below: the centre
// copy and the published limit stay at 0 and the short pre-roll still ends.
TEST_F(TimerTest, EndPositionsAtOrBelow64CountAs64) {
  for (int32_t end : {INT32_MIN, INT32_MIN + 63, -5, 0, 64}) {
    SCOPED_TRACE(end);
    queueFile(0, monoClip("a.wav", 60000, 11), 0);
    AStartNow(end);
    EXPECT_EQ(eng.arrange.endPosition, 64);
    ASSERT_TRUE(runPreRoll());
    for (int i = 0; i < 6; ++i) pass();
    EXPECT_EQ(eng.arrange.centreMark, 0);
    EXPECT_EQ(eng.sound.slots[1].writeLimit, 0);
    AStopNow();
  }
  // Moved to such an end while playing, the centre copy goes no further.
  queueFile(0, monoClip("a.wav", 300000, 12), 0);
  AStartNow(kOpenEnd);
  ASSERT_TRUE(runPreRoll());
  EXPECT_EQ(APos(INT32_MIN + 10), 1);
  EXPECT_EQ(eng.arrange.endPosition, 64);
  const int32_t centre = eng.arrange.centreMark;
  for (int i = 0; i < 6; ++i) {
    pass();
    expectOrder();
  }
  EXPECT_EQ(eng.arrange.centreMark, centre);
  EXPECT_LE(eng.sound.slots[1].writeLimit, 64);
}

// A clip's last samples sound however its chunks fall: a track goes idle only
// when less than one frame of its data is left. Each clip is rendered once in
// one chunk and once in a chunk that leaves its last frame for the next.
TEST_F(TimerTest, LastFramesSoundWhereverTheChunksEnd) {
  const struct {
    uint16_t bits, channels;
    int32_t frameBytes;
  } formats[] = {{8, 1, 1}, {8, 2, 2}, {16, 1, 2}};
  for (const auto& f : formats) {
    SCOPED_TRACE(testing::Message() << f.bits << " bits, " << f.channels << " channels");
    const int32_t frames = 10001;
    Wav w;
    w.bits = f.bits;
    w.channels = f.channels;
    w.data = pattern(size_t(frames * f.frameBytes), 13);
    for (uint8_t& b : w.data) b |= 0x41; // no silent samples
    const std::string path = dir + "last.wav";
    writeFile(path, build(w));
    std::vector<int16_t> tails[2];
    for (int run = 0; run < 2; ++run) {
      // A chunk of all frames but the last (or the whole clip), then the rest.
      eng.arrange.renderStepLimit = run == 0 ? 163840 : (frames - 1) * 4;
      queueFile(0, path, 0);
      AStartNow(kOpenEnd);
      for (int i = 0; i < 20; ++i) pass();
      for (int32_t fr = frames - 3; fr < frames; ++fr) tails[run].push_back(ring(fr * 4, 0));
      AStopNow();
    }
    for (int16_t v : tails[0]) EXPECT_NE(v, 0);
    EXPECT_EQ(tails[1], tails[0]);
  }
  eng.arrange.renderStepLimit = 163840;
}
