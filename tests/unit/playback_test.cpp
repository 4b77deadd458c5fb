// The arrangement played end to end through the software sound device on the
// virtual clock: clips are queued, the player started, and then the clock is
// advanced chunk by chunk, each time after the worker has caught up. What
// slot 1 played must equal, sample for sample, the mix computed here from the
// clip files alone.
#include "platform/posix/sim/sound.h"
#include "support/clip_files.h"
#include "support/engine_fixture.h"
#include "support/tp_encoder.h"
#include "support/tp_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kvo;
using namespace clipfiles;

namespace {

// Scale of the kernels: s * g >> 16, clamped when the product leaves 32 bits.
int32_t scale(int32_t s, int32_t g) {
  const int64_t p = int64_t(s) * g;
  if (p > INT32_MAX) return 32767;
  if (p < INT32_MIN) return -32768;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(p) >> 16));
}

// The sound of one clip, in the groups its decoder writes in one go: a PCM
// sample repeated to the output rate, or a coded entry played to its end.
using Groups = std::vector<std::vector<int32_t>>;

// Source samples of 16-bit values: a smooth wave, small enough that sixteen
// tracks sum without clipping.
std::vector<int16_t> wave(size_t n, uint32_t seed, int amplitude = 2800) {
  std::vector<int16_t> s(n);
  const double f1 = 0.002 + 0.0007 * (seed % 7), f2 = 0.013 + 0.001 * (seed % 5);
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<int16_t>(amplitude * (0.7 * std::sin(double(i) * f1 + seed) +
                                             0.3 * std::sin(double(i) * f2)));
  return s;
}

struct Format {
  uint32_t rate;
  uint16_t channels, bits;
};

