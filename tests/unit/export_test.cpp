// Export framing, the mix-down writer and its resampler, free space and the
// move of the temporary files.
#include "support/engine_fixture.h"

#include "wave/wave.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace kvo;

namespace {

using Bytes = std::vector<uint8_t>;

int32_t get32(const Bytes& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}
std::vector<int16_t> samplesAfterHeader(const Bytes& b) {
  std::vector<int16_t> s((b.size() - 44) / 2);
  std::memcpy(s.data(), b.data() + 44, s.size() * 2);
  return s;
}

// A frame pattern that differs per position, full range on both channels.
int16_t patternLeft(int64_t frame) { return int16_t((frame * 7919 + 13) % 65536 - 32768); }
int16_t patternRight(int64_t frame) { return int16_t(((frame * 104729) ^ 0x5A5A) % 65536 - 32768); }

// The resampler as a closed formula: output frame k interpolates between
// input frames i and i + 1, i = floor(k * d / 65536), fraction (k * d) mod 65536.
std::vector<int16_t> expectedResample(const std::vector<int16_t>& in, int32_t d, size_t frames) {
  std::vector<int16_t> out;
  for (int64_t k = 0;; ++k) {
    const int64_t pos = k * d;
    const size_t i = size_t(pos >> 16);
    if (i >= frames) break;
    const int64_t f = pos & 0xFFFF;
    for (int ch = 0; ch < 2; ++ch) {
      const int64_t a = in[2 * i + ch], b = in[2 * (i + 1) + ch];
      out.push_back(int16_t((b * f + a * (65535 - f)) >> 16));
    }
  }
  return out;
}

class ExportTest : public EngineTest {
protected:
  std::string out;

  void SetUp() override {
    EngineTest::SetUp();
    out = dir + "export.wav";
  }

  // An engine with the mix final everywhere: no clips, marks far ahead.
  void readyMix(int32_t end) {
    ArrangeGroup& a = eng.arrange;
    a.playing = 1;
    a.endPosition = end;
    a.clearedMark = end;
    a.centreMark = end - 64;
  }

  void fillRing(int64_t fromFrame, int64_t frames) {
    int16_t* ring = reinterpret_cast<int16_t*>(eng.arrange.mixRing);
    for (int64_t f = fromFrame; f < fromFrame + frames; ++f) {
      const int64_t at = f % (kMixRingSize / 4);
      ring[2 * at] = patternLeft(f);
      ring[2 * at + 1] = patternRight(f);
    }
  }

  std::vector<int16_t> pattern(int64_t fromFrame, int64_t frames) {
    std::vector<int16_t> v;
    for (int64_t f = fromFrame; f < fromFrame + frames; ++f) {
      v.push_back(patternLeft(f));
      v.push_back(patternRight(f));
    }
    return v;
  }

  // The steps that made sound, written or gathered.
  int runSteps(int maxSteps) {
    const auto made = [] { return eng.arrange.exportBytes + eng.arrange.exportPending; };
    int steps = 0;
    for (int i = 0; i < maxSteps; ++i) {
      const int32_t before = made();
      AMixdownStep();
      if (made() != before) ++steps;
    }
    return steps;
  }
};

} // namespace

TEST_F(ExportTest, StartWritesTheAnnouncedHeader) {
  init();
  AExport(out.c_str(), 1764000);
  EXPECT_EQ(eng.arrange.outputMode, 1);
  EXPECT_EQ(eng.arrange.fileByteCount, 1764000);
  EXPECT_EQ(eng.arrange.exportPosition, 0);
  const Bytes b = readFile(out);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(get32(b, 4), 1764036);
  EXPECT_EQ(get32(b, 40), 1764000);
  EXPECT_EQ(b[22], 2); // stereo
  AExport("", 0);
  EXPECT_EQ(eng.arrange.outputMode, 0);
  EXPECT_EQ(eng.arrange.outputFile, plat::kNoFile);
}

TEST_F(ExportTest, FinishWithoutStartOnlyClearsTheMode) {
  init();
  ASetOutputMode(OutputMode::MonoFile);
  eng.arrange.fileByteCount = 77;
  AExport(nullptr, 5);
  EXPECT_EQ(eng.arrange.outputMode, 0);
  EXPECT_EQ(eng.arrange.fileByteCount, 77);
  // A path longer than the engine keeps is refused; before AInit nothing runs.
  const std::string longPath(kExportPathCapacity, 'x');
  AExport(longPath.c_str(), 1000);
  EXPECT_EQ(eng.arrange.outputMode, 0);
}

