// The Linux wave input through the platform calls: how buffers fill and come
// back, the position and the dropped count, the file source on both clocks,
// the duplex loopback with its latency and lead, the formats it refuses, the
// KVO_WAVEIN choice with its explanations, and fault injection.
#include "support/sound_fixture.h"

#include "base/wav_header.h"
#include "platform/posix/sim/wavein.h"
#include "platform/wavein.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The one format the input takes. A sample is 2 bytes, so an advance of n frames moves the byte
// position by 2n in the tests below.
const plat::WaveFormat kCapture{1, 1, 44100, 88200, 2, 16, 0};

// A WAV file of the given format holding `samples`.
void writeWav(const fs::path& path, const std::vector<int16_t>& samples, uint32_t rate = 44100,
              uint16_t channels = 1, uint16_t bits = 16) {
  uint8_t h[kvo::kWaveHeaderBytes];
  kvo::formWaveHeader(h, rate, channels, static_cast<uint32_t>(samples.size() * 2));
  // The former writes 16-bit headers; patch the fields of other formats.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  // The rate and block fields are made to agree with the format, for example 44100 x 4 = 176400
  // for 16-bit stereo. A refusal then comes from the format itself and not from fields that
  // contradict each other.
  const uint32_t avg = rate * align;
  std::memcpy(h + 28, &avg, 4);
  std::memcpy(h + 32, &align, 2);
  std::memcpy(h + 34, &bits, 2);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(h), sizeof h);
  f.write(reinterpret_cast<const char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * 2));
}

// Neighbouring samples differ by 3, so a lost, doubled or shifted sample shows in a comparison.
// Starting at 1 keeps the first sample apart from silence. Long ramps wrap round in 16 bits.
std::vector<int16_t> ramp(size_t n, int first = 1) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(first + static_cast<int>(i) * 3);
  return v;
}

// Holds one input handle together with the memory and headers it uses. A test usually picks a
// source, opens the input, queues headers and starts it; with the virtual clock, sim::soundAdvance
// then moves time. TearDown closes whatever is still open.
class WaveInTest : public SoundTest {
 protected:
  // 0 means no input is open; closeInput relies on it.
  plat::WaveInHandle h = 0;
  fs::path dir;
  // Buffers and their headers, in the order they were made.
  std::vector<std::unique_ptr<std::vector<char>>> memory;
  // The input works on queued headers through their addresses. Each is allocated on its own, so a
  // growing vector does not move them.
  std::vector<std::unique_ptr<plat::WaveHeader>> headers;

