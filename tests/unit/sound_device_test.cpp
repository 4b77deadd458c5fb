// The software sound device: looping play, cursors, Lock regions, controls
// that act at once, the mix against an independent computation, faults, the
// WAV sink and the real clock.
#include "support/sound_fixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using plat::kSoundOk;

// Counts up from start by step for n samples. The last value must fit 16 bits or the cast wraps
// it: ramp(97, -30000, 613) ends at 28848. No two frames are alike then, so reading a wrong frame
// shows as a wrong sample.
std::vector<int16_t> ramp(size_t n, int start, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + step * static_cast<int>(i));
  return v;
}

// Turns hundredths of a decibel into a 16.16 gain: 0 gives 65536, -2000 gives 6554. The cut at
// -10000 makes silence exact. The formula alone would round 0.66 up to 1, and a gain of 1 still
// turns negative samples into -1.
int32_t q16(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0;
  return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

// The shift rounds towards minus infinity, unlike a division: -1 at gain 32768 gives -1, not 0.
// The mixer is compared sample for sample, so the rounding is part of what is tested.
int32_t scaled(int32_t v, int32_t gain) {
  return static_cast<int32_t>((static_cast<int64_t>(v) * gain) >> 16);
}

// Mixes two and a half passes of a 100-frame loop. The tap interleaves left and right, so 250
// frames make 500 values, and a mono source must appear equally in both.
TEST_F(SoundTest, LoopingBufferRepeatsItsContentsAndCursorsWrap) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 200); // 100 frames
  const auto src = ramp(100, -5000, 100);
  fill(b, src);
  sim::soundTapStart(1000);
  ASSERT_EQ(plat::bufferPlay(b, plat::kPlayLooping), kSoundOk);
  ASSERT_TRUE(sim::soundAdvance(250));
  const auto out = sim::soundTapMixed();
  ASSERT_EQ(out.size(), 500u);
  for (size_t i = 0; i < 250; ++i) {
    ASSERT_EQ(out[2 * i], src[i % 100]) << i;
    ASSERT_EQ(out[2 * i + 1], src[i % 100]) << i;
  }
  uint32_t play = 0, write = 0;
  ASSERT_EQ(plat::bufferGetCurrentPosition(b, &play, &write), kSoundOk);
  EXPECT_EQ(play, 100u); // frame 50 of the third pass
  // The write cursor leads by 10 ms of the buffer's frames, wrapped.
  EXPECT_EQ(write, (100u + 442 * 2) % 200);
  // Counts output frames, not the buffer's frames. The two agree here because the buffer runs at
  // the output rate.
  EXPECT_EQ(sim::soundFramesMixed(), 250u);
}

TEST_F(SoundTest, OneShotPlayStopsAtTheEnd) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 200);
  const auto src = ramp(100, 1000, 7);
  fill(b, src);
  // The tap's size is only an upper limit. It has to be started before the play call's first mixed
  // frame, or out[0] would not be source frame 0.
  sim::soundTapStart(300);
  ASSERT_EQ(plat::bufferPlay(b, 0), kSoundOk);
  sim::soundAdvance(150);
  const auto out = sim::soundTapMixed();
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(out[2 * i], src[i]);
  for (size_t i = 100; i < 150; ++i) ASSERT_EQ(out[2 * i], 0);
  const auto info = sim::soundBuffers();
  // openDevice leaves one buffer of its own in the list, so the first buffer a test makes is entry
  // 1. Other tests index the list the same way.
  ASSERT_EQ(info.size(), 2u);
  EXPECT_FALSE(info[1].playing);
  // A one-shot play that runs out also rewinds: the cursor reads 0, not the buffer's size.
  EXPECT_EQ(playCursor(b), 0u);
}

// Cursor values are bytes, and a stereo 16-bit frame has 4 of them: 2000 plus 100 frames gives
// 2400. Stop keeps that position, so the next play goes on from there instead of from the start.
TEST_F(SoundTest, PositionIsSetKeptByStopAndRangeChecked) {
  openDevice();
  plat::SoundBuffer* b = buffer(2, 16, 4000); // 1000 frames
  ASSERT_EQ(plat::bufferSetCurrentPosition(b, 2000), kSoundOk);
  EXPECT_EQ(playCursor(b), 2000u);
  plat::bufferPlay(b, plat::kPlayLooping);
  sim::soundAdvance(100);
  EXPECT_EQ(playCursor(b), 2400u);
  ASSERT_EQ(plat::bufferStop(b), kSoundOk);
  sim::soundAdvance(100);
  EXPECT_EQ(playCursor(b), 2400u);
  plat::bufferPlay(b, plat::kPlayLooping);
  sim::soundAdvance(700);
  EXPECT_EQ(playCursor(b), 1200u); // 5200 wrapped at 4000
  // An offset inside a frame starts at that frame.
  ASSERT_EQ(plat::bufferSetCurrentPosition(b, 3999), kSoundOk);
  EXPECT_EQ(playCursor(b), 3996u);
  // Valid offsets run from 0 to the size less one. A refused offset must leave the old position in
  // place, which the next line reads back.
  EXPECT_EQ(plat::bufferSetCurrentPosition(b, 4000), plat::kSoundInvalidParam);
  EXPECT_EQ(playCursor(b), 3996u);
}