// A RIFF clip of the left-channel samples `left` (the right channel differs).
Wav riff(Format f, const std::vector<int16_t>& left) {
  Wav w;
  w.rate = f.rate;
  w.channels = f.channels;
  w.bits = f.bits;
  for (size_t i = 0; i < left.size(); ++i) {
    for (int c = 0; c < f.channels; ++c) {
      const int16_t v = c == 0 ? left[i] : static_cast<int16_t>(-left[i] / 2 + 77);
      if (f.bits == 8) {
        w.data.push_back(static_cast<uint8_t>((v >> 8) + 128));
      } else {
        w.data.push_back(static_cast<uint8_t>(v));
        w.data.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  }
  return w;
}

int repeatOf(uint32_t rate) { return rate == 11025 ? 4 : rate == 22050 ? 2 : 1; }

Groups pcmGroups(Format f, const std::vector<int16_t>& left, int32_t g) {
  Groups out;
  for (int16_t v : left) {
    const int32_t s = f.bits == 8 ? ((v >> 8) + 128 - 128) * 256 : v;
    out.emplace_back(size_t(repeatOf(f.rate)), scale(s >> 1, g));
  }
  return out;
}

// Decodes a coded clip as the format defines it, into its groups: the start
// value first, then one group per code. The dictionary starts afresh.
Groups codedGroups(const Bytes& clip, const int16_t* delta, int32_t g) {
  Groups out;
  for (const std::vector<int16_t>& rs : tptest::tpGroups(clip, delta)) {
    std::vector<int32_t> group;
    for (int16_t r : rs) group.push_back(scale(r, g));
    out.push_back(group);
  }
  return out;
}

// The mix of both channels, frame by frame.
struct Mix {
  std::vector<int32_t> left, right;
  explicit Mix(size_t frames) : left(frames), right(frames) {}

  // Lays the groups from `start`, after `skipGroups` of them, until the clip's
  // end: a group that begins before the end is played whole.
  void add(ChannelKind kind, int32_t start, int32_t end, const Groups& groups, size_t skipGroups) {
    if (kind == Muted) return;
    int64_t frame = start / 4;
    const int64_t endFrame = (int64_t(end) + 3) / 4;
    for (size_t i = skipGroups; i < groups.size() && frame < endFrame; ++i) {
      for (int32_t v : groups[i]) {
        if (frame >= 0 && frame < int64_t(left.size())) {
          if (kind != RightOnly) left[size_t(frame)] += v;
          if (kind != LeftOnly) right[size_t(frame)] += v;
        }
        ++frame;
      }
    }
  }
};

// Groups skipped by silent decoding: until at least `skip` output bytes.
size_t silentSkip(const Groups& groups, int32_t skip) {
  size_t i = 0;
  for (int64_t frames = 0; i < groups.size() && frames * 4 < skip; ++i)
    frames += int64_t(groups[i].size());
  return i;
}

// Samples skipped by seeking: the skip in source bytes, low 4 bits cleared.
size_t seekSkip(Format f, int32_t skip) {
  const int32_t divisor = repeatOf(f.rate) * (f.channels == 2 ? 1 : 2) * (f.bits == 8 ? 2 : 1);
  return size_t((skip / divisor) & ~15) / (f.channels * f.bits / 8u);
}

template <class F> bool waitFor(F done, int ms = 20000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    plat::sleepMs(1);
  }
  return done();
}

class PlaybackTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    setenv("KVO_AUDIO", "null", 1);
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
    init();
    RWaveParam(50, 1); // the worker runs the timer
  }
  void TearDown() override {
    EngineTest::TearDown();
    sim::soundReset();
  }

  std::string path(const std::string& name) { return dir + name; }

  // Starts the player and waits for the pre-roll to end and slot 1 to be
  // started on the ring (its ring length is set last).
  void start(int32_t end) {
    sim::soundTapStart(1u << 22);
    AStart(end);
    ASSERT_TRUE(waitFor([] {
      return eng.arrange.playing == 1 && eng.sound.slots[1].ringLength.acquire() == kMixRingSize;
    })) << "pre-roll never ended";
    played = 0;
  }

  // Advances the clock by `frames` in chunks, each once the worker has caught
  // up: slot 1 is filled as far ahead as it goes (or with everything that will
  // ever be mixed, then the silence after the arrangement's end).
  void play(int64_t frames, int32_t chunk = 22050) {
    const SoundSlot& s = eng.sound.slots[1];
    for (int64_t done = 0; done < frames;) {
      const int64_t n = std::min<int64_t>(chunk, frames - done);
      const int64_t need = played * 4 + 295160 - 4096;
      ASSERT_TRUE(waitFor([&] {
        return s.written >= need && (need <= lastByte || s.ringEnded);
      })) << "slot 1 not filled: written " << s.written << ", need " << need;
      ASSERT_TRUE(sim::soundAdvance(static_cast<uint32_t>(n)));
      played += n;
      done += n;
    }
  }

  std::vector<int16_t> slotOnePlayed() {
    return sim::soundTapBuffer(sim::soundBufferId(eng.sound.slots[1].buffer));
  }

  int64_t played = 0;
  int64_t lastByte = INT32_MAX; // how far the ring will ever be published
};

} // namespace

namespace {

// The host drives the timer from its own thread while the worker pumps.
class HostTimer {
public:
  HostTimer() : thread([this] {
      while (!stop) {
        RTimer();
        plat::sleepMs(1);
      }
    }) {}
  ~HostTimer() {
    stop = true;
    thread.join();
  }

private:
  std::atomic<bool> stop{false};
  std::thread thread;
};

class SixteenTracksTest : public PlaybackTest, public ::testing::WithParamInterface<bool> {
protected:
  void run();
};

} // namespace

TEST_P(SixteenTracksTest, PlayAsTheirMix) {
  std::unique_ptr<HostTimer> host;
  if (GetParam()) {
    RWaveParam(50, 0);
    host = std::make_unique<HostTimer>();
  }
  run();
}

