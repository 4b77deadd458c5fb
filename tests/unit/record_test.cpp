// Recording on the virtual clock with a file (or the duplex loopback) as the
// microphone: the take against its input sample for sample, at the nominal
// speed and resampled to others; late polls and lost sound; a full disk
// while capturing and while finishing; the duplex test, the status bits and
// the names handed to the host; and every wave-input call failing in turn.
#include "support/record_fixture.h"

#include "platform/posix/sim/sound.h"
#include "support/clip_files.h"
#include "support/process_counts.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace kvo;

namespace {

constexpr int64_t kSecond = 44100;

template <class F>
bool waitFor(F done, int ms) {
  for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// The take resampled to song time as the engine must: output j lies at
// j x step source samples (16.16, step = floor(44100 x 65536 / F)), the two
// samples around it weighted by the fraction; outputs end where an input
// is missing.
std::vector<int16_t> songTime(const std::vector<int16_t>& s, int32_t f) {
  const uint64_t step = 44100ull * 65536 / uint64_t(f);
  std::vector<int16_t> out;
  for (uint64_t j = 0;; ++j) {
    const uint64_t at = j * step;
    const size_t k = size_t(at >> 16);
    const int64_t w = int64_t(at & 0xFFFF);
    if (k >= s.size() || (w > 0 && k + 1 >= s.size())) break;
    out.push_back(w == 0 ? s[k]
                         : int16_t((int64_t(s[k + 1]) * w + int64_t(s[k]) * (65536 - w)) >> 16));
  }
  return out;
}

std::vector<int16_t> prefix(const std::vector<int16_t>& s, int64_t n) {
  return std::vector<int16_t>(s.begin(), s.begin() + n);
}

class RecordingTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    init();
  }
};

TEST_F(RecordingTest, ATakeAtTheNominalSpeedIsTheInputExactly) {
  const std::vector<int16_t> mic = micSamples(5 * kSecond);
  useMic(mic);
  begin();
  EXPECT_EQ(record(3 * kSecond + 7, kSecond / 2) & 0x14, 0);
  EXPECT_EQ(ARecStop(), 0);
  const Take t = readTake(target);
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(t.channels, 1);
  EXPECT_EQ(t.rate, 44100u);
  EXPECT_EQ(t.samples, prefix(mic, 3 * kSecond + 7));
  EXPECT_EQ(t.statedBytes, t.samples.size() * 2);
  EXPECT_EQ(t.riffSize, t.statedBytes + 36);
  // The temporary take goes once the finished file is whole.
  EXPECT_FALSE(std::filesystem::exists(tempTake()));
}

// Other speeds: the take becomes song time by the exact ratio, its header
// says what the file holds, and the phase an export's resampler left does not
// reach into it.
TEST_F(RecordingTest, OtherSpeedsResampleByTheExactRatio) {
  const std::vector<int16_t> mic = micSamples(4 * kSecond, 3);
  for (const int32_t f : {37800, 50400, 44100, 41000}) {
    SCOPED_TRACE(f);
    ASetPitch(f - 37800);
    useMic(mic);
    begin();
    eng.arrange.exportPhase = 12345; // what an export would leave
    record(2 * kSecond + 1001, 20000);
    EXPECT_EQ(ARecStop() & 0x10, 0);
    const Take t = readTake(target);
    const std::vector<int16_t> want = songTime(prefix(mic, 2 * kSecond + 1001), f);
    EXPECT_EQ(t.samples.size(), want.size());
    EXPECT_EQ(t.samples, want);
    EXPECT_EQ(t.statedBytes, t.samples.size() * 2);
  }
}