TEST_F(SoundTest, LockGivesAtMostTwoRegionsAndRefusesBadRanges) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 1000);
  // Each row gives the request, then the expected result, the two region lengths and the byte
  // where the first region starts. For example 900+300 in 1000 bytes gives 100 bytes at 900 and
  // 200 at 0. With kLockEntireBuffer the byte count is ignored but the offset still splits the
  // buffer, so 500 gives two halves.
  struct Case {
    uint32_t offset, bytes, flags;
    plat::SoundResult result;
    uint32_t n1, n2, start1;
  } cases[] = {
      {0, 1000, 0, kSoundOk, 1000, 0, 0},
      {900, 300, 0, kSoundOk, 100, 200, 900},
      {999, 1, 0, kSoundOk, 1, 0, 999},
      {10, 990, 0, kSoundOk, 990, 0, 10},
      {10, 991, 0, kSoundOk, 990, 1, 10},
      {500, 0, plat::kLockEntireBuffer, kSoundOk, 500, 500, 500},
      {1000, 4, 0, plat::kSoundInvalidParam, 0, 0, 0},
      {0, 0, 0, plat::kSoundInvalidParam, 0, 0, 0},
      {0, 1001, 0, plat::kSoundInvalidParam, 0, 0, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 0, plat::kSoundInvalidParam, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.bytes);
    void *r1 = nullptr, *r2 = nullptr;
    // Starts at 7 so that a refused lock has to write the zeros itself; lengths left untouched
    // would fail the checks below.
    uint32_t n1 = 7, n2 = 7;
    ASSERT_EQ(plat::bufferLock(b, c.offset, c.bytes, &r1, &n1, &r2, &n2, c.flags), c.result);
    EXPECT_EQ(n1, c.n1);
    EXPECT_EQ(n2, c.n2);
    if (c.result != kSoundOk) {
      EXPECT_EQ(r1, nullptr);
      continue;
    }
    // Different fill bytes for the two regions show where each one landed once the data is
    // committed. The second region, if there is one, must start at byte 0.
    std::memset(r1, 0x11, n1);
    if (n2) std::memset(r2, 0x22, n2);
    ASSERT_EQ(plat::bufferUnlock(b, r1, n1, r2, n2), kSoundOk);
    const auto data = sim::soundBufferData(b);
    EXPECT_EQ(data[c.start1], 0x11);
    EXPECT_EQ(data[(c.start1 + n1 - 1) % 1000], 0x11);
    if (n2) {
      EXPECT_EQ(data[0], 0x22);
      EXPECT_EQ(data[n2 - 1], 0x22);
    }
  }

  // Without a second region pointer the lock ends at the buffer's end.
  void* r1 = nullptr;
  // Only the 100 bytes from 900 to the end are granted out of 300. The caller has to use the
  // returned length, not the one it asked for.
  uint32_t n1 = 0;
  ASSERT_EQ(plat::bufferLock(b, 900, 300, &r1, &n1, nullptr, nullptr, 0), kSoundOk);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(plat::bufferUnlock(b, r1, n1, nullptr, 0), kSoundOk);
  // From the write cursor: the offset argument is ignored.
  void* r2 = nullptr;
  uint32_t n2 = 0, play = 0, write = 0;
  ASSERT_EQ(plat::bufferLock(b, 0, 0, &r2, &n2, nullptr, nullptr, plat::kLockEntireBuffer), kSoundOk);
  // A lock of the whole buffer at offset 0 starts at byte 0, so its pointer is the base for
  // measuring where a later region begins. The buffer is not playing, so the write cursor read
  // here still holds at the next lock.
  uint8_t* base = static_cast<uint8_t*>(r2);
  plat::bufferUnlock(b, r2, n2, nullptr, 0);
  plat::bufferGetCurrentPosition(b, &play, &write);
  ASSERT_EQ(plat::bufferLock(b, 12345, 10, &r1, &n1, &r2, &n2, plat::kLockFromWriteCursor), kSoundOk);
  EXPECT_EQ(static_cast<uint8_t*>(r1) - base, static_cast<ptrdiff_t>(write));
  // An Unlock that does not match the lock is refused, and so is one without
  // a lock.
  EXPECT_EQ(plat::bufferUnlock(b, static_cast<char*>(r1) + 2, 2, nullptr, 0), plat::kSoundInvalidParam);
  // A refused Unlock leaves the lock in place, which is why the matching call after it still
  // succeeds. Once the lock is gone the result changes from kSoundInvalidParam to
  // kSoundInvalidCall.
  EXPECT_EQ(plat::bufferUnlock(b, r1, n1 + 1, nullptr, 0), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferUnlock(b, r1, n1, r2, n2), kSoundOk);
  EXPECT_EQ(plat::bufferUnlock(b, r1, n1, r2, n2), plat::kSoundInvalidCall);
}

// The new samples are copied into the locked region before the first advance, yet frames 0 to 9
// must stay silent. Frame 10 is the first one mixed after Unlock and must already carry them.
TEST_F(SoundTest, WrittenDataIsHeardOnlyAfterUnlock) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 200);
  sim::soundTapStart(100);
  plat::bufferPlay(b, plat::kPlayLooping);
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  ASSERT_EQ(plat::bufferLock(b, 0, 200, &r1, &n1, &r2, &n2, 0), kSoundOk);
  std::vector<int16_t> loud(100, 1234);
  // Locking all 200 bytes from offset 0 gives a single region, so the whole copy fits in r1.
  std::memcpy(r1, loud.data(), 200);
  sim::soundAdvance(10);
  plat::bufferUnlock(b, r1, n1, r2, n2);
  sim::soundAdvance(10);
  const auto out = sim::soundTapMixed();
  EXPECT_EQ(out[2 * 9], 0);
  EXPECT_EQ(out[2 * 10], 1234);
}

