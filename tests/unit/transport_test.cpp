// Clip queue, transport, track reset, the delta table and the parameter calls.
#include "support/engine_fixture.h"

#include <string>

using namespace kvo;

namespace {
// Its address, not its value, is what matters: the tests check that an entry's clipSource is this
// very pointer.
const int16_t kNamedFile = 99;

// Queues a clip by name, with both file handles set to kNoFile and 256 as the gain. APlay gives 0
// for accepted and refused clips alike, so tests look at the ring, mostly through pending().
int32_t queue(int track, int32_t start, int32_t length = 0, int32_t skip = 0,
              const char* name = "clip.wav") {
  return APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, &kNamedFile, name, track, start, length,
               skip, 256);
}

// Clips waiting in a track's ring. Adding kClipRingEntries before the modulo keeps the result from
// going negative once writeIndex has wrapped round behind readIndex.
int pending(int track) {
  const Track& t = eng.arrange.tracks[track];
  return (t.writeIndex - t.readIndex + kClipRingEntries) % kClipRingEntries;
}
} // namespace

TEST_F(EngineTest, DeltaTableValues) {
  init();
  const int16_t* t = eng.arrange.deltaTable;
  const int16_t rising[] = {2, 4, 6, 8, 10, 14, 18, 22, 26, 32, 38, 44};
  EXPECT_EQ(t[128], 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t[129 + i], rising[i]) << i;
  EXPECT_EQ(t[254], 24412);
  EXPECT_EQ(t[255], 25266);
  EXPECT_EQ(t[127], -2);
  EXPECT_EQ(t[1], -25266);
  EXPECT_EQ(t[0], 0);
  // The table is odd around index 128. The loop ends at j = 127 because index 0 would need a
  // partner at 256; it holds 0 instead of a mirrored value.
  for (int j = 1; j < 128; ++j) EXPECT_EQ(t[128 - j], -t[128 + j]) << j;
  for (int i = 0; i < kTracks; ++i) {
    const int16_t* d = eng.arrange.tracks[i].decoder.dictionary;
    // The OR is 0 only if all five values are 0.
    EXPECT_EQ(d[0] | d[1] | d[2] | d[3] | d[4], 0);
    EXPECT_EQ(d[5], -1);
  }
  EXPECT_EQ(eng.arrange.importDictionary[5], -1);
  EXPECT_EQ(eng.arrange.spareDictionary[5], -1);
}

TEST_F(EngineTest, PlayRoundsAndStoresTheEntry) {
  init();
  // Start, length and skip are rounded down to multiples of 4: 177, 1002 and 9 become 176, 1000
  // and 8, so the end is 176 + 1000 = 1176. A length that rounds to 0, such as 3, gives kOpenEnd.
  const struct { int32_t start, length, skip, wantStart, wantEnd, wantSkip; } cases[] = {
      {10, 0, 7, 8, kOpenEnd, 4},   {0, 3, 0, 0, kOpenEnd, 0},     {400, 1, 0, 400, kOpenEnd, 0},
      {400, 4, 0, 400, 404, 0},     {177, 1002, 9, 176, 1176, 8}, {-8, 16, 0, -8, 8, 0},
      {2147483644, 8, 0, 2147483644, -2147483644, 0}}; // the end wraps as a 32-bit value
  for (auto c : cases) {
    const Track& t = eng.arrange.tracks[3];
    // Taken before the call, because the new entry goes into the slot writeIndex points at and the
    // index then moves on.
    const int16_t w = t.writeIndex;
    EXPECT_EQ(queue(3, c.start, c.length, c.skip), 0);
    const ClipEntry& e = t.clips[w];
    EXPECT_EQ(e.start, c.wantStart);
    EXPECT_EQ(e.end, c.wantEnd);
    EXPECT_EQ(e.skip, c.wantSkip);
    EXPECT_STREQ(e.fileName, "clip.wav");
    EXPECT_EQ(e.gain, 256);
    EXPECT_EQ(e.clipSource, &kNamedFile);
  }
  EXPECT_EQ(pending(3), 7);
}

TEST_F(EngineTest, PlayRefusesWhatDoesNotFit) {
  EXPECT_EQ(queue(0, 0), 0); // before AInit: nothing happens
  init();
  EXPECT_EQ(pending(0), 0);
  for (int track : {-1, 16, 1000, -2147483647 - 1}) EXPECT_EQ(queue(track, 0), 0);
  for (int i = 0; i < kTracks; ++i) EXPECT_EQ(pending(i), 0);

  // 221 characters is the longest name accepted. One more and the whole clip is refused, not
  // queued under a shortened name.
  const std::string longest(221, 'n'), tooLong(222, 'n');
  queue(1, 0, 0, 0, longest.c_str());
  EXPECT_EQ(pending(1), 1);
  EXPECT_EQ(std::string(eng.arrange.tracks[1].clips[0].fileName), longest);
  queue(1, 0, 0, 0, tooLong.c_str());
  EXPECT_EQ(pending(1), 1);

  // The starts are multiples of 4, so rounding leaves them alone and slot 28 must hold 112.
  for (int i = 0; i < 40; ++i) queue(2, i * 4);
  EXPECT_EQ(pending(2), 29); // the 30th and later are refused
  EXPECT_EQ(eng.arrange.tracks[2].clips[28].start, 28 * 4);
}