TEST_F(ExportTest, BeforeInitNothingHappens) {
  EXPECT_EQ(AExport(out.c_str(), 1000), 0);
  EXPECT_FALSE(plat::fileExists(out.c_str()));
}

// The finished header states the bytes written in every configuration.
TEST_F(ExportTest, FinishRewritesTheHeader) {
  for (int32_t type : {0, 3}) {
    kvo::zeroRecord(kvo::eng);
    ATyp(type);
    init();
    AExport(out.c_str(), 1764000);
    fillRing(0, 200);
    AWriteResampled(eng.arrange.mixRing, 400);
    EXPECT_EQ(eng.arrange.exportPending, 400); // gathered; the finish writes it
    AExport("", 0);
    EXPECT_EQ(eng.arrange.exportBytes, 400);
    const Bytes b = readFile(out);
    ASSERT_EQ(b.size(), 444u) << type;
    EXPECT_EQ(get32(b, 40), 400) << type;
    EXPECT_EQ(get32(b, 4), 400 + 36) << type;
    AEnd();
  }
}

TEST_F(ExportTest, UnitSpeedScalesBy65535Over65536) {
  init();
  int16_t* ring = reinterpret_cast<int16_t*>(eng.arrange.mixRing);
  const int16_t in[] = {100, -100, 32767, -32768, 1, -1, 0, 0, 0, 0};
  std::memcpy(ring, in, sizeof in);
  eng.arrange.outputFile = plat::kNoFile;
  AWriteResampled(eng.arrange.mixRing, 16);
  const int16_t* o = reinterpret_cast<const int16_t*>(eng.arrange.exportBuffer);
  const int16_t want[] = {99, -100, 32766, -32768, 0, -1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(o[i], want[i]) << i;
  EXPECT_EQ(eng.arrange.exportBytes, 16);
}

TEST(ExportStep, SpeedTable) {
  const struct { int32_t hz, step; } cases[] = {{37800, 56174}, {44100, 65536}, {50400, 74898},
                                                {30000, 56174}, {60000, 74898}, {44101, 65537}};
  for (auto c : cases) EXPECT_EQ(AExportStep(c.hz), c.step) << c.hz;
}

// The whole export at each speed equals the closed-form resampling of the
// ring, carry and phase running across steps.
TEST_F(ExportTest, ResampledMixAtThreeSpeeds) {
  init();
  const int32_t length = 6 * 18900;
  fillRing(0, length / 4 + 1);
  const std::vector<int16_t> in = pattern(0, length / 4 + 1);
  for (int32_t hz : {37800, 44100, 50400}) {
    AExport(out.c_str(), length);
    eng.sound.slots[1].frequency = hz;
    readyMix(kOpenEnd);
    eng.arrange.centreMark = 2000000;
    eng.arrange.clearedMark = 2000000;
    EXPECT_EQ(runSteps(10), 6) << hz;
    const Bytes b = readFile(out);
    const std::vector<int16_t> want = expectedResample(in, AExportStep(hz), length / 4);
    EXPECT_EQ(samplesAfterHeader(b), want) << hz;
    ASetOutputMode(OutputMode::Idle);
    plat::fileClose(eng.arrange.outputFile);
    eng.arrange.exportPhase = eng.arrange.exportCarry = 0;
  }
  // 50400 Hz: 18900 ring bytes make about 16540 output bytes.
  EXPECT_NEAR(double(expectedResample(in, 74898, 4725).size() * 2), 16540.0, 8.0);
}

// Pitches beyond the range are taken as its nearer end, so the export's
// speed is computed from a frequency of 37800 .. 50400 Hz.
TEST_F(ExportTest, PitchOutsideTheRangeExportsAtItsEnd) {
  init();
  const int32_t length = 2 * 18900;
  fillRing(0, length / 4 + 1);
  const std::vector<int16_t> in = pattern(0, length / 4 + 1);
  const struct {
    int32_t pitch, hz;
  } cases[] = {{INT32_MAX, 50400}, {12601, 50400}, {INT32_MIN, 37800}, {-1, 37800}, {6300, 44100}};
  for (auto c : cases) {
    SCOPED_TRACE(c.pitch);
    EXPECT_EQ(ASetPitch(c.pitch), 1);
    int wrong = 0;
    for (int i = 1; i < kSlotCount; ++i) wrong += eng.sound.slots[i].frequency != c.hz;
    EXPECT_EQ(wrong, 0);
    AExport(out.c_str(), length);
    readyMix(kOpenEnd);
    eng.arrange.centreMark = 1000000;
    eng.arrange.clearedMark = 1000000;
    EXPECT_EQ(runSteps(4), 2);
    EXPECT_EQ(samplesAfterHeader(readFile(out)),
              expectedResample(in, AExportStep(c.hz), length / 4));
    ASetOutputMode(OutputMode::Idle);
    plat::fileClose(eng.arrange.outputFile);
    eng.arrange.exportPhase = eng.arrange.exportCarry = 0;
  }
}

TEST_F(ExportTest, OneBarWritesSixteenSteps) {
  init();
  AExport(out.c_str(), 302400);
  readyMix(kOpenEnd);
  eng.arrange.centreMark = 1000000;
  eng.arrange.clearedMark = 1000000;
  EXPECT_EQ(runSteps(40), 16);
  EXPECT_EQ(eng.arrange.exportBytes, 302400);
  EXPECT_GT(eng.arrange.exportPosition, 302400);
  EXPECT_EQ(readFile(out).size(), 44u + 302400u);
}

TEST_F(ExportTest, FailedWriteIsReportedAndTheHeaderTellsTheTruth) {
  init();
  AExport(out.c_str(), 302400);
  readyMix(kOpenEnd);
  eng.arrange.centreMark = 1000000;
  eng.arrange.clearedMark = 1000000;
  // The disk fills after the header and the first piece, seven steps.
  sim::failNext(sim::Op::FileWrite, -1, -1, 1);
  runSteps(40);
  sim::clearFaults();
  EXPECT_EQ(eng.arrange.exportBytes, 7 * 18900);
  EXPECT_EQ(AExport("", 0) & StatusWriteFailed, StatusWriteFailed);
  const Bytes b = readFile(out);
  ASSERT_EQ(b.size(), 44u + 7 * 18900);
  EXPECT_EQ(get32(b, 40), 7 * 18900);
  // The next export starts clean.
  EXPECT_EQ(AExport(out.c_str(), 302400) & StatusWriteFailed, 0);
}

// A start that makes no file says so and leaves the engine as it was: no
// export mode, no file handle, no file; the next good start clears the bit.
TEST_F(ExportTest, StartThatMakesNoFileIsRefusedAndSaysSo) {
  init();
  const std::string longPath(kExportPathCapacity, 'x');
  const struct Case {
    const char* what;
    std::string path;
    int32_t length;
    bool failOpen;
  } cases[] = {
      {"a directory", dir, 17640, false},
      {"a directory without the separator", dir.substr(0, dir.size() - 1), 17640, false},
      {"a missing directory", dir + "missing/export.wav", 17640, false},
      {"a file that cannot be created", out, 17640, true},
      {"a negative length", out, -17640, false},
      {"the lowest length", out, INT32_MIN, false},
      {"a length below one frame", out, 3, false},
      {"a path longer than the engine keeps", longPath, 17640, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failOpen) sim::failNext(sim::Op::FileOpen, 1);
    const int32_t r = AExport(c.path.c_str(), c.length);
    sim::clearFaults();
    EXPECT_EQ(r & StatusNoExportFile, StatusNoExportFile);
    EXPECT_EQ(eng.arrange.outputMode, 0);
    EXPECT_EQ(eng.arrange.outputFile, plat::kNoFile);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir + "missing"));
    EXPECT_EQ(AExport(out.c_str(), 17640) & StatusNoExportFile, 0);
    EXPECT_EQ(eng.arrange.outputMode, 1);
    AExport("", 0);
    std::filesystem::remove(out);
  }
}