TEST_F(SoundTest, MixMatchesAnIndependentComputation) {
  openDevice();
  const auto mono = ramp(64, -20000, 613);
  std::vector<int16_t> stereo(128);
  for (size_t i = 0; i < 64; ++i) {
    stereo[2 * i] = mono[i];
    // The right channel is the left one negated and halved, so swapped or merged channels cannot
    // pass.
    stereo[2 * i + 1] = static_cast<int16_t>(-mono[i] / 2);
  }
  std::vector<uint8_t> bytes8(128);
  // The cast wraps the values round the byte range, which puts samples on both sides of 128, the
  // zero level of 8-bit sound.
  for (size_t i = 0; i < 128; ++i) bytes8[i] = static_cast<uint8_t>(i * 9 + 1);

  struct Case {
    const char* name;
    uint16_t channels, bits;
    int32_t volume, pan;
  } cases[] = {
      {"mono unity", 1, 16, 0, 0},        {"stereo unity", 2, 16, 0, 0},
      {"8-bit mono", 1, 8, 0, 0},         {"8-bit stereo", 2, 8, -100, 700},
      {"full right", 1, 16, 0, 10000},
      {"full left", 2, 16, 0, -10000},    {"silent", 2, 16, -10000, 0},
      {"volume and pan", 1, 16, -600, 300}, {"volume and left pan", 2, 16, -2500, -1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Always 64 frames whatever the format: 64 bytes for 8-bit mono, 256 for 16-bit stereo. One
    // advance of 64 is then exactly one pass.
    plat::SoundBuffer* b = buffer(c.channels, c.bits, 64 * c.channels * c.bits / 8);
    if (c.bits == 8) fill(b, 0, bytes8.data(), 64 * c.channels);
    else fill(b, c.channels == 1 ? mono : stereo);
    ASSERT_EQ(plat::bufferSetVolume(b, c.volume), kSoundOk);
    ASSERT_EQ(plat::bufferSetPan(b, c.pan), kSoundOk);
    sim::soundTapStart(64);
    plat::bufferPlay(b, plat::kPlayLooping);
    sim::soundAdvance(64);
    // Stopped before the next case starts. With one buffer playing at a time, the buffer's own tap
    // must equal the whole mix.
    plat::bufferStop(b);
    const auto out = sim::soundTapMixed();
    const auto own = sim::soundTapBuffer(sim::soundBufferId(b));
    EXPECT_EQ(own, out);
    // Pan only ever lowers one side: a positive value is taken off the left, a negative one off
    // the right. Volume -600 with pan 300 gives -900 on the left and -600 on the right. A sum at
    // or below -10000 becomes a gain of 0.
    const int32_t gl = q16(c.volume - std::max(c.pan, 0));
    const int32_t gr = q16(c.volume - std::max(-c.pan, 0));
    for (size_t i = 0; i < 64; ++i) {
      int32_t l, r;
      if (c.bits == 8) {
        // Unsigned bytes are centred on 128 and widened to the 16-bit range, so byte 1 becomes
        // -127 * 256 = -32512.
        l = (bytes8[i * c.channels] - 128) * 256;
        // The index reaches the second byte of a stereo frame and falls back to the same byte for
        // mono, where channels - 1 is 0.
        r = (bytes8[i * c.channels + c.channels - 1] - 128) * 256;
      }
      else if (c.channels == 1) l = r = mono[i];
      else l = stereo[2 * i], r = stereo[2 * i + 1];
      ASSERT_EQ(out[2 * i], scaled(l, gl)) << i;
      ASSERT_EQ(out[2 * i + 1], scaled(r, gr)) << i;
    }
    if (c.volume == -10000) {
      EXPECT_EQ(out, std::vector<int16_t>(128, 0));
    }
    if (c.pan == 10000) {
      EXPECT_EQ(out[2 * 5], 0);
    }
  }
}

// At half the output rate every second output frame lies midway between two source frames. Going
// from 32767 to -32768, the half step floors to -32768 and the result is -1. Full-scale neighbours
// like these would show a difference computed in 16 bits.
TEST_F(SoundTest, HalfRateInterpolatesBetweenFrames) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 32);
  const std::vector<int16_t> src = {0, 1000, -1000, 32767, -32768, 5, 6, 7,
                                    8, 9,    10,    11,    12,     13, 14, -3};
  fill(b, src);
  ASSERT_EQ(plat::bufferSetFrequency(b, 22050), kSoundOk);
  sim::soundTapStart(32);
  plat::bufferPlay(b, plat::kPlayLooping);
  sim::soundAdvance(32);
  const auto out = sim::soundTapMixed();
  for (size_t k = 0; k < 16; ++k) {
    const int32_t s0 = src[k], s1 = src[(k + 1) % 16]; // the loop wraps to frame 0
    // The output is interleaved stereo, so index 4k is the left sample of output frame 2k, which
    // falls on source frame k. Index 4k + 2 is the frame after it, halfway to the next source
    // frame.
    ASSERT_EQ(out[4 * k], s0) << k;
    ASSERT_EQ(out[4 * k + 2], s0 + (((s1 - s0) * 32768) >> 16)) << k;
  }
  // 32 output frames at half rate use up exactly the 16 source frames, so the cursor is back at
  // the start.
  EXPECT_EQ(playCursor(b), 0u);
}

// The position of output frame i is i * step in 32.32 frames, whatever the
// pieces the mix was done in.
TEST_F(SoundTest, AnyRateFollowsTheClosedFormPosition) {
  openDevice();
  const auto src = ramp(97, -30000, 613);
  // The rates lie below and above the output rate, down to 100 and up to 200000. Steps above one
  // frame skip source frames, and at 100 Hz the 3000 frames cover fewer than 7 of them.
  for (uint32_t hz : {37800u, 50400u, 44099u, 100000u, 200000u, 100u}) {
    SCOPED_TRACE(hz);
    plat::SoundBuffer* b = buffer(1, 16, 97 * 2);
    fill(b, src);
    plat::bufferSetFrequency(b, hz);
    sim::soundTapStart(3000);
    plat::bufferPlay(b, plat::kPlayLooping);
    sim::soundAdvance(1000);
    // The uneven pieces of 1000, 1 and 1999 frames check that the fractional position carries over
    // from one advance to the next. A fraction dropped between them would shift the later samples.
    sim::soundAdvance(1);
    sim::soundAdvance(1999);
    plat::bufferStop(b);
    const auto out = sim::soundTapMixed();
    ASSERT_EQ(out.size(), 6000u);
    // The division truncates once, and each position is a multiple of that step. Working out i *
    // hz / 44100 afresh for each frame would round differently and could drift from the mixer.
    const uint64_t step = (static_cast<uint64_t>(hz) << 32) / 44100;
    for (uint64_t i = 0; i < 3000; ++i) {
      const uint64_t p = i * step;
      const uint64_t at = (p >> 32) % 97;
      // Only the top 16 of the 32 fraction bits weigh the interpolation; the position itself keeps
      // all 32.
      const int64_t f16 = (p >> 16) & 0xFFFF;
      const int32_t s0 = src[at], s1 = src[(at + 1) % 97];
      ASSERT_EQ(out[2 * i], s0 + static_cast<int32_t>(((s1 - s0) * f16) >> 16)) << i;
    }
    // The cursor is the whole frame reached, wrapped and turned into bytes. At 37800 Hz 3000
    // frames reach 2571.4, which is frame 49 of the loop, so byte 98.
    EXPECT_EQ(playCursor(b), ((3000 * step) >> 32) % 97 * 2);
  }
}

