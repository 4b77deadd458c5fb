// The output capture: the code's tables and encoder against a model written
// from the format, the encoded file of slot 1 whatever the chunking and with
// writes that fail, the raw capture of the other slots through the write
// path, and the file names, headers and cut of the capture commands.
#include "capture/capture.h"
#include "dsound/dsound.h"
#include "support/capture_model.h"
#include "support/slot_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace kvo;
using capturemodel::Model;
using capturemodel::nearestCode;
using capturemodel::step;

namespace {

// A signal with some of everything: slow and fast swings, full-scale runs
// that press the predictors against their range, and noise.
std::vector<int16_t> stereoSignal(size_t frames) {
  std::vector<int16_t> s(2 * frames);
  uint32_t noise = 99;
  for (size_t i = 0; i < frames; ++i) {
    noise = noise * 1103515245u + 12345u;
    const int jitter = int(noise >> 20) % 4001 - 2000;
    const bool full = (i / 3000) % 7 == 3;
    const int l = full ? 32767 : int(20000 * ((i % 800) < 400 ? 1 : -1)) / 2 + jitter;
    const int r = full ? -32768 : int((int64_t(i) * 37) % 60000) - 30000;
    s[2 * i] = int16_t(std::clamp(l, -32768, 32767));
    s[2 * i + 1] = int16_t(r);
  }
  return s;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& b, size_t from) {
  std::vector<int16_t> s((b.size() - from) / 2);
  if (!s.empty()) std::memcpy(s.data(), b.data() + from, s.size() * 2);
  return s;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

class CaptureTest : public SlotTest {
 protected:
  std::string path(const char* name) const { return dir + name; }

  // Frames [first, first + count) of `s` as bytes.
  static std::vector<uint8_t> bytesOf(const std::vector<int16_t>& s, size_t first, size_t count) {
    std::vector<uint8_t> b(count * 4);
    std::memcpy(b.data(), s.data() + 2 * first, b.size());
    return b;
  }

  // Arms slot 1 and makes its capture file, from predictors 0.
  void armEncoded(const std::string& file) {
    RBuildCaptureTables();
    RArmCapture(ArrangementSlot);
    ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
    ASSERT_EQ(readFile(file).size(), 0u) << "an encoded capture has no header";
  }

  // A ring of distinct bytes on `s`, looping, whose writer never holds it
  // back: every refill pass writes as far as the slot's buffer allows.
  void startRing(int s, int32_t size) {
    for (int32_t i = 0; i < size; i += 2) {
      const int16_t v = int16_t(1 + (int64_t(i) * 7919) % 60000 - 30000);
      std::memcpy(ring.data() + i, &v, 2);
    }
    DStartRingSlot(ring.data(), size, size, 1, s, kNoPartnerSlot);
    slot(s).writeLimit = 1 << 30;
  }

  // What a ring of `size` bytes put into its slot from the start: n bytes.
  std::vector<uint8_t> ringStream(int32_t size, int64_t n) const {
    std::vector<uint8_t> b(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) b[size_t(i)] = ring[size_t(i % size)];
    return b;
  }
};

TEST_F(CaptureTest, TablesAreTheFormatsSteps) {
  const CaptureEncoder& e = eng.capture.encoder;
  for (int c = 0; c < 256; ++c) ASSERT_EQ(e.stepTable[c], step(c)) << "code " << c;
  for (int d = -16383; d <= 16383; ++d)
    ASSERT_EQ(e.codeLookup[d + 16383], nearestCode(d)) << "difference " << d;
}

// Single code pairs from given predictors.
TEST_F(CaptureTest, EncoderEdgeCases) {
  struct Case {
    const char* what;
    int16_t left, right; // predictors before
    int16_t samples[4];  // L0 R0 L1 R1
    uint8_t codes[2];
    int16_t afterLeft, afterRight;
  };
  const Case cases[] = {
      {"silence from 0", 0, 0, {0, 0, 0, 0}, {128, 128}, 0, 0},
      {"the largest difference", -8192, 0, {32764, 0, 32764, 0}, {254, 128}, 4014, 0},
      {"up against the top: one step below", 8170, 0, {32767, 0, 32767, 0}, {139, 128}, 8189, 0},
      {"down against the bottom: one step nearer",
       -8190,
       0,
       {-32768, 0, -32768, 0},
       {127, 128},
       -8191,
       0},
      {"the right channel on its own", 0, 100, {0, -400, 0, -400}, {128, 91}, 0, -101},
  };
  const std::string file = path("pair.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FileHandle f = plat::fileOpen(file.c_str(), plat::AccessWrite, plat::ShareRead,
                                        plat::CreateAlways, plat::HintSequential);
    ASSERT_NE(f, plat::kNoFile);
    CaptureEncoder& e = eng.capture.encoder;
    e.leftPredictor = c.left;
    e.rightPredictor = c.right;
    e.carried = 0;
    EXPECT_EQ(REncodeCapture(f, reinterpret_cast<const uint8_t*>(c.samples), 8), 8);
    plat::fileClose(f);
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], c.codes[0]);
    EXPECT_EQ(b[1], c.codes[1]);
    EXPECT_EQ(e.leftPredictor, c.afterLeft);
    EXPECT_EQ(e.rightPredictor, c.afterRight);
  }
}

