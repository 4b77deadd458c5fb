// The lock order is checked on every entry in checking builds.
#include "support/engine_fixture.h"

using namespace kvo;

#ifdef KVO_LOCK_CHECKS
TEST_F(EngineTest, LockOrderInversionAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  init();
  const struct { LockId first, second; } inversions[] = {
      {SoundLock, PlaybackLock}, {SoundLock, TimeLock}, {TimeLock, PlaybackLock},
      {RenderLock, StreamLock}, {SoundLock, RenderLock}};
  for (auto c : inversions) {
    EXPECT_DEATH(
        {
          lockEnter(c.first);
          lockEnter(c.second);
        },
        "lock order violated")
        << kLockNames[c.first] << " then " << kLockNames[c.second];
  }
}
#endif

TEST_F(EngineTest, LocksInOrderAndReentry) {
  init();
  lockEnter(PlaybackLock);
  lockEnter(TimeLock);
  lockEnter(SoundLock);
  lockEnter(SoundLock); // re-entrant
  lockLeave(SoundLock);
  lockLeave(SoundLock);
  lockLeave(TimeLock);
  lockLeave(PlaybackLock);
  lockEnter(StreamLock);
  lockEnter(RenderLock);
  lockEnter(StreamLock); // re-entering a held lock is fine in any order
  lockLeave(StreamLock);
  lockLeave(RenderLock);
  lockLeave(StreamLock);
  SUCCEED();
}
