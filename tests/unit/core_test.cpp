// Engine state, start-up, shutdown, tables and the worker's request protocol.
#include "support/engine_fixture.h"
#include "support/saved_env.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvo;

namespace {
bool exists(const char* path) { return plat::fileExists(path); }
} // namespace

TEST_F(EngineTest, InitFillsBlocksAndPitchTable) {
  eng.core.paramBlock[100] = 5;
  eng.core.paramBlock[303] = 7; // derived coefficients survive AInit
  eng.core.readoutBlock[10] = 3;
  init();
  EXPECT_EQ(eng.core.initMarker, kInitMarker);
  for (int i = 0; i <= 298; ++i) EXPECT_EQ(eng.core.paramBlock[i], i == 19 ? 32767 : 0) << i;
  EXPECT_EQ(eng.core.paramBlock[303], 7);
  for (int i = 0; i <= 59; ++i) EXPECT_EQ(RGetParam(i), 0) << i;
  const uint32_t expected[25] = {32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640,
                                 19479, 18393, 17357, 16384, 15548, 14594, 13777, 13010, 12270,
                                 11581, 10931, 10320, 9739,  9196,  8678,  8192};
  for (int i = 0; i < 25; ++i) EXPECT_EQ(eng.core.pitchTable[i], expected[i]) << i;
  EXPECT_EQ(eng.loop.stretch, 16384);
  EXPECT_EQ(eng.loop.loopMode, 1);
  EXPECT_EQ(eng.cursor.cursorSpan, 29300);
  EXPECT_EQ(eng.record.recBufferCount, 40);
  EXPECT_EQ(eng.record.recBufferSize, 6144);
  EXPECT_DOUBLE_EQ(eng.core.expConstants[2], std::exp(3.0));
  EXPECT_EQ(eng.core.locksReady, 1);
  EXPECT_NE(eng.core.workerHandle, 0);
}

TEST_F(EngineTest, GrainWindowAndDistortionTable) {
  init();
  const int32_t* w = eng.loop.grainWindow;
  EXPECT_EQ(w[0], 15);
  EXPECT_EQ(w[kGrainWindowLength - 1], 15);
  // The middle entries are the peak of the bell, just below 8192.
  EXPECT_EQ(w[23624], 8191);
  EXPECT_EQ(w[23625], 8191);
  for (int j = 23625; j < kGrainWindowLength; j += 997) EXPECT_EQ(w[j], w[47249 - j]);
  const struct { int v; int16_t e; } cases[] = {
      {0, 0x3830}, {-1, static_cast<int16_t>(0xC7CF)}, {32767, 0x47CF},
      {-32768, static_cast<int16_t>(0xB830)}, {0x3830, 0}};
  for (auto c : cases) EXPECT_EQ(eng.effects.distortionTable[c.v + 32768], c.e) << c.v;
}

TEST_F(EngineTest, RegionSizesFollowConfigType) {
  const struct { int type; int32_t region, reuse, span; } cases[] = {
      {0, 147456, 135504, 29300}, {2, 147456, 135504, 37716}, {3, 104456, 92504, 37716}};
  for (auto c : cases) {
    eng.core.configType = c.type;
    init();
    EXPECT_EQ(eng.arrange.regionSize, c.region);
    EXPECT_EQ(eng.arrange.clipReuseLimit, c.reuse);
    EXPECT_EQ(eng.cursor.cursorSpan, c.span);
    EXPECT_EQ(eng.arrange.tracks[15].data.dataStart, 15 * c.region + 7920);
    EXPECT_EQ(eng.arrange.tracks[15].data.dataEnd, 16 * c.region - 32);
    EXPECT_NE(eng.arrange.exportBuffer, nullptr);
    AEnd();
  }
}

TEST_F(EngineTest, TemporaryFilesExistUntilEnd) {
  init();
  const char* letters = "abcz";
  for (int i = 0; i < TempFileCount; ++i)
    EXPECT_EQ(std::string(eng.core.tempFiles[i]), dir + "kvo32r" + letters[i] + ".tmp");
  EXPECT_TRUE(exists(eng.core.tempFiles[TempRecording])); // the probe file stays
  EXPECT_EQ(std::string(eng.core.tempDirectory), dir);
  std::string names[TempFileCount];
  for (int i = 0; i < TempFileCount; ++i) names[i] = eng.core.tempFiles[i];
  EXPECT_EQ(AEnd(), 0);
  for (auto& n : names) EXPECT_FALSE(exists(n.c_str())) << n;
}

