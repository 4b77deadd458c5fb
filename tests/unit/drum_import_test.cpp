// The drum voice import (RWavToTemp with a slot of 1..10) against a model
// written from its rules: the kernel's left samples at twice the voice's gain,
// one bar at most, resampled by the pitch table's step with a 14-bit phase
// (forwards or backwards), an echo's tail of silence, the effect chain's model
// over it, then the fade and padding. Every source format, gain, pitch,
// direction and drum effect; the drum effect coefficients; and a voice file
// imported again while the drum machine has the old one mapped.
#include "drums/drums.h"
#include "fx/fx.h"
#include "support/engine_chain.h"
#include "support/engine_fixture.h"
#include "support/same_bytes.h"
#include "support/signals.h"
#include "support/tp_encoder.h"
#include "support/tp_model.h"
#include "support/wav_builder.h"

#include <algorithm>
#include <cstring>

using namespace kvo;
using samebytes::sameFile;
using signals::noise;
using signals::walk;
using wavtest::Bytes;

namespace {

constexpr int32_t kBar = 75600;

// A source file and what the kernel scales for each 44100 Hz sample of it:
// a PCM file's left samples halved (8-bit ones first made 16-bit), repeated
// up to 44100 Hz; a coded clip's decoded values from 0, code by code.
struct Source {
  Bytes file;
  std::vector<int32_t> values;
  bool coded = false;
};

enum Kind { Pcm, Coded, Headerless };
struct Format {
  const char* name;
  Kind kind;
  uint16_t channels, bits;
  uint32_t rate;
};
const Format kFormats[] = {
    {"16-bit mono 44100", Pcm, 1, 16, 44100}, {"16-bit stereo 44100", Pcm, 2, 16, 44100},
    {"8-bit mono 44100", Pcm, 1, 8, 44100},   {"16-bit stereo 22050", Pcm, 2, 16, 22050},
    {"8-bit mono 22050", Pcm, 1, 8, 22050},   {"16-bit mono 11025", Pcm, 1, 16, 11025},
    {"8-bit stereo 11025", Pcm, 2, 8, 11025}, {"coded", Coded, 1, 16, 44100},
    {"headerless", Headerless, 1, 16, 44100},
};

Source makeSource(const Format& f, int32_t frames, uint32_t seed, const int16_t* delta) {
  Source s;
  if (f.kind == Coded) {
    const tptest::Encoded enc = tptest::encodeTp(walk(size_t(frames), seed), delta);
    s.file = enc.bytes;
    s.coded = true;
    Bytes padded = enc.bytes;
    padded.resize(padded.size() + 16, 0);
    tptest::TpModel m(0);
    // Codes start while less than a bar is out; the last plays whole.
    for (size_t p = enc.payloadOffset; p < enc.bytes.size() && s.values.size() < size_t(kBar);)
      for (int16_t v : m.code(padded.data(), p, delta)) s.values.push_back(v);
    return s;
  }
  const int rep = int(44100 / f.rate);
  std::vector<int16_t> samples = f.kind == Headerless
                                     ? noise(size_t(frames), seed)
                                     : noise(size_t(frames / rep) * f.channels, seed);
  if (f.kind == Headerless) {
    samples[0] = 0x0101; // neither "RI" nor "tP"
    s.file = wavtest::pcm(samples);
  } else {
    if (f.bits == 8)
      for (int16_t& v : samples) v = static_cast<int16_t>(v >> 8);
    wavtest::Wav w;
    w.channels = f.channels;
    w.bits = f.bits;
    w.rate = f.rate;
    w.data = wavtest::pcm(samples, f.bits);
    s.file = wavtest::build(w);
  }
  for (size_t i = 0; i < samples.size(); i += f.channels) {
    const int32_t v =
        f.bits == 8 ? (static_cast<uint8_t>(samples[i] + 128) - 128) * 256 : samples[i];
    for (int r = 0; r < rep; ++r) s.values.push_back(v >> 1);
  }
  if (s.values.size() > size_t(kBar)) s.values.resize(size_t(kBar));
  return s;
}

struct Voice {
  int32_t volume; // the "DrumVolume" slider
  int32_t pitch;
  int32_t reverse;
};
struct DrumFx {
  int32_t cutOff, resonance, echoTime, feedback, distortion;
  int32_t filterOn, echoOn, distortionOn;
};

void setDrumFx(const DrumFx& f) {
  RDrum("DCutOff", f.cutOff, 0);
  RDrum("DResonance", f.resonance, 0);
  RDrum("DEchoTime", f.echoTime, 0);
  RDrum("DFeedback", f.feedback, 0);
  RDrum("DDistortion", f.distortion, 0);
  RDrum("DFilterLed", f.filterOn, 0);
  RDrum("DEchoLed", f.echoOn, 0);
  RDrum("DDistortionLed", f.distortionOn, 0);
}

// The voice file the import makes of `values` for a voice of 16.16 gain
// `voiceGain`, with the effect coefficients the engine holds now.
Bytes modelVoice(const std::vector<int32_t>& values, int32_t voiceGain, int32_t pitch, bool reverse,
                 bool fade) {
  const int64_t g = 2 * int64_t(voiceGain);
  std::vector<int32_t> L;
  for (int32_t v : values) L.push_back(std::clamp<int64_t>((int64_t(v) * g) >> 16, -32768, 32767));
  const int64_t n = static_cast<int64_t>(L.size());
  const int64_t p = eng.core.pitchTable[12 - std::clamp(pitch, -12, 12)];
  int64_t m = std::min<int64_t>(n * 16384 / p, kBar);
  const auto at = [&](int64_t k) -> int64_t { return k >= 0 && k < n ? L[size_t(k)] : 0; };
  std::vector<int16_t> in;
  for (int64_t i = 0; i < m; ++i) {
    // After i steps the phase is i * p: its whole part the sample, the rest
    // the fraction.
    const int64_t whole = (i * p) >> 14, f = (i * p) & 0x3FFF;
    const int64_t k = reverse ? n - 1 - whole : whole;
    const int64_t next = reverse ? k - 1 : k + 1;
    in.push_back(static_cast<int16_t>((at(next) * f + at(k) * (16383 - f)) >> 14));
  }
  const int32_t delay = eng.core.paramBlock[307];
  if (eng.drums.drumEchoOn != 0 && delay > 0) {
    m = std::min<int64_t>(m + delay + eng.drums.drumFeedback, kBar);
    in.resize(size_t(m), 0);
  }
  chainmodel::EngineChain chain;
  std::vector<int16_t> out = chain.run(in, 0);
  if (fade && !out.empty()) {
    const size_t T = out.size();
    for (size_t j = 0; j < 128 && j < T; ++j) {
      int16_t& v = out[T - 1 - j];
      v = static_cast<int16_t>((int32_t(v) * int32_t(j)) >> 7);
    }
    out.resize(std::min<size_t>((2 * T / 9450 + 1) * 9450, 151200) / 2, 0);
  }
  Bytes b(out.size() * 2);
  if (!out.empty()) std::memcpy(b.data(), out.data(), b.size());
  return b;
}

class DrumImportTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
  }

  std::string put(const std::string& name, const Bytes& b) {
    const std::string path = dir + name;
    EXPECT_TRUE(wavtest::writeFile(path, b));
    return path;
  }
  std::string voiceFile(int32_t slot) const { return dir + "kvo32r" + char('c' + slot) + ".tmp"; }
  // Stale bytes in the whole work block, where the conversion must clear
  // what it reads.
  static void soilWorkBlock() { std::memset(eng.core.workBlock, 0x5B, kWorkBlockBytes); }

  int32_t import(const Bytes& file, int32_t slot, int32_t fade) {
    return RWavToTemp(put("source", file).c_str(), nullptr, slot, 0, 0, 0, fade);
  }
};