INSTANTIATE_TEST_SUITE_P(TimerDriver, SixteenTracksTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Host" : "Worker"; });

void SixteenTracksTest::run() {
  const int32_t end = 8 * 176400;
  const int64_t frames = end / 4;
  const int16_t* delta = eng.arrange.deltaTable;
  Mix mix(size_t(frames) + 100000);

  // Placement and volume of the tracks.
  AMitte(6, LeftOnly);
  AMitte(7, RightOnly);
  AMitte(8, Muted);
  RWaveParam(60 + 14, 20000);
  RWaveParam(60 + 3, 30000);
  auto gainOf = [](int track, int32_t clipGain) {
    return int32_t((int64_t(eng.arrange.tracks[track].trackGain) * clipGain) >> 8);
  };
  auto kindOf = [](int track) { return ChannelKind(int16_t(eng.arrange.tracks[track].channelKind)); };

  enum Source { Named, Handle, Pair };
  struct Clip {
    int track;
    Format f;
    Source source;
    int32_t start, length, skip, gain;
    int16_t id;
    size_t samples;
  };
  const Format m16{44100, 1, 16}, s16{44100, 2, 16}, m8h{22050, 1, 8}, s8q{11025, 2, 8},
      m16q{11025, 1, 16}, s16h{22050, 2, 16}, m8{44100, 1, 8}, m16h{22050, 1, 16},
      s8{44100, 2, 8}, s8h{22050, 2, 8}, m8q{11025, 1, 8}, s16q{11025, 2, 16};
  const Clip clips[] = {
      {0, m16, Named, 0, 0, 0, 256, 0, 150000},
      {0, m16, Named, 700000, 400000, 0, 256, 0, 200000},
      {1, s16, Named, 100000, 0, 0, 200, 0, 250000},
      {2, m8h, Named, 40000, 0, 0, 256, 0, 100000},
      {3, s8q, Named, 300000, 0, 0, 256, 0, 60000},
      {4, m16q, Named, 120000, 0, 10000, 256, 0, 70000},
      {5, s16h, Named, 0, 500000, 0, 256, 0, 200000},
      {5, s16h, Named, 600000, 0, 3000, 256, 0, 100000},
      {6, m16, Named, 20000, 0, 0, 256, 0, 200000},
      {7, m16, Named, 44000, 0, 0, 256, 0, 200000},
      {8, m16, Named, 0, 0, 0, 256, 0, 200000},
      {11, m16h, Named, 0, 0, 0, 256, 5, 30000},
      {11, m16h, Named, 300000, 0, 1000, 256, 5, 30000},
      {11, m16h, Named, 800000, 100000, 0, 256, 5, 30000},
      {12, m16, Handle, 80000, 0, 0, 256, 0, 180000},
      {13, s16, Pair, 500000, 0, 2000, 256, 0, 90000},
      {14, m16, Named, 10000, 0, 0, 128, 0, 300000},
      {15, m8, Named, 200000, 900000, 0, 300, 0, 300000},
      {2, s8h, Named, 900000, 0, 0, 256, 0, 40000},
      {6, s8, Named, 900000, 0, 0, 256, 0, 80000},
      {7, m8q, Named, 900000, 0, 0, 256, 0, 20000},
      {13, s16q, Named, 900000, 0, 400, 256, 0, 20000},
  };
  // Bad clips ahead of good ones: dropped, and the tracks go on.
  queueFile(12, path("missing.wav"), 0);
  Bytes cut = build(riff(m16, wave(100, 1)));
  cut.resize(30);
  writeFile(path("cut.wav"), cut);
  queueFile(15, path("cut.wav"), 0);
  writeFile(path("bad.tp"), Bytes{'t', 'P', 0, 0, 200, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  queueFile(3, path("bad.tp"), 100000);

  std::vector<plat::FileHandle> handles;
  int n = 0;
  for (const Clip& c : clips) {
    // Clips reused by id share their file.
    const std::string name = c.id ? "id" + std::to_string(c.id) + ".wav" : "c" + std::to_string(n) + ".wav";
    const std::vector<int16_t> left = wave(c.samples, c.id ? c.id : uint32_t(n + 1));
    const Bytes bytes = build(riff(c.f, left));
    const int32_t gain = gainOf(c.track, c.gain);
    const Groups groups = pcmGroups(c.f, left, gain);
    const bool reused = c.id && &c != &clips[0] && (&c - 1)->id == c.id;
    const size_t skipped = reused ? silentSkip(groups, c.skip) : seekSkip(c.f, c.skip);
    const int32_t clipEnd = c.length ? c.start + c.length : kOpenEnd;
    mix.add(kindOf(c.track), c.start, clipEnd, groups, skipped);
    if (c.source == Named) {
      writeFile(path(name), bytes);
      queueFile(c.track, path(name), c.start, c.length, c.skip, c.gain, c.id);
    } else {
      // Inside a host file, between other bytes.
      Bytes host = pattern(3000, 77);
      const int32_t offset = int32_t(host.size());
      host.insert(host.end(), bytes.begin(), bytes.end());
      const Bytes tail = pattern(5000, 78);
      host.insert(host.end(), tail.begin(), tail.end());
      writeFile(path(name), host);
      const plat::FileHandle h = openRead(path(name));
      handles.push_back(h);
      if (c.source == Handle) {
        queueHandle(c.track, h, int32_t(bytes.size()), offset, c.start, c.length, c.skip, c.gain);
      } else {
        const plat::FileHandle other = openRead(path(name));
        handles.push_back(other);
        APlay(0, other, h, int32_t(bytes.size()), offset, &kHandlePair, "", c.track, c.start,
              c.length, c.skip, c.gain);
      }
    }
    ++n;
  }

  // Coded clips: one with a skip (decoded silently), two in a row on a track.
  const struct Coded {
    int track;
    int32_t start, length, skip, gain;
    size_t samples;
  } coded[] = {
      {9, 60000, 0, 4000, 256, 200000},
      {10, 0, 0, 0, 256, 150000},
      {10, 650000, 300000, 0, 180, 200000},
  };
  for (const Coded& c : coded) {
    const tptest::Encoded e = tptest::encodeTp(wave(c.samples, uint32_t(40 + n), 2500), delta);
    const std::string name = "c" + std::to_string(n++) + ".tp";
    writeFile(path(name), e.bytes);
    const Groups groups = codedGroups(e.bytes, delta, gainOf(c.track, c.gain));
    size_t decoded = 0;
    for (const auto& g : groups) decoded += g.size();
    ASSERT_EQ(decoded, e.decoded.size()); // the model reads the stream as the encoder wrote it
    mix.add(kindOf(c.track), c.start, c.length ? c.start + c.length : kOpenEnd, groups,
            silentSkip(groups, c.skip));
    queueFile(c.track, path(name), c.start, c.length, c.skip, c.gain);
  }

  lastByte = end - 64;
  start(end);
  play(frames + 2000);
  EXPECT_EQ(eng.arrange.lateCount, 0);
  EXPECT_EQ(eng.sound.slots[1].writeLimit, end - 64);
  const std::vector<int16_t> out = slotOnePlayed();
  ASSERT_GE(out.size(), size_t(frames) * 2);
  const int64_t heard = (end - 64) / 4;
  int64_t bad = 0;
  for (int64_t f = 0; f < heard; ++f) {
    const int32_t l = std::clamp(mix.left[size_t(f)], -32768, 32767);
    const int32_t r = std::clamp(mix.right[size_t(f)], -32768, 32767);
    if ((out[size_t(2 * f)] != l || out[size_t(2 * f + 1)] != r) && bad++ < 5)
      ADD_FAILURE() << "frame " << f << ": played " << out[size_t(2 * f)] << ", "
                    << out[size_t(2 * f + 1)] << " mixed " << l << ", " << r;
  }
  EXPECT_EQ(bad, 0);
  // The last 64 bytes before the end are not played, nor what the buffer
  // held a bar earlier: silence follows the published mix.
  for (int64_t f = heard; f < int64_t(out.size() / 2); ++f) {
    ASSERT_EQ(out[size_t(2 * f)], 0) << f;
    ASSERT_EQ(out[size_t(2 * f + 1)], 0) << f;
  }
  for (plat::FileHandle h : handles) plat::fileClose(h);
}

namespace {

class ShortPlaybackTest : public PlaybackTest {
protected:
  // Queues a 16-bit mono clip of `samples` on a track and adds it to `mix`.
  void clip(Mix& mix, int track, int32_t start, size_t samples, uint32_t seed) {
    const Format f{44100, 1, 16};
    const std::vector<int16_t> left = wave(samples, seed);
    const std::string name = "s" + std::to_string(seed) + ".wav";
    writeFile(path(name), build(riff(f, left)));
    queueFile(track, path(name), start);
    const int32_t g = int32_t((int64_t(eng.arrange.tracks[track].trackGain) * 256) >> 8);
    mix.add(Centre, start, kOpenEnd, pcmGroups(f, left, g), 0);
  }
  // The first `frames` played frames of slot 1 against the mix.
  void expectPlayed(const Mix& mix, int64_t frames) {
    const std::vector<int16_t> out = slotOnePlayed();
    ASSERT_GE(out.size(), size_t(frames) * 2);
    int64_t bad = 0;
    for (int64_t f = 0; f < frames; ++f)
      if ((out[size_t(2 * f)] != mix.left[size_t(f)] ||
           out[size_t(2 * f + 1)] != mix.right[size_t(f)]) &&
          bad++ < 5)
        ADD_FAILURE() << "frame " << f << ": played " << out[size_t(2 * f)] << ", "
                      << out[size_t(2 * f + 1)] << " mixed " << mix.left[size_t(f)];
    EXPECT_EQ(bad, 0);
  }
  // A start beyond anything the timer may have mixed yet (the clear-ahead
  // runs at most 1058400 bytes ahead of what is heard): a clip queued there
  // is mixed whole.
  int32_t beyondTheMix(int32_t margin) {
    return int32_t(played * 4 + eng.arrange.clearLimit + margin) & ~3;
  }
  // Waits until the timer has read the clock's position.
  void settle() {
    ASSERT_TRUE(waitFor([&] { return eng.arrange.playPosition == played * 4; }));
  }
};

} // namespace

TEST_F(ShortPlaybackTest, LateClipsAreDroppedAndCounted) {
  Mix mix(800000);
  clip(mix, 0, 0, 600000, 1);
  start(kOpenEnd);
  play(2 * 44100);
  settle();
  // Twelve clips too close to what is heard: dropped, counted, not yet flagged.
  const int32_t soon = int32_t(played * 4 + 100000);
  for (int i = 0; i < 12; ++i) queueFile(1 + i % 3, path("s1.wav"), soon + 4 * i);
  ASSERT_TRUE(waitFor([] { return eng.arrange.lateCount == 12; }));
  EXPECT_EQ(statusResult() & StatusLateClips, 0);
  // One in time beyond the finished mix plays; the thirteenth late one sets the flag.
  const int32_t later = beyondTheMix(100000);
  clip(mix, 4, later, 50000, 2);
  queueFile(5, path("s1.wav"), soon + 4000);
  ASSERT_TRUE(waitFor([] { return eng.arrange.lateCount == 13; }));
  EXPECT_EQ(statusResult() & StatusLateClips, StatusLateClips);
  play(later / 4 + 60000 - played);
  expectPlayed(mix, later / 4 + 50000);
}

TEST_F(ShortPlaybackTest, RestartPlaysNothingUntilNewClipsAreQueued) {
  Mix first(600000);
  RWaveParam(61, 5000);
  clip(first, 1, 0, 400000, 3);
  clip(first, 0, 400000 * 4 + 4000, 100000, 4); // still queued at the stop
  start(kOpenEnd);
  play(44100);
  expectPlayed(first, 44100);
  AStop();
  EXPECT_EQ(eng.sound.slots[1].active, 0);
  EXPECT_EQ(eng.arrange.tracks[1].trackGain, 65536);

  // A new start with nothing queued: the pre-roll passes and only silence plays.
  RWaveParam(50, 1);
  start(kOpenEnd);
  play(3 * 44100);
  Mix second(1000000);
  expectPlayed(second, 3 * 44100);
  // A clip queued now is heard where it belongs, at the track's reset volume.
  const int32_t at = beyondTheMix(40000);
  clip(second, 1, at, 80000, 5);
  play(at / 4 + 90000 - played);
  expectPlayed(second, at / 4 + 90000);
}