// The writer takes the take in parts of any size and gives what it gives
// for the whole; so does the finish without a mapping of the temporary file.
TEST_F(RecordingTest, PartsAndReadsGiveTheWholeTake) {
  const std::vector<int16_t> s = micSamples(50000, 11);
  for (const int32_t f : {37800, 44100, 50400, 47777}) {
    SCOPED_TRACE(f);
    const std::string path = dir + "parts.raw";
    const plat::FileHandle h =
        plat::fileOpen(path.c_str(), plat::AccessWrite, 0, plat::CreateAlways, plat::HintNone);
    TakeWriter w;
    ATakeWriterStart(w, h, f);
    size_t at = 0;
    for (size_t n = 1; at < s.size(); n = n * 3 % 4099 + 1) {
      const size_t k = std::min(n, s.size() - at);
      ARecWriteTake(w, s.data() + at, int64_t(k));
      at += k;
    }
    ATakeWriterFinish(w);
    plat::fileClose(h);
    const std::vector<uint8_t> b = readFile(path);
    std::vector<int16_t> got(b.size() / 2);
    std::memcpy(got.data(), b.data(), got.size() * 2);
    EXPECT_EQ(got, songTime(s, f));
    EXPECT_EQ(w.written, int64_t(b.size()));
  }
  const std::vector<int16_t> mic = micSamples(3 * kSecond, 5);
  ASetPitch(50400 - 37800);
  useMic(mic);
  begin();
  record(2 * kSecond, kSecond);
  sim::failNext(sim::Op::MapFile, -1);
  EXPECT_EQ(ARecStop() & 0x10, 0);
  sim::clearFaults();
  EXPECT_EQ(readTake(target).samples, songTime(prefix(mic, 2 * kSecond), 50400));
}

// Forty buffers hold 2.79 s: polls 2.7 s apart lose nothing; polls further
// apart report it, and silence of the lost length keeps the rest in time.
TEST_F(RecordingTest, LatePollsReportLostSoundAndKeepTime) {
  const std::vector<int16_t> mic = micSamples(14 * kSecond);
  useMic(mic);
  begin();
  const int64_t poll = 27 * kSecond / 10;
  EXPECT_EQ(record(4 * poll, poll) & 0x10, 0);
  EXPECT_EQ(ARecStop() & 0x10, 0);
  EXPECT_EQ(readTake(target).samples, prefix(mic, 4 * poll));

  useMic(mic);
  begin();
  const int64_t late = 3 * kSecond, total = 3 * late + 5000;
  EXPECT_EQ(record(total, late) & 0x10, 0x10);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  const Take t = readTake(target);
  ASSERT_EQ(int64_t(t.samples.size()), total);
  int64_t silent = 0;
  for (int64_t i = 0; i < total; ++i) {
    if (t.samples[size_t(i)] == 0)
      ++silent;
    else
      ASSERT_EQ(t.samples[size_t(i)], mic[size_t(i)]) << i;
  }
  // Each late poll found 40 buffers of 3072 samples full and the rest dropped.
  EXPECT_EQ(silent, 3 * (late - 40 * 3072));
  EXPECT_TRUE(std::filesystem::exists(target));
}

// A disk that fills during the take: the take ends at the gap, the polls and
// the stop say so, and the input keeps going round.
TEST_F(RecordingTest, ADiskFullWhileCapturingEndsTheTakeAtTheGap) {
  const std::vector<int16_t> mic = micSamples(4 * kSecond);
  useMic(mic);
  begin();
  EXPECT_EQ(record(kSecond, kSecond / 4) & 0x10, 0);
  const int64_t kept = eng.record.takeBytes / 2;
  ASSERT_GT(kept, 0);
  sim::failNext(sim::Op::FileWrite, 1);
  EXPECT_EQ(record(kSecond, kSecond / 4) & 0x10, 0x10);
  sim::clearFaults();
  record(kSecond, kSecond / 4);
  EXPECT_EQ(eng.record.takeBytes / 2, kept);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  EXPECT_EQ(readTake(target).samples, prefix(mic, kept));
}