TEST_F(EngineTest, UnusableTemporaryDirectoryFallsBackToSystemRoot) {
  // A directory below a plain file can be neither created nor written.
  const std::string file = dir + "plain";
  std::FILE* f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  setenv("TMPDIR", (file + "/sub/").c_str(), 1);
  init();
  EXPECT_EQ(std::string(eng.core.tempFiles[TempLoop]), root + "kvo32rb.tmp");
  // No further probe: the fall-back names are taken as they are.
  EXPECT_FALSE(exists((root + "kvo32ra.tmp").c_str()));
}

namespace {

// The permission bits of a directory, -1 when it is none or a link.
int privateMode(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return -1;
  return int(st.st_mode & 0777);
}

} // namespace

// Without TMPDIR the engine keeps its files in a directory of its own, never
// in the shared one itself; with it, TMPDIR as given.
TEST_F(EngineTest, TemporaryDirectoryIsPrivateWithoutTmpdir) {
  SavedEnv runtime{"XDG_RUNTIME_DIR"};
  runtime.save();
  const std::string run = dir + "run";
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  unsetenv("TMPDIR");
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  init();
  EXPECT_EQ(std::string(eng.core.tempDirectory), run + "/kvo32t2/");
  EXPECT_EQ(std::string(eng.core.tempFiles[TempRecording]), run + "/kvo32t2/kvo32ra.tmp");
  EXPECT_EQ(privateMode(run + "/kvo32t2"), 0700);
  AEnd();
  // No runtime directory: one of this user's own in /tmp.
  unsetenv("XDG_RUNTIME_DIR");
  char buf[256];
  ASSERT_GT(plat::tempDirectory(buf, sizeof buf), 0u);
  const std::string own = "/tmp/kvo32t2-" + std::to_string(::geteuid());
  EXPECT_EQ(std::string(buf), own + "/");
  EXPECT_EQ(privateMode(own), 0700);
  // The system root likewise, in /var/tmp.
  unsetenv("KVO_SYSTEM_ROOT");
  const std::string ownRoot = "/var/tmp/kvo32t2-" + std::to_string(::geteuid());
  EXPECT_EQ(std::string(plat::systemRoot()), ownRoot + "/");
  EXPECT_EQ(privateMode(ownRoot), 0700);
  setenv("KVO_SYSTEM_ROOT", root.c_str(), 1);
  EXPECT_EQ(std::string(plat::systemRoot()), root);
  runtime.restore();
}

// A directory in the private one's place that is not this user's alone is
// refused: the engine falls back to the system root and writes nothing there.
TEST_F(EngineTest, TemporaryDirectoryOpenToOthersIsRefused) {
  SavedEnv runtime{"XDG_RUNTIME_DIR"};
  runtime.save();
  const std::string elsewhere = dir + "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  const struct Case {
    const char* what;
    std::function<int(const std::string&)> plant;
  } cases[] = {
      {"open to others", [](const std::string& p) { return ::mkdir(p.c_str(), 0777) || ::chmod(p.c_str(), 0777); }},
      {"open to the group", [](const std::string& p) { return ::mkdir(p.c_str(), 0750); }},
      {"a link to a private directory",
       [&](const std::string& p) { return ::symlink(elsewhere.c_str(), p.c_str()); }},
      {"a plain file", [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "w");
         return f ? std::fclose(f) : -1;
       }},
      {"another user's", [](const std::string& p) {
         return ::geteuid() == 0 ? ::mkdir(p.c_str(), 0700) || ::chown(p.c_str(), 1, 1) : -2;
       }},
  };
  unsetenv("TMPDIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string run = dir + "run-" + std::to_string(&c - cases);
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    const int planted = c.plant(run + "/kvo32t2");
    if (planted == -2) continue; // only root can give a directory away
    ASSERT_EQ(planted, 0);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    char buf[256];
    EXPECT_EQ(plat::tempDirectory(buf, sizeof buf), 0u);
    init();
    EXPECT_EQ(std::string(eng.core.tempFiles[TempRecording]), root + "kvo32ra.tmp");
    AEnd();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }
  runtime.restore();
}

TEST_F(EngineTest, EmptyTemporaryDirectoryUsesSystemRoot) {
  sim::failNext(sim::Op::TempDir, 1);
  init();
  EXPECT_EQ(std::string(eng.core.tempFiles[TempRecording]), root + "kvo32ra.tmp");
  EXPECT_TRUE(exists(eng.core.tempFiles[TempRecording]));
}

