// The clip mixing kernels against a plain model of each format written here:
// halving, gains, saturation, channel placement, repeated samples at the lower
// rates, the ring's wrap and the chunk limits; coded streams by hand and from
// the test encoder.
#include "dsp/dsp.h"
#include "host/engine.h"
#include "support/kernel_model.h"
#include "support/tp_encoder.h"
#include "support/tp_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace kvo;
using namespace kernelmodel;

namespace {

// ---- The model -------------------------------------------------------------

// The coded decoder in chunks: samples (R after each step) in order; codes
// start below end and stop once the output reaches the limit; samples more
// than ten past the limit are not written.
using CodedModel = tptest::TpModel;

struct CodedChunk {
  std::vector<int16_t> written; // R values of the written samples
  size_t inputUsed = 0;
};

CodedChunk modelCoded(CodedModel& m, const std::vector<uint8_t>& in, size_t pos, size_t end,
                      int limitBytes, bool first, const int16_t* t) {
  CodedChunk c;
  const size_t cap = static_cast<size_t>((limitBytes + 40 + 3) / 4);
  size_t p = pos;
  if (first) c.written.push_back(m.r);
  while (int(c.written.size()) * 4 < limitBytes && p < end) {
    for (int16_t v : m.code(in.data(), p, t))
      if (c.written.size() < cap) c.written.push_back(v);
  }
  c.inputUsed = p - pos;
  return c;
}

// ---- The fixture -----------------------------------------------------------

class KernelTest : public ::testing::Test {
protected:
  int16_t steps[kDeltaTableBlockBytes / 2] = {};
  std::vector<int16_t> dictionary = std::vector<int16_t>(kDictionaryBytes / 2, 0);
  Track track{};

  void SetUp() override {
    ABuildDeltaTable(steps);
    eng.arrange.deltaTable = steps;
    for (int i = 0; i < 5; ++i) dictionary[size_t(i)] = 0;
    dictionary[5] = -1;
  }
  void TearDown() override { eng.arrange.deltaTable = nullptr; }

  void setTrack(Ring& ring, std::vector<uint8_t>& input, int32_t readPos, int32_t inputEnd,
                int32_t outputPos, int32_t chunkLimit, uint32_t flags, int16_t kind = Centre,
                int32_t trackGain = 65536, int32_t clipGain = 256) {
    track.render.outputBase = ring.bytes.data();
    track.render.outputSize = ring.size;
    track.data.inputBase = input.data();
    track.data.readPos = readPos;
    track.data.inputEnd = inputEnd;
    track.render.outputPos = outputPos;
    track.render.chunkLimit = chunkLimit;
    track.source.formatFlags = flags;
    track.channelKind = kind;
    track.trackGain = trackGain;
    track.render.clipGain = clipGain;
    track.decoder.dictionary = dictionary.data();
  }

