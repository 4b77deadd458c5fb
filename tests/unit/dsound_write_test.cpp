// The slot write path: data and silence at the write position, the play
// position with its wrap counting, and the refill of ring sources.
#include "support/slot_fixture.h"

#include <cstring>

using namespace kvo;

namespace {

class WriteTest : public SlotTest {
protected:
  std::vector<uint8_t> pattern = makePattern(400000);

  static std::vector<uint8_t> makePattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + (i * 131) % 251);
    return v;
  }
  // Slot 8 as a one-shot source of `length` bytes of the pattern, its buffer
  // filled with 0xEE first so that written silence shows.
  void oneShot(int s, int32_t length) {
    const std::vector<uint8_t> marker(302400, 0xEE);
    DPrimeSlot(marker.data(), 302400, 1, s);
    DPrimeSlot(pattern.data(), 0, 0, s);
    slot(s).dataLength = length;
  }
};

TEST_F(WriteTest, OneShotWriteStraddlingTheEndPutsDataThenSilence) {
  Exclusive exclusive;
  DStart(0);
  oneShot(8, 1000);
  DWriteSlot(3000, 8);
  EXPECT_EQ(slot(8).written, 3000);
  EXPECT_EQ(slot(8).source, pattern.data() + 3000);
  const std::vector<uint8_t> b = bufferBytes(8);
  ASSERT_EQ(b.size(), 151200u);
  EXPECT_EQ(std::memcmp(b.data(), pattern.data(), 1000), 0);
  for (int i = 1000; i < 3000; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[3000], 0xEE);

  // Beyond the end only silence; a looping source writes data only.
  DWriteSlot(500, 8);
  for (int i = 3000; i < 3500; ++i) ASSERT_EQ(bufferBytes(8)[i], 0) << i;
  DPrimeSlot(pattern.data(), 0, 1, 8);
  slot(8).dataLength = 1000;
  DWriteSlot(3000, 8);
  EXPECT_EQ(std::memcmp(bufferBytes(8).data(), pattern.data(), 3000), 0);
}

TEST_F(WriteTest, WriteIsCappedAtTheBufferAndWrapsInIt) {
  Exclusive exclusive;
  DStart(0);
  DPrimeSlot(pattern.data(), 0, 1, 8);
  DWriteSlot(1000000, 8);
  EXPECT_EQ(slot(8).written, 151200);
  DPrimeSlot(pattern.data(), 0, 1, 1);
  DWriteSlot(400000, 1);
  EXPECT_EQ(slot(1).written, 302400);

  // A write that passes the buffer's end continues at its start.
  DPrimeSlot(pattern.data(), 150000, 1, 8);
  DWriteSlot(3000, 8);
  const std::vector<uint8_t> b = bufferBytes(8);
  EXPECT_EQ(std::memcmp(b.data() + 150000, pattern.data() + 150000, 1200), 0);
  EXPECT_EQ(std::memcmp(b.data(), pattern.data() + 151200, 1800), 0);
}

TEST_F(WriteTest, OneShotIsFinishedAfterTwoBuffersOfSilence) {
  Exclusive exclusive;
  DStart(0);
  for (int s : {8, 6}) {
    SCOPED_TRACE(s);
    oneShot(s, 1000);
    const int32_t size = slot(s).bufferSize;
    DWriteSlot(1000, s);
    DWriteSlot(size, s);
    DWriteSlot(size, s);
    ASSERT_EQ(slot(s).written, 1000 + 2 * size);
    EXPECT_EQ(slot(s).finished, 0); // no write has started there yet
    DWriteSlot(4, s);
    EXPECT_EQ(slot(s).finished, s == 6 ? 0 : 1);
    for (int i = 0; i < 10; ++i) DWriteSlot(size, s);
    EXPECT_EQ(slot(s).finished, s == 6 ? 0 : 1); // slot 6 plays silence on
  }
}

