// The fault sweep: a host's scenario through the exported calls is run once to
// count every platform call it makes, then once per counted call with exactly
// that call failing. Each point runs in a process of its own (forked, with a
// watchdog), so a fault that wedges the engine cannot spoil the next point.
// Every point must return from every call, leak no descriptor, thread or
// temporary file once AEnd has run, give the fault-free result when run again
// fault-free in the same process, and either give the fault-free result itself
// or say in the status word that something failed. A silent difference fails.
#include "support/clip_files.h"
#include "support/engine_fixture.h"
#include "support/process_counts.h"

#include "platform/posix/sim/sim.h"
#include "platform/posix/sim/sound.h"
#include "platform/posix/sim/wavein.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace kvo;
namespace fs = std::filesystem;

namespace {

constexpr int kOps = sim::kOpCount;
using sim::kOpNames;

// An operation that is counted only (a sleep) cannot fail.
bool failable(int op) { return sim::canFail(static_cast<sim::Op>(op)); }

// ---- what a run reports ---------------------------------------------------

constexpr int kNoStep = -1;

// What one run of a scenario gave, as it crosses the pipe from the child.
struct Outcome {
  uint64_t result = 0;         // hash of everything the host got back
  uint16_t status = 0;         // every status word the host was given, or-ed
  bool told = false;           // a call answered that it failed
  int32_t faultStep = kNoStep; // the step in which the failing call was made
  uint32_t leakedFds = 0, leakedThreads = 0, leftFiles = 0;
  char leftFile[96] = {};
};

struct ChildReport {
  Outcome faulty, rerun;
  uint64_t counts[kOps] = {};
  bool complete = false;
};

class Hash {
 public:
  void add(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

template <class F>
bool waitFor(F done, int ms) {
  for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// A run of a scenario in the child: the steps it is in, the status words it
// was given, and when the armed call was made.
class Run {
 public:
  Run(int op, uint64_t index) : op_(op), index_(index) {}

  void step(int n) {
    noteFault();
    step_ = n;
  }
  int32_t status(int32_t word) {
    status_ |= static_cast<uint16_t>(word);
    return word;
  }
  // A call's own answer that says it failed (RWaveLaden's 1) tells the host
  // as a status bit would.
  void answer(int32_t value, int32_t failed) {
    result.add(value);
    told_ = told_ || value == failed;
  }
  // ADevice (which clears the status word) and AInit, as a host starts. A
  // host told that the engine could not be made (bit 0x01) ends it at once.
  bool init() {
    ADevice(0);
    if ((status(AInit(0)) & StatusNoEngine) == 0) return true;
    result.add(status_);
    status(AEnd());
    return false;
  }
  // Waits for the engine's threads: once a wait has timed out the run goes
  // on without waiting, since what it waited for does not come.
  template <class F>
  void waitFor(F done, int ms) {
    if (!stuck_) stuck_ = !::waitFor(done, ms);
  }
  Hash result;

  Outcome finish() {
    noteFault();
    Outcome o;
    o.result = result.value();
    o.status = status_;
    o.told = told_;
    o.faultStep = faultStep_;
    return o;
  }

 private:
  void noteFault() {
    if (op_ >= 0 && faultStep_ == kNoStep && sim::callCount(static_cast<sim::Op>(op_)) > index_)
      faultStep_ = step_;
  }
  int op_;
  uint64_t index_;
  int step_ = 0;
  int32_t faultStep_ = kNoStep;
  uint16_t status_ = 0;
  bool told_ = false;
  bool stuck_ = false;
};

// ---- the scenarios ---------------------------------------------------------

// Files the scenarios read, made once by the parent before any point runs.
struct Inputs {
  std::string named; // a mono 16-bit clip
  std::string host;  // a stereo 22050 Hz clip inside other bytes
  int32_t hostOffset = 0, hostBytes = 0;
  std::string raw; // a headerless mono file for a slot
  int32_t rawBytes = 0;
};

std::vector<int16_t> tone(size_t n, int period, int amplitude) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = int16_t((int64_t(i) * 2 * amplitude / period) % (2 * amplitude) - amplitude);
  return s;
}

Inputs makeInputs(const std::string& dir) {
  Inputs in;
  wavtest::Wav a;
  a.data = wavtest::pcm(tone(30000, 97, 12000));
  in.named = dir + "named.wav";
  wavtest::writeFile(in.named, wavtest::build(a));

  wavtest::Wav b;
  b.rate = 22050;
  b.channels = 2;
  b.data = wavtest::pcm(tone(2 * 9000, 41, 9000));
  const wavtest::Bytes clip = wavtest::build(b);
  wavtest::Bytes file = clipfiles::pattern(1000, 7);
  in.hostOffset = int32_t(file.size());
  in.hostBytes = int32_t(clip.size());
  file.insert(file.end(), clip.begin(), clip.end());
  const wavtest::Bytes tail = clipfiles::pattern(3000, 8);
  file.insert(file.end(), tail.begin(), tail.end());
  in.host = dir + "host.bin";
  wavtest::writeFile(in.host, file);

  const std::vector<int16_t> r = tone(11025, 53, 7000);
  in.raw = dir + "slot.raw";
  in.rawBytes = int32_t(r.size() * 2);
  std::ofstream(in.raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(r.data()), std::streamsize(in.rawBytes));
  return in;
}

struct Scenario {
  const char* name;
  std::vector<const char*> steps;
  // Runs the scenario through the exported calls, from AInit to AEnd.
  std::function<void(Run&, const Inputs&, const std::string& outDir)> body;
};

constexpr int32_t kLength = 176400; // one second of 44100 Hz 16-bit stereo

// The file's length and bytes into the result.
void addFile(Run& r, const std::string& path) {
  const std::vector<uint8_t> file = readFile(path);
  r.result.add(file.size());
  r.result.add(file.data(), file.size());
}

// What the device played since sim::soundTapStart into the result.
void addHeard(Run& r) {
  const std::vector<int16_t> heard = sim::soundTapMixed();
  r.result.add(heard.size());
  r.result.add(heard.data(), heard.size() * 2);
}

// Steps 0 and 1, as most scenarios start: AInit, then the device (DStart);
// the run is then in step 2. False when the engine could not be made.
bool initWithDevice(Run& r) {
  r.step(0);
  if (!r.init()) return false;
  r.step(1);
  r.status(DStart(0));
  r.step(2);
  return true;
}

// A refill pass, as the worker makes them, then 50 ms on the virtual clock
// and a poll of the status word, 40 times.
void refillSteps(Run& r) {
  for (int i = 0; i < 40; ++i) {
    DPlayUpdate();
    sim::soundAdvance(2205);
    r.status(RWavePlay());
  }
}

// Init, a clip by name and one by host handle, an export of one second driven
// by RTimer, the finish, AEnd. The result is the exported file.
void exportScenario(Run& r, const Inputs& in, const std::string& outDir) {
  r.step(0);
  if (!r.init()) return;
  r.step(1);
  const int hostFd = ::open(in.host.c_str(), O_RDONLY | O_CLOEXEC);
  clipfiles::queueFile(0, in.named, 0);
  clipfiles::queueHandle(1, plat::FileHandle(hostFd), in.hostBytes, in.hostOffset, 20000);
  r.step(2);
  const std::string out = outDir + "export.wav";
  r.status(AExport(out.c_str(), kLength));
  r.step(3);
  r.status(AStart(kLength));
  const int32_t endMs = kLength / 882 * 5;
  int ticks = 0;
  while (ticks < 20000 && AGetTime(0) <= endMs) {
    r.status(RTimer());
    ++ticks;
  }
  r.result.add(ticks < 20000);
  r.step(4);
  r.status(AExport("", 0));
  addFile(r, out);
  fs::remove(out);
  AStop();
  r.status(AEnd());
  ::close(hostFd);
}

// Init, the device, a file on slot 8, one second of an arrangement played by
// the worker's timer on the virtual clock, stop, AEnd. The result is what the
// device played, the file checks and the play time.
void playbackScenario(Run& r, const Inputs& in, const std::string&) {
  if (!initWithDevice(r)) return;
  sim::soundTapStart(kLength / 4 + 8820);
  r.result.add(DPlayFile(in.raw.c_str(), 0, 8));
  r.result.add(DPlayFileCheck(8));
  r.step(3);
  clipfiles::queueFile(0, in.named, 4000);
  r.status(RWaveParam(50, 1));
  r.status(AStart(kLength));
  const SoundSlot& s = eng.sound.slots[ArrangementSlot];
  r.waitFor([&] { return eng.arrange.playing == 1 && s.ringLength.acquire() == kMixRingSize; },
            1500);
  const int64_t frames = kLength / 4;
  for (int64_t played = 0; played < frames;) {
    const int64_t n = std::min<int64_t>(4410, frames - played);
    const int64_t need = std::min<int64_t>(played * 4 + 295160 - 4096, kLength - 64);
    r.waitFor([&] { return s.written >= need; }, 300);
    DPlayUpdate();
    sim::soundAdvance(uint32_t(n));
    played += n;
    r.status(RWavePlay()); // the status word, as a host polls it
  }
  r.result.add(DPlayFileCheck(8)); // past the file's length
  r.result.add(AGetTime(1));
  addHeard(r);
  r.step(4);
  AStop();
  DPlayFileClose(8);
  r.status(AEnd());
}

// Init, the device, slot 8's output captured raw while it plays a file on
// the virtual clock, the finish, AEnd. The result is the capture's file.
void captureScenario(Run& r, const Inputs& in, const std::string& outDir) {
  if (!initWithDevice(r)) return;
  const std::string out = outDir + "capture.wav";
  r.result.add(REffekt("RecordAn", 8));
  r.result.add(REffekt(out.c_str(), 0));
  r.result.add(DPlayFile(in.raw.c_str(), 0, 8));
  r.step(3);
  refillSteps(r);
  r.step(4);
  r.result.add(REffekt("RecordAus", 0));
  r.status(RWavePlay());
  addFile(r, out);
  fs::remove(out);
  DPlayFileClose(8);
  r.status(AEnd());
}

// The refill steps with what the device played in them into the result.
void playSteps(Run& r) {
  sim::soundTapStart(40 * 2205);
  refillSteps(r);
  addHeard(r);
}

// Init, the device, a clip imported as the loop and played on slot 4 with
// the echo on, two seconds on the virtual clock, AEnd (which unloads it).
void loopScenario(Run& r, const Inputs& in, const std::string&) {
  if (!initWithDevice(r)) return;
  r.result.add(REffekt("EchoLed", 1));
  r.answer(RWaveLaden(in.named.c_str(), 0, 0, 0, 0), 1);
  r.step(3);
  playSteps(r);
  r.step(4);
  r.status(AEnd());
}

// Init, the device, two drum voices written where the engine reads them and
// a pattern started, two seconds on the virtual clock, the stop, AEnd. The
// voice files are the host's, removed after AEnd.
void drumsScenario(Run& r, const Inputs& in, const std::string&) {
  if (!initWithDevice(r)) return;
  std::vector<std::string> voices;
  const std::vector<int16_t> sound = tone(4725 * 2, 31, 11000);
  for (int v = 0; v < 2; ++v) {
    char name[300];
    AGetString(name, 3 + v);
    voices.push_back(name);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()), std::streamsize(sound.size() * 2 - v * 4000));
  }
  static std::vector<uint16_t> pattern(1003 * 11);
  pattern[0] = 0x1111;
  pattern[1] = 0x4444;
  r.result.add(RDrum("ADrum", reinterpret_cast<intptr_t>(pattern.data()), 0));
  r.result.add(RDrum("DrumPlayStart", 0, 0));
  r.step(3);
  playSteps(r);
  r.step(4);
  r.result.add(RDrum("DrumPlayStop", 0, 0));
  r.status(AEnd());
  for (const std::string& v : voices) fs::remove(v);
  (void)in;
}

// Init, the duplex test, a take of a second from the simulated input (a clip
// as the microphone) polled every 250 ms, the stop, AEnd. The result is the
// finished file, and a take kept instead (which is then the host's).
void recordingScenario(Run& r, const Inputs& in, const std::string& outDir) {
  sim::waveInSetChoice(("file:" + in.named).c_str());
  r.step(0);
  if (!r.init()) return;
  r.step(1);
  const std::string out = outDir + "take.wav";
  r.result.add(ARecTest(out.c_str()));
  r.status(ARecInit(0));
  r.step(2);
  r.status(ARecStart());
  r.step(3);
  for (int i = 0; i < 4; ++i) {
    sim::soundAdvance(11025);
    r.status(ARecTimer());
  }
  r.step(4);
  r.status(ARecStop());
  addFile(r, out);
  char kept[300];
  AGetString(kept, 0);
  r.status(AEnd());
  const std::string left = kept;
  if (left.find("kvo32ra-") != std::string::npos) {
    r.result.add(readFile(left).size());
    fs::remove(left);
  }
  fs::remove(out);
  sim::waveInSetChoice(nullptr);
}

const Scenario kScenarios[] = {
    {"export", {"init", "clips", "export start", "export run", "finish"}, exportScenario},
    {"playback", {"init", "device", "file slot", "arrangement playback", "stop"}, playbackScenario},
    {"capture", {"init", "device", "capture start", "capture run", "finish"}, captureScenario},
    {"loop", {"init", "device", "loop load", "loop playing", "end"}, loopScenario},
    {"drums", {"init", "device", "drums start", "drums playing", "stop"}, drumsScenario},
    {"recording", {"init", "duplex test", "take start", "take run", "stop"}, recordingScenario},
};

// ---- verdicts ----------------------------------------------------------------

enum Verdict { FaultFree, Reported, Silent, Leak, RerunDiffers, Hang, Crash, Verdicts };
const char* const kVerdictNames[Verdicts] = {"fault-free result",
                                             "reported in status word",
                                             "silent failure",
                                             "leak after AEnd",
                                             "rerun differs",
                                             "hang",
                                             "crash"};

// ---- the child's side ------------------------------------------------------

// One run in a fresh temporary directory and system root, checked for leaks
// once AEnd has returned.
Outcome runOnce(const Scenario& sc, const Inputs& in, const std::string& base, int op,
                uint64_t index) {
  static int runs = 0;
  const std::string tmp = base + "tmp" + std::to_string(runs) + "/";
  const std::string root = base + "root" + std::to_string(runs) + "/";
  const std::string out = base + "out" + std::to_string(runs) + "/";
  ++runs;
  for (const std::string& d : {tmp, root, out}) fs::create_directories(d);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("KVO_SYSTEM_ROOT", root.c_str(), 1);

  const size_t fds = openDescriptors(), ownThreads = runningThreads();
  sim::clearFaults();
  sim::resetCounts();
  if (op >= 0) sim::failNext(static_cast<sim::Op>(op), 1, std::nullopt, int(index));
  Run run(op, index);
  sc.body(run, in, out);
  Outcome o = run.finish();
  sim::clearFaults();

  waitFor([&] { return runningThreads() <= ownThreads; }, 500);
  o.leakedThreads = uint32_t(std::max<size_t>(runningThreads(), ownThreads) - ownThreads);
  o.leakedFds = uint32_t(std::max<size_t>(openDescriptors(), fds) - fds);

  for (const std::string& d : {tmp, root}) {
    std::error_code ec;
    for (fs::directory_iterator i(d, ec), end; !ec && i != end; i.increment(ec)) {
      if (o.leftFiles++ == 0)
        std::snprintf(o.leftFile, sizeof o.leftFile, "%s", i->path().filename().c_str());
    }
  }
  return o;
}

void childMain(const Scenario& sc, const Inputs& in, const std::string& base, int op,
               uint64_t index, int fd) {
  alarm(30); // the watchdog: a run that hangs ends the point
  setenv("KVO_AUDIO", "null", 1);
  sim::soundReset();
  sim::setSoundClock(sim::SoundClock::Virtual);
  sim::clearDiskFree();
  // The engine's own threads sleep 1 ms whatever they ask, so waits are short.
  sim::setThreadSleepMs(1);
  // A sanitizer's runtime may start a thread of its own with the process's
  // first thread: it does so here, before the runs count their threads.
  std::thread([] {}).join();
  ChildReport rep;
  rep.faulty = runOnce(sc, in, base, op, index);
  for (int i = 0; i < kOps; ++i) rep.counts[i] = sim::callCount(static_cast<sim::Op>(i));
  // The same process again, without a fault, as a host would go on.
  if (op >= 0) rep.rerun = runOnce(sc, in, base, -1, 0);
  rep.complete = true;
  const char* p = reinterpret_cast<const char*>(&rep);
  for (size_t done = 0; done < sizeof rep;) {
    const ssize_t n = ::write(fd, p + done, sizeof rep - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  _exit(0);
}

// ---- the parent's side -----------------------------------------------------

struct Point {
  Point(int failing, uint64_t call) : op(failing), index(call) {}
  int op;         // -1: none
  uint64_t index; // of the failing call among that operation's calls
  pid_t pid = -1;
  int fd = -1;
  std::chrono::steady_clock::time_point started;
  std::vector<char> bytes;
  int waitStatus = 0;
  bool killed = false;
};

class Sweep {
 public:
  Sweep(const Scenario& sc, const Inputs& in, std::string base)
      : sc_(sc), in_(in), base_(std::move(base)) {}

  // Runs the points (op -1: fault-free) at most `jobs` at a time.
  std::vector<Point> run(std::vector<Point> points, int jobs) {
    std::vector<Point> done;
    std::vector<Point> running;
    size_t next = 0;
    int serial = 0;
    while (next < points.size() || !running.empty()) {
      while (next < points.size() && int(running.size()) < jobs) {
        Point p = points[next++];
        start(p, serial++);
        running.push_back(p);
      }
      std::vector<pollfd> fds;
      for (const Point& p : running) fds.push_back({p.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 100);
      for (size_t i = 0; i < running.size();) {
        Point& p = running[i];
        if (drain(p)) {
          ::close(p.fd);
          ::waitpid(p.pid, &p.waitStatus, 0);
          done.push_back(p);
          running.erase(running.begin() + long(i));
        } else {
          // Beyond the child's own watchdog: it cannot even be alarmed.
          if (std::chrono::steady_clock::now() - p.started > std::chrono::seconds(45) &&
              !p.killed) {
            ::kill(p.pid, SIGKILL);
            p.killed = true;
          }
          ++i;
        }
      }
    }
    return done;
  }

 private:
  void start(Point& p, int serial) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const std::string base = base_ + "p" + std::to_string(serial) + "/";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipefd[0]);
      childMain(sc_, in_, base, p.op, p.index, pipefd[1]);
    }
    ::close(pipefd[1]);
    ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    p.pid = pid;
    p.fd = pipefd[0];
    p.started = std::chrono::steady_clock::now();
  }

  // Reads what has arrived; true at the end of the pipe.
  static bool drain(Point& p) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n > 0) {
        p.bytes.insert(p.bytes.end(), buf, buf + n);
        continue;
      }
      if (n == 0) return true;
      return false; // EAGAIN: more to come
    }
  }

  const Scenario& sc_;
  const Inputs& in_;
  std::string base_;
};