TEST_F(EngineTest, EndWithoutInitAndTwice) {
  eng.core.statusWord = 0x20;
  EXPECT_EQ(AEnd(), 0x20);
  EXPECT_EQ(AInit(0), 0x20);
  EXPECT_EQ(AEnd(), 0x20);
  EXPECT_EQ(eng.core.initMarker, 0u);
  EXPECT_EQ(eng.core.locksReady, 1); // kept until the library unloads
  EXPECT_EQ(AEnd(), 0x20);
}

TEST_F(EngineTest, SecondInitIsRefused) {
  init();
  uint8_t* ring = eng.arrange.mixRing;
  RWaveParam(61, 32767);
  EXPECT_EQ(AInit(0), 0);
  EXPECT_EQ(eng.arrange.mixRing, ring);
  EXPECT_EQ(eng.arrange.tracks[1].trackGain, 128000);
}

TEST_F(EngineTest, AllocationFailureOfAnyBlockLeavesNoEngine) {
  // 8 main blocks, then 18 dictionaries: fail each in turn.
  for (int k = 0; k < 26; ++k) {
    sim::failNext(sim::Op::GlobalAlloc, 1, 0, k);
    EXPECT_EQ(AInit(0) & StatusNoEngine, StatusNoEngine) << k;
    EXPECT_EQ(eng.core.initMarker, 0u) << k;
    EXPECT_EQ(eng.core.workerHandle, 0) << k;
    EXPECT_EQ(eng.arrange.mixRingBlock, nullptr) << k;
    EXPECT_EQ(statusResult() & 0x01, 0x01) << k;
    sim::clearFaults();
  }
  // Once the fault is gone the engine starts normally.
  EXPECT_EQ(AInit(0), 0);
  EXPECT_EQ(eng.core.initMarker, kInitMarker);
}

TEST_F(EngineTest, EndAfterExitFreesEverything) {
  init();
  EXPECT_EQ(AExit(), 1);
  EXPECT_TRUE(plat::threadWait(eng.core.workerHandle, 1000));
  const auto t0 = std::chrono::steady_clock::now();
  AEnd();
  // A wait for the ended thread would add 2000 ms to AStop's 0.73 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  EXPECT_EQ(eng.core.initMarker, 0u);
}

TEST_F(EngineTest, RequestsAfterExitGiveUpAfter726Ms) {
  init();
  AExit();
  ASSERT_TRUE(plat::threadWait(eng.core.workerHandle, 1000));
  const struct { const char* name; int32_t (*call)(); } calls[] = {
      {"AStart", [] { return AStart(176400); }}, {"AStop", [] { return AStop(); }}};
  for (auto c : calls) {
    const auto t0 = std::chrono::steady_clock::now();
    c.call();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(121 * 6)) << c.name;
    EXPECT_LT(waited, std::chrono::milliseconds(121 * 6 + 500)) << c.name;
    EXPECT_EQ(eng.arrange.playerStarted, 0) << c.name;
    eng.core.requestCode = 0;
  }
}