struct SettingsCase {
  const char* name;
  Voice voice;
  DrumFx fx;
};
const SettingsCase kSettings[] = {
    {"plain", {26214, 0, 0}, {}},
    {"loud, up 7", {32767, 7, 0}, {}},
    {"quiet, down 12, reversed", {9000, -12, 1}, {}},
    {"inverted, down 1", {-20000, -1, 0}, {}},
    {"up 12, reversed, filter", {20000, 12, 1}, {24000, 8000, 0, 0, 0, 1, 0, 0}},
    {"filter open, resonant", {26214, 0, 0}, {32767, 32767, 0, 0, 0, 1, 0, 0}},
    {"echo", {26214, -3, 0}, {0, 0, 16384, 12000, 0, 0, 1, 0}},
    {"echo shortest, most feedback", {26214, 4, 1}, {0, 0, 0, 32767, 0, 0, 1, 0}},
    {"distortion", {30000, 2, 0}, {0, 0, 0, 0, 25000, 0, 0, 1}},
    {"all on", {28000, 5, 1}, {20000, 16000, 9000, 20000, 30000, 1, 1, 1}},
};

// Each format, short and longer than a bar, under every setting, in a slot
// of its own, with and without the fade; the work block full of stale bytes.
TEST_F(DrumImportTest, EveryFormatWithGainPitchReverseAndEffects) {
  const int16_t* delta = eng.arrange.deltaTable;
  uint32_t seed = 1;
  int32_t slot = 0;
  for (const Format& f : kFormats) {
    for (int32_t frames : {7000, 90000}) {
      Source s = makeSource(f, frames, seed++, delta);
      for (const SettingsCase& c : kSettings) {
        slot = slot % 10 + 1;
        const int32_t fade = slot & 1;
        SCOPED_TRACE(testing::Message() << f.name << ", " << frames << " frames, " << c.name
                                        << ", slot " << slot << ", fade " << fade);
        RDrum("DrumVolume", c.voice.volume, slot - 1);
        RDrum("DrumPitch", c.voice.pitch, slot - 1);
        RDrum("Reverse", c.voice.reverse, slot - 1);
        setDrumFx(c.fx);
        soilWorkBlock();
        ASSERT_EQ(import(s.file, slot, fade), 0);
        const DrumVoice& v = eng.drums.voices[slot - 1];
        EXPECT_TRUE(sameFile(readFile(voiceFile(slot)),
                             modelVoice(s.values, v.voiceGain, v.pitch, v.reverse, fade > 0)));
      }
    }
  }
}