// Chunks of any number of frames, odd ones and ones longer than the staging
// buffer included, give the file the whole stream's encoding.
TEST_F(CaptureTest, EncodedFileIsTheStreamsEncodingWhateverTheChunking) {
  const std::vector<int16_t> s = stereoSignal(160001);
  const struct {
    const char* what;
    std::vector<size_t> frames; // chunk sizes, repeated until the stream ends
  } chunkings[] = {
      {"one frame at a time at first", {1, 1, 1, 3, 5, 7, 9001}},
      {"odd chunks", {4411, 2205, 777}},
      {"whole device buffers", {75600}},
      {"longer than the staging buffer, odd", {70001, 3}},
  };
  const std::string file = path("encoded.bin");
  for (const auto& c : chunkings) {
    SCOPED_TRACE(c.what);
    armEncoded(file);
    size_t at = 0;
    for (size_t k = 0; at < s.size() / 2; ++k) {
      const size_t n = std::min(c.frames[k % c.frames.size()], s.size() / 2 - at);
      const std::vector<uint8_t> b = bytesOf(s, at, n);
      RAppendCapture(ArrangementSlot, b.data(), int32_t(b.size()));
      at += n;
    }
    EXPECT_EQ(eng.capture.capturedBytes, int32_t(s.size() * 2));
    Model m;
    const std::vector<uint8_t> want = m.encode(s);
    const std::vector<uint8_t> got = readFile(file);
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at code " << diff.first - got.begin();
    EXPECT_EQ(eng.capture.encoder.leftPredictor, m.left);
    EXPECT_EQ(eng.capture.encoder.rightPredictor, m.right);
    RFinishCapture();
    EXPECT_EQ(readFile(file), got) << "an encoded capture is never cut";
  }
}

