// The drum machine against a model of its renderer: the play modes, song
// sections, channels and fades step by step in the mix buffer; the drum slot's
// refill and its alignment to the arrangement through the software device;
// the drum commands on the live buffers; the pads' level display over time.
#include "support/process_counts.h"
#include "support/slot_fixture.h"

#include "arrange/arrange.h"
#include "drums/drums.h"
#include "dsound/dsound.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>

using namespace kvo;

namespace {

constexpr int32_t kBar = 302400;
constexpr int32_t kStep = 18900;
constexpr int kFrames = 4725;

// The renderer as the drum machine's rules describe it, written out plainly:
// the pattern bits are tested one by one, a voice's sample is silence past its
// end, and every sum is clamped.
struct Model {
  struct Voice {
    std::vector<int16_t> sample;
    int32_t channel = 0;
    int32_t state = 0;
    int64_t bytes() const { return std::min<int64_t>(int64_t(sample.size()) * 2, 151200); }
  };
  const uint16_t* pattern = nullptr;
  const int32_t* song = nullptr;
  int32_t loopOn = 0, startBar = 0, loopLeft = 0, loopBar = 0, currentBar = 0, doubleMode = 0;
  int32_t songIndex = 0;
  Voice voices[10];
  std::vector<int16_t> mix = std::vector<int16_t>(kBar / 2);

  uint64_t word(int64_t row, int v) const {
    if (!pattern || row < 0 || row > 1002) return 0;
    return pattern[row * 11 + v];
  }

  void mixStep(const Voice& voice, int64_t from, int64_t frame, int frames, bool fade) {
    const int tail = !fade ? 0 : voice.channel == 0 ? 64 : 32;
    for (int i = 0; i < frames; ++i) {
      const int64_t at = from + i;
      int32_t s =
          at < int64_t(voice.sample.size()) && at * 2 < voice.bytes() ? voice.sample[at] : 0;
      if (i >= frames - tail) s = (s * (frames - 1 - i)) >> (voice.channel == 0 ? 6 : 5);
      auto add = [&](int64_t index) {
        mix[index] = int16_t(std::clamp(mix[index] + s, -32767, 32767));
      };
      if (voice.channel == 0 || voice.channel == 1) add(2 * (frame + i));
      if (voice.channel == 0 || voice.channel == 2) add(2 * (frame + i) + 1);
    }
  }

  void render(int32_t count, uint32_t position) {
    int64_t s = 0;
    if (song && doubleMode == 0) {
      const int n = (songIndex + 1) % 100;
      if (song[n] > 0 && song[n] <= int64_t(position)) songIndex = n;
      s = song[songIndex];
      if (songIndex > 0) startBar = loopLeft > 0 ? loopLeft - 1 : 0;
    }
    const int64_t at = position % kBar;
    const int64_t n = std::min<int64_t>(count, kBar - at);
    for (int64_t i = at / 2; i < (at + n) / 2; ++i) mix[i] = 0;
    for (int64_t done = 0; done < n; done += kStep) {
      const int64_t r = int64_t(position) + done - s;
      if (r < 0) continue;
      const int64_t bar = r / kBar;
      const int k = int(r / kStep % 16);
      const int frames = int(std::min<int64_t>(kStep, n - done) / 4);
      for (int v = 0; v < 10; ++v) {
        Voice& voice = voices[v];
        uint64_t ahead = 0, behind = 0;
        if (loopOn) {
          ahead = behind = word(currentBar, v) * 65537;
        } else if (doubleMode) {
          const uint64_t d = word(1002, v);
          if (bar == 0) ahead = d, behind = d * 65536;
          if (bar == 1) ahead = d * 65536, behind = 0;
        } else {
          const int64_t b = startBar + bar;
          ahead = word(b, v) + word(b + 1, v) * 65536;
          behind = word(b, v) * 65536 + word(b - 1, v);
        }
        if (ahead == 0) {
          voice.state = 0;
          continue;
        }
        const uint64_t m = uint64_t(1) << k;
        const bool next = (ahead & (m * 2)) != 0;
        int back = 0;
        for (uint64_t test = m * 65536; back < 16 && !(behind & test); test >>= 1) ++back;
        const int64_t offset = back * 9450;
        if (offset + 10 >= voice.bytes()) {
          voice.state = 0;
          continue;
        }
        const int64_t frame = (at + done) / 4;
        if (offset == 0) {
          mixStep(voice, 0, frame, frames, next);
          voice.state = 1;
        } else if (voice.state == 2) {
          mixStep(voice, offset / 2, frame, frames, true);
          voice.state = 0;
        } else if (voice.state == 1) {
          mixStep(voice, offset / 2, frame, frames, next);
        }
      }
    }
    currentBar = loopBar;
  }