// A refused start leaves a running export running, into its own file.
TEST_F(ExportTest, RefusedStartKeepsTheRunningExport) {
  init();
  AExport(out.c_str(), 302400);
  const plat::FileHandle running = eng.arrange.outputFile;
  for (int32_t length : {-1, 2}) {
    EXPECT_EQ(AExport((dir + "other.wav").c_str(), length) & StatusNoExportFile,
              StatusNoExportFile);
    EXPECT_EQ(eng.arrange.outputMode, 1);
    EXPECT_EQ(eng.arrange.outputFile, running);
    EXPECT_EQ(eng.arrange.fileByteCount, 302400);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "other.wav"));
  readyMix(kOpenEnd);
  eng.arrange.centreMark = 1000000;
  eng.arrange.clearedMark = 1000000;
  runSteps(40);
  AExport("", 0);
  EXPECT_EQ(readFile(out).size(), 44u + 302400u);
}

// A start whose file cannot be created, while an export runs, ends that one:
// its file is closed and no export clock runs without a file.
TEST_F(ExportTest, FailedCreateEndsTheRunningExport) {
  init();
  AExport(out.c_str(), 302400);
  EXPECT_EQ(AExport((dir + "missing/other.wav").c_str(), 302400) & StatusNoExportFile,
            StatusNoExportFile);
  EXPECT_EQ(eng.arrange.outputMode, 0);
  EXPECT_EQ(eng.arrange.outputFile, plat::kNoFile);
  EXPECT_EQ(AExport("", 0) & StatusWriteFailed, 0);
}