// The sum must be clamped once, after all buffers are added. In frame 2 the left side is 30000 +
// 30000 - 30000 = 30000; clamping after each addition would give 32767 - 30000 = 2767 instead.
TEST_F(SoundTest, LoudBuffersSaturateTheSum) {
  openDevice();
  plat::SoundBuffer* a = buffer(2, 16, 16);
  plat::SoundBuffer* b = buffer(2, 16, 16);
  plat::SoundBuffer* c = buffer(1, 16, 8);
  fill(a, {30000, -30000, 20000, 100, 30000, -30000, 20000, 100});
  fill(b, {30000, -30000, -20000, 200, 30000, -30000, -20000, 200});
  fill(c, {-30000, 0, 0, 0});
  sim::soundTapStart(4);
  for (auto* x : {a, b}) plat::bufferPlay(x, plat::kPlayLooping);
  sim::soundAdvance(2);
  plat::bufferPlay(c, plat::kPlayLooping); // heard from frame 2
  sim::soundAdvance(2);
  const std::vector<int16_t> want = {32767, -32768, 0, 300, 30000, -32768, 0, 300};
  EXPECT_EQ(sim::soundTapMixed(), want);
  // The tap of a single buffer runs from the tap's start, not from the play call, so the two
  // frames before c starts are recorded as silence. It also shows the mono sample in both
  // channels.
  const std::vector<int16_t> cOwn = {0, 0, 0, 0, -30000, -30000, 0, 0};
  EXPECT_EQ(sim::soundTapBuffer(sim::soundBufferId(c)), cOwn);
}

TEST_F(SoundTest, FrequencyVolumeAndPanActAtOnce) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 2000);
  // Constant samples, so a change in the output can only come from a control. The 1000 frames are
  // more than the test plays, so the loop never wraps.
  fill(b, std::vector<int16_t>(1000, 10000));
  sim::soundTapStart(40);
  plat::bufferPlay(b, plat::kPlayLooping);
  sim::soundAdvance(10);
  ASSERT_EQ(plat::bufferSetVolume(b, -2000), kSoundOk); // a tenth
  sim::soundAdvance(10);
  ASSERT_EQ(plat::bufferSetPan(b, 10000), kSoundOk);
  sim::soundAdvance(10);
  ASSERT_EQ(plat::bufferSetFrequency(b, 88200), kSoundOk);
  sim::soundAdvance(10);
  const auto out = sim::soundTapMixed();
  // Frame 9 is the last one before the volume change and frame 10 the first after it, so the new
  // gain may not be delayed or faded in. 10000 at gain 6554 gives 1000.
  EXPECT_EQ(out[2 * 9], 10000);
  EXPECT_EQ(out[2 * 10], 1000);
  EXPECT_EQ(out[2 * 10 + 1], 1000);
  // Volume -2000 and pan 10000 add up to -12000 on the left, which is below the cut and therefore
  // exactly 0. The right side keeps its tenth.
  EXPECT_EQ(out[2 * 20], 0);
  EXPECT_EQ(out[2 * 20 + 1], 1000);
  // 30 frames at 1x, then 10 at 2x.
  EXPECT_EQ(playCursor(b), (30u + 20u) * 2);
  const auto info = sim::soundBuffers();
  EXPECT_EQ(info[1].frequency, 88200u);
  EXPECT_EQ(info[1].volume, -2000);
  EXPECT_EQ(info[1].pan, 10000);

  // Out-of-range values change nothing; 0 restores the format's rate.
  EXPECT_EQ(plat::bufferSetVolume(b, 1), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferSetVolume(b, -10001), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferSetPan(b, 10001), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferSetFrequency(b, 99), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferSetFrequency(b, 200001), plat::kSoundInvalidParam);
  // Still the last accepted rate after two refused ones, since both lie just outside the allowed
  // 100 to 200000.
  EXPECT_EQ(sim::soundBuffers()[1].frequency, 88200u);
  EXPECT_EQ(plat::bufferSetFrequency(b, 0), kSoundOk);
  EXPECT_EQ(sim::soundBuffers()[1].frequency, 44100u);
}

// The extra argument replaces the helper's default flags with only the cursor one. Each control is
// then refused although its value is in range.
TEST_F(SoundTest, ControlsNeedTheirFlags) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 200, plat::BufferGetCurrentPosition2);
  EXPECT_EQ(plat::bufferSetFrequency(b, 22050), plat::kSoundControlUnavailable);
  EXPECT_EQ(plat::bufferSetVolume(b, -100), plat::kSoundControlUnavailable);
  EXPECT_EQ(plat::bufferSetPan(b, 100), plat::kSoundControlUnavailable);
}

TEST_F(SoundTest, CreateBufferChecksTheDescription) {
  openDevice();
  auto create = [&](plat::WaveFormat f, uint32_t bytes, uint32_t size = 20) {
    plat::BufferDesc d{size, kAllControls, bytes, 0, &f};
    // Starts as a non-null junk pointer, so a refused creation has to write null itself. A null
    // result must also come with an error code.
    plat::SoundBuffer* b = reinterpret_cast<plat::SoundBuffer*>(1);
    const plat::SoundResult r = plat::soundCreateBuffer(dev, &d, &b);
    if (b) made.push_back(b);
    else EXPECT_NE(r, kSoundOk);
    return r;
  };
  EXPECT_EQ(create(format(2, 16), 302400), kSoundOk);
  EXPECT_EQ(create(format(1, 8), 5), kSoundOk);
  EXPECT_EQ(create(format(3, 16), 600), plat::kSoundInvalidParam);
  EXPECT_EQ(create(format(1, 12), 600), plat::kSoundInvalidParam);
  // A stereo 16-bit frame is 4 bytes, and 302402 is not a whole number of them. The 5 bytes
  // accepted above are five whole frames of 8-bit mono.
  EXPECT_EQ(create(format(2, 16), 302402), plat::kSoundInvalidParam);
  EXPECT_EQ(create(format(2, 16), 0), plat::kSoundInvalidParam);
  EXPECT_EQ(create(format(2, 16, 50), 400), plat::kSoundInvalidParam);
  EXPECT_EQ(create(format(2, 16), 400, 12), plat::kSoundInvalidParam);
  plat::WaveFormat bad = format(2, 16);
  // Two channels of 16 bits need a block of 4 bytes, so the format contradicts itself and is
  // refused even though each field alone is plausible.
  bad.blockAlign = 2;
  EXPECT_EQ(create(bad, 400), plat::kSoundInvalidParam);
  bad = format(2, 16);
  bad.formatTag = 3;
  EXPECT_EQ(create(bad, 400), plat::kSoundInvalidParam);
  // Only a primary buffer may come without a format; this descriptor lacks the primary flag.
  plat::BufferDesc nofmt{20, kAllControls, 400, 0, nullptr};
  plat::SoundBuffer* b = nullptr;
  EXPECT_EQ(plat::soundCreateBuffer(dev, &nofmt, &b), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::soundCreateBuffer(dev, nullptr, &b), plat::kSoundInvalidParam);
  EXPECT_EQ(b, nullptr);
}