  void startTakt(int32_t bar) {
    loopBar = bar;
    for (Voice& v : voices)
      if (v.state == 1) v.state = 2;
  }
};

// A pattern in host memory: 1003 rows of 11 words.
struct Pattern {
  std::vector<uint16_t> words = std::vector<uint16_t>(1003 * 11);
  void set(int row, int voice, uint16_t bits) { words[size_t(row) * 11 + size_t(voice)] = bits; }
  intptr_t address() const { return reinterpret_cast<intptr_t>(words.data()); }
};

std::vector<int16_t> tone(size_t n, int seed) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = int16_t(int((i * 7919 + size_t(seed) * 104729) % 50001) - 25000);
  return v;
}

class DrumTest : public SlotTest {
 protected:
  Model model;
  Pattern pattern;

  // The voice file of voice v, written in the engine's own sample format.
  std::string voicePath(int v) { return dir + "kvo32r" + char('d' + v) + ".tmp"; }
  void writeVoice(int v, const std::vector<int16_t>& samples) {
    rawFile(("kvo32r" + std::string(1, char('d' + v)) + ".tmp").c_str(), samples);
    model.voices[v].sample = samples;
  }
  void setChannel(int v, int32_t channel) {
    RDrum("LautSprecher", channel, v);
    model.voices[v].channel = channel;
  }

  // Maps the voices without starting the drum slot, for the renderer alone.
  void mapVoices() {
    RDrum("ADrum", pattern.address(), 0);
    model.pattern = pattern.words.data();
    DSetSuspended(SuspendPlayback, true);
    RLoadDrums();
    DSetSuspended(SuspendPlayback, false);
    ASSERT_EQ(eng.drums.drumsLoaded, 1);
  }

  const int16_t* mix() const { return reinterpret_cast<const int16_t*>(eng.drums.drumMix); }

  // Renders the same block in both and compares the whole bar and the voices.
  void renderBoth(int32_t count, int32_t position) {
    RRenderDrums(count, position);
    model.render(count, uint32_t(position));
    for (int i = 0; i < kBar / 2; ++i)
      ASSERT_EQ(mix()[i], model.mix[size_t(i)]) << "position " << position << " frame " << i / 2;
    for (int v = 0; v < 10; ++v)
      ASSERT_EQ(eng.drums.voices[v].voiceState, model.voices[v].state) << "voice " << v;
    ASSERT_EQ(eng.drums.currentBar, model.currentBar);
    ASSERT_EQ(eng.drums.songIndex, model.songIndex);
  }

  // The stream as the drum slot makes it: four steps at 0, then one at a time.
  void renderSteps(int steps) {
    renderBoth(4 * kStep, 0);
    for (int i = 4; i < steps; ++i) renderBoth(kStep, i * kStep);
  }

  // Left channel sample f of step k in the mix buffer.
  int16_t left(int k, int f) const { return mix()[2 * (k * kFrames + f)]; }
  int16_t right(int k, int f) const { return mix()[2 * (k * kFrames + f) + 1]; }
};