// At unity gain, no pitch and no effect a voice is the source's left channel,
// each sample x as ((x & ~1) * 16383) >> 14, one bar at most; the fade rounds
// its length up to the next step.
TEST_F(DrumImportTest, UnityVoiceIsTheLeftChannel) {
  const std::vector<int16_t> left = noise(20000, 5);
  std::vector<int16_t> stereo;
  for (int16_t x : left) stereo.insert(stereo.end(), {x, int16_t(~x)});
  wavtest::Wav w;
  w.channels = 2;
  w.data = wavtest::pcm(stereo);
  eng.drums.voices[3].voiceGain = 65536;
  for (int32_t fade : {0, 1}) {
    ASSERT_EQ(import(wavtest::build(w), 4, fade), 0);
    const Bytes got = readFile(voiceFile(4));
    ASSERT_EQ(got.size(), fade ? 47250u : 40000u);
    for (size_t i = 0; i < left.size() - 128; ++i) {
      int16_t y;
      std::memcpy(&y, &got[2 * i], 2);
      ASSERT_EQ(y, ((left[i] & ~1) * 16383) >> 14) << i;
    }
  }
}

// +12 semitones halves the samples (step 32768), -12 doubles them up to one
// bar; a pitch the table does not reach plays as its nearest end; a voice
// whose gain was never set is silence of the right length.
TEST_F(DrumImportTest, PitchSetsTheLengthAndGainZeroIsSilence) {
  const struct {
    int32_t frames, pitch, bytes;
  } cases[] = {
      {20000, 0, 40000},    {20000, 12, 20000}, {20001, 12, 20000},  {20000, -12, 80000},
      {50000, -12, 151200}, {20000, 40, 20000}, {20000, -99, 80000}, {20000, INT32_MIN, 80000},
  };
  std::vector<int16_t> s = noise(50000, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, pitch " << c.pitch);
    eng.drums.voices[0].voiceGain = 40000;
    eng.drums.voices[0].pitch = c.pitch;
    wavtest::Wav w;
    w.data = wavtest::pcm(std::vector<int16_t>(s.begin(), s.begin() + c.frames));
    ASSERT_EQ(import(wavtest::build(w), 1, 0), 0);
    const Bytes got = readFile(voiceFile(1));
    EXPECT_EQ(got.size(), size_t(c.bytes));
    std::vector<int32_t> values;
    for (int32_t i = 0; i < c.frames; ++i) values.push_back(s[size_t(i)] >> 1);
    EXPECT_TRUE(sameFile(got, modelVoice(values, 40000, c.pitch, false, false)));

    eng.drums.voices[0].voiceGain = 0;
    ASSERT_EQ(import(wavtest::build(w), 1, 0), 0);
    EXPECT_EQ(readFile(voiceFile(1)), Bytes(size_t(c.bytes), 0));
  }
}