// The calls must come in the order create, initialize, set level, play. Each step taken too early
// has its own error: kSoundUninitialized before initialization, kSoundPrioLevelNeeded for a play
// before the level is set.
TEST_F(SoundTest, DeviceOrderAndStaleHandles) {
  plat::SoundDevice* d = nullptr;
  ASSERT_EQ(plat::soundCreateDevice(&d), kSoundOk);
  plat::BufferDesc pd{20, plat::BufferPrimary, 0, 0, nullptr};
  plat::SoundBuffer* p = nullptr;
  EXPECT_EQ(plat::soundCreateBuffer(d, &pd, &p), plat::kSoundUninitialized);
  EXPECT_EQ(plat::soundSetCooperativeLevel(d, 0, plat::LevelNormal), plat::kSoundUninitialized);
  ASSERT_EQ(plat::soundInitialize(d), kSoundOk);
  EXPECT_EQ(plat::soundInitialize(d), plat::kSoundAlreadyInitialized);
  // Buffers can be made before the cooperative level is set, but play only
  // after.
  ASSERT_EQ(plat::soundCreateBuffer(d, &pd, &p), kSoundOk);
  // Hands the device made by hand to the fixture, whose helpers work on these members.
  dev = d;
  primary = p;
  plat::SoundBuffer* early = buffer(1, 16, 200);
  EXPECT_EQ(plat::bufferPlay(early, plat::kPlayLooping), plat::kSoundPrioLevelNeeded);
  ASSERT_EQ(plat::soundSetCooperativeLevel(d, 0, plat::LevelNormal), kSoundOk);
  EXPECT_EQ(plat::bufferPlay(early, plat::kPlayLooping), kSoundOk);
  EXPECT_EQ(plat::soundSetCooperativeLevel(d, 0, 0), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::soundSetCooperativeLevel(d, 0, 5), plat::kSoundInvalidParam);
  closeDevice();

  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 200);
  fill(b, std::vector<int16_t>(100, 500));
  plat::bufferPlay(b, plat::kPlayLooping);
  ASSERT_EQ(plat::bufferRelease(b), kSoundOk);
  // The handle is already released, so it is taken off the fixture's list.
  made.clear();
  // A released buffer is no longer a handle: every call refuses it.
  uint32_t play = 0;
  EXPECT_EQ(plat::bufferGetCurrentPosition(b, &play, nullptr), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferPlay(b, 0), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferRelease(b), plat::kSoundInvalidParam);
  EXPECT_EQ(plat::bufferSetVolume(nullptr, 0), plat::kSoundInvalidParam);
  // Only the device's own buffer is left: the released one is gone from the list even though it
  // was playing.
  EXPECT_EQ(sim::soundBuffers().size(), 1u);

  // Buffers of a released device stay valid but are silent.
  plat::SoundBuffer* c = buffer(1, 16, 200);
  plat::bufferPlay(c, plat::kPlayLooping);
  plat::SoundDevice* second = nullptr;
  ASSERT_EQ(plat::soundCreateDevice(&second), kSoundOk); // keeps the sink open
  ASSERT_EQ(plat::soundReleaseDevice(dev), kSoundOk);
  EXPECT_EQ(plat::soundReleaseDevice(dev), plat::kSoundInvalidParam);
  // The first device is released and its handle refused, so the fixture is given the one that is
  // still alive.
  dev = second;
  EXPECT_FALSE(sim::soundBuffers()[1].playing);
  // The handle is still recognised, so the answer is kSoundBufferLost and not kSoundInvalidParam
  // as for a released buffer.
  EXPECT_EQ(plat::bufferPlay(c, plat::kPlayLooping), plat::kSoundBufferLost);
}