// The rules' own examples, checked on the samples.
TEST_F(DrumTest, StrikesContinueFadeAndRunOut) {
  Exclusive exclusive;
  const std::vector<int16_t> s = tone(16 * kFrames, 1);
  writeVoice(0, s);
  writeVoice(1, tone(3 * kFrames, 2)); // three steps long
  writeVoice(2, s);
  pattern.set(0, 0, 0x0011); // steps 0 and 4
  pattern.set(0, 1, 0x0001);
  pattern.set(0, 2, 0x8000); // step 15, and step 0 of the next bar
  pattern.set(1, 2, 0x0001);
  setChannel(1, VoiceLeft);
  setChannel(2, VoiceRight);
  mapVoices();
  RRenderDrums(kBar, 0);
  const std::vector<int16_t> three = tone(3 * kFrames, 2);
  for (int k = 0; k < 4; ++k)
    for (int f = 0; f < kFrames; ++f) {
      // Voice 0 continues from 9450, 18900, 28350 bytes; step 3 fades over 64 frames.
      int32_t v0 = s[size_t(k * kFrames + f)];
      if (k == 3 && f >= kFrames - 64) v0 = (v0 * (kFrames - 1 - f)) >> 6;
      const int32_t v1 = k < 3 ? three[size_t(k * kFrames + f)] : 0;
      ASSERT_EQ(left(k, f), std::clamp(v0 + v1, -32767, 32767)) << k << " " << f;
      ASSERT_EQ(right(k, f), v0) << k << " " << f;
    }
  // Voice 0 struck again at step 4; voice 1 ran out.
  EXPECT_EQ(left(4, 10), s[10]);
  EXPECT_EQ(eng.drums.voices[1].voiceState, VoiceSilent);
  // Voice 2 on the right: step 15 is faded over 32 frames, the next bar strikes
  // it; voice 0 sounds on from step 4.
  for (int f = 0; f < kFrames; ++f) {
    int32_t v = s[size_t(f)];
    if (f >= kFrames - 32) v = (v * (kFrames - 1 - f)) >> 5;
    const int32_t v0 = s[size_t(11 * kFrames + f)];
    ASSERT_EQ(right(15, f), std::clamp(v0 + v, -32767, 32767)) << f;
    ASSERT_EQ(left(15, f), v0) << f;
  }
}

TEST_F(DrumTest, MutedChannelMixesNothingButItsStateMoves) {
  Exclusive exclusive;
  writeVoice(0, tone(16 * kFrames, 3));
  setChannel(0, VoiceMuted);
  pattern.set(0, 0, 0x0001);
  mapVoices();
  RRenderDrums(kStep, 0);
  EXPECT_EQ(eng.drums.voices[0].voiceState, VoiceSounding);
  for (int i = 0; i < kStep / 2; ++i) ASSERT_EQ(mix()[i], 0);
}

// Random patterns, voices, channels and modes, with the loop bar moved now and
// then, against the model step by step.
TEST_F(DrumTest, RendersLikeTheModelInEveryMode) {
  Exclusive exclusive;
  struct Case {
    int32_t loop, doubleMode;
    bool song;
  };
  const Case cases[] = {{0, 0, false}, {0, 0, true}, {1, 0, false}, {0, 1, false},
                        {1, 1, false}, {0, 1, true}, {1, 0, true}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round, ++seed) {
      SCOPED_TRACE(testing::Message() << "loop " << c.loop << " double " << c.doubleMode << " song "
                                      << c.song << " seed " << seed);
      std::mt19937 rng(seed);
      model = Model{};
      pattern = Pattern{};
      std::memset(eng.drums.drumBlock, 0, kBar);
      for (int v = 0; v < 10; ++v) {
        // Whole steps, odd lengths, a few samples, or no file at all.
        const int kind = int(rng() % 5);
        const size_t n = kind == 0   ? size_t(1 + rng() % 16) * kFrames
                         : kind == 1 ? size_t(1 + rng() % 80000)
                         : kind == 2 ? size_t(1 + rng() % 20)
                         : kind == 3 ? size_t(16 * kFrames)
                                     : 0;
        if (n)
          writeVoice(v, tone(n, int(rng() % 1000)));
        else
          std::remove(voicePath(v).c_str());
        setChannel(v, int32_t(rng() % 5));
        for (int row = 0; row < 12; ++row)
          if (rng() % 3) pattern.set(row, v, uint16_t(rng() & rng() & 0xFFFF));
        pattern.set(1002, v, uint16_t(rng() & 0xFFFF));
      }
      std::vector<int32_t> song(100, 0);
      song[0] = 0;
      song[1] = 2 * kBar;
      song[2] = 5 * kBar + 3 * kStep; // a section off the bar line
      song[3] = 7 * kBar;
      const int32_t startBar = int32_t(rng() % 4), loopLeft = int32_t(rng() % 4);
      RDrum("LDrum", c.song ? reinterpret_cast<intptr_t>(song.data()) : 0, 0);
      model.song = c.song ? song.data() : nullptr;
      RDrum("Loop", c.loop, 0);
      model.loopOn = c.loop;
      RDrum("AnfangsTakt", startBar, 0);
      model.startBar = startBar;
      RDrum("LoopLinks", loopLeft, 0);
      model.loopLeft = loopLeft;
      RDrum("StartTakt", 0, 0);
      model.loopBar = 0;
      eng.drums.currentBar = 0;
      eng.drums.doubleMode = c.doubleMode;
      model.doubleMode = c.doubleMode;
      mapVoices();
      for (int v = 0; v < 10; ++v) model.voices[v].state = 0;
      renderBoth(4 * kStep, 0);
      for (int i = 4; i < 9 * 16; ++i) {
        if (rng() % 20 == 0) {
          const int32_t bar = int32_t(rng() % 12);
          RDrum("StartTakt", bar, 0);
          model.startTakt(bar);
        }
        renderBoth(kStep, i * kStep);
      }
    }
  }
}