  // The model's decoder state next to the track's: entry 0 as after a reset.
  CodedModel freshModel(int16_t r) {
    CodedModel m;
    m.dict.assign(dictionary.begin(), dictionary.end());
    m.r = r;
    return m;
  }
};

std::vector<int32_t> scaled(const std::vector<int16_t>& rs, int32_t g) {
  std::vector<int32_t> v;
  for (int16_t r : rs) v.push_back(modelScale(r, g));
  return v;
}

// ---- The cases the format's description gives -------------------------------

TEST_F(KernelTest, CodedSingleStepDefinitionAndFirstBlock) {
  Ring ring(4096);
  std::vector<uint8_t> in = {255, 129, 245, 7, 128, 129};
  in.resize(in.size() + 16, 0);
  setTrack(ring, in, 0, 2, 0, 400, 1);
  AMixCodedTrack(track);
  EXPECT_EQ(ring.word(0), steps[129]);
  EXPECT_EQ(track.decoder.decoderState, steps[129]);
  EXPECT_EQ(track.render.produced, 4);
  EXPECT_EQ(track.data.readPos, 2);

  // Entry 7 = {0, step 129}: two samples, R unchanged, then R + step.
  track.render.outputPos = 4;
  track.data.inputEnd = 6;
  AMixCodedTrack(track);
  EXPECT_EQ(track.render.produced, 8);
  EXPECT_EQ(track.data.readPos, 6);
  EXPECT_EQ(ring.word(4), steps[129]);
  EXPECT_EQ(ring.word(8), 2 * steps[129]);
  EXPECT_EQ(dictionary[56], 0);
  EXPECT_EQ(dictionary[57], steps[129]);
  EXPECT_EQ(dictionary[58], -1);

  // The carried value comes out once before any code, then firstBlock is 0.
  Ring ring2(4096);
  setTrack(ring2, in, 0, 2, 0, 400, 1, Centre, 32768 * 3, 256);
  track.decoder.decoderState = 1000;
  track.decoder.firstBlock = 1;
  AMixCodedTrack(track);
  const int32_t g = 98304;
  EXPECT_EQ(ring2.word(0), modelScale(1000, g));
  EXPECT_EQ(ring2.word(4), modelScale(1000 + steps[129], g));
  EXPECT_EQ(track.decoder.firstBlock, 0);
  EXPECT_EQ(track.render.produced, 8);
}

TEST_F(KernelTest, PcmCasesOfTheFormat) {
  struct Case {
    uint32_t flags;
    std::vector<uint8_t> input;
    int16_t before;
    std::vector<int16_t> expected; // left words of successive frames
  };
  const Case cases[] = {
      {0x02, {0x20, 0x4E}, 0, {10000, 0}},                          // 20000 -> 10000
      {0x18, {255}, 0, {16256, 16256, 16256, 16256, 0}},            // 11025 Hz 8-bit
      {0x22, {0x20, 0x4E, 0x00, 0x80}, 0, {10000, 0}},               // right channel skipped
      {0x02, {0xFF, 0x7F}, 30000, {32767, 30000}},                   // saturates
      {0x04, {0x10, 0x27, 0xF0, 0xD8}, 0, {5000, 5000, -5000, -5000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    Ring ring(256);
    for (int i = 0; i < 64; ++i) ring.setWord(i * 4, c.before);
    std::vector<uint8_t> in = c.input;
    in.resize(in.size() + 16, 0);
    setTrack(ring, in, 0, int32_t(c.input.size()), 0, 200, c.flags);
    AMixPcmTrack(track);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(ring.word(int32_t(4 * i)), c.expected[i]) << i;
    EXPECT_EQ(ring.word(2), 0); // the right word is untouched
  }
  // 30000 (halved: 15000) onto 10000: 25000 at unity gain, 32767 at twice.
  Ring ring(256);
  ring.setWord(0, 10000);
  std::vector<uint8_t> in = {0x30, 0x75, 0, 0};
  setTrack(ring, in, 0, 2, 0, 200, 0x02);
  AMixPcmTrack(track);
  EXPECT_EQ(ring.word(0), 25000);
  ring.setWord(0, 10000);
  track.data.readPos = 0;
  track.trackGain = 131072;
  AMixPcmTrack(track);
  EXPECT_EQ(ring.word(0), 32767);
}

// ---- PCM against the model, every format -------------------------------------

TEST_F(KernelTest, PcmMatchesModelForEveryFormatPlacementAndGain) {
  const uint32_t formats[] = {0x02, 0x12, 0x22, 0x32, 0x04, 0x14, 0x24, 0x34,
                              0x08, 0x18, 0x28, 0x38, 0x102};
  const int16_t kinds[] = {Centre, LeftOnly, RightOnly, Muted};
  struct Gains {
    int32_t track, clip;
  };
  // Below 1.0, whole numbers, and both halves of the 16.16 value in use.
  const Gains gains[] = {{65536, 256}, {0, 256},        {40000, 300},    {65536, 256 * 5},
                         {-65536, 256}, {1 << 22, 1 << 10}, {70000, 256}, {100000, 333},
                         {-40000, 256}, {-1 << 20, 777}};
  // (output start, chunk limit, input bytes): limits that fall inside a
  // repeat group, the input running out first, and the output first.
  struct Window {
    int32_t outputPos, chunkLimit, inputBytes;
  };
  const Window windows[] = {{0, 4000, 400}, {400, 124, 4000}, {800, 4, 4000}, {1200, 1002, 33}};
  std::mt19937 rng(7);
  for (uint32_t flags : formats)
    for (int16_t kind : kinds)
      for (const Gains& gn : gains)
        for (const Window& w : windows) {
          SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags << std::dec << " kind "
                                          << kind << " gain " << gn.track << "/" << gn.clip
                                          << " pos " << w.outputPos << " chunk " << w.chunkLimit);
          Ring ring(16384);
          fillRandom(ring.bytes, rng);
          Ring expect = ring;
          std::vector<uint8_t> in(size_t(w.inputBytes) + 24);
          fillRandom(in, rng);
          const int32_t readPos = 3; // odd: 16-bit samples need not be aligned
          setTrack(ring, in, readPos, readPos + w.inputBytes - 3, w.outputPos, w.chunkLimit, flags,
                   kind, gn.track, gn.clip);
          AMixPcmTrack(track);
          const int32_t start = w.outputPos + (kind == RightOnly ? 2 : 0);
          const PcmModel m = modelPcm(in, size_t(readPos), size_t(readPos + w.inputBytes - 3),
                                      w.chunkLimit - (kind == RightOnly ? 2 : 0), flags,
                                      modelGain(gn.track, gn.clip));
          expect.mixFrom(start, m.values);
          EXPECT_EQ(track.render.produced, int32_t(m.values.size() * 4));
          EXPECT_EQ(track.data.readPos, readPos + int32_t(m.inputUsed));
          ASSERT_TRUE(std::equal(ring.bytes.begin(), ring.bytes.begin() + ring.size,
                                 expect.bytes.begin()));
        }
}

TEST_F(KernelTest, PcmWithoutRateBitPlaysAt44100AndNothingRunsWithoutRoom) {
  Ring ring(256);
  std::vector<uint8_t> in = {0x20, 0x4E, 0x20, 0x4E, 0, 0, 0, 0};
  setTrack(ring, in, 0, 4, 0, 200, 0x10 | 0x20 | 0x40); // 8-bit stereo, no rate bit
  AMixPcmTrack(track);
  EXPECT_EQ(track.render.produced, 8);
  EXPECT_EQ(track.data.readPos, 4);

  // Input used up, or a chunk of no bytes: nothing runs.
  for (auto [readPos, chunk] : {std::pair{4, 200}, std::pair{0, 0}, std::pair{0, -8}}) {
    track.data.readPos = readPos;
    track.render.chunkLimit = chunk;
    track.render.produced = 99;
    AMixPcmTrack(track);
    EXPECT_EQ(track.render.produced, 0);
    EXPECT_EQ(track.data.readPos, readPos);
  }
}

// ---- The ring's end ----------------------------------------------------------

// A run-over past the ring's end lands at its start for every limit from 44
// bytes before the end up to the end, and for both channels.
TEST_F(KernelTest, CodedRunOverPastTheEndWrapsToTheStart) {
  const int32_t size = 1024;
  for (int32_t before = 44; before >= 0; before -= 4)
    for (int16_t kind : {Centre, RightOnly}) {
      SCOPED_TRACE(testing::Message() << "limit " << before << " before the end, kind " << kind);
      Ring ring(size);
      std::mt19937 rng(before);
      fillRandom(ring.bytes, rng);
      Ring expect = ring;
      // An eleven-step definition read as the last code before the limit.
      std::vector<uint8_t> in = {254, 3};
      for (int i = 0; i < 11; ++i) in.push_back(uint8_t(140 + i));
      in.resize(in.size() + 16, 0);
      const int32_t pos = size - before - 4;
      setTrack(ring, in, 0, 13, pos, 4, 1, kind);
      track.decoder.decoderState = 100;
      AMixCodedTrack(track);
      CodedModel m = freshModel(100);
      const CodedChunk c = modelCoded(m, in, 0, 13, 4, false, steps);
      ASSERT_EQ(c.written.size(), 11u);
      expect.mixFrom(pos + (kind == RightOnly ? 2 : 0), scaled(c.written, 65536));
      EXPECT_EQ(track.render.produced, 44);
      EXPECT_EQ(track.decoder.decoderState, c.written.back());
      ASSERT_TRUE(std::equal(ring.bytes.begin(), ring.bytes.begin() + size, expect.bytes.begin()));
    }
}

TEST_F(KernelTest, PcmRepeatsPastTheEndWrapToTheStart) {
  const int32_t size = 1024;
  for (int16_t kind : {Centre, RightOnly}) {
    Ring ring(size);
    std::vector<uint8_t> in = {0x20, 0x4E, 0x10, 0x27, 0, 0};
    // An 11025 Hz sample two frames before the end: its last two frames are
    // the ring's first two.
    setTrack(ring, in, 0, 4, size - 8, 400, 0x08, kind);
    AMixPcmTrack(track);
    const int32_t ch = kind == RightOnly ? 2 : 0;
    EXPECT_EQ(track.render.produced, 16);
    EXPECT_EQ(track.data.readPos, 2);
    for (int32_t off : {size - 8, size - 4, 0, 4}) EXPECT_EQ(ring.word(off + ch), 10000) << off;
    EXPECT_EQ(ring.word(8 + ch), 0);
  }
}

// A chunk that starts within the ring's first 64 bytes and could run past its
// end is cut short rather than have its start overwritten by the wrap.
TEST_F(KernelTest, ChunkOverTheWholeRingStopsBeforeTheEnd) {
  const int32_t size = 256;
  Ring ring(size);
  std::vector<uint8_t> in(size_t(400), 0);
  for (size_t i = 0; i < 300; i += 2) in[i] = 0x40; // 64 per sample: 32 after halving
  setTrack(ring, in, 0, 300, 0, size, 0x02);
  AMixPcmTrack(track);
  EXPECT_EQ(track.render.produced, size - kMaxRunOver);
  for (int32_t off = 0; off < size; off += 4) EXPECT_EQ(ring.word(off), off < size - 40 ? 32 : 0);
}

// ---- Coded streams beyond the format's promises -------------------------------

TEST_F(KernelTest, UndefinedEntryPlaysFiveSilentSteps) {
  Ring ring(1024);
  // Entry 50 was never defined: five samples of R; then entry 9 defined in a
  // first clip is undefined again when a new clip starts.
  std::vector<uint8_t> in = {255, 140, 50, 255, 129, 246, 9, 140, 140, 140};
  in.resize(in.size() + 16, 0);
  setTrack(ring, in, 0, 10, 0, 800, 1);
  AMixCodedTrack(track);
  const int16_t r1 = steps[140];
  EXPECT_EQ(track.render.produced, 4 * (1 + 5 + 1 + 3));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ring.word(4 * i), r1) << i;
  EXPECT_EQ(track.decoder.decoderState, r1 + steps[129] + 3 * steps[140]);

  std::vector<uint8_t> in2 = {9, 0, 0, 0};
  in2.resize(in2.size() + 16, 0);
  Ring ring2(1024);
  setTrack(ring2, in2, 0, 1, 0, 800, 1);
  track.decoder.decoderState = 7;
  track.decoder.firstBlock = 1;
  AMixCodedTrack(track);
  EXPECT_EQ(track.render.produced, 4 * 6);
  EXPECT_EQ(track.decoder.decoderState, 7);
  EXPECT_EQ(dictionary[72], steps[140]); // the words stay, only the mark is gone
}

// Definitions of eight steps chain entries 20.. 30 into one run of 88 steps:
// R takes every step, but only ten samples are written past the limit.
TEST_F(KernelTest, OverLongRunStopsWritingTenSamplesPastTheLimit) {
  std::vector<uint8_t> in;
  for (int e = 20; e <= 30; ++e) {
    in.push_back(251);
    in.push_back(uint8_t(e));
    for (int i = 0; i < 8; ++i) in.push_back(129);
  }
  const size_t defs = in.size();
  in.push_back(20);
  in.resize(in.size() + 16, 0);
  Ring ring(4096);
  setTrack(ring, in, 0, int32_t(defs), 0, 4096, 1);
  AMixCodedTrack(track);
  EXPECT_EQ(track.render.produced, 11 * 8 * 4);
  Ring ring2(4096);
  std::fill(ring2.bytes.begin(), ring2.bytes.end(), 0x55);
  const int16_t r0 = track.decoder.decoderState;
  setTrack(ring2, in, int32_t(defs), int32_t(defs + 1), 0, 4, 1);
  AMixCodedTrack(track);
  EXPECT_EQ(track.decoder.decoderState, int16_t(r0 + 88 * steps[129]));
  EXPECT_EQ(track.render.produced, 44);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(ring2.word(4 * i), int16_t(0x5555 + (r0 + (i + 1) * steps[129]) > 32767 ? 32767 : 0x5555 + r0 + (i + 1) * steps[129]));
  EXPECT_EQ(ring2.word(44), 0x5555);
}

// A block that holds no end mark at all: the run stops at the entry area's end,
// and nothing outside the block is read (the block is exactly its size here).
TEST_F(KernelTest, RunWithoutEndMarkStopsAtTheEntryAreaEnd) {
  std::vector<int16_t> block(kDictionaryBytes / 2, 2);
  Ring ring(4096);
  std::vector<uint8_t> in = {0};
  in.resize(in.size() + 16, 0);
  setTrack(ring, in, 0, 1, 0, 1000, 1);
  track.decoder.dictionary = block.data();
  AMixCodedTrack(track);
  EXPECT_EQ(track.decoder.decoderState, 2 * kDictEntryAreaWords);
  EXPECT_EQ(track.render.produced, 1040);
  // The highest definition stays inside the entry area.
  std::vector<uint8_t> def = {254, 255};
  for (int i = 0; i < 11; ++i) def.push_back(200);
  def.resize(def.size() + 16, 0);
  Ring ring2(1024);
  setTrack(ring2, def, 0, 13, 0, 1000, 1);
  track.decoder.dictionary = block.data();
  AMixCodedTrack(track);
  EXPECT_EQ(block[255 * 8 + 11], -1);
  EXPECT_EQ(block[255 * 8 + 12], 2);
}

// ---- Coded streams from the encoder -------------------------------------------

std::vector<int16_t> testSignal(size_t n, int seed) {
  std::vector<int16_t> pcm(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) {
    // A repeating wave (runs recur, so entries are replayed) with bursts of
    // noise and a loud square part (large steps, saturation at high gain).
    const int phase = int(i % 96);
    int v = phase < 48 ? phase * 500 - 12000 : (96 - phase) * 500 - 12000;
    if ((i / 700) % 5 == 3) v += int(rng() % 8000) - 4000;
    if ((i / 1100) % 7 == 5) v = (i / 20) % 2 ? 30000 : -30000;
    pcm[i] = int16_t(std::clamp(v, -32768, 32767));
  }
  return pcm;
}

TEST_F(KernelTest, EncodedStreamDecodesToTheEncodersSamples) {
  const std::vector<int16_t> pcm = testSignal(9000, 1);
  const tptest::Encoded enc = tptest::encodeTp(pcm, steps);
  ASSERT_GT(enc.replays, 100);
  ASSERT_GT(enc.definitions, 100);
  ASSERT_GT(enc.singles, 100);
  std::vector<uint8_t> in = enc.bytes;
  in.resize(in.size() + 16, 0);
  // The header as the reader takes it.
  ASSERT_EQ(in[0], 't');
  ASSERT_EQ(in[1], 'P');
  const int b = in[4];
  ASSERT_EQ(size_t(12 + b), enc.payloadOffset);
  const int16_t start = int16_t(2 * int16_t(in[10 + b] | (in[11 + b] << 8)));
  EXPECT_EQ(start, enc.startValue);

  const int32_t size = 4 * 4096;
  Ring ring(size);
  setTrack(ring, in, int32_t(enc.payloadOffset), int32_t(enc.bytes.size()), 0, size - 200, 1);
  track.decoder.decoderState = start;
  track.decoder.firstBlock = 1;
  std::vector<int16_t> out;
  // Render in chunks as the arrangement does, reading back each piece.
  while (track.data.readPos < track.data.inputEnd) {
    std::fill(ring.bytes.begin(), ring.bytes.end(), 0);
    track.render.outputPos = 0;
    AMixCodedTrack(track);
    ASSERT_GT(track.render.produced, 0);
    for (int32_t o = 0; o < track.render.produced; o += 4) out.push_back(ring.word(o));
  }
  EXPECT_EQ(out, enc.decoded);
}

// Decoding encoder output in chunks of many sizes, with gains, placements and
// a ring that wraps, against the model decoder.
TEST_F(KernelTest, EncodedStreamMatchesModelInChunks) {
  const std::vector<int16_t> pcm = testSignal(6000, 2);
  tptest::EncodeOptions opt;
  opt.runLengths = {11, 11, 8, 1, 9, 2, 10, 3};
  const tptest::Encoded enc = tptest::encodeTp(pcm, steps, opt);
  std::vector<uint8_t> in = enc.bytes;
  in.resize(in.size() + 16, 0);
  const int32_t chunks[] = {4, 8, 44, 100, 1000, 4096};
  const int16_t kinds[] = {Centre, RightOnly};
  const int32_t trackGains[] = {65536, 150000, 20000};
  std::mt19937 rng(3);
  for (int32_t chunk : chunks)
    for (int16_t kind : kinds)
      for (int32_t tg : trackGains) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk << " kind " << kind << " gain " << tg);
        const int32_t size = 8192;
        Ring ring(size);
        fillRandom(ring.bytes, rng);
        Ring expect = ring;
        std::fill(dictionary.begin() + 6, dictionary.end(), 0);
        setTrack(ring, in, int32_t(enc.payloadOffset), int32_t(enc.bytes.size()), 5000, chunk, 1,
                 kind, tg, 256);
        track.decoder.decoderState = enc.startValue;
        track.decoder.firstBlock = 1;
        CodedModel m = freshModel(enc.startValue);
        size_t pos = enc.payloadOffset;
        bool first = true;
        int calls = 0;
        while (track.data.readPos < track.data.inputEnd && calls < 100000) {
          ++calls;
          const int32_t o = track.render.outputPos % size + (kind == RightOnly ? 2 : 0);
          int32_t limit = std::min(track.render.outputPos % size + chunk, size);
          const CodedChunk c = modelCoded(m, in, pos, enc.bytes.size(), limit - o, first, steps);
          first = false;
          pos += c.inputUsed;
          expect.mixFrom(o, scaled(c.written, tg));
          AMixCodedTrack(track);
          ASSERT_EQ(track.render.produced, int32_t(c.written.size() * 4));
          ASSERT_EQ(size_t(track.data.readPos), pos);
          ASSERT_EQ(track.decoder.decoderState, m.r);
          track.render.outputPos += track.render.produced;
        }
        EXPECT_EQ(track.render.outputPos - 5000, int32_t(enc.decoded.size() * 4));
        ASSERT_TRUE(std::equal(ring.bytes.begin(), ring.bytes.begin() + size, expect.bytes.begin()));
      }
}

