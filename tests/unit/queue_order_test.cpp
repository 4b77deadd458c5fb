// Exports of tracks whose queued clips overlap or start before the clip queued
// ahead of them. A track plays its queue in order, one clip at a time; a clip
// queued behind one that plays on far past its start cannot wait for it, so
// the export drops it and says so. Every export finishes within a bound of
// timer calls with the whole length written, and sounds as the clips it kept
// played each on a track of its own.
#include "arrangement_run.h"

#include <cstdio>
#include <random>

using namespace arrangerun;

namespace {

constexpr int32_t kSecond = 176400;
int64_t exportBound(int32_t end) { return 3000 + int64_t(end) / 18900 * 4; }

struct Exported {
  bool finished = false;
  int32_t status = 0;
  int32_t lateCount = 0;
  int64_t bytes = 0;
  std::vector<int16_t> sound;
};

class QueueOrderTest : public ArrangementRunner {
 protected:
  Exported exportQueued(const Arrangement& a) {
    Exported x;
    onPlatformThread([&] {
      startEngine(a);
      ASetPitch(6300);
      queue(a, false);
      const std::string out = filesDir + "export.wav";
      AExport(out.c_str(), a.end);
      x.status = AStart(a.end);
      const int32_t endMs = a.end / 882 * 5;
      for (int64_t n = 0; n < exportBound(a.end) && !x.finished; ++n) {
        x.status |= RTimer();
        x.finished = AGetTime(0) > endMs;
      }
      x.lateCount = eng.arrange.lateCount;
      AExport("", 0);
      const Bytes b = readFile(out);
      x.bytes = int64_t(b.size()) - 44;
      if (b.size() > 44) {
        x.sound.resize((b.size() - 44) / 2);
        std::memcpy(x.sound.data(), b.data() + 44, x.sound.size() * 2);
      }
      endEngine();
    });
    return x;
  }

  // Each clip on a track of its own, the dropped ones silent (their files,
  // made from their place in the list, stay the same).
  static Arrangement apart(Arrangement a, const std::vector<size_t>& dropped) {
    for (size_t i = 0; i < a.clips.size(); ++i) {
      a.clips[i].track = int(i);
      if (std::find(dropped.begin(), dropped.end(), i) != dropped.end()) a.clips[i].gain = 0;
    }
    return a;
  }

  // Exports a, then the clips it kept apart, and compares the two.
  void expectKept(const Arrangement& a, const std::vector<size_t>& dropped) {
    writeClips(a);
    const Exported x = exportQueued(a);
    ASSERT_TRUE(x.finished) << "the export did not finish";
    EXPECT_EQ(x.bytes, a.end);
    EXPECT_EQ((x.status & KVO_STATUS_CLIPS_DROPPED) != 0, !dropped.empty());
    EXPECT_EQ(x.lateCount, int32_t(dropped.size()));
    const Exported y = exportQueued(apart(a, dropped));
    ASSERT_TRUE(y.finished) << "the clips apart did not export";
    EXPECT_EQ(y.status & KVO_STATUS_CLIPS_DROPPED, 0);
    EXPECT_TRUE(x.sound == y.sound) << "the export differs from its kept clips apart";
  }
};

Arrangement centreTracks(int32_t end) {
  Arrangement a;
  for (ChannelKind& k : a.kinds) k = Centre;
  a.trigger = INT32_MAX;
  a.end = end & ~3;
  return a;
}

// A clip of `seconds` of the format's sound from `start` (seconds).
Clip clip(int track, int format, double start, double seconds, double length = 0,
          double skip = 0) {
  Clip c{};
  c.track = track;
  c.format = format;
  c.start = int32_t(start * kSecond) & ~3;
  c.frames = int32_t(seconds * kSecond) / outputBytesPerFrame(kFormats[format]);
  c.length = int32_t(length * kSecond) & ~3;
  c.skip = int32_t(skip * kSecond) & ~15;
  c.gain = 200;
  return c;
}

} // namespace