TEST_F(WriteTest, FinishedFileIsClosedByTheNextUpdate) {
  Exclusive exclusive;
  DStart(0);
  const std::string f = rawFile("a.raw", ramp(500));
  for (int s : {8, 6}) {
    ASSERT_EQ(DPlayFile(f.c_str(), 0, s), 1);
    const int32_t size = slot(s).bufferSize;
    DWriteSlot(size, s);
    DWriteSlot(size, s);
    DWriteSlot(4, s);
  }
  ASSERT_EQ(slot(8).finished, 1);
  ASSERT_EQ(slot(6).finished, 0);
  EXPECT_EQ(DPlayUpdate(), 1);
  EXPECT_EQ(slot(8).file, plat::kNoFile);
  EXPECT_EQ(slot(8).active, 0);
  EXPECT_NE(slot(6).file, plat::kNoFile);
  EXPECT_EQ(slot(6).active, 1);
}

TEST_F(WriteTest, PlayCursorBecomesAStreamPosition) {
  Exclusive exclusive;
  DStart(0);
  DStart(8);
  const plat::SoundBuffer* b = slot(8).buffer;
  auto reading = [&](int32_t play, int32_t write = -1) {
    sim::soundOverrideCursor(1, play, write, b);
    return DGetZeit(8);
  };
  struct Case { int32_t back; int32_t wraps; int32_t playTime; };
  const Case cases[] = {
      {20000, 0, 100000}, // jitter: no wrap, and the position does not go back
      {26000, 0, 100000},
      {26004, 1, 151200 + 100000 - 26004},
      {30000, 1, 151200 + 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back);
    DReleaseSlot(8);
    DStart(8);
    b = slot(8).buffer;
    EXPECT_EQ(reading(100000), 100000);
    EXPECT_EQ(reading(100000 - c.back), c.playTime);
    EXPECT_EQ(slot(8).wrapCount, c.wraps);
    EXPECT_EQ(slot(8).lastPlayCursor, 100000 - c.back);
  }

  // Readings that are 0 or less, or a failed call, change nothing.
  const int32_t before = slot(8).playTime;
  EXPECT_EQ(reading(0), before);
  EXPECT_EQ(reading(5000, 0), before);
  EXPECT_EQ(reading(-8), before);
  sim::failNext(sim::Op::SoundGetCurrentPosition, 1);
  EXPECT_EQ(DGetZeit(8), before);
  EXPECT_EQ(slot(8).lastPlayCursor, 70000);

  // Positions are whole frames of stereo: the low two bits are cleared.
  EXPECT_EQ(reading(80003), 151200 + 80000);

  // An inactive slot reads 0.
  DReleaseSlot(8);
  EXPECT_EQ(DGetZeit(8), 0);
}

// A position reading that fails is taken again at once, so one failed call
// costs nothing; a device that cannot tell the position twice running is
// reported (status bit 0x02) and the last position stands.
TEST_F(WriteTest, FailedPositionReadingIsTakenAgainThenReported) {
  Exclusive exclusive;
  DStart(0);
  const std::vector<uint8_t> data(8000, 3);
  DPrimeSlot(data.data(), 8000, 1, 8);
  DPlaySlot(8);
  ASSERT_TRUE(sim::soundAdvance(1000));
  EXPECT_EQ(DGetZeit(8), 2000);
  ASSERT_TRUE(sim::soundAdvance(1000));
  sim::failNext(sim::Op::SoundGetCurrentPosition, 1);
  EXPECT_EQ(DGetZeit(8), 4000);
  EXPECT_EQ(statusResult() & StatusNoSound, 0);
  ASSERT_TRUE(sim::soundAdvance(1000));
  sim::failNext(sim::Op::SoundGetCurrentPosition, 2);
  EXPECT_EQ(DGetZeit(8), 4000);
  EXPECT_EQ(statusResult() & StatusNoSound, StatusNoSound);
  EXPECT_EQ(DGetZeit(8), 6000);
}