// A chunk whose file cannot be opened or written is missing from the file,
// and the codes after it follow on from what the file holds: decoded, the
// sound after the gap has no offset.
TEST_F(CaptureTest, ChunkThatFailsLeavesAGapNotAnOffset) {
  const size_t kChunk[] = {1000, 70000, 2000}; // even frames; the second takes three writes
  const std::vector<int16_t> s = stereoSignal(73000);
  const struct {
    const char* what;
    sim::Op op;
    int skip;            // calls of op that succeed first
    size_t keptOfSecond; // frames of the second chunk that reach the file
  } cases[] = {
      {"the second chunk's place in the file cannot be read", sim::Op::FileSeek, 0, 0},
      {"its first write fails", sim::Op::FileWrite, 0, 0},
      {"its second write fails", sim::Op::FileWrite, 1, 32768},
  };
  const std::string file = path("gap.bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    armEncoded(file);
    size_t at = 0;
    std::vector<int16_t> kept;
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint8_t> b = bytesOf(s, at, kChunk[k]);
      if (k == 1) sim::failNext(c.op, 1, std::nullopt, c.skip);
      statusClear(StatusWriteFailed);
      RAppendCapture(ArrangementSlot, b.data(), int32_t(b.size()));
      sim::clearFaults();
      // Only the failed chunk is reported, in the status word.
      EXPECT_EQ(statusResult() & StatusWriteFailed, k == 1 ? StatusWriteFailed : 0) << k;
      const size_t keep = k == 1 ? c.keptOfSecond : kChunk[k];
      kept.insert(kept.end(), s.begin() + 2 * at, s.begin() + 2 * (at + keep));
      at += kChunk[k];
    }
    EXPECT_EQ(eng.capture.capturedBytes, int32_t(at * 4)) << "every chunk is counted";
    Model m;
    const std::vector<uint8_t> want = m.encode(kept);
    EXPECT_EQ(readFile(file), want);
    EXPECT_EQ(eng.capture.encoder.leftPredictor, m.left);
    EXPECT_EQ(eng.capture.encoder.rightPredictor, m.right);
    RFinishCapture();
  }
}

// Slot 1 through the write path: the primed chunk and every refill, at any
// size of the refill steps, armed before the slot starts.
TEST_F(CaptureTest, EncodedCaptureOfSlot1IsWhatSlot1Played) {
  const int32_t kRing = 352800;
  const uint32_t steps[] = {2205, 1001, 7777};
  const std::string file = path("slot1.bin");
  DStart(PrimarySlot);
  for (const uint32_t frames : steps) {
    SCOPED_TRACE(frames);
    armEncoded(file);
    startRing(ArrangementSlot, kRing);
    EXPECT_GT(eng.capture.capturedBytes, 0) << "the primed chunk is captured";
    play(120000, frames);
    int32_t written = 0;
    {
      Exclusive exclusive;
      RFinishCapture();
      written = slot(ArrangementSlot).written;
    }
    EXPECT_EQ(eng.capture.capturedBytes, written);
    const std::vector<uint8_t> stream = ringStream(kRing, written);
    Model m;
    EXPECT_EQ(readFile(file), m.encode(samplesOf(stream, 0)));
    DReleaseSlot(ArrangementSlot);
  }
}

// Slots 2..9 raw: a header of the slot's channels, the bytes as written from
// the primed chunk on, cut to whole bars of mono sound.
TEST_F(CaptureTest, RawCaptureOfEachSlotHoldsItsBytesInWholeBars) {
  const int32_t kRing = 352800;
  DStart(PrimarySlot);
  for (int s = 2; s <= 9; ++s) {
    SCOPED_TRACE(s);
    const std::string file = path(("raw" + std::to_string(s) + ".wav").c_str());
    RArmCapture(s);
    ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
    EXPECT_EQ(readFile(file).size(), 44u);
    startRing(s, kRing);
    EXPECT_GT(eng.capture.capturedBytes, 0) << "the primed chunk is captured";
    play(100000);
    int32_t written = 0;
    {
      Exclusive exclusive;
      written = slot(s).written;
      EXPECT_EQ(eng.capture.capturedBytes, written);
      RFinishCapture();
    }
    EXPECT_EQ(eng.capture.captureSlot, 0);
    const int32_t d = written / 151200 * 151200;
    ASSERT_GT(d, 0);
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_EQ(b.size(), size_t(44 + d));
    const uint16_t channels = s == 2 || s == 3 ? 2 : 1;
    EXPECT_EQ(b[22], channels);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 88200u * channels);
    EXPECT_EQ(le32(b, 40), uint32_t(d));
    EXPECT_EQ(le32(b, 4), uint32_t(d + 36));
    const std::vector<uint8_t> stream = ringStream(kRing, d);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), b.begin() + 44));
    DReleaseSlot(s);
  }
}