TEST_F(QueueOrderTest, OverlappingAndOutOfOrderQueuesOnOneTrack) {
  struct Case {
    const char* what;
    double end;
    std::vector<Clip> clips; // in queue order
    std::vector<size_t> dropped;
  };
  const Case cases[] = {
      {"a clip starting before the one ahead of it, which ends long after",
       14.6,
       {clip(0, 11, 11.5751, 3), clip(0, 3, 7.4796, 4, 2.661, 0.889)},
       {1}},
      {"a clip starting during a long one ahead of it",
       21,
       {clip(0, 0, 0, 20), clip(0, 0, 5, 3)},
       {1}},
      {"the same long clip cut short by its length: both play",
       12,
       {clip(0, 0, 0, 20, 8), clip(0, 0, 5, 3)},
       {}},
      {"a clip starting shortly before the one ahead of it: both play",
       6,
       {clip(0, 0, 3, 2), clip(0, 4, 2, 1)},
       {}},
      {"three clips queued backwards",
       14.5,
       {clip(0, 0, 12, 2), clip(0, 8, 8, 2), clip(0, 1, 4, 2)},
       {1, 2}},
      {"a held clip is dropped, a clip that can wait on another track is not",
       24,
       {clip(0, 0, 0, 20), clip(0, 0, 5, 1), clip(1, 0, 20, 3), clip(1, 9, 19, 1)},
       {1}},
      {"a clip whose start the export has written when the clip ahead of it ends",
       12,
       {clip(0, 0, 1, 8.5), clip(0, 0, 8, 1.3), clip(0, 0, 2.2, 6)},
       {2}},
      {"an overlapping clip behind a stream the export waits for", 9,
       {clip(0, 12, -0.5, 4, 0, 0.3), clip(0, 0, 1, 6)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrangement a = centreTracks(int32_t(c.end * kSecond));
    a.clips = c.clips;
    expectKept(a, c.dropped);
  }
}

// Small random arrangements of a few clips on one or two tracks, queued in any
// order: each export finishes, writes its whole length, and reports a clip as
// lost exactly when one was dropped; one that dropped none sounds as its clips
// apart.
TEST_F(QueueOrderTest, RandomQueuesExportToTheirEnd) {
  std::mt19937 r(20240611);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(r);
  };
  int dropping = 0;
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE("arrangement " + std::to_string(i));
    Arrangement a = centreTracks(int32_t(uniform(2, 16) * kSecond));
    const int tracks = i % 3 == 0 ? 2 : 1;
    for (int n = int(uniform(2, 5)); n > 0; --n) {
      const double seconds = uniform(0.1, 9);
      a.clips.push_back(clip(int(uniform(0, tracks)), int(uniform(0, 12)), uniform(-0.3, 13),
                             seconds, uniform(0, 1) < 0.3 ? uniform(0.1, seconds) : 0,
                             uniform(0, 1) < 0.3 ? uniform(0, seconds / 2) : 0));
    }
    writeClips(a);
    const Exported x = exportQueued(a);
    ASSERT_TRUE(x.finished) << "the export did not finish\n" << a.describe();
    EXPECT_EQ(x.bytes, a.end) << a.describe();
    EXPECT_EQ((x.status & KVO_STATUS_CLIPS_DROPPED) != 0, x.lateCount > 0) << a.describe();
    if (x.lateCount > 0) {
      ++dropping;
      continue;
    }
    const Exported y = exportQueued(apart(a, {}));
    ASSERT_TRUE(y.finished) << a.describe();
    EXPECT_TRUE(x.sound == y.sound) << "the export differs from its clips apart\n" << a.describe();
  }
  std::printf("24 random queues, %d of them with clips dropped\n", dropping);
  // The set holds queues that cannot wait as well as ones that can.
  EXPECT_GT(dropping, 0);
  EXPECT_LT(dropping, 24);
}