TEST_F(WriteTest, GetZeitOfZeroUpdatesEverySlotAndAnswersForSlot1) {
  Exclusive exclusive;
  DStart(0);
  std::vector<uint8_t> data(302400);
  DPrimeSlot(data.data(), 1000, 1, 1);
  DPrimeSlot(data.data(), 1000, 1, 8);
  DPrimeSlot(data.data(), 1000, 1, 20);
  DPlaySlot(1);
  DPlaySlot(8);
  DPlaySlot(20);
  ASSERT_TRUE(sim::soundAdvance(1000));
  EXPECT_EQ(DGetZeit(0), 4000);
  EXPECT_EQ(slot(8).playTime, 2000);
  EXPECT_EQ(slot(20).playTime, 2000);
  EXPECT_EQ(DGetZeit(-7), 4000);
  EXPECT_EQ(DGetZeit(21), 0);
}

TEST_F(WriteTest, RingSlotIsToppedUpAboveFourKilobytesAndWrapsTheRing) {
  Exclusive exclusive;
  DStart(0);
  // A ring of 100000 bytes of which 90000 are valid.
  DStartRingSlot(pattern.data(), 100000, 90000, 1, 1, kNoPartnerSlot);
  EXPECT_EQ(slot(1).written, 90000);
  EXPECT_EQ(slot(1).ringLength, 100000);
  EXPECT_EQ(slot(1).dataLength, 100000);

  slot(1).writeLimit = 90000 + 4096;
  DPlayUpdate();
  EXPECT_EQ(slot(1).written, 90000);
  slot(1).writeLimit = 90000 + 4097;
  DPlayUpdate();
  EXPECT_EQ(slot(1).written, 94097);

  // A producer behind the writer: nothing is written.
  slot(1).writeLimit = 50000;
  DPlayUpdate();
  EXPECT_EQ(slot(1).written, 94097);

  // Across the ring's end: its last bytes, then its start again.
  slot(1).writeLimit = 200000;
  DPlayUpdate();
  EXPECT_EQ(slot(1).written, 194097);
  const std::vector<uint8_t> b = bufferBytes(1);
  EXPECT_EQ(std::memcmp(b.data(), pattern.data(), 94097), 0);
  EXPECT_EQ(std::memcmp(b.data() + 94097, pattern.data() + 94097, 100000 - 94097), 0);
  EXPECT_EQ(std::memcmp(b.data() + 100000, pattern.data(), 94097), 0);

  // At most one ring per pass, and no further than the room ahead of the
  // play cursor (302400 - 7240), of which 1063 bytes are too few to write.
  slot(1).writeLimit = 1000000;
  DPlayUpdate();
  EXPECT_EQ(slot(1).written, 194097 + 100000);
  DPlayUpdate();
  EXPECT_EQ(slot(1).written, 194097 + 100000);
}

TEST_F(WriteTest, RingSlotFollowsThePlayCursorAcrossBufferWraps) {
  Exclusive exclusive;
  DStart(0);
  const int32_t ringSize = 120000;
  DStartRingSlot(pattern.data(), ringSize, 1 << 30, 1, 1, kNoPartnerSlot);
  sim::soundTapStart(200000);
  play(150000, 2500); // two buffers (1.7 s each) and more
  EXPECT_GT(slot(1).wrapCount, 0);
  EXPECT_EQ(slot(1).playTime, 600000);
  EXPECT_EQ(slot(1).written, 600000 + 302400 - 7240);
  // What was heard is the ring over and over, byte for byte.
  const std::vector<int16_t> heard = sim::soundTapMixed();
  ASSERT_EQ(heard.size(), 300000u);
  const int16_t* ring = reinterpret_cast<const int16_t*>(pattern.data());
  for (size_t i = 0; i < heard.size(); ++i)
    ASSERT_EQ(heard[i], ring[i % (ringSize / 2)]) << i;
}

} // namespace