// The bytes as they went into the buffer: where the source cannot be read
// the slot gets silence, and so does the file.
TEST_F(CaptureTest, RawCaptureHoldsWhatTheBufferGot) {
  Exclusive exclusive;
  DStart(PrimarySlot);
  const std::string file = path("guarded.wav");
  RArmCapture(8);
  ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
  const std::vector<uint8_t> source(8000, 0x5A);
  DPrimeSlot(source.data(), 4000, 1, 8);
  sim::failNext(sim::Op::GuardedCopy, 1);
  DWriteSlot(4000, 8);
  sim::clearFaults();
  const std::vector<uint8_t> b = readFile(file);
  ASSERT_EQ(b.size(), 44u + 8000);
  EXPECT_TRUE(std::all_of(b.begin() + 44, b.begin() + 4044, [](uint8_t x) { return x == 0x5A; }));
  EXPECT_TRUE(std::all_of(b.begin() + 4044, b.end(), [](uint8_t x) { return x == 0; }));
  EXPECT_EQ(bufferBytes(8)[5000], 0);
}

TEST_F(CaptureTest, FinishCutsToWholeBarsOrExtends) {
  const struct {
    int32_t captured; // bytes appended
    int32_t fileData; // data bytes the file holds then
  } cases[] = {{400000, 302400}, {151199, 0}, {151200, 151200}};
  const std::vector<uint8_t> chunk(100000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.captured);
    const std::string file = path("cut.wav");
    RArmCapture(LoopSlot);
    ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
    for (int32_t left = c.captured; left > 0; left -= 100000)
      RAppendCapture(LoopSlot, chunk.data(), std::min(left, 100000));
    RFinishCapture();
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_EQ(b.size(), size_t(44 + c.fileData));
    EXPECT_EQ(le32(b, 40), uint32_t(c.fileData));
    EXPECT_EQ(b[22], 1);
  }
  // Chunks that could not be written are counted: the finish extends the
  // file with silence to the length its header states.
  const std::string file = path("short.wav");
  RArmCapture(LoopSlot);
  ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
  statusClear(StatusWriteFailed);
  sim::failNext(sim::Op::FileWrite, 1);
  RAppendCapture(LoopSlot, chunk.data(), 100000);
  EXPECT_EQ(statusResult() & StatusWriteFailed, StatusWriteFailed);
  RAppendCapture(LoopSlot, chunk.data(), 100000);
  RFinishCapture();
  const std::vector<uint8_t> b = readFile(file);
  ASSERT_EQ(b.size(), 44u + 151200);
  EXPECT_EQ(b[44 + 99999], 7);
  EXPECT_EQ(b[44 + 100000], 0);

  // A finish that cannot write the header is reported too.
  RArmCapture(LoopSlot);
  ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
  RAppendCapture(LoopSlot, chunk.data(), 100000);
  statusClear(StatusWriteFailed);
  sim::failNext(sim::Op::FileWrite, 1);
  RFinishCapture();
  EXPECT_EQ(statusResult() & StatusWriteFailed, StatusWriteFailed);
}