TEST_F(EngineTest, FreshStartClearsLateClipsAndStopEmptiesEverything) {
  init();
  eng.arrange.lateCount = 13;
  statusSet(StatusLateClips);
  // Parameter 60 raises the gain of track 0 and parameter 50 becomes nonzero, so that the resets
  // checked after AStop show.
  RWaveParam(60, 32767);
  RWaveParam(50, 1);
  AMitte(6, 0);
  queue(0, 0);
  queue(5, 1000);
  AStart(176223600);
  EXPECT_EQ(eng.arrange.playerStarted, 1);
  EXPECT_EQ(eng.arrange.endPosition, 176223600);
  EXPECT_EQ(eng.arrange.lateCount, 0);
  EXPECT_EQ(statusResult() & StatusLateClips, 0);

  // A start while started only moves the end.
  eng.arrange.lateCount = 5;
  AStart(352800);
  EXPECT_EQ(eng.arrange.lateCount, 5);
  EXPECT_EQ(eng.arrange.endPosition, 352800);
  EXPECT_EQ(APos(500000), 1);
  EXPECT_EQ(eng.arrange.endPosition, 500000);

  // A marker in the mix ring, to see that AStop clears it.
  eng.arrange.mixRing[100] = 7;
  EXPECT_EQ(AStop(), 1);
  EXPECT_EQ(eng.arrange.playerStarted, 0);
  EXPECT_EQ(eng.arrange.endPosition, 0);
  EXPECT_EQ(eng.core.paramBlock[50], 0);
  EXPECT_EQ(eng.arrange.mixRing[100], 0);
  for (int i = 0; i < kTracks; ++i) {
    EXPECT_EQ(pending(i), 0) << i;
    EXPECT_EQ(eng.arrange.tracks[i].trackGain, 65536) << i;
  }
  // After init track 6 is LeftOnly, so Centre here can only come from the AMitte call above.
  EXPECT_EQ(eng.arrange.tracks[6].channelKind, Centre); // survives the stop
  EXPECT_EQ(eng.arrange.tracks[7].channelKind, RightOnly);
}

TEST_F(EngineTest, MitteSetsPlacement) {
  init();
  EXPECT_EQ(eng.arrange.tracks[6].channelKind, LeftOnly);
  EXPECT_EQ(AMitte(6, 0), 1);
  // 0x10003 has 3 in its low half, which selects Muted.
  EXPECT_EQ(AMitte(3, 0x10003), 1); // the low 16 bits count
  EXPECT_EQ(eng.arrange.tracks[6].channelKind, Centre);
  EXPECT_EQ(eng.arrange.tracks[3].channelKind, Muted);
  // A track outside 0 to 15 gives the same 1 as a valid one, so callers cannot tell the two apart
  // by the result.
  EXPECT_EQ(AMitte(16, 1), 1);
  EXPECT_EQ(AMitte(-1, 1), 1);
}

TEST_F(EngineTest, SetPfadBoundsThePath) {
  init();
  // 259 characters and the terminator make 260 bytes. A longer path is dropped whole, and the one
  // set before stays.
  const std::string fits(259, 'p'), tooLong(260, 'p');
  EXPECT_EQ(ASetPfad(fits.c_str()), 0);
  EXPECT_EQ(std::string(eng.core.userPath), fits);
  EXPECT_EQ(ASetPfad(tooLong.c_str()), 0);
  EXPECT_EQ(std::string(eng.core.userPath), fits);
  EXPECT_EQ(ASetFader(1, 2), 1);
}

TEST_F(EngineTest, TrackGainCurve) {
  init();
  // Up to about 26214 the gain grows by roughly 2.5 a step and reaches about 65536; above that it
  // climbs by about 9.5 a step on average, to 128000 at 32767. The negative side has no such bend:
  // -32767 gives -81920.
  const struct { int32_t value, gain; } cases[] = {
      {0, 0},          {26213, 65534},   {26214, 65539},          {26215, 65546},
      {32767, 128000}, {-32767, -81920}, {2147483647, 2147483647}};
  for (auto c : cases) {
    EXPECT_EQ(RWaveParam(60, c.value), 0);
    EXPECT_EQ(eng.arrange.tracks[0].trackGain, c.gain) << c.value;
    EXPECT_EQ(eng.core.paramBlock[60], c.value);
  }
  // Parameter 60 + n is the gain of track n, so 75 belongs to track 15, the last one.
  RWaveParam(75, 32767);
  EXPECT_EQ(eng.arrange.tracks[15].trackGain, 128000);
  RWaveParam(76, 32767); // stored, no track touched
  EXPECT_EQ(eng.core.paramBlock[76], 32767);
  for (int i = 1; i < 15; ++i) EXPECT_EQ(eng.arrange.tracks[i].trackGain, 65536);
}

TEST_F(EngineTest, ParameterIndicesOutsideTheBlocks) {
  init();
  eng.core.readoutBlock[63] = 42;
  EXPECT_EQ(RGetParam(63), 42);
  // Only 64 values can be read back, so 64 already gives 0, although parameters with higher
  // numbers can be written.
  for (int i : {-1, 64, 320, -2147483647 - 1, 2147483647}) EXPECT_EQ(RGetParam(i), 0);
  for (int i : {-1, 320, 100000}) EXPECT_EQ(RWaveParam(i, 5), 0);
  EXPECT_EQ(eng.core.readoutBlock[0], 0);
  EXPECT_EQ(RRecoSave(0), 0);
  eng.core.readoutBlock[50] = 1;
  EXPECT_EQ(RRecoSave(0), 0);
}