// Sections: the song table moves on at its positions; a section starts its
// rows at LoopLinks - 1; before the first section's start there is silence,
// and a section off the bar line renders where the slot reads.
TEST_F(DrumTest, SongSections) {
  Exclusive exclusive;
  const std::vector<int16_t> s = tone(kFrames, 4);
  writeVoice(0, s);
  pattern.set(0, 0, 0x0001);
  pattern.set(1, 0, 0x0002);
  pattern.set(4, 0, 0x0004); // row LoopLinks - 1
  std::vector<int32_t> song(100, 0);
  song[0] = 2 * kStep;        // the first section starts at step 2
  song[1] = 2 * kBar;         // then bar 2
  song[2] = 3 * kBar + kStep; // and one step after bar 3
  RDrum("LDrum", reinterpret_cast<intptr_t>(song.data()), 0);
  model.song = song.data();
  RDrum("LoopLinks", 5, 0);
  model.loopLeft = 5;
  mapVoices();
  renderBoth(4 * kStep, 0);
  // Steps 0 and 1 are before the section: silence; step 2 is its bar 0 step 0.
  EXPECT_EQ(left(1, 0), 0);
  EXPECT_EQ(left(2, 0), s[0]);
  for (int i = 4; i < 5 * 16; ++i) {
    renderBoth(kStep, i * kStep);
    if (i == 32 + 2) {
      EXPECT_EQ(eng.drums.songIndex, 1);
      EXPECT_EQ(eng.drums.startBar, 4);
      EXPECT_EQ(left(2, 0), s[0]); // row 4's step 2
    }
    if (i == 48 + 3) {
      EXPECT_EQ(left(3, 0), s[0]); // step 2 of the section that began at step 49
    }
  }
}