// The drum settings as the chain's coefficients, at the ends and midway.
TEST_F(DrumImportTest, DrumEffectCoefficients) {
  const struct {
    int32_t cutOff, resonance, echoTime, feedback, distortion;
    int32_t boxWidth, boxNorm, c2, c1, dry, wet, delay, echoFeedback, echoLevel, blend;
  } cases[] = {
      {0, 0, 0, 0, 0, 250, 189, -3891, 7748, 4096, 581, 1181, 0, 249, 0},
      {16384, 32767, 16384, 16384, 16384, 31, 543, -4094, 8098, 0, 497, 18875, 494, 428, 117},
      {32767, 32767, 32767, 32767, 32767, 1, 16384, -4094, 8098, 0, 497, 37750, 988, 606, 471},
      // Beyond the sliders' range: their ends; the echo time limited to the line.
      {-5, -1, 99999, -7, -9, 250, 189, -3891, 7748, 4096, 581, 37800, 0, 249, 0},
      {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, 1, 16384, -4094, 8098, 0, 497, 1181,
       988, 606, 471},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cutOff << " " << c.resonance << " " << c.echoTime);
    setDrumFx({c.cutOff, c.resonance, c.echoTime, c.feedback, c.distortion, 1, -1, 2});
    eng.core.paramBlock[306] = 77;
    eng.effects.volumeOn = eng.effects.robotOn = 1;
    RSetDrumEffectParams();
    const EffectState& fx = eng.effects;
    EXPECT_EQ(fx.boxWidth, c.boxWidth);
    EXPECT_EQ(fx.boxNorm, c.boxNorm);
    EXPECT_EQ(eng.core.paramBlock[303], c.c2);
    EXPECT_EQ(eng.core.paramBlock[304], c.c1);
    EXPECT_EQ(fx.resDry, c.dry);
    EXPECT_EQ(fx.resWet, c.wet);
    EXPECT_EQ(eng.core.paramBlock[307], c.delay);
    EXPECT_EQ(eng.core.paramBlock[308], c.echoFeedback);
    EXPECT_EQ(eng.core.paramBlock[309], c.echoLevel);
    EXPECT_EQ(eng.core.paramBlock[310], c.blend);
    EXPECT_EQ(eng.core.paramBlock[306], 0);
    EXPECT_EQ(fx.filterOn, 1);
    EXPECT_EQ(fx.echoOn, -1);
    EXPECT_EQ(fx.distortionOn, 2);
    EXPECT_EQ(fx.volumeOn, 0);
    EXPECT_EQ(fx.robotOn, 0);
  }
  // The low-pass sum is taken from the ring's history before its write index.
  for (int i = 0; i < kBoxRingLength; ++i) eng.effects.boxRing[i] = i;
  eng.effects.boxWrite = 10;
  RDrum("DCutOff", 16384, 0); // 31 wide: entries 9..0 and 1514..1494
  RSetDrumEffectParams();
  int32_t sum = 0;
  for (int i = 0; i < 10; ++i) sum += i;
  for (int i = 1494; i <= 1514; ++i) sum += i;
  EXPECT_EQ(eng.effects.boxSum, sum);
}