// A disk that fills while the take is finished: the file's header states
// what it holds, the stop says the take is not whole, and the take as
// captured is kept under a name of its own, which AGetString names and AEnd
// leaves.
TEST_F(RecordingTest, ADiskFullWhileFinishingKeepsTheTake) {
  const std::vector<int16_t> mic = micSamples(3 * kSecond);
  useMic(mic);
  begin();
  record(2 * kSecond, kSecond / 2);
  // The header and the first piece are written; the second piece is not.
  sim::failNext(sim::Op::FileWrite, 1, std::nullopt, 2);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  sim::clearFaults();
  const Take t = readTake(target);
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(t.statedBytes, t.samples.size() * 2);
  EXPECT_EQ(t.samples, prefix(mic, int64_t(t.samples.size())));
  EXPECT_LT(t.samples.size(), size_t(2 * kSecond));
  const std::string first = keptTake();
  const Take k = readTake(first);
  EXPECT_EQ(k.statedBytes, k.samples.size() * 2);
  EXPECT_EQ(k.riffSize, k.statedBytes + 36);
  EXPECT_EQ(k.samples, prefix(mic, 2 * kSecond));
  EXPECT_FALSE(std::filesystem::exists(tempTake()));
  EXPECT_EQ(ARecPlay(), AWaveDauer(first.c_str()));

  // A target that cannot be made keeps the take too, under another name
  // even within the same second.
  useMic(mic);
  target = dir + "missing/take.wav";
  begin();
  char name[300];
  AGetString(name, 0);
  EXPECT_EQ(name, tempTake()); // a new take is in the temporary file again
  record(kSecond, kSecond / 2);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  const std::string second = keptTake();
  EXPECT_NE(second, first);
  EXPECT_EQ(readTake(second).samples, prefix(mic, kSecond));
  AEnd();
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
}

// Until the free space was checked the budget is 0: the take records
// nothing and says so.
TEST_F(RecordingTest, NoBudgetBeforeTheFreeSpaceCheck) {
  useMic(micSamples(kSecond));
  std::snprintf(eng.record.recTargetName, sizeof eng.record.recTargetName, "%s", target.c_str());
  eng.record.duplexResult = 2;
  EXPECT_EQ(ARecInit(0) & 0x04, 0);
  ARecStart();
  EXPECT_EQ(record(kSecond / 2, kSecond / 4) & 0x10, 0x10);
  EXPECT_EQ(ARecPegel(1), 0);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  EXPECT_TRUE(readTake(target).samples.empty());
}

// The level meter looks at every eighth sample, in configuration type 3 only.
TEST_F(RecordingTest, TheLevelIsThePeakOfEveryEighthSample) {
  std::vector<int16_t> mic(kSecond, 5);
  mic[3072 * 2 + 8 * 10] = -31000;    // in the third buffer, on the grid
  mic[3072 * 2 + 8 * 10 + 1] = 32000; // off it
  useMic(mic);
  begin();
  record(3072 * 3, 3072 * 3);
  EXPECT_EQ(ARecPegel(1), 0); // configuration type 0: not measured
  ARecStop();
  AEnd();
  ATyp(3);
  init();
  useMic(mic);
  begin();
  record(3072 * 3, 3072 * 3);
  EXPECT_EQ(ARecPegel(1), 31000);
  ARecStop();
}

// Another feature's file work leaves the take alone: an export started and
// finished during the take.
TEST_F(RecordingTest, AnExportDuringTheTakeLeavesItWhole) {
  const std::vector<int16_t> mic = micSamples(3 * kSecond);
  useMic(mic);
  begin();
  record(kSecond, kSecond / 2);
  const std::string exported = dir + "export.wav";
  AExport(exported.c_str(), 176400);
  for (int i = 0; i < 20; ++i) RTimer();
  AExport("", 0);
  record(kSecond, kSecond / 2);
  EXPECT_EQ(ARecStop() & 0x10, 0);
  EXPECT_EQ(readTake(target).samples, prefix(mic, 2 * kSecond));
  EXPECT_TRUE(std::filesystem::exists(exported));
}

// ARecTest's answers: 2 full duplex, 1 only with the sound device shut or
// half duplex forced, 0 no input whatever the flag; ARecStart says when the
// input did not start.
TEST_F(RecordingTest, TheDuplexTestAndTheStatusBits) {
  useMic(micSamples(kSecond));
  DStart(0);
  EXPECT_EQ(ARecTest(target.c_str()), 2);
  EXPECT_EQ(eng.sound.deviceOpen, 1);
  // An input that fails once is tried again before the device is shut.
  sim::failNext(sim::Op::WaveInOpen, 1);
  EXPECT_EQ(ARecTest(target.c_str()), 2);
  EXPECT_EQ(eng.sound.deviceOpen, 1);
  sim::failNext(sim::Op::WaveInOpen, 2);
  EXPECT_EQ(ARecTest(target.c_str()), 1);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  sim::waveInSetChoice("none");
  EXPECT_EQ(ARecTest(target.c_str()), 0);
  EXPECT_EQ(ARecInit(0) & 0x04, 0x04);
  EXPECT_EQ(ARecStart() & 0x04, 0x04);
  ARecStop();
  ARecDuplex(0);
  EXPECT_EQ(ARecTest(target.c_str()), 0);
  useMic(micSamples(kSecond));
  DStart(0);
  EXPECT_EQ(ARecTest(target.c_str()), 1);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_EQ(ARecInit(0) & 0x04, 0);
  EXPECT_EQ(eng.record.soundOffForRecording, 1);
  ARecStop();
  EXPECT_EQ(eng.record.soundOffForRecording, 0);
}