  void SetUp() override {
    SoundTest::SetUp();
    // A value from the user's environment or an earlier test would otherwise choose the source.
    unsetenv("KVO_WAVEIN");
    sim::waveInReset();
    // Process id and test name keep runs that go on at the same time out of each other's files.
    dir = fs::temp_directory_path() /
          ("kvo-wavein-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }

  void TearDown() override {
    // Comes first, while the buffers and the sound simulation still exist.
    closeInput();
    sim::waveInReset();
    std::error_code ec;
    // The error code overload does not throw, so a failed removal cannot break the teardown.
    fs::remove_all(dir, ec);
    SoundTest::TearDown();
  }

  // Reset has to come first: it hands back every queued buffer, and both unprepare and close
  // answer kWaveStillPlaying while one is queued. The unprepare results are ignored because not
  // every header need be prepared. Does nothing when no input is open, so it may be called twice.
  void closeInput() {
    if (!h) return;
    plat::waveInReset(h);
    for (auto& hd : headers) plat::waveInUnprepareHeader(h, hd.get());
    EXPECT_EQ(plat::waveInClose(h), plat::kMmOk);
    h = 0;
  }

  // Opens the input on a file of `samples` (ramp by default).
  void openFile(const std::vector<int16_t>& samples) {
    // The file and the choice must be in place before waveInOpen, which picks its source at that
    // moment.
    writeWav(dir / "mic.wav", samples);
    sim::waveInSetChoice(("file:" + (dir / "mic.wav").string()).c_str());
    ASSERT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
  }

  // Makes a header that is neither prepared nor queued, with its flags 0. The memory is filled
  // with 0x55, so bytes the input never wrote do not pass for silence. The fixture keeps both
  // alive until the vectors are cleared or the test ends.
  plat::WaveHeader* header(uint32_t bytes) {
    memory.push_back(std::make_unique<std::vector<char>>(bytes, static_cast<char>(0x55)));
    headers.push_back(std::make_unique<plat::WaveHeader>());
    plat::WaveHeader* hd = headers.back().get();
    hd->data = memory.back()->data();
    hd->bufferLength = bytes;
    return hd;
  }

  // A prepared header of `bytes`, queued.
  plat::WaveHeader* queue(uint32_t bytes) {
    plat::WaveHeader* hd = header(bytes);
    EXPECT_EQ(plat::waveInPrepareHeader(h, hd), plat::kMmOk);
    EXPECT_EQ(plat::waveInAddBuffer(h, hd), plat::kMmOk);
    return hd;
  }

  // For a header that is still prepared and has been handed back; one still in the queue is
  // refused.
  void requeue(plat::WaveHeader* hd) { ASSERT_EQ(plat::waveInAddBuffer(h, hd), plat::kMmOk); }

  // Bytes taken in since open or the last reset, counting dropped ones. 0xDEAD makes a call that
  // reports success without storing anything stand out.
  uint32_t position() {
    uint32_t p = 0xDEAD;
    EXPECT_EQ(plat::waveInGetPosition(h, &p), plat::kMmOk);
    return p;
  }
  // Bytes, like the position, that arrived while no buffer was queued.
  uint32_t dropped() {
    uint32_t d = 0xDEAD;
    EXPECT_EQ(plat::waveInGetDropped(h, &d), plat::kMmOk);
    return d;
  }

  // Only the recorded part of the buffer. The check for empty avoids a memcpy with the null
  // pointer an empty vector may return.
  static std::vector<int16_t> samplesOf(const plat::WaveHeader* hd) {
    std::vector<int16_t> v(hd->bytesRecorded / 2);
    if (!v.empty()) std::memcpy(v.data(), hd->data, v.size() * 2);
    return v;
  }
};

// ---- buffers, position, drops -------------------------------------------------

enum class After { Nothing, Stop, Reset };

// One run from open to close. expect has one entry for each entry of buffers, in the same order,
// and is read after the action in `after`.
struct BufferCase {
  const char* name;
  std::vector<uint32_t> buffers; // bytes of each queued buffer
  // Samples, not bytes: 120 frames are 240 bytes, which fill two buffers of 100 and put 40 into
  // the third.
  uint32_t frames;               // advanced after start
  After after;
  std::vector<std::pair<bool, uint32_t>> expect; // done, bytes recorded
  uint32_t position, dropped;
};

// In the case with nothing left queued, 80 frames bring 160 bytes: 100 fill the only buffer and 60
// are dropped, yet the position counts all 160. The buffer of 101 bytes is done at 100, because
// half a sample is never stored.
TEST_F(WaveInTest, BuffersFillInOrderAndComeBackAsTheRulesSay) {
  const BufferCase cases[] = {
      {"full buffers in queue order",
       {100, 100, 100},
       120,
       After::Nothing,
       {{true, 100}, {true, 100}, {false, 40}},
       240,
       0},
      {"stop hands back the partly filled one",
       {100, 100, 100},
       120,
       After::Stop,
       {{true, 100}, {true, 100}, {true, 40}},
       240,
       0},
      {"stop keeps empty buffers queued",
       {100, 100, 100},
       50,
       After::Stop,
       {{true, 100}, {false, 0}, {false, 0}},
       100,
       0},
      {"reset hands back every buffer",
       {100, 100, 100},
       60,
       After::Reset,
       {{true, 100}, {true, 20}, {true, 0}},
       0,
       0},
      {"nothing queued: dropped and counted", {100}, 80, After::Nothing, {{true, 100}}, 160, 60},
      {"an odd length takes whole samples",
       {101, 100},
       60,
       After::Nothing,
       {{true, 100}, {false, 20}},
       120,
       0},
      {"position at sample resolution", {100}, 7, After::Nothing, {{false, 14}}, 14, 0},
  };
  // Longer than any advance in the table, so no case runs into the silence past the end.
  const std::vector<int16_t> file = ramp(1000);
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    openFile(file);
    std::vector<plat::WaveHeader*> q;
    for (uint32_t b : c.buffers) q.push_back(queue(b));
    // Nothing is taken in before start.
    ASSERT_FALSE(sim::soundAdvance(300));
    // The 300 frames before start must not have moved the position, nor the file, as the
    // comparison with its first samples shows further down.
    EXPECT_EQ(position(), 0u);
    ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
    sim::soundAdvance(c.frames);
    if (c.after == After::Stop) {
      EXPECT_EQ(plat::waveInStop(h), plat::kMmOk);
    } else if (c.after == After::Reset) {
      EXPECT_EQ(plat::waveInReset(h), plat::kMmOk);
    }
    std::vector<int16_t> got;
    for (size_t i = 0; i < q.size(); ++i) {
      EXPECT_EQ(plat::waveInHeaderDone(q[i]), c.expect[i].first) << "buffer " << i;
      EXPECT_EQ(q[i]->bytesRecorded, c.expect[i].second) << "buffer " << i;
      // The queue flag is the opposite of done: a buffer that has not been handed back still
      // belongs to the input.
      EXPECT_EQ((q[i]->flags & plat::kWaveHeaderInQueue) != 0, !c.expect[i].first)
          << "buffer " << i;
      const std::vector<int16_t> s = samplesOf(q[i]);
      got.insert(got.end(), s.begin(), s.end());
    }
    // Joined in queue order, the buffers must give the start of the file without a gap or a repeat
    // where one buffer ends and the next begins.
    EXPECT_EQ(got,
              std::vector<int16_t>(file.begin(), file.begin() + static_cast<long>(got.size())));
    EXPECT_EQ(position(), c.position);
    EXPECT_EQ(dropped(), c.dropped);
    closeInput();
    // Only after closeInput, which still goes through these headers to unprepare them.
    headers.clear();
    memory.clear();
  }
}

TEST_F(WaveInTest, TheFileGoesOnWhileNothingIsQueuedAndRewindsOnResetAndOpen) {
  const std::vector<int16_t> file = ramp(300);
  openFile(file);
  plat::WaveHeader* a = queue(100);
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  sim::soundAdvance(80); // 50 samples fill it, 30 are dropped
  ASSERT_TRUE(plat::waveInHeaderDone(a));
  requeue(a);
  sim::soundAdvance(50);
  ASSERT_TRUE(plat::waveInHeaderDone(a));
  // The 30 dropped samples are gone: the second filling starts at sample 80, not at 50.
  EXPECT_EQ(samplesOf(a), std::vector<int16_t>(file.begin() + 80, file.begin() + 130));
  EXPECT_EQ(dropped(), 60u);
  // 80 + 50 frames of 2 bytes, the dropped ones included.
  EXPECT_EQ(position(), 260u);

  // Stop pauses the file and the position; start goes on from there.
  requeue(a);
  // The requeued buffer is still empty, so stop leaves it in the queue and the next start fills it
  // without another waveInAddBuffer.
  ASSERT_EQ(plat::waveInStop(h), plat::kMmOk);
  sim::soundAdvance(500);
  EXPECT_EQ(position(), 260u);
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  sim::soundAdvance(50);
  EXPECT_EQ(samplesOf(a), std::vector<int16_t>(file.begin() + 130, file.begin() + 180));

  // Reset: position and drops back to 0, the file from its first sample.
  ASSERT_EQ(plat::waveInReset(h), plat::kMmOk);
  EXPECT_EQ(position(), 0u);
  EXPECT_EQ(dropped(), 0u);
  requeue(a);
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  sim::soundAdvance(50);
  EXPECT_EQ(samplesOf(a), std::vector<int16_t>(file.begin(), file.begin() + 50));

  // Past the end: silence. Closing and opening again starts at the beginning.
  plat::WaveHeader* b = queue(1000);
  // 250 samples of the file are left after the first 50, so the second half of this buffer has to
  // be zeros.
  sim::soundAdvance(500);
  ASSERT_TRUE(plat::waveInHeaderDone(b));
  std::vector<int16_t> tail(file.begin() + 50, file.end());
  tail.resize(500, 0);
  EXPECT_EQ(samplesOf(b), tail);
  closeInput();
  ASSERT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
  // closeInput unprepared the header, so it must be prepared again before it can be queued. The
  // choice of file is still set and needs no repeating.
  ASSERT_EQ(plat::waveInPrepareHeader(h, a), plat::kMmOk);
  requeue(a);
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  sim::soundAdvance(50);
  EXPECT_EQ(samplesOf(a), std::vector<int16_t>(file.begin(), file.begin() + 50));
}

// The virtual clock moves the file whether or not a device is open; nothing
// else does.
TEST_F(WaveInTest, TheFileFollowsTheVirtualClockWithOrWithoutADevice) {
  openFile(ramp(100000));
  // Room for the whole file, so nothing is dropped whatever the advance.
  queue(200000);
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  // Real time passes here without moving anything, since the virtual clock stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(position(), 0u);
  sim::soundAdvance(1000);
  EXPECT_EQ(position(), 2000u);
  // Opening a device during the capture must not restart or skip the count: 2000 + 2 x 2500 =
  // 7000.
  openDevice();
  sim::soundAdvance(2500);
  EXPECT_EQ(position(), 7000u);
  closeDevice();
  sim::soundAdvance(3);
  EXPECT_EQ(position(), 7006u);
}

// Under the real clock the file is taken in at 88200 bytes a second from
// start, without a sound device; the position counts single samples.
TEST_F(WaveInTest, TheFileIsPacedInRealTime) {
  sim::setSoundClock(sim::SoundClock::Real);
  const std::vector<int16_t> file = ramp(44100);
  openFile(file);
  // One second of room for a capture of about 300 ms, so the samples can be compared without
  // drops.
  plat::WaveHeader* b = queue(88200);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(position(), 0u);
  // Read before start, and read again only after the position, so the measured time is never
  // shorter than the capture. That makes the upper bound hold on a slow machine too.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint32_t p = position();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(p % 2, 0u);
  EXPECT_LE(p, ms * 88.2 + 2);
  // The sleep lasts at least 300 ms, which at 88.2 bytes a millisecond is 26460 bytes; the 2
  // allows for one sample.
  EXPECT_GE(p, 300 * 88.2 - 2);
  ASSERT_EQ(plat::waveInStop(h), plat::kMmOk);
  ASSERT_TRUE(plat::waveInHeaderDone(b));
  // The input ran on between reading the position and the stop, so the buffer may hold more than
  // p.
  EXPECT_GE(b->bytesRecorded, p);
  EXPECT_EQ(samplesOf(b), std::vector<int16_t>(file.begin(), file.begin() + b->bytesRecorded / 2));
}

// ---- the duplex loopback ------------------------------------------------------

// The input hears the device's mix, (L + R) >> 1, `latency` frames later; the
// position leads the buffers by the stage, which stop empties into them.
TEST_F(WaveInTest, TheLoopbackHearsTheMixLateAndReportsItsLead) {
  // Latency, before and during are frames, the lead is bytes. kBefore must not be less than
  // kLatency, or the first captured sample would come from before the tap began.
  constexpr uint32_t kLatency = 300, kLead = 64, kBefore = 500, kDuring = 2000;
  openDevice();
  plat::SoundBuffer* out = buffer(2, 16, 4 * 1000);
  std::vector<int16_t> tone(2000);
  // Left rises by 11 and right falls by 7 for each index, so an input that took one channel alone
  // would not match the mix.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i % 2 ? -7 * i : 11 * i);
  fill(out, tone);
  // The buffer holds 1000 frames and the test runs for 2500, so it has to loop.
  ASSERT_EQ(plat::bufferPlay(out, plat::kPlayLooping), plat::kSoundOk);
  // The tap starts before any advance, so its frame 0 is the device's frame 0 and the index
  // arithmetic at the end holds.
  sim::soundTapStart(kBefore + kDuring);
  sim::waveInUseLoopback(kLatency);
  sim::waveInSetLead(kLead);
  ASSERT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
  EXPECT_STREQ(sim::waveInSourceName(), "loopback");
  std::vector<plat::WaveHeader*> q;
  // 4096 bytes for the 4000 that arrive, so nothing is dropped.
  for (int i = 0; i < 4; ++i) q.push_back(queue(1024));
  ASSERT_TRUE(sim::soundAdvance(kBefore));
  ASSERT_EQ(plat::waveInStart(h), plat::kMmOk);
  ASSERT_TRUE(sim::soundAdvance(kDuring));

  uint32_t delivered = 0;
  for (plat::WaveHeader* hd : q) delivered += hd->bytesRecorded;
  EXPECT_EQ(position(), 2 * kDuring);
  // 4000 - 64 = 3936 bytes have reached the buffers; the last 32 samples are still in the stage.
  EXPECT_EQ(delivered, 2 * kDuring - kLead);
  ASSERT_EQ(plat::waveInStop(h), plat::kMmOk);
  delivered = 0;
  std::vector<int16_t> got;
  for (plat::WaveHeader* hd : q) {
    delivered += hd->bytesRecorded;
    const std::vector<int16_t> s = samplesOf(hd);
    got.insert(got.end(), s.begin(), s.end());
  }
  EXPECT_EQ(delivered, 2 * kDuring);

  const std::vector<int16_t> mixed = sim::soundTapMixed();
  ASSERT_EQ(mixed.size(), 2u * (kBefore + kDuring));
  std::vector<int16_t> expect(kDuring);
  for (uint32_t j = 0; j < kDuring; ++j) {
    // The first captured sample, j = 0, is the mix of frame 500 + 0 - 300 = 200.
    const uint32_t t = kBefore + j - kLatency;
    // The sum is formed as an int and cannot overflow 16 bits. The shift rounds down where a
    // division would round towards zero: -3 gives -2, not -1.
    expect[j] = static_cast<int16_t>((mixed[2 * t] + mixed[2 * t + 1]) >> 1);
  }
  EXPECT_EQ(got, expect);
}

// ---- what open refuses ----------------------------------------------------------

TEST_F(WaveInTest, OpenTakesOnly16BitMono44100Pcm) {
  // A source that does open, as the end of the test shows, so the refusals in the table come from
  // the format alone.
  sim::waveInUseLoopback(0);
  // The first four formats are consistent in themselves but not the one supported. The last two
  // name the right format with a byte rate or block size that does not fit it.
  struct Case {
    const char* name;
    plat::WaveFormat f;
  } cases[] = {
      {"stereo", {1, 2, 44100, 176400, 4, 16, 0}},
      {"8-bit", {1, 1, 44100, 44100, 1, 8, 0}},
      {"22050 Hz", {1, 1, 22050, 44100, 2, 16, 0}},
      {"float", {3, 1, 44100, 88200, 2, 16, 0}},
      {"wrong rate of bytes", {1, 1, 44100, 44100, 2, 16, 0}},
      {"wrong block", {1, 1, 44100, 88200, 4, 16, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::waveInOpen(&h, 0, &c.f), plat::kWaveBadFormat);
    // A refused open leaves the handle at 0, so TearDown has nothing to close.
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(plat::waveInOpen(&h, 1, &kCapture), plat::kMmBadDeviceId);
  EXPECT_EQ(plat::waveInOpen(&h, 0, nullptr), plat::kMmInvalidParam);
  EXPECT_STREQ(sim::waveInSourceName(), "");
  // kWaveMapper is accepted as well as device 0. This input stays open, which is why the second
  // open is refused with kMmAllocated.
  ASSERT_EQ(plat::waveInOpen(&h, plat::kWaveMapper, &kCapture), plat::kMmOk);
  plat::WaveInHandle second = 0;
  EXPECT_EQ(plat::waveInOpen(&second, 0, &kCapture), plat::kMmAllocated);
}

// Headers follow the multimedia rules; a closed handle is refused.
TEST_F(WaveInTest, HeaderRulesAndHandles) {
  sim::waveInUseLoopback(0);
  ASSERT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
  plat::WaveHeader* a = header(100);
  EXPECT_EQ(plat::waveInAddBuffer(h, a), plat::kWaveUnprepared);
  // One byte cannot hold a 16-bit sample.
  plat::WaveHeader* tiny = header(1);
  EXPECT_EQ(plat::waveInPrepareHeader(h, tiny), plat::kMmInvalidParam);
  ASSERT_EQ(plat::waveInPrepareHeader(h, a), plat::kMmOk);
  EXPECT_EQ(a->flags, plat::kWaveHeaderPrepared);
  ASSERT_EQ(plat::waveInAddBuffer(h, a), plat::kMmOk);
  EXPECT_EQ(plat::waveInAddBuffer(h, a), plat::kWaveStillPlaying);
  EXPECT_EQ(plat::waveInUnprepareHeader(h, a), plat::kWaveStillPlaying);
  EXPECT_EQ(plat::waveInClose(h), plat::kWaveStillPlaying);
  // Reset takes the header out of the queue and marks it done but leaves it prepared, so it could
  // be queued again at once.
  ASSERT_EQ(plat::waveInReset(h), plat::kMmOk);
  EXPECT_EQ(a->flags, plat::kWaveHeaderPrepared | plat::kWaveHeaderDone);
  ASSERT_EQ(plat::waveInUnprepareHeader(h, a), plat::kMmOk);
  EXPECT_EQ(a->flags, plat::kWaveHeaderDone);
  const plat::WaveInHandle old = h;
  ASSERT_EQ(plat::waveInClose(h), plat::kMmOk);
  h = 0;
  uint32_t p = 0;
  EXPECT_EQ(plat::waveInStart(old), plat::kMmInvalidHandle);
  EXPECT_EQ(plat::waveInGetPosition(old, &p), plat::kMmInvalidHandle);
  EXPECT_EQ(plat::waveInClose(old), plat::kMmInvalidHandle);
  ASSERT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
  // The new input gets another handle, so calls with the old one cannot reach it by mistake.
  EXPECT_NE(h, old);
}

// ---- KVO_WAVEIN -------------------------------------------------------------------

TEST_F(WaveInTest, KvoWaveInChoosesTheSourceAndExplainsRefusals) {
  writeWav(dir / "good.wav", ramp(100));
  writeWav(dir / "stereo.wav", ramp(100), 44100, 2);
  // The samples are the same as in good.wav; only the rate in the header makes the file
  // unsuitable.
  writeWav(dir / "slow.wav", ramp(100), 22050);
  { std::ofstream(dir / "text.wav") << "not a sound at all"; }
  // Opening a pipe for reading normally waits for a writer, and there is none here. The refusal
  // has to come without that wait, or the test would hang.
  ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
  const std::string d = dir.string() + "/";
  struct Case {
    std::string choice;
    bool opens;
    // Everything that goes to stderr, compared in full. A source that opens must print nothing.
    std::string said;
  } cases[] = {
      {"file:" + d + "good.wav", true, ""},
      {"none", false, "kvo32t2: sound input 'none' refused: the input is turned off\n"},
      {"file:" + d + "missing.wav", false,
       "kvo32t2: sound input 'file' refused: " + d + "missing.wav: No such file or directory\n"},
      {"file:" + d + "stereo.wav", false,
       "kvo32t2: sound input 'file' refused: " + d + "stereo.wav: not 16-bit mono 44100 Hz PCM\n"},
      {"file:" + d + "slow.wav", false,
       "kvo32t2: sound input 'file' refused: " + d + "slow.wav: not 16-bit mono 44100 Hz PCM\n"},
      {"file:" + d + "text.wav", false,
       "kvo32t2: sound input 'file' refused: " + d + "text.wav: not a WAV file\n"},
      {"file:" + d + "fifo.wav", false,
       "kvo32t2: sound input 'file' refused: " + d + "fifo.wav: not a regular file\n"},
      {"file:", false, "kvo32t2: sound input 'file' refused: no file name given\n"},
      {"mic", false,
       "kvo32t2: sound input 'mic' refused: unknown input (use none, file:PATH, pulse[:SOURCE] or "
       "alsa[:DEVICE])\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    setenv("KVO_WAVEIN", c.choice.c_str(), 1);
    ::testing::internal::CaptureStderr();
    const plat::MmResult r = plat::waveInOpen(&h, 0, &kCapture);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    // Every refusal gives the same result code; the reason is only in the printed line.
    EXPECT_EQ(r, c.opens ? plat::kMmOk : plat::kMmBadDeviceId);
    EXPECT_STREQ(sim::waveInSourceName(), c.opens ? "file" : "");
    closeInput();
  }
  // The simulation's choice goes before the variable.
  setenv("KVO_WAVEIN", "none", 1);
  // With the variable alone the open would be refused, so success shows that the simulation's
  // choice won.
  sim::waveInSetChoice(("file:" + d + "good.wav").c_str());
  ASSERT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
  EXPECT_STREQ(sim::waveInSourceName(), "file");
}

// Unset: pulse, then alsa; when neither opens, each says why and open fails.
TEST_F(WaveInTest, UnsetTriesPulseThenAlsa) {
  { std::ofstream(dir / "client.conf") << "autospawn = no\n"; }
  { std::ofstream(dir / "asound.conf") << "\n"; }
  // Points the Pulse client at a socket that does not exist. With autospawn off it does not start
  // a server of its own, so the result does not depend on the machine's sound setup.
  setenv("PULSE_SERVER", ("unix:" + (dir / "no-server").string()).c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
  // A configuration without any device definitions, so that the alsa attempt fails as well.
  setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
  ::testing::internal::CaptureStderr();
  const plat::MmResult r = plat::waveInOpen(&h, 0, &kCapture);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Cleared before the checks, so the settings do not reach later tests in the same process.
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_CLIENTCONFIG");
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(r, plat::kMmBadDeviceId);
  const size_t pulse = said.find("kvo32t2: sound input 'pulse' refused: ");
  const size_t alsa = said.find("kvo32t2: sound input 'alsa' refused: ");
  const size_t none =
      said.find("kvo32t2: sound input 'default' refused: neither pulse nor alsa capture opened");
  EXPECT_NE(pulse, std::string::npos) << said;
  EXPECT_NE(alsa, std::string::npos) << said;
  EXPECT_NE(none, std::string::npos) << said;
  // The order of the messages is the order of the attempts, with the summary last.
  EXPECT_LT(pulse, alsa);
  EXPECT_LT(alsa, none);
}

// ---- faults ---------------------------------------------------------------------------

// Each call, failed, returns the armed result and changes nothing; the input
// then works on.
TEST_F(WaveInTest, AFailedCallDoesNothing) {
  openFile(ramp(1000));
  plat::WaveHeader* a = header(100);
  uint32_t p = 0;
  // The order of the entries matters: each call is made a second time and then succeeds, which
  // sets up the next entry. The header is prepared, queued and filled, then given back by stop
  // before it is unprepared.
  struct Case {
    sim::Op op;
    std::function<plat::MmResult()> call;
    // States whether time must move the position after the failed call. A failed start leaves the
    // input stopped, and a failed stop leaves it running.
    bool running; // while the failed call is made
  } cases[] = {
      {sim::Op::WaveInPrepareHeader, [&] { return plat::waveInPrepareHeader(h, a); }, false},
      {sim::Op::WaveInAddBuffer, [&] { return plat::waveInAddBuffer(h, a); }, false},
      {sim::Op::WaveInStart, [&] { return plat::waveInStart(h); }, false},
      {sim::Op::WaveInGetPosition, [&] { return plat::waveInGetPosition(h, &p); }, true},
      {sim::Op::WaveInGetDropped, [&] { return plat::waveInGetDropped(h, &p); }, true},
      {sim::Op::WaveInStop, [&] { return plat::waveInStop(h); }, true},
      {sim::Op::WaveInReset, [&] { return plat::waveInReset(h); }, false},
      {sim::Op::WaveInUnprepareHeader, [&] { return plat::waveInUnprepareHeader(h, a); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    const uint32_t flags = a->flags;
    // Read before the fault is armed, because position() makes a waveInGetPosition call itself and
    // would use the fault up.
    const uint32_t at = position();
    p = 77;
    sim::failNext(c.op, 1, 1234);
    EXPECT_EQ(c.call(), 1234u);
    // A getter that fails must leave its output untouched.
    EXPECT_EQ(p, 77u);
    EXPECT_EQ(a->flags, flags);
    sim::soundAdvance(10);
    // 10 frames are 20 bytes. Three entries run with the input started, so the header gets 60 of
    // its 100 bytes and is still queued when stop succeeds.
    EXPECT_EQ(position(), at + (c.running ? 20u : 0u));
    EXPECT_EQ(c.call(), plat::kMmOk); // then it works
  }
  // The failed call counts too: one failure and one success.
  EXPECT_EQ(sim::callCount(sim::Op::WaveInStart), 2u);

  // With no result given the fault returns kMmError. The input stays open after it, so closeInput
  // below still has a real close to do.
  sim::failNext(sim::Op::WaveInClose, 1);
  EXPECT_EQ(plat::waveInClose(h), plat::kMmError);
  EXPECT_STREQ(sim::waveInSourceName(), "file");
  closeInput();
  sim::failNext(sim::Op::WaveInOpen, 1);
  EXPECT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmError);
  EXPECT_EQ(h, 0);
  EXPECT_STREQ(sim::waveInSourceName(), "");
  EXPECT_EQ(plat::waveInOpen(&h, 0, &kCapture), plat::kMmOk);
}

} // namespace