TEST_F(EngineTest, WorkerTakesStartAndStopRequests) {
  init();
  const auto t0 = std::chrono::steady_clock::now();
  AStart(176400);
  EXPECT_EQ(eng.core.requestCode, 0);
  EXPECT_EQ(eng.arrange.playerStarted, 1);
  EXPECT_EQ(eng.arrange.endPosition, 176400);
  AStop();
  EXPECT_EQ(eng.arrange.playerStarted, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

// A wake ends the sleep the thread is in, and one posted while it does not
// sleep ends its next sleep: a request posted just before the worker's sleep
// is not missed.
TEST(ThreadWakeTest, EndsTheSleepInProgressOrTheNext) {
  static std::atomic<int> phase;
  phase = 0;
  auto body = [](void*) -> uint32_t {
    plat::sleepMs(60000);
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    plat::sleepMs(60000);
    return 7;
  };
  const plat::ThreadHandle t = plat::threadCreate(body, nullptr, nullptr);
  ASSERT_NE(t, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  plat::threadWake(t);
  for (int i = 0; i < 5000 && phase != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(phase, 1);
  plat::threadWake(t);
  phase = 2;
  EXPECT_TRUE(plat::threadWait(t, 5000));
  EXPECT_EQ(plat::threadExitCode(t), 7u);
  plat::threadClose(t);
}

TEST_F(EngineTest, RequestsWakeTheWorkerOutOfItsExportSleep) {
  init();
  ASetOutputMode(OutputMode::Export);
  plat::sleepMs(60); // the worker now sleeps its 50 ms export passes
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    AStart(176400);
    EXPECT_EQ(eng.arrange.playerStarted, 1);
    AStop();
    EXPECT_EQ(eng.arrange.playerStarted, 0);
  }
  // Twenty requests that each waited for a sleep to end would take 500 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  ASetOutputMode(OutputMode::Idle);
}

TEST_F(EngineTest, StopWhileWorkerIsBusyHappensAtItsNextPass) {
  init();
  AStart(176400);
  sim::setThreadSleepMs(4000);
  plat::sleepMs(100); // the worker is now inside a long sleep
  const auto t0 = std::chrono::steady_clock::now();
  AStop();
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  EXPECT_EQ(eng.core.requestCode, RequestStop); // not yet taken
  EXPECT_EQ(eng.arrange.playerStarted, 1);
  sim::setThreadSleepMs(0);
  for (int i = 0; i < 800 && eng.core.requestCode != 0; ++i) plat::sleepMs(10);
  EXPECT_EQ(eng.core.requestCode, 0);
  EXPECT_EQ(eng.arrange.playerStarted, 0);
}

TEST_F(EngineTest, StuckWorkerIsEndedAfter2000Ms) {
  init();
  sim::setThreadSleepMs(60000);
  plat::sleepMs(100);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(AStopWorker(), 99);
  const auto waited = std::chrono::steady_clock::now() - t0;
  sim::setThreadSleepMs(0);
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(eng.core.workerHandle, 0);
  EXPECT_EQ(eng.core.formerWorker, 0); // ended at its sleep: nothing handed over
  EXPECT_EQ(eng.core.locksReady, 1);
  // AEnd then finds the worker gone and frees the rest.
  AEnd();
  EXPECT_EQ(eng.core.initMarker, 0u);
}

// A worker blocked in a platform call (here: taking StreamLock, which another
// thread holds) outlives AEnd's wait. AEnd must leave it what it may touch,
// and the worker frees that itself once the call returns and it ends.
TEST_F(EngineTest, WorkerStuckPastEndFreesItsShareWhenItEnds) {
  init();
  ASSERT_EQ(AStart(176400), 0);
  std::atomic<int> phase{0}; // 1: the lock is held; 2: let it go
  std::thread holder([&] {
    lockEnter(StreamLock);
    phase = 1;
    while (phase != 2) plat::sleepMs(5);
    lockLeave(StreamLock);
  });
  while (phase != 1) plat::sleepMs(1);
  plat::sleepMs(50); // the worker's next pass now waits for the lock
  AEnd();
  EXPECT_FALSE(engineReady());
  EXPECT_NE(eng.core.formerWorker, 0);
  EXPECT_NE(eng.arrange.mixRingBlock, nullptr);
  EXPECT_NE(eng.arrange.trackRegionBlock, nullptr);
  EXPECT_NE(eng.core.stopEvent, 0);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  // The old worker still uses the records: no new engine in their place.
  EXPECT_EQ(AInit(0) & StatusNoEngine, StatusNoEngine);
  EXPECT_EQ(eng.arrange.mixRingBlock != nullptr, true);
  phase = 2;
  holder.join();
  // It ends at its next sleep and frees its share; then the engine starts.
  EXPECT_TRUE(AFormerWorkerGone(3000));
  EXPECT_EQ(eng.arrange.mixRingBlock, nullptr);
  EXPECT_EQ(eng.core.stopEvent, 0);
  EXPECT_EQ(AInit(0), 0);
  EXPECT_EQ(AStart(176400), 0);
  EXPECT_EQ(eng.arrange.playerStarted, 1);
}

// Without a stop event or a worker nothing would ever play or export: AInit
// says "no engine", AStart is refused, and nothing is left behind.
TEST_F(EngineTest, WorkerThatCannotStartLeavesNoEngine) {
  for (sim::Op op : {sim::Op::ThreadCreate, sim::Op::EventCreate}) {
    const int k = static_cast<int>(op);
    sim::failNext(op, 1);
    EXPECT_EQ(AInit(0) & StatusNoEngine, StatusNoEngine) << k;
    sim::clearFaults();
    EXPECT_FALSE(engineReady()) << k;
    EXPECT_EQ(eng.arrange.mixRingBlock, nullptr) << k;
    EXPECT_EQ(eng.loop.grainWindow, nullptr) << k;
    EXPECT_EQ(eng.core.stopEvent, 0) << k;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AStart(176400) & StatusNoEngine, StatusNoEngine) << k;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100)) << k;
    EXPECT_EQ(eng.core.requestCode, RequestNone) << k;
    EXPECT_FALSE(exists((dir + "kvo32ra.tmp").c_str())) << k;
    AEnd();
    EXPECT_EQ(AInit(0), 0) << k;
    AEnd();
  }
}