// The export holds whole frames: a length between them rounds down, and the
// header and the file agree with it.
TEST_F(ExportTest, LengthRoundsDownToWholeFrames) {
  init();
  const struct {
    int32_t length, kept;
  } cases[] = {{176401, 176400}, {176403, 176400}, {176404, 176404}, {7, 4}, {4, 4}};
  for (auto c : cases) {
    SCOPED_TRACE(c.length);
    fillRing(0, c.kept / 4 + 1);
    EXPECT_EQ(AExport(out.c_str(), c.length), 0);
    EXPECT_EQ(eng.arrange.fileByteCount, c.kept);
    EXPECT_EQ(get32(readFile(out), 40), c.kept);
    readyMix(kOpenEnd);
    eng.arrange.centreMark = 1000000;
    eng.arrange.clearedMark = 1000000;
    runSteps(20);
    EXPECT_EQ(AExport("", 0), 0);
    const Bytes b = readFile(out);
    ASSERT_EQ(b.size(), 44u + uint32_t(c.kept));
    EXPECT_EQ(get32(b, 40), c.kept);
    EXPECT_EQ(get32(b, 4), c.kept + 36);
    EXPECT_EQ(samplesAfterHeader(b),
              expectedResample(pattern(0, c.kept / 4 + 1), 65536, c.kept / 4));
    eng.arrange.exportPhase = eng.arrange.exportCarry = 0;
  }
}