TEST_F(SoundTest, EveryOperationCanBeMadeToFail) {
  openDevice();
  plat::SoundBuffer* b = buffer(1, 16, 200);
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t n1 = 0, n2 = 0, play = 0, write = 0;
  plat::WaveFormat f{};
  // The row order matters: the Lock row leaves a lock open, with its regions in r1 and r2, for the
  // Unlock row after it. The lambdas capture by reference and so see the regions of the latest
  // lock.
  struct Case {
    sim::Op op;
    std::function<plat::SoundResult()> call;
  } cases[] = {
      {sim::Op::SoundComInitialize, [] { return plat::soundComInitialize(); }},
      {sim::Op::SoundSetCooperativeLevel, [&] { return plat::soundSetCooperativeLevel(dev, 0, 1); }},
      {sim::Op::SoundGetFormat, [&] { return plat::bufferGetFormat(primary, &f, 18, nullptr); }},
      {sim::Op::SoundSetFrequency, [&] { return plat::bufferSetFrequency(b, 22050); }},
      {sim::Op::SoundSetVolume, [&] { return plat::bufferSetVolume(b, -100); }},
      {sim::Op::SoundSetPan, [&] { return plat::bufferSetPan(b, 100); }},
      {sim::Op::SoundSetCurrentPosition, [&] { return plat::bufferSetCurrentPosition(b, 2); }},
      {sim::Op::SoundGetCurrentPosition, [&] { return plat::bufferGetCurrentPosition(b, &play, &write); }},
      {sim::Op::SoundLock, [&] { return plat::bufferLock(b, 0, 10, &r1, &n1, &r2, &n2, 0); }},
      {sim::Op::SoundUnlock, [&] { return plat::bufferUnlock(b, r1, n1, r2, n2); }},
      {sim::Op::SoundPlay, [&] { return plat::bufferPlay(b, 1); }},
      {sim::Op::SoundStop, [&] { return plat::bufferStop(b); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    sim::resetCounts();
    // The next two calls of this operation fail with the given result and the third goes through.
    // Failed calls are counted too, hence the 3 below.
    sim::failNext(c.op, 2, plat::kSoundBufferLost);
    EXPECT_EQ(c.call(), plat::kSoundBufferLost);
    EXPECT_EQ(c.call(), plat::kSoundBufferLost);
    // A failed Unlock gives up the lock, so the third call needs a new one to succeed.
    if (c.op == sim::Op::SoundUnlock) plat::bufferLock(b, 0, 10, &r1, &n1, &r2, &n2, 0);
    EXPECT_EQ(c.call(), kSoundOk);
    EXPECT_EQ(sim::callCount(c.op), 3u);
  }
  // A failed Lock hands out no region; a failed Unlock commits nothing.
  sim::failNext(sim::Op::SoundLock, 1, plat::kSoundGeneric);
  EXPECT_EQ(plat::bufferLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), plat::kSoundGeneric);
  EXPECT_EQ(r1, nullptr);
  EXPECT_EQ(n1, 0u);
  ASSERT_EQ(plat::bufferLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), kSoundOk);
  std::memset(r1, 0x55, n1);
  sim::failNext(sim::Op::SoundUnlock, 1, plat::kSoundGeneric);
  EXPECT_EQ(plat::bufferUnlock(b, r1, n1, r2, n2), plat::kSoundGeneric);
  // The 0x55 bytes were written to the region but never committed, so the buffer still holds its
  // first content.
  EXPECT_EQ(sim::soundBufferData(b)[0], 0);
  // The buffer can be locked again afterwards.
  ASSERT_EQ(plat::bufferLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), kSoundOk);
  EXPECT_EQ(plat::bufferUnlock(b, r1, n1, r2, n2), kSoundOk);
  // Skip: the first call passes, the second fails.
  sim::failNext(sim::Op::SoundSetVolume, 1, plat::kSoundGeneric, 1);
  // The last argument of failNext lets that many calls pass first. The failing call must leave the
  // volume at -100, as the check below reads.
  EXPECT_EQ(plat::bufferSetVolume(b, -100), kSoundOk);
  EXPECT_EQ(plat::bufferSetVolume(b, -200), plat::kSoundGeneric);
  EXPECT_EQ(sim::soundBuffers()[1].volume, -100);
  // Persistent until cleared.
  sim::failNext(sim::Op::SoundPlay, -1, plat::kSoundGeneric);
  // A count of -1 never runs out, so each of the calls fails until clearFaults.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(plat::bufferPlay(b, 1), plat::kSoundGeneric);
  sim::clearFaults();
  EXPECT_EQ(plat::bufferPlay(b, 1), kSoundOk);
}

TEST_F(SoundTest, DeviceCreationInitializeAndCreateBufferFaults) {
  sim::failNext(sim::Op::SoundCreateDevice, 2, plat::kSoundNoDriver);
  plat::SoundDevice* d = reinterpret_cast<plat::SoundDevice*>(1);
  EXPECT_EQ(plat::soundCreateDevice(&d), plat::kSoundNoDriver);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(plat::soundCreateDevice(&d), plat::kSoundNoDriver);
  ASSERT_EQ(plat::soundCreateDevice(&d), kSoundOk);
  EXPECT_EQ(sim::callCount(sim::Op::SoundCreateDevice), 3u);
  sim::failNext(sim::Op::SoundInitialize, 1, plat::kSoundNoDriver);
  EXPECT_EQ(plat::soundInitialize(d), plat::kSoundNoDriver);
  // A failed initialization leaves the device uninitialized: the retry returns kSoundOk rather
  // than kSoundAlreadyInitialized.
  EXPECT_EQ(plat::soundInitialize(d), kSoundOk);
  dev = d;
  plat::soundSetCooperativeLevel(d, 0, plat::LevelNormal);
  sim::failNext(sim::Op::SoundCreateBuffer, 1, plat::kSoundOutOfMemory);
  plat::BufferDesc pd{20, plat::BufferPrimary, 0, 0, nullptr};
  plat::SoundBuffer* p = reinterpret_cast<plat::SoundBuffer*>(1);
  EXPECT_EQ(plat::soundCreateBuffer(d, &pd, &p), plat::kSoundOutOfMemory);
  EXPECT_EQ(p, nullptr);
  // No device buffer was made before this, so a count of 0 shows that the failed creation left
  // nothing behind.
  EXPECT_EQ(sim::soundBuffers().size(), 0u);
  sim::failNext(sim::Op::SoundReleaseDevice, 1, plat::kSoundGeneric);
  EXPECT_EQ(plat::soundReleaseDevice(d), plat::kSoundGeneric);
}

TEST_F(SoundTest, PrimaryFormatReportedAndSwitchedAtPriorityLevel) {
  for (auto [rate, bits] : {std::pair<uint32_t, uint16_t>{22050, 16}, {44100, 8}}) {
    SCOPED_TRACE(rate + bits);
    // Set before the device is opened, so that the new device starts out with this format.
    sim::soundSetPrimaryFormat(rate, bits);
    openDevice();
    plat::WaveFormat f{};
    uint32_t got = 0;
    ASSERT_EQ(plat::bufferGetFormat(primary, &f, sizeof f, &got), kSoundOk);
    EXPECT_EQ(got, 18u);
    EXPECT_EQ(f.samplesPerSec, rate);
    EXPECT_EQ(f.bitsPerSample, bits);
    const plat::WaveFormat want = format(2, 16);
    // openDevice leaves the device at a level below priority, where the primary format can be read
    // but not changed.
    EXPECT_EQ(plat::bufferSetFormat(primary, &want), plat::kSoundPrioLevelNeeded);
    ASSERT_EQ(plat::soundSetCooperativeLevel(dev, 0, plat::LevelPriority), kSoundOk);
    ASSERT_EQ(plat::bufferSetFormat(primary, &want), kSoundOk);
    plat::bufferGetFormat(primary, &f, sizeof f, &got);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.channels, 2);
    closeDevice();
  }
  // Zeros bring back the default, which is 44100 Hz and 16 bits as the checks below show.
  sim::soundSetPrimaryFormat(0, 0);
  openDevice();
  plat::WaveFormat f{};
  plat::bufferGetFormat(primary, &f, sizeof f, nullptr);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(plat::bufferGetFormat(primary, &f, 8, nullptr), plat::kSoundInvalidParam);
  plat::SoundBuffer* b = buffer(1, 8, 100);
  // Only the primary buffer can change its format. Any other keeps the one it was created with and
  // reports that, here 8-bit mono.
  EXPECT_EQ(plat::bufferSetFormat(b, &f), plat::kSoundInvalidCall);
  plat::bufferGetFormat(b, &f, sizeof f, nullptr);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.bitsPerSample, 8);
}