TEST_F(RecordingTest, AStartThatFailsSaysSo) {
  useMic(micSamples(kSecond));
  ASSERT_EQ(ARecTest(target.c_str()), 2);
  EXPECT_EQ(ARecInit(0) & 0x04, 0);
  sim::failNext(sim::Op::WaveInStart, 1);
  EXPECT_EQ(ARecStart() & 0x04, 0x04);
  ARecStop();
}

// Targets and names are bounded: a long or missing target is refused, and
// AGetString writes at most 260 bytes, names only "a" .. "z", and names the
// click and import files where the engine reads them.
TEST_F(RecordingTest, TargetsAndNamesAreBounded) {
  useMic(micSamples(kSecond));
  ASSERT_EQ(ARecTest(target.c_str()), 2);
  const std::string longName(259, 'x'), tooLong(260, 'x');
  EXPECT_EQ(ARecTest(tooLong.c_str()), 0);
  EXPECT_EQ(ARecTest(nullptr), 0);
  EXPECT_EQ(eng.record.recTargetName, target);
  EXPECT_EQ(ARecTest(longName.c_str()), 2);
  EXPECT_EQ(eng.record.recTargetName, longName);

  const CoreGroup& c = eng.core;
  const std::string tempDir = c.tempDirectory;
  const struct {
    int32_t index;
    std::string name;
  } cases[] = {
      {0, c.tempFiles[TempRecording]},
      {1, c.tempFiles[TempLoop]},
      {2, c.tempFiles[TempClick]},
      {3, tempDir + "kvo32rd.tmp"},
      {24, tempDir + "kvo32ry.tmp"},
      {25, c.tempFiles[TempImport]},
      {26, ""},
      {-1, ""},
      {1000, ""},
  };
  for (const auto& k : cases) {
    char buffer[300];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(AGetString(buffer, k.index), 0);
    EXPECT_EQ(std::string(buffer), k.name) << k.index;
    EXPECT_EQ(buffer[k.name.size() + 1], 0x55);
  }
  EXPECT_EQ(AGetString(nullptr, 0), 0);

  // The recording and loop files moved to the user path: the click and
  // import files stay the engine's own.
  const std::string user = dir + "user/";
  std::filesystem::create_directories(user);
  sim::setDiskFree(user.c_str(), int64_t(3000) << 20);
  sim::setDiskFree(dir.c_str(), int64_t(10) << 20);
  ASetPfad(user.c_str());
  char buffer[300];
  AGetString(buffer, 0);
  EXPECT_EQ(std::string(buffer), user + "kvo01.tmp");
  AGetString(buffer, 2);
  EXPECT_EQ(std::string(buffer), c.tempFiles[TempClick]);
  EXPECT_EQ(std::string(buffer).rfind(tempDir, 0), 0u);
  AGetString(buffer, 3);
  EXPECT_EQ(std::string(buffer), user + "kvo32rd.tmp");

  // A name that does not fit in 260 bytes comes as an empty string.
  std::memset(eng.core.tempDirectory, 'd', 255);
  eng.core.tempDirectory[255] = 0;
  std::memset(buffer, 0x55, sizeof buffer);
  AGetString(buffer, 4);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x55);
}