// What a failed start-up leaves on disk: nothing; a failed probe falls back
// without leaving its file in the directory it refused.
TEST_F(EngineTest, FailedStartUpLeavesNoTemporaryFile) {
  const struct {
    const char* what;
    sim::Op op;
    bool ready;
  } cases[] = {
      {"allocation", sim::Op::GlobalAlloc, false},
      {"probe write", sim::Op::FileWrite, true},
      {"probe size", sim::Op::FileSize, true},
  };
  for (auto c : cases) {
    sim::failNext(c.op, 1);
    AInit(0);
    sim::clearFaults();
    EXPECT_EQ(engineReady(), c.ready) << c.what;
    EXPECT_FALSE(exists((dir + "kvo32ra.tmp").c_str())) << c.what;
    AEnd();
    for (const char* name : {"kvo32ra.tmp", "kvo32rb.tmp", "kvo32rc.tmp", "kvo32rz.tmp"}) {
      EXPECT_FALSE(exists((dir + name).c_str())) << c.what << name;
      EXPECT_FALSE(exists((root + name).c_str())) << c.what << name;
    }
  }
}

// Without the marker no AEnd would close the device again: DStart opens
// nothing before AInit or after AEnd.
TEST_F(EngineTest, DeviceStartNeedsAnEngine) {
  EXPECT_EQ(DStart(0), 0);
  EXPECT_EQ(DStart(8), 0);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  init();
  EXPECT_EQ(DStart(8), 0);
  EXPECT_EQ(eng.sound.deviceOpen, 1);
  AEnd();
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_EQ(DStart(0), 0);
  EXPECT_EQ(eng.sound.deviceOpen, 0);
  EXPECT_EQ(DCloseAll(), 1); // nothing open
}

// A second host thread calls the three thread-safe calls straight through
// AInit, start, stop and AEnd; under TSan any unguarded access shows.
TEST_F(EngineTest, HostThreadRacesEndAndInit) {
  init();
  AEnd();
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) {
      RTimer();
      AGetTime(1);
      RWaveGetTime();
    }
  });
  for (int cycle = 0; cycle < 6; ++cycle) {
    ASSERT_EQ(AInit(0), 0) << cycle;
    DStart(0);
    AStart(176400);
    plat::sleepMs(3);
    AStop();
    AEnd();
  }
  done = true;
  other.join();
}

TEST_F(EngineTest, SmallCalls) {
  EXPECT_EQ(ANummer(), 0x4B563202);
  const struct { int32_t value; int32_t type, v1, v2; } typ[] = {
      {3, 3, 0, 0}, {-5, -5, 0, 0}, {150, -5, 50, 0}, {299, -5, 50, 99}, {300, -5, 50, 99}};
  for (auto c : typ) {
    EXPECT_EQ(ATyp(c.value), 1);
    EXPECT_EQ(eng.core.configType, c.type) << c.value;
    EXPECT_EQ(eng.core.configValue1, c.v1) << c.value;
    EXPECT_EQ(eng.core.configValue2, c.v2) << c.value;
  }
  EXPECT_EQ(AFenster(1234), 1);
  EXPECT_EQ(eng.core.windowHandle, 1234);
  EXPECT_GT(AMemory(), 0u);
}

TEST_F(EngineTest, DebimemAppendsOneLinePerCall) {
  EXPECT_EQ(Debimem("first"), 1);
  EXPECT_EQ(Debimem("second"), 1);
  std::FILE* f = std::fopen((root + "memo.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int lines = 0;
  while (std::fgets(line, sizeof line, f)) {
    ++lines;
    long ml, tp, ap, tpa, apa, tv, av;
    char text[32];
    ASSERT_EQ(std::sscanf(line, "%31s ML:%ld TP:%ld AP:%ld TPa:%ld APa:%ld TV:%ld AV:%ld", text,
                          &ml, &tp, &ap, &tpa, &apa, &tv, &av),
              8)
        << line;
    EXPECT_STREQ(text, lines == 1 ? "first" : "second");
    EXPECT_GT(tp, 0);
    EXPECT_LE(ml, 100);
  }
  std::fclose(f);
  EXPECT_EQ(lines, 2);
  setenv("KVO_SYSTEM_ROOT", (root + "missing/").c_str(), 1);
  EXPECT_EQ(Debimem("nowhere"), 1);
}