// Faults of the host's input: rows beyond the pattern, no pattern, a voice
// without a file, a voice shorter than its steps, blocks past the bar's end.
TEST_F(DrumTest, HostInputOutsideItsRangeIsSilence) {
  Exclusive exclusive;
  writeVoice(0, tone(16 * kFrames, 5));
  writeVoice(1, tone(5000, 6)); // 10000 bytes: one step and a bit
  std::remove(voicePath(2).c_str());
  for (int row = 0; row < 1003; ++row) {
    pattern.set(row, 0, 0x1111);
    pattern.set(row, 1, 0x0001);
    pattern.set(row, 2, 0xFFFF);
  }
  mapVoices();
  EXPECT_EQ(eng.drums.voices[2].mapped, 0);
  EXPECT_EQ(eng.drums.voices[2].sampleBytes, 0);
  EXPECT_EQ(eng.drums.voices[1].sampleBytes, 10000);
  renderSteps(20); // voice 1 sounds 275 samples into its second step, then silence

  for (const int32_t startBar : {1002, 1003, 5000, -7, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(startBar);
    RDrum("AnfangsTakt", startBar, 0);
    model.startBar = startBar;
    renderSteps(40);
  }
  RDrum("Loop", 1, 0);
  model.loopOn = 1;
  for (const int32_t bar : {1002, 1003, -1, INT_MAX}) {
    RDrum("StartTakt", bar, 0);
    model.startTakt(bar);
    renderSteps(20);
  }
  // Without a pattern every voice is silent.
  RDrum("ADrum", 0, 0);
  model.pattern = nullptr;
  renderSteps(20);
  for (int i = 0; i < kBar / 2; ++i) ASSERT_EQ(mix()[i], 0);

  // A block that would run past the bar's end stops there, inside the block.
  uint8_t* const spare = eng.drums.drumBlock + kBar;
  std::memset(spare, 0x5A, 64);
  RDrum("ADrum", pattern.address(), 0);
  model.pattern = pattern.words.data();
  renderBoth(5 * kStep, kBar - kStep);
  renderBoth(kStep, -kStep); // a position past 2^31 counts on
  for (int i = 0; i < 64; ++i) ASSERT_EQ(spare[i], 0x5A);
}

// A strike on the step after a new loop bar sounds whole, though the voice
// was fading out.
TEST_F(DrumTest, StrikeAfterANewLoopBarIsNotCut) {
  Exclusive exclusive;
  const std::vector<int16_t> s = tone(16 * kFrames, 7);
  writeVoice(0, s);
  pattern.set(0, 0, 0x0021); // steps 0 and 5
  pattern.set(3, 0, 0x0021);
  RDrum("Loop", 1, 0);
  model.loopOn = 1;
  mapVoices();
  renderSteps(5);
  RDrum("StartTakt", 3, 0);
  model.startTakt(3);
  EXPECT_EQ(eng.drums.voices[0].voiceState, VoiceFading);
  renderBoth(kStep, 5 * kStep);
  for (int f = 0; f < kFrames; ++f) ASSERT_EQ(left(5, f), s[size_t(f)]) << f;
  EXPECT_EQ(eng.drums.voices[0].voiceState, VoiceSounding);
  EXPECT_EQ(RDrum("GetTakt", 0, 0), 3);
  renderBoth(kStep, 6 * kStep);
  EXPECT_EQ(left(6, 0), s[kFrames]);
}

// The drum slot through the software device: four steps primed, then a step
// whenever more than one is free, split at the bar's end; what it plays is the
// model's stream.
TEST_F(DrumTest, DrumSlotPlaysTheRenderedStream) {
  Exclusive exclusive;
  DStart(0);
  for (int v = 0; v < 3; ++v) writeVoice(v, tone(size_t(2 + v * 5) * kFrames, 10 + v));
  pattern.set(0, 0, 0x1111);
  pattern.set(0, 1, 0x0404);
  pattern.set(1, 2, 0x8001);
  pattern.set(2, 0, 0x0101);
  setChannel(1, VoiceLeft);
  model.pattern = pattern.words.data();
  RDrum("ADrum", pattern.address(), 0);
  sim::soundTapStart(4 * 75600);
  EXPECT_EQ(RDrum("DrumPlayStart", 0, 0), 1);
  EXPECT_EQ(slot(DrumSlot).sourceKind, SourceDrums);
  EXPECT_EQ(slot(DrumSlot).written, 4 * kStep);
  EXPECT_TRUE(info(DrumSlot).playing);

  // 80400 bytes ahead of the play cursor: at 14100 frames... bytes played one
  // more step is not yet free, at 14104 it is.
  ASSERT_TRUE(sim::soundAdvance(14100 / 4));
  DPlayUpdate();
  EXPECT_EQ(slot(DrumSlot).written, 4 * kStep);
  ASSERT_TRUE(sim::soundAdvance(1));
  DPlayUpdate();
  EXPECT_EQ(slot(DrumSlot).written, 5 * kStep);

  play(3 * 75600 - 3526, 1000);
  // The model's stream: a bar buffer rendered step by step, copied out.
  std::vector<int16_t> stream;
  model.render(4 * kStep, 0);
  for (int i = 0; i < 4 * 16; ++i) {
    if (i >= 4) model.render(kStep, uint32_t(i * kStep));
    const size_t at = size_t(i % 16) * kFrames * 2;
    stream.insert(stream.end(), model.mix.begin() + long(at),
                  model.mix.begin() + long(at) + 2 * kFrames);
  }
  const std::vector<int16_t> heard = sim::soundTapBuffer(info(DrumSlot).id);
  ASSERT_GE(heard.size(), size_t(3 * 75600 * 2));
  for (size_t i = 0; i < size_t(3 * 75600 * 2); ++i) ASSERT_EQ(heard[i], stream[i]) << i / 2;
  EXPECT_EQ(slot(DrumSlot).written % kStep, 0);
}

// Started while the arrangement plays, the drum slot takes the arrangement
// slot's place in the bar; preloaded, it waits and starts with it.
TEST_F(DrumTest, DrumSlotRunsInStepWithTheArrangement) {
  Exclusive exclusive;
  DStart(0);
  writeVoice(0, tone(kFrames, 20));
  pattern.set(0, 0, 0x0001);
  RDrum("ADrum", pattern.address(), 0);
  DStartRingSlot(ring.data(), 400000, 400000, 1, ArrangementSlot, kNoPartnerSlot);
  ASSERT_TRUE(sim::soundAdvance(31000));
  RDrum("DrumPlayStart", 0, 0);
  EXPECT_EQ(info(DrumSlot).position, info(ArrangementSlot).position);
  ASSERT_TRUE(sim::soundAdvance(1234));
  EXPECT_EQ(info(DrumSlot).position, info(ArrangementSlot).position);
  EXPECT_EQ(info(DrumSlot).volume, 0);
  DReleaseSlot(ArrangementSlot);

  RDrum("DrumPreload", 0, 0);
  EXPECT_EQ(slot(DrumSlot).sourceKind, SourceDrums);
  EXPECT_FALSE(info(DrumSlot).playing);
  AStartRingPlayback();
  EXPECT_TRUE(info(ArrangementSlot).playing);
  EXPECT_TRUE(info(DrumSlot).playing);
  RDrum("DrumPlayStop", 0, 0);
  EXPECT_EQ(slot(DrumSlot).active, 0);
  EXPECT_EQ(eng.drums.drumPreload, 0);
  EXPECT_EQ(eng.drums.voices[0].mapped, 0);
}

// With the real clock the aligned slot lands within one chunk of the device's
// mixing of the arrangement slot.
TEST_F(DrumTest, AlignmentOnTheRealClockIsWithinOneDeviceChunk) {
  sim::setSoundClock(sim::SoundClock::Real);
  DStart(0);
  writeVoice(0, tone(kFrames, 21));
  RDrum("ADrum", pattern.address(), 0);
  DStartRingSlot(ring.data(), kMixRingSize, kMixRingSize, 1, ArrangementSlot, kNoPartnerSlot);
  plat::sleepMs(100);
  RDrum("DrumPlayStart", 0, 0);
  uint32_t a = 0, d = 0;
  const plat::SoundBuffer* arrangement = slot(ArrangementSlot).buffer;
  const plat::SoundBuffer* drums = slot(DrumSlot).buffer;
  for (const sim::SoundBufferInfo& b : sim::soundBuffers()) { // one reading of both
    if (b.handle == arrangement) a = b.position;
    if (b.handle == drums) d = b.position;
  }
  const uint32_t lag = (a + kBar - d % kBar) % kBar;
  EXPECT_TRUE(lag <= 4096 || lag >= uint32_t(kBar - 4096)) << a << " " << d;
}

TEST_F(DrumTest, VolumeAndPanOnTheLiveBuffers) {
  Exclusive exclusive;
  DStart(0);
  writeVoice(0, tone(kFrames, 30));
  RDrum("ADrum", pattern.address(), 0);
  RDrum("DrumPlayStart", 0, 0);
  const std::string pad = rawFile("pad.raw", ramp(2000));
  DPlayFile(pad.c_str(), 0, 12);
  struct Level {
    int32_t value, attenuation;
  };
  for (const Level& c : {Level{32767, 0}, Level{16384, -600}, Level{16383, -601}, Level{500, -2399},
                         Level{499, -10000}, Level{3595524, 0}, Level{INT_MAX, 0},
                         Level{INT_MIN, -10000}, Level{-1, -10000}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RDrum("DVolume", c.value, 0), 1);
    EXPECT_EQ(eng.drums.drumVolume, c.value);
    EXPECT_EQ(info(DrumSlot).volume, c.attenuation);
    EXPECT_EQ(info(12).volume, c.attenuation);
    EXPECT_EQ(slot(5).volume, c.attenuation); // kept for the metronome's next start
  }
  RDrum("DVolume", 16384, 0);
  RDrum("DrumPan", 1, 0);
  EXPECT_EQ(info(DrumSlot).pan, -10000);
  EXPECT_EQ(info(DrumSlot).volume, -600);
  RDrum("DrumPan", 3, 0); // muted: the volume stays
  EXPECT_EQ(slot(DrumSlot).pan, kPanMuted);
  EXPECT_EQ(info(DrumSlot).volume, -10000);
  RDrum("DVolume", 32767, 0); // a muted slot stays muted
  EXPECT_EQ(info(DrumSlot).volume, -10000);
  EXPECT_EQ(info(12).volume, 0);
  RDrum("DrumPan", 0, 0);
  EXPECT_EQ(info(DrumSlot).pan, 0);
  EXPECT_EQ(info(DrumSlot).volume, 0);
  RDrum("DrumPan", 2, 0);
  EXPECT_EQ(info(DrumSlot).pan, 10000);

  // A muted drum slot started in step with the arrangement stays muted.
  RDrum("DrumPan", 3, 0);
  DStartRingSlot(ring.data(), 400000, 400000, 1, ArrangementSlot, kNoPartnerSlot);
  ASSERT_TRUE(sim::soundAdvance(5000));
  RDrum("DrumPlayStart", 0, 0);
  EXPECT_TRUE(info(DrumSlot).playing);
  EXPECT_EQ(info(DrumSlot).volume, -10000);
  RDrum("DrumPan", 0, 0);
  EXPECT_EQ(info(DrumSlot).volume, 0);
}

TEST_F(DrumTest, VoiceSettings) {
  struct Gain {
    int32_t value, gain;
  };
  for (const Gain& c :
       {Gain{13107, 32768}, Gain{26214, 65539}, Gain{32000, 119220}, Gain{0, 0},
        Gain{-13107, -32768}, Gain{104854, 4194255}, Gain{104855, 4194303}, Gain{INT_MAX, 4194303},
        Gain{-1677721, -4194304}, Gain{INT_MIN, -4194304}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RDrum("DrumVolume", c.value, 4), 1);
    EXPECT_EQ(eng.drums.voices[4].voiceGain, c.gain);
  }
  for (const int32_t p : {-12, 0, 12, 13, -13, INT_MAX, INT_MIN}) {
    RDrum("drumpitch", p, 9);
    EXPECT_EQ(eng.drums.voices[9].pitch, std::clamp(p, -12, 12));
  }
  RDrum("REVERSE", 1, 0);
  EXPECT_EQ(eng.drums.voices[0].reverse, 1);
  // A voice index outside 0..9 addresses no voice.
  std::vector<uint8_t> before(sizeof eng.drums);
  std::memcpy(before.data(), static_cast<const void*>(&eng.drums), before.size());
  for (const int32_t index : {-1, 10, INT_MAX, INT_MIN})
    for (const char* k : {"LautSprecher", "DrumVolume", "Reverse", "DrumPitch"})
      EXPECT_EQ(RDrum(k, 3, index), 1);
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(&eng.drums), before.size()), 0);

  struct SettingCase {
    const char* keyword;
    int32_t DrumState::*field;
  };
  for (const SettingCase& c : {SettingCase{"DCutOff", &DrumState::drumCutOff},
                               {"DResonance", &DrumState::drumResonance},
                               {"DEchoTime", &DrumState::drumEchoTime},
                               {"DFeedback", &DrumState::drumFeedback},
                               {"DDistortion", &DrumState::drumDistortion},
                               {"DFilterLed", &DrumState::drumFilterOn},
                               {"DEchoLed", &DrumState::drumEchoOn},
                               {"DDistortionLed", &DrumState::drumDistortionOn}}) {
    EXPECT_EQ(RpDrum(c.keyword, 12345, 0), 1);
    EXPECT_EQ(eng.drums.*c.field, 12345) << c.keyword;
  }
  // Unknown keywords, the null keyword and "Metronom" change nothing.
  std::memcpy(before.data(), static_cast<const void*>(&eng.drums), before.size());
  const char text[] = "some text";
  for (const char* k : {"Metronom", "Nothing", "", "ADrumX", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(RDrum(k, reinterpret_cast<intptr_t>(text), 0), 1);
    EXPECT_EQ(RpDrum(k, reinterpret_cast<intptr_t>(text), 0), 1);
  }
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(&eng.drums), before.size()), 0);
}