bool report(const Point& p, ChildReport* rep) {
  if (p.bytes.size() != sizeof *rep) return false;
  std::memcpy(static_cast<void*>(rep), p.bytes.data(), sizeof *rep);
  return rep->complete;
}

int sweepJobs() {
  if (const char* j = std::getenv("KVO_SWEEP_JOBS")) return std::max(1, std::atoi(j));
  return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
}

class FaultSweep : public testing::TestWithParam<int> {};

TEST_P(FaultSweep, EveryFailingPlatformCallReturnsLeaksNothingAndIsReported) {
  const Scenario& sc = kScenarios[GetParam()];
  char pattern[] = "/tmp/kvo-sweep-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = std::string(pattern) + "/";
  const Inputs in = makeInputs(base);
  Sweep sweep(sc, in, base);
  const int jobs = sweepJobs();
  const auto began = std::chrono::steady_clock::now();

  // The fault-free run, twice: its result is the reference, and it must not
  // vary by itself.
  std::vector<Point> reference = sweep.run({Point(-1, 0), Point(-1, 0)}, jobs);
  ChildReport first, second;
  ASSERT_TRUE(report(reference[0], &first) && report(reference[1], &second))
      << "the fault-free scenario did not complete";
  ASSERT_EQ(first.faulty.result, second.faulty.result) << "the fault-free result varies";
  const Outcome& clean = first.faulty;
  ASSERT_EQ(clean.leakedFds + clean.leakedThreads + clean.leftFiles, 0u)
      << "the fault-free run leaks: " << clean.leakedFds << " descriptors, " << clean.leakedThreads
      << " threads, " << clean.leftFiles << " files (" << clean.leftFile << ")";

  // KVO_SWEEP_POINT=Operation:call (FileRead:2) runs that point alone.
  const char* only = std::getenv("KVO_SWEEP_POINT");
  std::vector<Point> points;
  for (int op = 0; op < kOps; ++op) {
    if (!failable(op)) continue;
    const uint64_t n = std::max(first.counts[op], second.counts[op]);
    for (uint64_t k = 0; k < n; ++k)
      if (!only || std::string(kOpNames[op]) + ":" + std::to_string(k + 1) == only)
        points.emplace_back(op, k);
  }
  const std::vector<Point> results = sweep.run(points, jobs);

  // KVO_SWEEP_VERBOSE=1 prints the points that passed too.
  const bool verbose = std::getenv("KVO_SWEEP_VERBOSE") != nullptr;
  int tally[Verdicts] = {};
  std::map<std::string, int> perOp;
  for (const Point& p : results) {
    ChildReport rep;
    Verdict v;
    std::string detail;
    if (!report(p, &rep)) {
      const bool watchdog =
          p.killed || (WIFSIGNALED(p.waitStatus) && WTERMSIG(p.waitStatus) == SIGALRM);
      v = watchdog ? Hang : Crash;
      if (WIFSIGNALED(p.waitStatus)) detail = "signal " + std::to_string(WTERMSIG(p.waitStatus));
    } else {
      const Outcome& f = rep.faulty;
      if (f.leakedFds || f.leakedThreads || f.leftFiles || rep.rerun.leakedFds ||
          rep.rerun.leakedThreads || rep.rerun.leftFiles) {
        v = Leak;
        detail = std::to_string(f.leakedFds) + " descriptors, " + std::to_string(f.leakedThreads) +
                 " threads, " + std::to_string(f.leftFiles) + " files (" + f.leftFile + ")";
      } else if (rep.rerun.result != clean.result) {
        v = RerunDiffers;
      } else if (f.result == clean.result) {
        v = FaultFree;
      } else if ((f.status & ~clean.status) || (f.told && !clean.told)) {
        v = Reported;
      } else {
        v = Silent;
      }
    }
    ++tally[v];
    ++perOp[kOpNames[p.op]];
    if (v <= Reported) {
      if (verbose)
        std::printf("[sweep %s] %s: %s call %llu (status %#x)\n", sc.name, kVerdictNames[v],
                    kOpNames[p.op], static_cast<unsigned long long>(p.index + 1),
                    unsigned(rep.faulty.status));
      continue;
    }
    int step = kNoStep;
    if (report(p, &rep)) step = rep.faulty.faultStep;
    const char* stepName =
        step >= 0 && size_t(step) < sc.steps.size() ? sc.steps[size_t(step)] : "?";
    std::printf("[sweep %s] %s: %s call %llu in step \"%s\"%s%s\n", sc.name, kVerdictNames[v],
                kOpNames[p.op], static_cast<unsigned long long>(p.index + 1), stepName,
                detail.empty() ? "" : ": ", detail.c_str());
    ADD_FAILURE() << sc.name << ": " << kVerdictNames[v] << " failing " << kOpNames[p.op]
                  << " call " << p.index + 1 << " in step \"" << stepName << "\" " << detail;
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("[sweep %s] %zu points in %.1f s (%d at a time):", sc.name, results.size(), seconds,
              jobs);
  for (const auto& [name, n] : perOp) std::printf(" %s %d", name.c_str(), n);
  std::printf("\n[sweep %s]", sc.name);
  for (int v = 0; v < Verdicts; ++v) std::printf(" %s: %d;", kVerdictNames[v], tally[v]);
  std::printf(" reference status %#x\n", unsigned(clean.status));
  std::error_code ec;
  fs::remove_all(base, ec);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, testing::Range(0, int(std::size(kScenarios))),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kScenarios[info.param].name);
                         });

} // namespace