// A header write that fails says so: at the start the sound still lands
// behind the header's place (the finish writes the header there), at the
// finish the status word tells the host the file is not whole.
TEST_F(ExportTest, FailedHeaderWriteIsReported) {
  const int32_t length = 4 * 18900;
  const struct Case {
    const char* what;
    sim::Op op;
    bool atStart;
  } cases[] = {
      {"the first header write", sim::Op::FileWrite, true},
      {"the reopen at the finish", sim::Op::FileOpen, false},
      {"the header write at the finish", sim::Op::FileWrite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvo::zeroRecord(kvo::eng);
    init();
    fillRing(0, length / 4 + 1);
    if (c.atStart) sim::failNext(c.op, 1);
    const int32_t started = AExport(out.c_str(), length);
    sim::clearFaults();
    EXPECT_EQ(started & StatusWriteFailed, c.atStart ? StatusWriteFailed : 0);
    readyMix(kOpenEnd);
    eng.arrange.centreMark = 1000000;
    eng.arrange.clearedMark = 1000000;
    runSteps(10);
    if (!c.atStart) sim::failNext(c.op, 1);
    EXPECT_EQ(AExport("", 0) & StatusWriteFailed, StatusWriteFailed);
    sim::clearFaults();
    const Bytes b = readFile(out);
    ASSERT_EQ(b.size(), 44u + uint32_t(length));
    const std::vector<int16_t> want =
        expectedResample(pattern(0, length / 4 + 1), 65536, length / 4);
    EXPECT_EQ(samplesAfterHeader(b), want);
    if (c.atStart) {
      EXPECT_EQ(get32(b, 40), length);
    }
    AEnd();
  }
}

TEST_F(ExportTest, StepAcrossTheRingEnd) {
  init();
  const int32_t W = kMixRingSize - 9452; // the step's end lies 9448 bytes into the ring
  fillRing(W / 4, 18900 / 4 + 1);
  const std::vector<int16_t> in = pattern(W / 4, 18900 / 4 + 1);
  for (int32_t hz : {44100, 50400}) {
    AExport(out.c_str(), 10 * kMixRingSize);
    eng.sound.slots[1].frequency = hz;
    readyMix(kOpenEnd);
    eng.arrange.exportPosition = W;
    eng.arrange.centreMark = W + 100000;
    eng.arrange.clearedMark = W + 100000;
    std::memset(eng.arrange.mixRing + kMixRingSize, 0x77, 8); // stale guard bytes
    AMixdownStep();
    EXPECT_EQ(eng.arrange.exportPosition, W + 18900);
    AWriteExportPending();
    const Bytes b = readFile(out);
    EXPECT_EQ(samplesAfterHeader(b), expectedResample(in, AExportStep(hz), 18900 / 4)) << hz;
    plat::fileClose(eng.arrange.outputFile);
    ASetOutputMode(OutputMode::Idle);
    eng.arrange.exportPhase = eng.arrange.exportCarry = 0;
  }
}

// The longest file a 32-bit length allows: the steps near its end keep the
// export's position positive instead of wrapping.
TEST_F(ExportTest, StepsNearTheLongestFileKeepTheirPositionInRange) {
  init();
  const int32_t length = INT32_MAX & ~3;
  AExport(out.c_str(), length);
  readyMix(kOpenEnd);
  const struct { int32_t from, after; } steps[] = {
      {length - 18900 - 4, length - 4}, // an ordinary step ending just short of the file's end
      {length - 4, INT32_MAX},          // the last step and its extra bar
      {INT32_MAX, INT32_MAX},           // past the end: it stays put
  };
  for (const auto& c : steps) {
    eng.arrange.exportPosition = c.from;
    eng.arrange.centreMark = kOpenEnd;
    eng.arrange.clearedMark = kOpenEnd;
    AMixdownStep();
    EXPECT_EQ(eng.arrange.exportPosition, c.after) << c.from;
  }
}

// The mix only becomes final 64 bytes before the arrangement's end: an export
// whose length is the end position still finishes, its last 64 bytes silent.
TEST_F(ExportTest, ExportEndingAtTheArrangementEndFinishes) {
  init();
  const int32_t length = 302400;
  fillRing(0, length / 4 + 16);
  AExport(out.c_str(), length);
  readyMix(length);
  eng.arrange.clearedMark = length + 200000;
  // A side-only track stands where the render step leaves it, short of the
  // centre mark: nothing more will be mixed.
  Track& side = eng.arrange.tracks[6];
  side.channelKind = LeftOnly;
  side.state = Buffered;
  side.render.outputPos = eng.arrange.centreMark - 120;
  side.render.clipEnd = kOpenEnd;
  EXPECT_EQ(runSteps(40), 16);
  EXPECT_EQ(eng.arrange.exportBytes, length);
  const std::vector<int16_t> got = samplesAfterHeader(readFile(out));
  std::vector<int16_t> in = pattern(0, length / 4 + 1);
  std::fill(in.begin() + (length - 64) / 2, in.end(), 0);
  EXPECT_EQ(got, expectedResample(in, 65536, length / 4));
}

TEST_F(ExportTest, ExportLongerThanTheArrangementIsSilentAfterItsEnd) {
  init();
  const int32_t end = 100000, length = 302400;
  fillRing(0, kMixRingSize / 4); // stale sound everywhere in the ring
  AExport(out.c_str(), length);
  readyMix(end);
  eng.arrange.clearedMark = end + 400000;
  EXPECT_EQ(runSteps(40), 16);
  const std::vector<int16_t> got = samplesAfterHeader(readFile(out));
  std::vector<int16_t> in = pattern(0, length / 4 + 1);
  std::fill(in.begin() + (end - 64) / 2, in.end(), 0);
  EXPECT_EQ(got, expectedResample(in, 65536, length / 4));
}

TEST_F(ExportTest, UnfinishedMixStillWaits) {
  init();
  AExport(out.c_str(), 302400);
  readyMix(302400);
  eng.arrange.clearedMark = 600000;
  eng.arrange.exportPosition = 283500;
  // The centre copy has not reached the end yet.
  eng.arrange.centreMark = 302400 - 64 - 8000;
  EXPECT_EQ(runSteps(3), 0);
  // A side track that can still render, or a clip still to start, holds it too.
  eng.arrange.centreMark = 302400 - 64;
  Track& side = eng.arrange.tracks[7];
  side.channelKind = RightOnly;
  side.state = Streaming;
  side.render.outputPos = 250000;
  side.render.clipEnd = kOpenEnd;
  EXPECT_EQ(runSteps(3), 0);
  side.state = Idle;
  APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, nullptr, "x.wav", 7, 290000, 0, 0, 256);
  EXPECT_EQ(runSteps(3), 0);
}