// The silent skip of a clip's start: at gain 0 the ring is untouched while the
// read position and R advance exactly as when playing.
TEST_F(KernelTest, ZeroGainAdvancesWithoutWriting) {
  const tptest::Encoded enc = tptest::encodeTp(testSignal(2000, 4), steps);
  std::vector<uint8_t> in = enc.bytes;
  in.resize(in.size() + 16, 0);
  Ring ring(16384);
  setTrack(ring, in, int32_t(enc.payloadOffset), int32_t(enc.bytes.size()), 0, 2000, 1, Centre, 0);
  track.decoder.decoderState = enc.startValue;
  track.decoder.firstBlock = 1;
  AMixCodedTrack(track);
  EXPECT_TRUE(std::all_of(ring.bytes.begin(), ring.bytes.end(), [](uint8_t v) { return v == 0; }));
  const size_t frames = size_t(track.render.produced / 4);
  EXPECT_EQ(track.decoder.decoderState, enc.decoded[frames - 1]);
}

} // namespace

namespace {

// The effective gain clamps instead of wrapping when the product leaves 32
// bits, so a huge track volume never turns into a negative gain.
TEST(EffectiveGain, ShiftsTheProductAndClampsIt) {
  struct Case {
    int32_t trackGain, clipGain, expected;
  };
  const Case cases[] = {{65536, 256, 65536},        {65536, 128, 32768},
                        {-65536, 256, -65536},      {3, 100, 1},
                        {-3, 100, -2},              {1 << 30, 1 << 10, INT32_MAX},
                        {-(1 << 30), 1 << 10, INT32_MIN}};
  for (const Case& c : cases)
    EXPECT_EQ(AEffectiveGain(c.trackGain, c.clipGain), c.expected) << c.trackGain << " " << c.clipGain;
}

} // namespace