// Every wave-input call failing once, at each of its calls in a recording,
// leaves an engine that records the next take exactly.
TEST_F(RecordingTest, EveryWaveInFailureLeavesAWorkingEngine) {
  const std::vector<int16_t> mic = micSamples(2 * kSecond);
  for (int op = int(sim::kFirstWaveInOp); op <= int(sim::kLastWaveInOp); ++op) {
    for (const int skip : {0, 1, 5, 40}) {
      SCOPED_TRACE(std::to_string(op) + " skip " + std::to_string(skip));
      useMic(mic);
      sim::failNext(sim::Op(op), 1, std::nullopt, skip);
      ARecTest(target.c_str());
      ARecInit(0);
      ARecStart();
      record(kSecond / 2, kSecond / 8);
      ARecStop();
      sim::clearFaults();
      useMic(mic);
      begin();
      record(kSecond / 2, kSecond / 8);
      EXPECT_EQ(ARecStop() & 0x10, 0);
      EXPECT_EQ(readTake(target).samples, prefix(mic, kSecond / 2));
    }
  }
}

// AEnd with a take in progress closes the input and the take.
TEST_F(RecordingTest, AEndDuringATakeClosesEverything) {
  useMic(micSamples(2 * kSecond));
  begin();
  record(kSecond / 2, kSecond / 4);
  const std::string temp = tempTake();
  AEnd();
  EXPECT_STREQ(sim::waveInSourceName(), "");
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(ARecTimer() & 0x01, 0x00);
  EXPECT_EQ(ARecStop(), 0);
}

// Takes over a playing song of four clips, each ended by ARecStop, ARecTest
// or ARecInit: the clip files the tracks opened are closed every time, so
// the descriptors stay flat.
TEST_F(RecordingTest, TakesOverAPlayingSongCloseTheClipFiles) {
  setenv("KVO_AUDIO", "null", 1);
  RWaveParam(50, 1); // the worker runs the timer
  const std::vector<int16_t> mic = micSamples(kSecond);
  const std::string clip = dir + "clip.wav";
  wavtest::Wav w;
  w.data = wavtest::pcm(micSamples(2 * kSecond, 3));
  wavtest::writeFile(clip, wavtest::build(w));
  useMic(mic);
  const size_t idle = openDescriptors();
  size_t after = 0;
  for (int take = 0; take < 50; ++take) {
    for (int track = 0; track < 4; ++track) clipfiles::queueFile(track, clip, 0);
    ASSERT_EQ(AStart(20000000) & 0x01, 0);
    // The worker opens the clips as the song starts.
    ASSERT_TRUE(waitFor([&] { return openDescriptors() >= idle + 4; }, 20000)) << "take " << take;
    ASSERT_EQ(ARecTest(target.c_str()), 2);
    ASSERT_EQ(ARecInit(0) & 0x14, 0);
    ASSERT_EQ(ARecStart() & 0x14, 0);
    record(kSecond / 10, kSecond / 20);
    switch (take % 3) {
      case 0: EXPECT_EQ(ARecStop() & 0x10, 0); break;
      case 1: ARecTest(target.c_str()); break;
      default: ARecInit(0); ARecStop(); break;
    }
    if (take == 0) after = openDescriptors();
    ASSERT_EQ(openDescriptors(), after) << "after take " << take;
  }
  EXPECT_LE(after, idle + 1); // at most the take's own device or file
  unsetenv("KVO_AUDIO");
}

// A stop the input refuses: the buffers it filled are still collected, and
// the sound it held is reported lost.
TEST_F(RecordingTest, AFailedStopOfTheInputSaysTheEndIsLost) {
  const std::vector<int16_t> mic = micSamples(2 * kSecond);
  useMic(mic);
  sim::waveInSetLead(4096);
  begin();
  EXPECT_EQ(record(kSecond, kSecond / 4) & 0x10, 0);
  sim::failNext(sim::Op::WaveInStop, 1);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  sim::clearFaults();
  const Take t = readTake(target);
  EXPECT_GE(t.samples.size(), size_t(kSecond - 4096 / 2 - 3072));
  EXPECT_EQ(t.samples, prefix(mic, int64_t(t.samples.size())));
}

} // namespace