// AEnd unmaps and closes the voices: engine after engine, none is left open.
TEST_F(DrumTest, EndUnmapsTheVoices) {
  for (int v = 0; v < 10; ++v) writeVoice(v, tone(kFrames, 40 + v));
  RDrum("ADrum", pattern.address(), 0);
  RDrum("DrumPlayStart", 0, 0);
  AEnd();
  const size_t open = openDescriptors();
  for (int cycle = 0; cycle < 3; ++cycle) {
    init();
    RDrum("ADrum", pattern.address(), 0);
    RDrum("DrumPlayStart", 0, 0);
    ASSERT_EQ(eng.drums.voices[9].mapped, 1);
    AEnd();
    EXPECT_EQ(eng.drums.voices[9].mapped, 0);
    EXPECT_EQ(eng.drums.voices[9].view, nullptr);
  }
  EXPECT_EQ(openDescriptors(), open);
  // Before AInit and after AEnd the drum calls answer without a buffer.
  for (const char* k : {"DrumPlayStart", "DrumPreload", "DrumDoppel", "DrumPlayStop", "DVolume",
                        "DrumPan", "GetTakt"})
    EXPECT_EQ(RDrum(k, 1, 0), k == std::string("GetTakt") ? 0 : 1) << k;
  EXPECT_EQ(eng.drums.drumsLoaded, 0);
  init();
  EXPECT_EQ(eng.drums.voices[0].mapped, 0);
}

