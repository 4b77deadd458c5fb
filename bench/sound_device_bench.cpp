// The software sound device: the cost of mixing 20 playing buffers against a
// plain saturated 20-way sum of the same data, and the CPU use of the real-time
// device thread.
#include "base/fixed.h"
#include "platform/posix/sim/sound.h"
#include "platform/sound.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using benchsupport::threadCpuNs;

// The control flags match the setters play() calls on each buffer: frequency, volume and pan.
constexpr uint32_t kControls = plat::BufferGetCurrentPosition2 | plat::BufferGlobalFocus |
                               plat::BufferCtrlVolume | plat::BufferCtrlPan |
                               plat::BufferCtrlFrequency;

// Owns the device and its buffers. open() has to succeed before play(); when either fails halfway,
// the destructor releases whatever was created up to then.
struct Rig {
  plat::SoundDevice* dev = nullptr;
  plat::SoundBuffer* primary = nullptr;
  std::vector<plat::SoundBuffer*> buffers;
  std::vector<std::vector<int16_t>> data; // stereo 16-bit contents, one per buffer

  bool open() {
    setenv("KVO_AUDIO", "null", 1);
    if (plat::soundCreateDevice(&dev) != 0 || plat::soundInitialize(dev) != 0 ||
        plat::soundSetCooperativeLevel(dev, 0, plat::LevelNormal) != 0)
      return false;
    plat::BufferDesc d{20, plat::BufferPrimary, 0, 0, nullptr};
    return plat::soundCreateBuffer(dev, &d, &primary) == 0;
  }

  // `n` stereo buffers of one bar each, at different rates, volumes and pans.
  bool play(int n) {
    for (int i = 0; i < n; ++i) {
      // 16-bit stereo: 4 bytes a frame, 44100 * 4 = 176400 bytes a second. The 302400 bytes of a
      // buffer are 75600 frames, about 1.71 s.
      plat::WaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
      plat::BufferDesc d{20, kControls, 302400, 0, &f};
      plat::SoundBuffer* b = nullptr;
      if (plat::soundCreateBuffer(dev, &d, &b) != 0) return false;
      // Stored before the lock, so the destructor also releases a buffer whose lock fails.
      buffers.push_back(b);
      std::vector<int16_t> v(302400 / 2);
      // A seed per buffer gives each its own noise, the same in every run.
      uint32_t x = 12345u + static_cast<uint32_t>(i);
      for (auto& s : v) {
        x = x * 1103515245u + 12345u;
        s = static_cast<int16_t>(x >> 16);
      }
      void *r1, *r2;
      uint32_t n1, n2;
      if (plat::bufferLock(b, 0, 302400, &r1, &n1, &r2, &n2, 0) != 0) return false;
      std::memcpy(r1, v.data(), n1);
      plat::bufferUnlock(b, r1, n1, r2, n2);
      // Kept in step with `buffers`, so plainSum() adds the same samples the device plays.
      data.push_back(std::move(v));
      // Rates run from 37800 to 49770 Hz for 20 buffers; only the one at index 10 plays at its
      // format's own 44100 Hz.
      plat::bufferSetFrequency(b, 37800 + 630 * static_cast<uint32_t>(i));
      plat::bufferSetVolume(b, -150 * i);
      // Cycles through -5000, -2500, 0, 2500 and 5000.
      plat::bufferSetPan(b, (i % 5 - 2) * 2500);
      // Looping keeps every buffer sounding however long the benchmark runs.
      plat::bufferPlay(b, plat::kPlayLooping);
    }
    return true;
  }

  // Buffers go first and the device last, since they were created from it.
  ~Rig() {
    for (auto* b : buffers) plat::bufferRelease(b);
    if (primary) plat::bufferRelease(primary);
    if (dev) plat::soundReleaseDevice(dev);
  }
};

// One second of a plain saturated sum of the buffers' samples into `out`.
void plainSum(const std::vector<std::vector<int16_t>>& data, int16_t* out, uint32_t frames) {
  // Needs at least one buffer, and all of the same length, as the first one's length wraps the
  // index for all.
  const size_t len = data[0].size();
  for (uint32_t i = 0; i < 2 * frames; ++i) {
    // Twenty samples reach at most 20 * 32768 = 655360, so 32 bits suffice and the sum is
    // saturated once at the end.
    int32_t acc = 0;
    const size_t at = i % len;
    for (const auto& d : data) acc += d[at];
    out[i] = static_cast<int16_t>(kvo::sat16(acc));
  }
}

void BM_DeviceMix20(benchmark::State& state) {
  sim::soundReset();
  // With the virtual clock, sound is rendered when soundAdvance() asks for it, so the calling
  // thread's CPU time can be read around the call.
  sim::setSoundClock(sim::SoundClock::Virtual);
  {
    // The block destroys the rig before the soundReset() that follows it.
    Rig rig;
    if (!rig.open() || !rig.play(20)) {
      state.SkipWithError("the device did not open");
      return;
    }
    std::vector<int16_t> out(2 * 44100);
    uint64_t deviceNs = 0, plainNs = 0;
    for (auto _ : state) {
      uint64_t t0 = threadCpuNs();
      sim::soundAdvance(44100);
      // Ends the device's share and starts the plain sum's; both cover 44100 frames, one second of
      // sound.
      uint64_t t1 = threadCpuNs();
      plainSum(rig.data, out.data(), 44100);
      benchmark::DoNotOptimize(out.data());
      uint64_t t2 = threadCpuNs();
      deviceNs += t1 - t0;
      plainNs += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    // Nanoseconds per iteration over 1e6: 1.5e9 ns in 500 iterations is 3 ms of CPU per second of
    // sound.
    state.counters["device_ms_per_s"] = deviceNs / n / 1e6;
    state.counters["plain_ms_per_s"] = plainNs / n / 1e6;
    state.counters["ratio"] = static_cast<double>(deviceNs) / static_cast<double>(plainNs);
  }
  sim::soundReset();
}
BENCHMARK(BM_DeviceMix20)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DeviceThreadCpu(benchmark::State& state) {
  sim::soundReset();
  for (auto _ : state) {
    Rig rig;
    if (!rig.open() || !rig.play(static_cast<int>(state.range(0)))) {
      state.SkipWithError("the device did not open");
      return;
    }
    // Lets the start of playback pass before the CPU time is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t c0 = sim::soundThreadCpuNs();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint64_t c1 = sim::soundThreadCpuNs();
    const double wallNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    // 20 ms of CPU in the 2 s window is 1 %, the point from which the run is reported as an error.
    const double percent = 100.0 * static_cast<double>(c1 - c0) / wallNs;
    state.counters["thread_cpu_percent"] = percent;
    std::printf("device thread, %d buffers, null sink: %.3f %% of one core\n",
                static_cast<int>(state.range(0)), percent);
    if (percent >= 1.0) state.SkipWithError("the device thread uses 1 % of a core or more");
  }
}
// With 0 buffers only the primary exists, which shows the thread's idle cost. The iteration count
// is fixed because the loop mostly sleeps, and the library would choose far too many from its
// small CPU time.
BENCHMARK(BM_DeviceThreadCpu)->Arg(0)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