namespace {

// In real time with KVO_WAVEIN naming a file: a 10 s take polled every 1.5
// to 2.5 s holds the file's samples exactly and without a gap.
TEST_F(RecordingTest, ARealTimeTakePolledEveryTwoSecondsIsTheFileExactly) {
  sim::setSoundClock(sim::SoundClock::Real);
  const std::vector<int16_t> mic = micSamples(14 * kSecond, 21);
  useMic(mic);
  sim::waveInReset();
  const std::string source = "file:" + dir + "mic.wav";
  setenv("KVO_WAVEIN", source.c_str(), 1);
  begin();
  const auto t0 = std::chrono::steady_clock::now();
  int32_t bits = 0;
  for (int i = 0; std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500 + (i * 370) % 1000));
    bits |= ARecTimer();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(bits & 0x14, 0);
  EXPECT_EQ(ARecStop() & 0x14, 0);
  unsetenv("KVO_WAVEIN");
  const Take t = readTake(target);
  ASSERT_TRUE(t.valid);
  EXPECT_GE(t.samples.size(), size_t(10 * kSecond));
  EXPECT_LE(double(t.samples.size()), (seconds + 0.2) * kSecond);
  EXPECT_TRUE(t.samples == prefix(mic, int64_t(t.samples.size())));
  EXPECT_EQ(t.statedBytes, t.samples.size() * 2);
}

} // namespace

namespace {

// The duplex loopback: the input hears slot 1's ring `latency` frames late,
// the input's position leads its buffers by a stage, and the input starts
// `before` frames ahead of slot 1, as at a count-in's end. AGetTime's offset between the play and
// the input positions is the same at every reading and any speed (both in real-time bytes), and the
// finished take at 44100 Hz drops exactly that head start, to the 8-byte
// rounding: what is left lags the song only by the path's own latency.
TEST_F(RecordingTest, TheLatencyOffsetIsConstantAndCorrectsTheHeadStart) {
  constexpr uint32_t kLatency = 300, kBefore = 1001;
  const std::vector<int16_t> song = micSamples(kMixRingSize / 4, 17);
  std::vector<uint8_t> ring(kMixRingSize);
  for (size_t k = 0; k < song.size(); ++k) {
    std::memcpy(&ring[4 * k], &song[k], 2);
    std::memcpy(&ring[4 * k + 2], &song[k], 2);
  }
  for (const int32_t f : {44100, 37800, 50400}) {
    for (const uint32_t lead : {0u, 64u}) {
      SCOPED_TRACE(::testing::Message() << f << " Hz, lead " << lead);
      sim::waveInUseLoopback(kLatency);
      sim::waveInSetLead(lead);
      ASSERT_EQ(ARecTest(target.c_str()), 2);
      REffekt("RecMode", 3);
      ASetPitch(f - kPitchBase);
      ASSERT_EQ(ARecInit(0) & 0x04, 0);
      ASSERT_EQ(ARecStart() & 0x14, 0);
      sim::soundAdvance(kBefore);
      DStartRingSlot(ring.data(), kMixRingSize, kMixRingSize, 1, ArrangementSlot, kNoPartnerSlot);
      int32_t lowest = INT32_MAX, highest = INT32_MIN;
      for (int step = 0; step < 120; ++step) {
        sim::soundAdvance(1000);
        DPlayUpdate();
        AGetTime(ArrangementSlot);
        if (step >= 2) {
          lowest = std::min<int32_t>(lowest, eng.arrange.latencyOffset);
          highest = std::max<int32_t>(highest, eng.arrange.latencyOffset);
        }
        if (step % 20 == 19) {
          EXPECT_EQ(ARecTimer() & 0x10, 0);
        }
      }
      EXPECT_LE(highest - lowest, 2);
      // The lead is sound taken in but not yet handed over: it moves neither.
      EXPECT_NEAR(lowest, -2 * int32_t(kBefore), 4);
      EXPECT_EQ(REffekt("GetVersatz", 0), eng.arrange.latencyOffset);
      EXPECT_EQ(ARecStop() & 0x10, 0);
      if (f != 44100) continue;
      const Take t = readTake(target);
      ASSERT_GT(t.samples.size(), size_t(kSecond));
      // take[j] = song[j + e - latency] for one e within the rounding.
      int found = -1;
      for (int e = 0; e < 4 && found < 0; ++e) {
        bool same = true;
        for (size_t j = kLatency; j < t.samples.size() && same; ++j)
          same = t.samples[j] == song[j + e - kLatency];
        if (same) found = e;
      }
      EXPECT_GE(found, 0) << "the take is not the song shifted by the path's latency";
    }
  }
}

} // namespace
