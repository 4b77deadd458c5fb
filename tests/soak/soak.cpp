// The soak: many cycles of a host's life with the engine, through the exported
// calls only. Each cycle: AInit, the device, three clips, start, a few
// milliseconds of play, stop, AEnd; a second host thread calls RTimer, AGetTime
// and RWaveGetTime straight through all of it. Resident memory, descriptors
// and threads are read after every cycle; a watchdog ends the run when a cycle
// hangs. Prints the figures; exit code 0 when no cycle hung and every AInit
// succeeded.
//
//   kvo_soak CYCLES [DIR] [SEED]
#include "kvo32t2.h"

#include "support/process_counts.h"
#include "support/wav_builder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long residentKb() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Figure {
  long first = -1, last = -1, max = -1;
  void add(long v) {
    if (first < 0) first = v;
    last = v;
    max = std::max(max, v);
  }
};

// A second of a 440 Hz tone at 44100 Hz, 16-bit, in `channels`.
std::string makeClip(const std::string& dir, const char* name, uint16_t channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < 44100; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(static_cast<int16_t>((i * 440 % 44100) - 22050));
  wavtest::Wav w;
  w.channels = channels;
  w.data = wavtest::pcm(s);
  const std::string path = dir + "/" + name;
  if (!wavtest::writeFile(path, wavtest::build(w))) {
    std::fprintf(stderr, "soak: cannot write %s\n", path.c_str());
    std::exit(2);
  }
  return path;
}

} // namespace

int main(int argc, char** argv) {
  const long cycles = argc > 1 ? std::atol(argv[1]) : 10000;
  std::string dir = argc > 2 ? argv[2] : "";
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1;
  if (dir.empty()) {
    char pattern[] = "/tmp/kvo-soak-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    dir = pattern;
  }
  setenv("TMPDIR", (dir + "/").c_str(), 0);
  setenv("KVO_SYSTEM_ROOT", (dir + "/").c_str(), 0);
  setenv("KVO_AUDIO", "null", 0);
  const std::string clips[3] = {makeClip(dir, "a.wav", 1), makeClip(dir, "b.wav", 2),
                                makeClip(dir, "c.wav", 1)};
  const int16_t namedFile = 99;

  std::atomic<bool> done{false};
  std::atomic<long> calls{0};
  std::thread other([&] {
    while (!done.load()) {
      RTimer();
      AGetTime(1);
      RWaveGetTime();
      calls.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // The watchdog: a cycle that takes longer than this has hung.
  constexpr int kHangSeconds = 60;
  std::atomic<long> cycleStarted{Clock::now().time_since_epoch().count()};
  std::atomic<long> current{0};
  std::thread watchdog([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto started = Clock::time_point(Clock::duration(cycleStarted.load()));
      if (!done.load() && Clock::now() - started > std::chrono::seconds(kHangSeconds)) {
        std::printf("hangs: 1 (cycle %ld took over %d s)\n", current.load(), kHangSeconds);
        std::fflush(stdout);
        std::_Exit(3);
      }
    }
  });

  std::mt19937 random(seed);
  Figure rss, fds, threads;
  long failedInits = 0;
  const auto t0 = Clock::now();
  for (long cycle = 0; cycle < cycles; ++cycle) {
    current = cycle;
    cycleStarted = Clock::now().time_since_epoch().count();
    if (AInit(0) != 0) ++failedInits;
    DStart(0);
    for (int i = 0; i < 3; ++i)
      APlay(i + 1, -1, -1, 0, 0, &namedFile, clips[i].c_str(), i, i * 17640, 0, 0, 32767);
    AStart(88200 + static_cast<int32_t>(random() % 44100) * 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 7));
    AStop();
    AEnd();
    rss.add(residentKb());
    fds.add(long(openDescriptors()));
    threads.add(long(runningThreads()));
    if (cycles >= 20 && (cycle + 1) % (cycles / 10) == 0)
      std::fprintf(stderr, "soak: %ld cycles, rss %ld kB, %ld descriptors, %ld threads\n",
                   cycle + 1, rss.last, fds.last, threads.last);
  }
  done = true;
  other.join();
  watchdog.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

  std::printf("cycles: %ld in %.1f s (seed %u), failed AInit: %ld\n", cycles, seconds, seed,
              failedInits);
  std::printf("second thread: %ld rounds of RTimer, AGetTime, RWaveGetTime\n", calls.load());
  std::printf("rss kB: first %ld, last %ld, max %ld\n", rss.first, rss.last, rss.max);
  std::printf("descriptors: first %ld, last %ld, max %ld\n", fds.first, fds.last, fds.max);
  std::printf("threads: first %ld, last %ld, max %ld\n", threads.first, threads.last, threads.max);
  std::printf("hangs: 0\n");
  return failedInits == 0 && fds.last <= fds.first && threads.last <= threads.first ? 0 : 1;
}