// A capture writes only into the file its own path command made: not into
// the last capture's file, nor into a file the loop was rendered into.
TEST_F(CaptureTest, CaptureWithoutItsOwnPathWritesNoOtherFile) {
  DStart(PrimarySlot);
  const std::string earlier = path("earlier.wav");
  ASSERT_EQ(REffekt("RecordAn", LoopSlot), 1);
  ASSERT_EQ(REffekt(earlier.c_str(), 0), 1);
  startRing(LoopSlot, 352800);
  play(80000);
  ASSERT_EQ(REffekt("RecordAus", 0), 1);
  const std::vector<uint8_t> finished = readFile(earlier);
  ASSERT_GT(finished.size(), 44u);

  ASSERT_EQ(REffekt("RecordAn", LoopSlot), 1);
  play(80000);
  ASSERT_EQ(REffekt("RecordAus", 0), 1);
  EXPECT_EQ(readFile(earlier), finished);

  const std::string rendered = path("rendered.wav");
  std::ofstream(rendered) << "not to be touched";
  EXPECT_EQ(REffekt(rendered.c_str(), 0), 0) << "no loop to render";

  ASSERT_EQ(REffekt("RecordAn", LoopSlot), 1);
  startRing(LoopSlot, 352800);
  play(80000);
  ASSERT_EQ(REffekt("RecordAus", 0), 1);
  EXPECT_EQ(readFile(earlier), finished);
  EXPECT_EQ(readFile(rendered).size(), 17u);
}

// A path one character too long for the name is refused whole: no file is
// made, and the capture goes on into its own file.
TEST_F(CaptureTest, PathLongerThanTheNameIsRefusedWhole) {
  namespace fs = std::filesystem;
  const std::string deep = dir + std::string(120, 'a') + "/" + std::string(120, 'b') + "/";
  fs::create_directories(deep);
  const auto named = [&](size_t length, char c) {
    return deep + std::string(length - deep.size(), c);
  };
  const std::string fits = named(291, 'c'), tooLong = named(292, 'd');
  ASSERT_EQ(REffekt("RecordAn", LoopSlot), 1);
  EXPECT_EQ(REffekt(fits.c_str(), 0), 1);
  EXPECT_TRUE(fs::exists(fits));
  RAppendCapture(LoopSlot, ring.data(), 1000);
  EXPECT_EQ(REffekt(tooLong.c_str(), 0), 0);
  EXPECT_FALSE(fs::exists(tooLong));
  EXPECT_FALSE(fs::exists(tooLong.substr(0, 291))) << "nor one of its first 291 characters";
  EXPECT_EQ(eng.capture.capturedBytes, 1000) << "the capture goes on";
  RAppendCapture(LoopSlot, ring.data(), 1000);
  EXPECT_EQ(readFile(fits).size(), 44u + 2000);
}

// The arrangement's stop and RecordAus finish under PlaybackLock while the
// worker refills: the file then holds exactly what its header states, and
// nothing more is appended.
TEST_F(CaptureTest, NoChunkIsAppendedAfterTheFinish) {
  DStart(PrimarySlot);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string file = path("race.wav");
    ASSERT_EQ(REffekt("RecordAn", LoopSlot), 1);
    ASSERT_EQ(REffekt(file.c_str(), 0), 1);
    startRing(LoopSlot, 352800);
    // The worker refills on its own as the clock moves.
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(sim::soundAdvance(2205));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (round == 0)
      REffekt("RecordAus", 0);
    else
      AStop();
    EXPECT_EQ(eng.capture.captureSlot, 0);
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.size(), 44u + le32(b, 40));
    play(40000);
    EXPECT_EQ(readFile(file), b);
    DReleaseSlot(LoopSlot);
  }
}

// Before the device opens a slot's format is not known yet: the file starts
// with a mono header, and the finish states the slot's channels.
TEST_F(CaptureTest, FinishStatesTheChannelsOfASlotArmedBeforeTheDevice) {
  const std::string file = path("early.wav");
  RArmCapture(2);
  ASSERT_TRUE(RCreateCaptureFile(file.c_str()));
  EXPECT_EQ(readFile(file)[22], 1);
  DStart(PrimarySlot);
  startRing(2, 352800);
  play(60000);
  {
    Exclusive exclusive;
    RFinishCapture();
  }
  const std::vector<uint8_t> b = readFile(file);
  ASSERT_GT(b.size(), 44u);
  EXPECT_EQ(b[22], 2);
  EXPECT_EQ(b.size(), 44u + le32(b, 40));
}

} // namespace