// Free space and the move of the temporary files to the user path.
TEST_F(EngineTest, TemporaryFilesMoveOnceToARoomierUserPath) {
  constexpr int64_t MB = 1048576;
  const struct { int64_t tempMb, userMb; bool moves; } cases[] = {
      {20, 40, true}, {100, 140, false}, {100, 151, true}, {30, 35, false}};
  for (auto c : cases) {
    kvo::zeroRecord(kvo::eng);
    init();
    const std::string user = root + "user" + std::to_string(c.userMb) + "/";
    std::filesystem::create_directories(user);
    sim::clearDiskFree();
    sim::setDiskFree(dir.c_str(), c.tempMb * MB);
    sim::setDiskFree(user.c_str(), c.userMb * MB);
    const std::string oldRecording = eng.core.tempFiles[TempRecording];
    EXPECT_TRUE(plat::fileExists(oldRecording.c_str()));
    ASetPfad(user.c_str());
    EXPECT_EQ(eng.record.tempSpaceChecked, 1);
    if (c.moves) {
      EXPECT_EQ(std::string(eng.core.tempFiles[TempRecording]), user + "kvo01.tmp");
      EXPECT_EQ(std::string(eng.core.tempFiles[TempLoop]), user + "kvo02.tmp");
      EXPECT_EQ(std::string(eng.core.tempDirectory), user);
      EXPECT_EQ(eng.record.recordBudget, int32_t((c.userMb - 5) * MB));
      // The old probe file does not stay behind.
      EXPECT_FALSE(plat::fileExists(oldRecording.c_str()));
    } else {
      EXPECT_EQ(std::string(eng.core.tempFiles[TempRecording]), oldRecording);
      EXPECT_EQ(eng.record.recordBudget, int32_t((c.tempMb - 5) * MB));
    }
    // A second user path never moves them again.
    const std::string other = root + "other/";
    std::filesystem::create_directories(other);
    sim::setDiskFree(other.c_str(), 1000 * MB);
    const std::string now = eng.core.tempFiles[TempRecording];
    ASetPfad(other.c_str());
    EXPECT_EQ(std::string(eng.core.tempFiles[TempRecording]), now);
    AEnd();
  }
}

TEST_F(EngineTest, RecordBudgetFromFreeSpace) {
  constexpr int64_t MB = 1048576;
  const struct { int64_t bytes; int32_t budgetMb; } cases[] = {
      {3000 * MB, 1495}, {1500 * MB + MB - 1, 1495}, {5 * MB, -5},
      {7 * MB, -5},      {8 * MB, 3},                {-1, 55}, // unmeasurable: taken as 60
      {0, 55}};
  init();
  for (auto c : cases) {
    sim::setDiskFree(dir.c_str(), c.bytes);
    ACheckTempSpace();
    EXPECT_EQ(eng.record.recordBudget, c.budgetMb * int32_t(MB)) << c.bytes;
  }
  // AGetFree (Linux): the file system of the temporary files, then of the
  // user path once one is set.
  sim::setDiskFree(dir.c_str(), 123 * MB + 5);
  EXPECT_EQ(AGetFree(2), 123);
  EXPECT_EQ(AGetFree(25), 123);
  const std::string user = root + "u/";
  std::filesystem::create_directories(user);
  sim::setDiskFree(user.c_str(), 10 * MB);
  ASetPfad(user.c_str());
  EXPECT_EQ(AGetFree(0), 10);
  EXPECT_EQ(RGetName(1, 2), 1);
}