// The loop player's tempo mode has nothing to do with a drum voice: in
// stretch mode the voice still goes through the drum effects.
TEST_F(DrumImportTest, EffectsApplyWhateverTheLoopsMode) {
  const int16_t* delta = eng.arrange.deltaTable;
  const Source s = makeSource(kFormats[0], 30000, 9, delta);
  RDrum("DrumVolume", 26214, 0);
  setDrumFx({20000, 16000, 9000, 20000, 30000, 1, 1, 1});
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    eng.loop.stretchMode = mode;
    ASSERT_EQ(import(s.file, 1, 1), 0);
    EXPECT_TRUE(sameFile(readFile(voiceFile(1)),
                         modelVoice(s.values, eng.drums.voices[0].voiceGain, 0, false, true)));
  }
}

// The drum machine keeps the old voice while it plays: the import makes a new
// file (the old mapping still reads the old sound) and the next load maps it.
// A voice file that cannot be deleted is not cut in place: the import fails
// and the file stays as it was.
TEST_F(DrumImportTest, ReimportWhileTheDrumsPlay) {
  wavtest::Wav a, b;
  a.data = wavtest::pcm(std::vector<int16_t>(9450, 3000));
  b.data = wavtest::pcm(noise(30000, 4));
  RDrum("DrumVolume", 26214, 2);
  ASSERT_EQ(import(wavtest::build(a), 3, 1), 0);
  const Bytes first = readFile(voiceFile(3));
  ASSERT_EQ(first.size(), 28350u);
  RLoadDrums();
  const DrumVoice& v = eng.drums.voices[2];
  ASSERT_EQ(v.mapped, 1);
  ASSERT_EQ(v.sampleBytes, 28350);

  ASSERT_EQ(import(wavtest::build(b), 3, 1), 0);
  const Bytes second = readFile(voiceFile(3));
  EXPECT_EQ(second.size(), 66150u);
  EXPECT_EQ(std::memcmp(v.view, first.data(), first.size()), 0);
  RStopDrums();
  RLoadDrums();
  ASSERT_EQ(v.sampleBytes, 66150);
  EXPECT_EQ(std::memcmp(v.view, second.data(), second.size()), 0);

  sim::failNext(sim::Op::FileDelete, 1);
  EXPECT_EQ(import(wavtest::build(a), 3, 1), 1);
  EXPECT_EQ(readFile(voiceFile(3)), second);
  EXPECT_EQ(std::memcmp(v.view, second.data(), second.size()), 0);
  RStopDrums();
}

// A source that cannot be taken leaves no voice file; an empty one leaves
// the file as created (a bar of silence and its room).
TEST_F(DrumImportTest, RefusedAndEmptySources) {
  EXPECT_EQ(RWavToTemp((dir + "none.wav").c_str(), nullptr, 2, 0, 0, 0, 1), 1);
  EXPECT_EQ(RWavToTemp(nullptr, nullptr, 2, 0, 0, 0, 1), 1);
  EXPECT_FALSE(plat::fileExists(voiceFile(2).c_str()));
  ASSERT_EQ(import(Bytes{}, 2, 1), 0);
  EXPECT_EQ(readFile(voiceFile(2)), Bytes(302464, 0));
}

// From a stretch of a host file, as by name.
TEST_F(DrumImportTest, FromAHostStretch) {
  const Source s = makeSource(kFormats[1], 12000, 11, eng.arrange.deltaTable);
  RDrum("DrumVolume", 21000, 9);
  RDrum("DrumPitch", -5, 9);
  setDrumFx({10000, 5000, 4000, 9000, 0, 1, 1, 0});
  Bytes host(501 + s.file.size() + 99, 0x11);
  std::fill(host.begin(), host.begin() + 501, uint8_t{0x77});
  std::copy(s.file.begin(), s.file.end(), host.begin() + 501);
  const std::string path = put("host.bin", host);
  const plat::FileHandle h =
      plat::fileOpen(path.c_str(), plat::AccessRead, plat::ShareRead, plat::OpenExisting, 0);
  ASSERT_NE(h, plat::kNoFile);
  EXPECT_EQ(RWavToTemp(nullptr, nullptr, 10, h, 501, int32_t(s.file.size()), 0), 0);
  plat::fileClose(h);
  EXPECT_TRUE(sameFile(readFile(voiceFile(10)),
                       modelVoice(s.values, eng.drums.voices[9].voiceGain, -5, false, false)));
}

} // namespace
