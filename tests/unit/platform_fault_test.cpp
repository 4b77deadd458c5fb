// The one fault table of the Linux platform layer: the file operations that
// release or finish something fail cleanly when armed, the result-code services
// fail with their generic code or the armed one, and the resets reach the
// operations they name.
#include "platform/kernel.h"
#include "platform/posix/sim/sim.h"
#include "platform/posix/sim/sound.h"
#include "platform/waveout.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

class PlatformFaultTest : public testing::Test {
protected:
  void SetUp() override {
    sim::clearFaults();
    sim::resetCounts();
    path = testing::TempDir() + "kvo_fault_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    std::remove(path.c_str());
  }
  void TearDown() override {
    sim::clearFaults();
    sim::resetCounts();
    std::remove(path.c_str());
  }

  // A file of ten bytes, open for reading and writing.
  plat::FileHandle tenBytes() {
    const plat::FileHandle f = plat::fileOpen(path.c_str(), plat::AccessRead | plat::AccessWrite,
                                              0, plat::CreateAlways, plat::HintNone);
    EXPECT_NE(f, plat::kNoFile);
    EXPECT_EQ(plat::fileWrite(f, "0123456789", 10), 10);
    return f;
  }

  std::string path;
};

// Each operation fails once when armed, with nothing done, and works on the
// next call.
TEST_F(PlatformFaultTest, FinishingFileOperationsFailOnceWhenArmed) {
  plat::FileHandle f = tenBytes();
  char copy[4] = {'.', '.', '.', '.'};
  const std::string directory = path + ".d";
  const struct {
    sim::Op op;
    std::function<bool()> call;
    std::function<void()> unchanged; // checked after the failed call
  } cases[] = {
      {sim::Op::FileSetEnd,
       [&] { return plat::fileSeek(f, 4, plat::SeekBegin) == 4 && plat::fileSetEnd(f); },
       [&] { EXPECT_EQ(plat::fileSize(f), 10); }},
      {sim::Op::FileFlush, [&] { return plat::fileFlush(f); }, [] {}},
      {sim::Op::FileWriteBack, [&] { return plat::fileStartWriteBack(f); }, [] {}},
      {sim::Op::FileDelete, [&] { return plat::fileDelete(path.c_str()); },
       [&] { EXPECT_TRUE(plat::fileExists(path.c_str())); }},
      {sim::Op::GuardedCopy, [&] { return plat::guardedCopy(copy, "abcd", 4); },
       [&] { EXPECT_EQ(std::memcmp(copy, "....", 4), 0); }},
      {sim::Op::MakeDirectory, [&] { return plat::makeDirectory(directory.c_str()); },
       [&] { EXPECT_FALSE(plat::fileExists(directory.c_str())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    sim::failNext(c.op, 1);
    EXPECT_FALSE(c.call());
    c.unchanged();
    EXPECT_TRUE(c.call());
    EXPECT_EQ(sim::callCount(c.op), 2u);
  }
  EXPECT_FALSE(plat::fileExists(path.c_str()));
  EXPECT_TRUE(plat::fileClose(f));
  ::rmdir(directory.c_str());
}

// A failed close reports failure but still lets the descriptor go, so a fault
// sweep over closes leaks nothing.
TEST_F(PlatformFaultTest, FailedCloseStillReleasesTheDescriptor) {
  const plat::FileHandle f = tenBytes();
  sim::failNext(sim::Op::FileClose, 1);
  EXPECT_FALSE(plat::fileClose(f));
  errno = 0;
  EXPECT_EQ(::fcntl(static_cast<int>(f), F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(plat::fileClose(tenBytes()));
}

// A failed unmap clears the caller's handle and leaves the view in place.
TEST_F(PlatformFaultTest, FailedUnmapLeavesTheViewMapped) {
  const plat::FileHandle f = tenBytes();
  plat::Mapping m;
  ASSERT_TRUE(plat::mapFile(f, false, 0, &m));
  plat::Mapping leaked = m;
  sim::failNext(sim::Op::UnmapFile, 1);
  plat::unmapFile(&m);
  EXPECT_EQ(m.base, nullptr);
  EXPECT_EQ(std::memcmp(leaked.base, "0123456789", 10), 0); // still readable
  ASSERT_TRUE(plat::mapFile(f, false, 0, &m));
  plat::unmapFile(&m);
  EXPECT_EQ(m.base, nullptr);
  EXPECT_EQ(sim::callCount(sim::Op::UnmapFile), 2u);
  EXPECT_TRUE(plat::fileClose(f));
  // The leaked view still holds the file open: unmapping it again lets it go,
  // so no record of it outlives the test.
  plat::unmapFile(&leaked);
}

// Result-code services fail with their generic code unless the test names one;
// `skip` lets calls through first.
TEST_F(PlatformFaultTest, ResultCodeServicesReturnTheArmedResult) {
  plat::WaveOutCaps caps;
  sim::failNext(sim::Op::WaveOutCaps, 1);
  EXPECT_EQ(plat::waveOutCaps(0, &caps, sizeof caps), plat::kMmError);
  sim::failNext(sim::Op::WaveOutCaps, 1, plat::kMmBadDeviceId, 1);
  EXPECT_EQ(plat::waveOutCaps(0, &caps, sizeof caps), plat::kMmOk);
  EXPECT_EQ(plat::waveOutCaps(0, &caps, sizeof caps), plat::kMmBadDeviceId);
  EXPECT_EQ(plat::waveOutCaps(0, &caps, sizeof caps), plat::kMmOk);

  sim::failNext(sim::Op::WaveOutDeviceCount, 1);
  EXPECT_EQ(plat::waveOutDeviceCount(), 0u);
  EXPECT_EQ(plat::waveOutDeviceCount(), 1u);

  sim::failNext(sim::Op::SoundComInitialize, 1);
  EXPECT_EQ(plat::soundComInitialize(), plat::kSoundGeneric);
  sim::failNext(sim::Op::SoundComInitialize, 1, plat::kSoundNoDriver);
  EXPECT_EQ(plat::soundComInitialize(), plat::kSoundNoDriver);
  EXPECT_EQ(plat::soundComInitialize(), plat::kSoundOk);
}

// clearFaults and resetCounts reach every service; the sound device's reset
// reaches only its own operations.
TEST_F(PlatformFaultTest, ResetsReachTheOperationsTheyName) {
  const auto arm = [] {
    sim::failNext(sim::Op::FileOpen, -1);
    sim::failNext(sim::Op::SoundComInitialize, -1);
  };
  const auto opens = [this] {
    const plat::FileHandle f =
        plat::fileOpen(path.c_str(), plat::AccessWrite, 0, plat::CreateAlways, plat::HintNone);
    return f != plat::kNoFile && plat::fileClose(f);
  };
  arm();
  EXPECT_FALSE(opens());
  EXPECT_NE(plat::soundComInitialize(), plat::kSoundOk);
  sim::soundReset();
  EXPECT_EQ(plat::soundComInitialize(), plat::kSoundOk);
  EXPECT_EQ(sim::callCount(sim::Op::SoundComInitialize), 1u);
  EXPECT_FALSE(opens());
  EXPECT_EQ(sim::callCount(sim::Op::FileOpen), 2u);

  arm();
  sim::clearFaults();
  EXPECT_TRUE(opens());
  EXPECT_EQ(plat::soundComInitialize(), plat::kSoundOk);
  sim::resetCounts();
  EXPECT_EQ(sim::callCount(sim::Op::FileOpen), 0u);
  EXPECT_EQ(sim::callCount(sim::Op::SoundComInitialize), 0u);
}

} // namespace
