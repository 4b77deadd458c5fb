// The capture of one bar of slot 1 (302400 bytes of stereo, 1.71 s) into a
// file: encoded into the 8-bit code, against the baseline of the same bytes
// written raw, as any other slot is captured.
#include "capture/capture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Bar {
  std::vector<int16_t> samples = std::vector<int16_t>(kvo::kBarBytesStereo / 2);
  std::string path;
  plat::FileHandle file = plat::kNoFile;

  Bar() {
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] =
          int16_t(20000 * std::sin(double(i) * 0.003) + double(int(i * 7919 % 4001) - 2000));
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvo-capture-bench.bin";
    file = plat::fileOpen(path.c_str(), plat::AccessWrite, plat::ShareRead, plat::CreateAlways,
                          plat::HintSequential);
    kvo::RBuildCaptureTables();
  }
  ~Bar() {
    plat::fileClose(file);
    std::remove(path.c_str());
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(samples.data()); }
  void rewind() const { plat::fileSeek(file, 0, plat::SeekBegin); }
};

void BM_CaptureEncodeBar(benchmark::State& state) {
  Bar bar;
  for (auto _ : state) {
    bar.rewind();
    benchmark::DoNotOptimize(kvo::REncodeCapture(bar.file, bar.bytes(), kvo::kBarBytesStereo));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kvo::kBarBytesStereo);
}
BENCHMARK(BM_CaptureEncodeBar)->Unit(benchmark::kMicrosecond);

void BM_BaselineRawWriteBar(benchmark::State& state) {
  Bar bar;
  for (auto _ : state) {
    bar.rewind();
    benchmark::DoNotOptimize(plat::fileWrite(bar.file, bar.bytes(), kvo::kBarBytesStereo));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kvo::kBarBytesStereo);
}
BENCHMARK(BM_BaselineRawWriteBar)->Unit(benchmark::kMicrosecond);

} // namespace