TEST_F(SoundTest, CursorReadingOverride) {
  openDevice();
  plat::SoundBuffer* a = buffer(1, 16, 200);
  plat::SoundBuffer* b = buffer(1, 16, 200);
  // Replaces the next two cursor readings of b with 0 and 0. Readings of a neither use them up nor
  // see them, and b's real position goes on underneath, so the third reading gives 50.
  sim::soundOverrideCursor(2, 0, 0, b);
  uint32_t play = 1, write = 1;
  plat::bufferGetCurrentPosition(b, &play, &write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
  plat::bufferSetCurrentPosition(a, 100);
  EXPECT_EQ(playCursor(a), 100u); // another buffer reads its own
  plat::bufferSetCurrentPosition(b, 50);
  EXPECT_EQ(playCursor(b), 0u);
  EXPECT_EQ(playCursor(b), 50u); // two readings used up
  // With no buffer named it applies to all of them, and with -1 until cleared. The value is handed
  // out as given, even beyond the 200 bytes of the buffer, and the write cursor is still placed
  // after it.
  sim::soundOverrideCursor(-1, 123456);
  for (int i = 0; i < 3; ++i) {
    plat::bufferGetCurrentPosition(a, &play, &write);
    EXPECT_EQ(play, 123456u);
    EXPECT_GT(write, play);
  }
  sim::soundClearCursorOverride();
  EXPECT_EQ(playCursor(a), 100u);
}

TEST_F(SoundTest, WavSinkWritesWhatWasMixed) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kvo-sound-" + std::to_string(getpid()) + ".wav")).string();
  // Must come before openDevice, because the sink is chosen when the device is created.
  setenv("KVO_AUDIO", ("wav:" + path).c_str(), 1);
  openDevice();
  plat::SoundBuffer* b = buffer(2, 16, 4 * 300);
  std::vector<int16_t> src(600);
  // From i = 544 the value passes 32767 and the cast wraps it to negative, so the file comparison
  // covers both ends of the sample range.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(i * 97 - 20000);
  fill(b, src);
  plat::bufferSetVolume(b, -300);
  sim::soundTapStart(5000);
  plat::bufferPlay(b, plat::kPlayLooping);
  sim::soundAdvance(1500);
  sim::soundAdvance(2500);
  const auto mixed = sim::soundTapMixed();
  EXPECT_STREQ(sim::soundSinkName(), "wav");
  // Closing finishes the file, so it comes before the read. The sink's name is checked earlier
  // because it is empty once the device is closed.
  closeDevice();

  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  ASSERT_EQ(file.size(), 44u + 4000 * 4);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  EXPECT_EQ(std::string(file.data(), 4), "RIFF");
  // The RIFF length leaves out its own 8 bytes: 44 + 16000 - 8. The other offsets are the sample
  // rate at 24 and the data length at 40.
  EXPECT_EQ(u32(4), 36u + 16000);
  EXPECT_EQ(std::string(file.data() + 8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(40), 16000u);
  std::vector<int16_t> samples(8000);
  std::memcpy(samples.data(), file.data() + 44, 16000);
  EXPECT_EQ(samples, mixed);
  // Keeps the comparison from passing on silence, since two all-zero recordings would match as
  // well.
  EXPECT_NE(samples[0], 0);
}

// The child process leaves through std::exit without closing the device, and the parent then reads
// the file. It must have a correct length in its header and hold sound up to its last sample.
TEST_F(SoundTest, ExitWithTheDeviceOpenStopsItAndFinishesTheWavFile) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kvo-exit-" + std::to_string(getpid()) + ".wav"))
                               .string();
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast"); // the child keeps this path
  EXPECT_EXIT(
      {
        setenv("KVO_AUDIO", ("wav:" + path).c_str(), 1);
        sim::setSoundClock(sim::SoundClock::Real);
        openDevice();
        plat::SoundBuffer* b = buffer(2, 16, 4000);
        fill(b, std::vector<int16_t>(2000, 777));
        plat::bufferPlay(b, plat::kPlayLooping);
        // 100 ms played, however late the device thread runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sim::soundFramesMixed() < 4410 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  // The child waits for 100 ms of mixing, but only more than 10 ms has to have reached the file,
  // which is 441 frames of 4 bytes.
  ASSERT_GT(file.size(), 44u + 4 * 441);
  uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, file.data() + 40, 4);
  EXPECT_EQ(dataBytes, file.size() - 44);
  int16_t last = 0;
  std::memcpy(&last, file.data() + file.size() - 2, 2);
  // The buffer is constant, so the last sample must be 777 wherever in the loop the exit fell.
  EXPECT_EQ(last, 777);
}

// A sink named outright must never be swapped for another one. An unknown name, an empty path and
// a file that cannot be created all fail the creation, and "nulls" shows that the whole word has
// to match.
TEST_F(SoundTest, ExplicitSinkThatCannotOpenFailsCreation) {
  for (const char* choice : {"wav:/nonexistent-dir/x.wav", "wav:", "speakers", "nulls"}) {
    SCOPED_TRACE(choice);
    setenv("KVO_AUDIO", choice, 1);
    plat::SoundDevice* d = nullptr;
    EXPECT_EQ(plat::soundCreateDevice(&d), plat::kSoundNoDriver);
    EXPECT_EQ(d, nullptr);
  }
  setenv("KVO_AUDIO", "null", 1);
  openDevice();
  EXPECT_STREQ(sim::soundSinkName(), "null");
}

// With no sound server and no ALSA device the default choice ends at null.
TEST_F(SoundTest, DefaultSinkFallsThroughToNull) {
  const std::string conf = (std::filesystem::temp_directory_path() /
                            ("kvo-asound-" + std::to_string(getpid()) + ".conf"))
                               .string();
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // device reads it.
  std::ofstream(conf) << "pcm.!default { type hw card 97 }\n";
  // Tells an unset variable from an empty one, so the end of the test can unset it instead of
  // leaving it empty.
  auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return std::pair<bool, std::string>(v != nullptr, v ? v : "");
  };
  const auto server = keep("PULSE_SERVER"), alsaConf = keep("ALSA_CONFIG_PATH");
  setenv("PULSE_SERVER", "unix:/nonexistent/kvo-native", 1);
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  sim::setSoundClock(sim::SoundClock::Real);
  openDevice();
  EXPECT_STREQ(sim::soundSinkName(), "null");
  closeDevice();
  EXPECT_STREQ(sim::soundSinkName(), "");
  std::filesystem::remove(conf);
  for (auto [name, old] : {std::pair{"PULSE_SERVER", server}, {"ALSA_CONFIG_PATH", alsaConf}}) {
    if (old.first) setenv(name, old.second.c_str(), 1);
    else unsetenv(name);
  }
}

