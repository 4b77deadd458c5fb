// AWelle's columns of minimum and maximum, and RWaveTransfer.
#include "support/engine_fixture.h"
#include "wave/waveform.h"

#include <fstream>
#include <thread>
#include <vector>

using namespace kvo;

namespace {

class WaveformTest : public EngineTest {
protected:
  // A file of `head` header bytes (0x7F, which would be loud samples) and
  // then the samples, plus `tail` stray bytes.
  std::string file(const std::vector<int16_t>& samples, size_t head = kWaveformSkip,
                   std::vector<uint8_t> tail = {}) {
    const std::string path = dir + "w.raw";
    std::ofstream out(path, std::ios::binary);
    const std::vector<uint8_t> header(head, 0x7F);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(2 * samples.size()));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    return path;
  }
  std::vector<int16_t> columns(const std::string& path, int32_t count, int32_t* result = nullptr) {
    std::vector<int16_t> out(2 * static_cast<size_t>(count), 0x1111);
    const int32_t r = AWelle(path.c_str(), count, out.data());
    if (result) *result = r;
    EXPECT_EQ(r, 0);
    return out;
  }
};

} // namespace

TEST_F(WaveformTest, MinimumAndMaximumPerColumn) {
  // Three columns of two samples; the odd byte and the seventh sample the
  // division leaves over are not looked at.
  const std::string path = file({-5, 7, 0, 0, 300, -300, 32767}, kWaveformSkip, {0x80});
  EXPECT_EQ(columns(path, 3), (std::vector<int16_t>{-5, 7, 0, 0, -300, 300}));
  // Silence is (0, 0); stereo frames feed the same column.
  EXPECT_EQ(columns(file(std::vector<int16_t>(40, 0)), 4), std::vector<int16_t>(8, 0));
}

TEST_F(WaveformTest, StartingValuesOfPlusMinus32760) {
  // All above 32760: the minimum stays 32760; all below -32760: the maximum
  // stays -32760.
  EXPECT_EQ(columns(file({32761, 32767, 32765, -32761, -32768, -32764}), 2),
            (std::vector<int16_t>{32760, 32767, -32768, -32760}));
  // Fewer bytes than columns: every column reads nothing and keeps the start,
  // minimum above maximum; so does a file of just the 90 skipped bytes.
  EXPECT_EQ(columns(file({1, 2, 3}), 4), (std::vector<int16_t>{32760, -32760, 32760, -32760, 32760,
                                                                -32760, 32760, -32760}));
  EXPECT_EQ(columns(file({}), 1), (std::vector<int16_t>{32760, -32760}));
}

TEST_F(WaveformTest, NinetyBytesSkipped) {
  // Behind a 44-byte WAV header the first 23 samples fall into the skip.
  std::vector<int16_t> samples(23, 30000);
  samples.insert(samples.end(), {-2, 3, 1, 0});
  EXPECT_EQ(columns(file(samples, 44), 1), (std::vector<int16_t>{-2, 3}));
}

TEST_F(WaveformTest, LongColumnsReadInPieces) {
  // One column of 100000 samples, its extremes far apart.
  std::vector<int16_t> samples(100000, 10);
  samples[70001] = 12345;
  samples[99999] = -12345;
  EXPECT_EQ(columns(file(samples), 1), (std::vector<int16_t>{-12345, 12345}));
  // Two columns split at sample 50000.
  samples[49999] = 20000;
  samples[50000] = -20000;
  EXPECT_EQ(columns(file(samples), 2), (std::vector<int16_t>{10, 20000, -20000, 12345}));
}

TEST_F(WaveformTest, Refusals) {
  int16_t out[4] = {7, 7, 7, 7};
  const std::string ok = file({1, 2, 3, 4});
  EXPECT_EQ(AWelle((dir + "missing").c_str(), 2, out), 1);
  EXPECT_EQ(AWelle(ok.c_str(), 0, out), 1);
  EXPECT_EQ(AWelle(ok.c_str(), -3, out), 1);
  EXPECT_EQ(AWelle(file({}, 89).c_str(), 2, out), 1);
  EXPECT_EQ(AWelle(nullptr, 2, out), 1);
  EXPECT_EQ(AWelle(ok.c_str(), 2, nullptr), 1);
  EXPECT_EQ(out[0], 7); // nothing written
}

TEST_F(WaveformTest, TransferGivesZero) {
  EXPECT_EQ(RWaveTransfer(0), 0);
  init();
  EXPECT_EQ(RWaveTransfer(0), 0);
  // It takes and leaves WaveViewLock: another thread can take it after.
  bool taken = false;
  std::thread([&] {
    LockScope g(WaveViewLock);
    taken = true;
  }).join();
  EXPECT_TRUE(taken);
}
