// CPU a recording adds in real time: a file as the microphone (KVO_WAVEIN),
// polled with ARecTimer every second as a host polls it, beside the same
// engine with its sound device open and nothing recording, measured in the
// same run. Reported as percentages of one core: the process's CPU time less
// the threads that stand for the hardware (the sound device's and the wave
// input's), so that the engine's worker, the polls and the take's writes
// count; the input's own thread is reported beside.
#include "host/engine.h"
#include "platform/posix/sim/sound.h"
#include "platform/posix/sim/wavein.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::processCpuNs;

// The share of one core over `seconds`, in percent, polling the recording
// every second when `poll` is set.
double cpuPercent(double seconds, bool poll) {
  const uint64_t p0 = processCpuNs(), d0 = sim::soundThreadCpuNs() + sim::waveInThreadCpuNs();
  const auto w0 = std::chrono::steady_clock::now();
  const auto end = w0 + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (poll) kvo::ARecTimer();
  }
  const uint64_t p1 = processCpuNs(), d1 = sim::soundThreadCpuNs() + sim::waveInThreadCpuNs();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  return 100.0 * double((p1 - p0) - (d1 - d0)) / 1e9 / wall;
}

// A 16-bit mono 44100 Hz WAV of `seconds` of a sound that is never silent.
void writeMic(const std::string& path, int seconds) {
  const uint32_t bytes = uint32_t(seconds) * 88200;
  std::vector<int16_t> s(bytes / 2);
  uint32_t x = 1;
  for (int16_t& v : s) v = int16_t(((x = x * 1103515245u + 12345) >> 12) | 1);
  auto u32 = [](std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  u32(f, 36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(f, 16);
  u16(f, 1);
  u16(f, 1);
  u32(f, 44100);
  u32(f, 88200);
  u16(f, 2);
  u16(f, 16);
  f.write("data", 4);
  u32(f, bytes);
  f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(bytes));
}

void RealTimeRecording(benchmark::State& state) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("kvo-record-bench-" + std::to_string(getpid())))
          .string() +
      "/";
  std::filesystem::create_directories(base);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", base.c_str(), 1);
  setenv("KVO_AUDIO", "null", 1);
  const double seconds = double(state.range(0));
  writeMic(base + "mic.wav", int(seconds) + 4);
  setenv("KVO_WAVEIN", ("file:" + base + "mic.wav").c_str(), 1);
  sim::soundReset();
  sim::setSoundClock(sim::SoundClock::Real);
  for (auto _ : state) {
    kvo::AInit(0);
    kvo::DStart(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idle = cpuPercent(seconds, false);
    const std::string take = base + "take.wav";
    kvo::ARecTest(take.c_str());
    kvo::ARecInit(0);
    kvo::ARecStart();
    const uint64_t i0 = sim::waveInThreadCpuNs();
    const auto t0 = std::chrono::steady_clock::now();
    const double recording = cpuPercent(seconds, true);
    const double inputWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["input_thread_cpu_percent"] =
        100.0 * double(sim::waveInThreadCpuNs() - i0) / 1e9 / inputWall;
    const int32_t result = kvo::ARecStop();
    state.counters["worker_cpu_percent"] = recording;
    state.counters["idle_worker_cpu_percent"] = idle;
    state.counters["recording_cpu_percent"] = recording - idle;
    state.counters["take_seconds"] = double(std::filesystem::file_size(take) - 44) / 88200.0;
    state.counters["lost"] = (result & 0x10) ? 1 : 0;
    kvo::AEnd();
  }
  unsetenv("KVO_WAVEIN");
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::filesystem::remove_all(base);
}

} // namespace

BENCHMARK(RealTimeRecording)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
