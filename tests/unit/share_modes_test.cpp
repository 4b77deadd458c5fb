// Share modes of the Linux kernel layer: an open fails where Windows would
// refuse it for sharing, before it can truncate anything, and a mapping keeps
// its file's open alive until it is unmapped.
#include "platform/kernel.h"
#include "platform/posix/sim/sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace plat;

class ShareModeTest : public ::testing::Test {
 protected:
  std::string base, path;

  void SetUp() override {
    char pattern[] = "/tmp/kvo-share-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    path = base + "/file";
    std::ofstream(path, std::ios::binary) << "0123456789";
    sim::clearFaults();
  }
  void TearDown() override { std::filesystem::remove_all(base); }

  int64_t size() { return static_cast<int64_t>(std::filesystem::file_size(path)); }
};

TEST_F(ShareModeTest, SecondOpenAgainstTheFirst) {
  const uint32_t R = AccessRead, W = AccessWrite, RW = AccessRead | AccessWrite;
  const uint32_t none = 0, sR = ShareRead, sW = ShareWrite, sRW = ShareRead | ShareWrite;
  const struct {
    uint32_t access1, share1, access2, share2;
    bool second;
  } cases[] = {
      {R, sR, R, sR, true},    // readers that share reading
      {R, sR, R, none, false}, // the second does not share the first's reading
      {R, none, R, sR, false}, // the first does not share reading
      {R, sR, W, sR, false},   // the first does not share writing
      {R, sRW, W, sR, true},   {W, sR, R, sR, false}, // the second does not share the first's
                                                      // writing
      {W, sR, R, sRW, true},   {RW, none, R, sRW, false}, {RW, sRW, RW, sRW, true},
      {R, sW, W, sR, true},    // a reader sharing writing only admits a writer
      {R, sW, R, sRW, false},  // but no other reader
      {R, sRW, RW, sW, false}, // the second shares no reading with the first reader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    const FileHandle a = fileOpen(path.c_str(), c.access1, c.share1, OpenExisting, HintNone);
    ASSERT_NE(a, kNoFile);
    const FileHandle b = fileOpen(path.c_str(), c.access2, c.share2, OpenExisting, HintNone);
    EXPECT_EQ(b != kNoFile, c.second);
    if (b != kNoFile) fileClose(b);
    fileClose(a);
    // Once the first is closed, the second opens whatever its modes.
    const FileHandle again = fileOpen(path.c_str(), c.access2, c.share2, OpenExisting, HintNone);
    EXPECT_NE(again, kNoFile);
    fileClose(again);
  }
}

// A refused truncating open leaves the file as it was; a mapping holds the
// file after its handle is closed, until it is unmapped.
TEST_F(ShareModeTest, MappedFileIsNotTruncated) {
  FileHandle f = fileOpen(path.c_str(), AccessRead, ShareRead, OpenExisting, HintNone);
  ASSERT_NE(f, kNoFile);
  Mapping m;
  ASSERT_TRUE(mapFile(f, false, 0, &m));
  fileClose(f);
  EXPECT_EQ(fileOpen(path.c_str(), AccessRead | AccessWrite, 0, CreateAlways, HintNone), kNoFile);
  EXPECT_EQ(fileOpen(path.c_str(), AccessWrite, ShareRead, TruncateExisting, HintNone), kNoFile);
  EXPECT_EQ(size(), 10);
  EXPECT_EQ(static_cast<const char*>(m.base)[9], '9');
  // Readers that share reading may still join.
  f = fileOpen(path.c_str(), AccessRead, ShareRead, OpenExisting, HintNone);
  EXPECT_NE(f, kNoFile);
  fileClose(f);
  unmapFile(&m);
  f = fileOpen(path.c_str(), AccessRead | AccessWrite, 0, CreateAlways, HintNone);
  EXPECT_NE(f, kNoFile);
  EXPECT_EQ(size(), 0);
  fileClose(f);
}

// Another file, or the same name made anew after a delete, is another entry.
TEST_F(ShareModeTest, OtherFilesAreFree) {
  const FileHandle a = fileOpen(path.c_str(), AccessRead | AccessWrite, 0, OpenExisting, HintNone);
  ASSERT_NE(a, kNoFile);
  const std::string other = base + "/other";
  const FileHandle b = fileOpen(other.c_str(), AccessRead | AccessWrite, 0, CreateNew, HintNone);
  EXPECT_NE(b, kNoFile);
  fileClose(b);
  ASSERT_TRUE(fileDelete(path.c_str()));
  const FileHandle c = fileOpen(path.c_str(), AccessRead | AccessWrite, 0, CreateNew, HintNone);
  EXPECT_NE(c, kNoFile);
  fileClose(c);
  fileClose(a);
}

// A failed close and a failed open leave nothing held.
TEST_F(ShareModeTest, FailuresHoldNothing) {
  FileHandle f = fileOpen(path.c_str(), AccessRead | AccessWrite, 0, OpenExisting, HintNone);
  ASSERT_NE(f, kNoFile);
  sim::failNext(sim::Op::FileClose, 1);
  EXPECT_FALSE(fileClose(f));
  f = fileOpen(path.c_str(), AccessRead | AccessWrite, 0, OpenExisting, HintNone);
  ASSERT_NE(f, kNoFile);
  fileClose(f);
  sim::failNext(sim::Op::FileOpen, 1);
  EXPECT_EQ(fileOpen(path.c_str(), AccessRead | AccessWrite, 0, OpenExisting, HintNone), kNoFile);
  f = fileOpen(path.c_str(), AccessRead | AccessWrite, 0, OpenExisting, HintNone);
  EXPECT_NE(f, kNoFile);
  fileClose(f);
}

} // namespace