TEST_F(SoundTest, RealClockPlaysInRealTime) {
  sim::setSoundClock(sim::SoundClock::Real);
  setenv("KVO_AUDIO", "null", 1);
  openDevice();
  plat::SoundBuffer* b = buffer(2, 16, 176400); // one second
  plat::bufferPlay(b, plat::kPlayLooping);
  // Time cannot be pushed forward by hand under the real clock, so the call reports false.
  EXPECT_FALSE(sim::soundAdvance(100));
  const auto t0 = std::chrono::steady_clock::now();
  const uint32_t p0 = playCursor(b);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint32_t p1 = playCursor(b);
  // Measures the time that really passed, since the sleep may last longer than 300 ms. It is taken
  // from just before the first cursor reading to just after the second, so it never falls short of
  // the time between them.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // One millisecond is 44.1 frames of 4 bytes, or 176.4 bytes. The loop lasts a second, so the
  // cursor does not wrap between the readings unless the machine stalls badly.
  const double heard = (p1 - p0) / 176.4; // ms of sound
  EXPECT_GT(heard, ms - 150); // a loaded machine may wake the device thread late
  EXPECT_LT(heard, ms + 30);
  EXPECT_GT(sim::soundThreadCpuNs(), 0u);
  // Switching to the virtual clock stops the thread: time stands still.
  sim::setSoundClock(sim::SoundClock::Virtual);
  const uint32_t p2 = playCursor(b);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(playCursor(b), p2);
  sim::soundAdvance(441);
  // The virtual clock takes over from where the real one stopped: 441 frames add 1764 bytes to p2.
  EXPECT_EQ(playCursor(b), (p2 + 441 * 4) % 176400);
}

// Calls from two threads while the device thread mixes: every call keeps
// working and nothing races (the ThreadSanitizer build checks the latter).
TEST_F(SoundTest, CallsFromSeveralThreadsWhileTheDeviceMixes) {
  sim::setSoundClock(sim::SoundClock::Real);
  setenv("KVO_AUDIO", "null", 1);
  openDevice();
  plat::SoundBuffer* shared = buffer(2, 16, 17640);
  plat::bufferPlay(shared, plat::kPlayLooping);
  // The worker threads only count failures here; the check itself is made on the main thread after
  // both have been joined.
  std::atomic<int> failures{0};
  auto check = [&](plat::SoundResult r) {
    if (r != kSoundOk) ++failures;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  std::thread writer([&] {
    std::vector<int16_t> chunk(1000, 300);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      void *r1, *r2;
      uint32_t n1, n2, play = 0, write = 0;
      check(plat::bufferGetCurrentPosition(shared, &play, &write));
      // Starts at the moving write cursor, so some locks run over the buffer's end and give two
      // regions. Together they are 2000 bytes, the size of chunk, and since its samples are all
      // equal the second copy may start from its beginning again.
      check(plat::bufferLock(shared, write, 2000, &r1, &n1, &r2, &n2, 0));
      std::memcpy(r1, chunk.data(), n1);
      if (n2) std::memcpy(r2, chunk.data(), n2);
      check(plat::bufferUnlock(shared, r1, n1, r2, n2));
      // The values change each round but stay inside the allowed ranges: volume 0 to -4900, pan
      // -10000 to 10000, rate 22050 to 41950. A refusal would count as a failure.
      check(plat::bufferSetVolume(shared, -(i % 50) * 100));
      check(plat::bufferSetPan(shared, (i % 21 - 10) * 1000));
      check(plat::bufferSetFrequency(shared, 22050 + 100 * (i % 200)));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread maker([&] {
    while (std::chrono::steady_clock::now() < until) {
      plat::WaveFormat f = format(1, 8);
      plat::BufferDesc d{20, kAllControls, 4410, 0, &f};
      plat::SoundBuffer* b = nullptr;
      check(plat::soundCreateBuffer(dev, &d, &b));
      check(plat::bufferPlay(b, 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      check(plat::bufferSetCurrentPosition(b, 100));
      // The buffer holds 100 ms of sound, so after about a millisecond it is normally released
      // while the device thread is still mixing it.
      check(plat::bufferRelease(b));
    }
  });
  while (std::chrono::steady_clock::now() < until) {
    sim::soundBuffers();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Both threads use this function's locals by reference, so they must be joined before it returns
  // and before the count is read.
  writer.join();
  maker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(sim::soundFramesMixed(), 44100u / 10);
  // The device's own buffer and the shared one. Any more would mean that a buffer released by the
  // maker thread had stayed in the list.
  EXPECT_EQ(sim::soundBuffers().size(), 2u);
}

} // namespace