// A voice file replaced while the drums play (deleted and made anew, as the
// import does) leaves the old mapping sounding until the drums are loaded
// again.
TEST_F(DrumTest, ReplacedVoiceFileKeepsItsMappingUntilTheNextLoad) {
  Exclusive exclusive;
  const std::vector<int16_t> a = tone(16 * kFrames, 50), b = tone(16 * kFrames, 51);
  writeVoice(0, a);
  pattern.set(0, 0, 0x0001);
  mapVoices();
  ASSERT_EQ(std::remove(voicePath(0).c_str()), 0);
  writeVoice(0, b);
  RRenderDrums(kStep, 0);
  EXPECT_EQ(left(0, 100), a[100]);
  mapVoices();
  RRenderDrums(kStep, 0);
  EXPECT_EQ(left(0, 100), b[100]);
}

// The pads' level display over time: a pad's peaks are read at the current
// time and cleared as time passes, also after more than 10.8 hours.
TEST_F(DrumTest, PadLevelsOverTime) {
  Exclusive exclusive;
  DStart(0);
  std::vector<int16_t> loud(4000, 12000);
  const std::string pad = rawFile("pad.raw", loud);
  DrumState& d = eng.drums;
  for (const uint32_t since : {0u, 40000000u, 3000000000u}) {
    SCOPED_TRACE(since);
    std::fill(std::begin(d.padLevels), std::end(d.padLevels), 0);
    RDrum("GetAnzeige", 0, 0); // the clock starts
    // Time passes: the clock is moved back.
    d.padClock = d.padClock - since;
    EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 0);
    DPlayFile(pad.c_str(), 0, 20);
    EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 12000);
    // Half a second on: the peaks' entries are behind the cleared mark.
    d.padClock = d.padClock - 500;
    EXPECT_EQ(RDrum("GetAnzeige", 0, 0), 0);
    int nonZero = 0;
    for (const int32_t level : d.padLevels) nonZero += level != 0;
    EXPECT_EQ(nonZero, 0);
    DPlayFileClose(20);
    d.padClock = 0;
  }
}

} // namespace
