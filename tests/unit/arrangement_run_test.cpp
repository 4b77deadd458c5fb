// Whole arrangements played and exported (see arrangement_run.h): a table of
// arrangements shorter than the pre-roll, and a seeded set of random ones.
// Each must start, end and export within a bound of timer calls, and the
// export at 44100 Hz must equal what the device played.
//
// KVO_ARRANGEMENTS sets how many random arrangements run (default 300; 100
// under ASan, 20 under TSan), KVO_ARRANGEMENT_SEED the first seed (arrangement i uses
// seed + i, so one found failing reruns alone with its seed and a count of 1).
#include "arrangement_run.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace arrangerun;

namespace {

// Bounds of timer calls: until the pre-roll ends, per play chunk, and for a
// whole export (the export moves one step of 18900 bytes per call at most).
constexpr int64_t kStartBound = 3000;
constexpr int64_t kChunkBound = 400;
int64_t exportBound(int32_t end) { return 3000 + int64_t(end) / 18900 * 4; }

// How many random arrangements run by default: fewer under a sanitizer, so
// that each build runs them in well under a minute.
int64_t defaultCount() {
#if defined(__SANITIZE_THREAD__)
  return 20;
#elif defined(__SANITIZE_ADDRESS__)
  return 100;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return 20;
#elif __has_feature(address_sanitizer)
  return 100;
#else
  return 300;
#endif
#else
  return 300;
#endif
}

int64_t envNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

Arrangement defaultPlacements() {
  Arrangement a;
  for (ChannelKind& k : a.kinds) k = Centre;
  a.kinds[kLeftOnlyTrack] = LeftOnly;
  a.kinds[kRightOnlyTrack] = RightOnly;
  a.trigger = INT32_MAX; // no late clips
  return a;
}

class ShortArrangementTest : public ArrangementRunner {
 protected:
  // Before the mend the pre-roll of a short arrangement waited for more than
  // the export's completeness rule: it must end exactly when that rule holds.
  void afterPreRollTick() override {
    if (int64_t(eng.arrange.endPosition) - 64 < eng.arrange.preRoll) {
      EXPECT_EQ(eng.arrange.playing == 1, arrangementComplete());
    }
  }
};

} // namespace

// One clip on a track of each placement, ending before, at and after the end
// of an arrangement shorter than the pre-roll (3 s), or just longer than it
// (within a render margin, where a side track still cannot reach it).
TEST_F(ShortArrangementTest, PlaysAndExportsWhateverThePlacement) {
  const struct {
    const char* name;
    int track;
    ChannelKind kind;
  } placements[] = {{"centre", 0, Centre},
                    {"left", kLeftOnlyTrack, LeftOnly},
                    {"right", kRightOnlyTrack, RightOnly},
                    {"muted", 8, Muted}};
  const struct {
    const char* name;
    int32_t fromEnd; // the clip's end relative to the arrangement's end; 0 open
  } endings[] = {{"before", -40000}, {"at", 0}, {"after", 1}};
  for (int32_t end : {529200, 890000}) {
    for (const auto& p : placements) {
      for (const auto& e : endings) {
        SCOPED_TRACE(std::string(p.name) + " clip ending " + e.name + " end " +
                     std::to_string(end));
        Arrangement a = defaultPlacements();
        a.end = end;
        a.kinds[p.track] = p.kind;
        const int32_t start = 20000;
        const int32_t frames = (end - start) / 4 + 20000;
        const int32_t length = e.fromEnd == 1 ? 0 : end - start + e.fromEnd;
        a.clips.push_back({p.track, 0, start, length, 0, 256, frames, false, false});
        writeClips(a);
        const Outcome played = play(a, kStartBound, kChunkBound);
        EXPECT_TRUE(played.finished) << "playback: " << played.failure;
        const Outcome exported = exportRun(a, exportBound(end));
        EXPECT_TRUE(exported.finished) << "export: " << exported.failure;
        if (!played.finished || !exported.finished) continue;
        EXPECT_EQ(compare(played, exported), "");
        // The clip stays where its track places it.
        int64_t left = 0, right = 0, differ = 0;
        for (size_t i = 0; i + 1 < played.sound.size(); i += 2) {
          left += std::abs(played.sound[i]);
          right += std::abs(played.sound[i + 1]);
          differ += played.sound[i] != played.sound[i + 1];
        }
        EXPECT_EQ(left > 0, p.kind == Centre || p.kind == LeftOnly);
        EXPECT_EQ(right > 0, p.kind == Centre || p.kind == RightOnly);
        if (p.kind == Centre) {
          EXPECT_EQ(differ, 0);
        }
      }
    }
  }
}

namespace {

int32_t uniform(std::mt19937& r, int64_t lo, int64_t hi) {
  return int32_t(std::uniform_int_distribution<int64_t>(lo, hi)(r));
}

Arrangement randomArrangement(uint32_t seed) {
  std::mt19937 r(seed);
  Arrangement a;
  switch (uniform(r, 0, 9)) {
    case 0:
      a.end = uniform(r, 64, 40000);
      break;
    case 1:
    case 2:
    case 3:
      a.end = uniform(r, 40000, 882000);
      break;
    case 4:
    case 5:
      a.end = uniform(r, 860000, 910000);
      break;
    default:
      a.end = uniform(r, 910000, 2300000);
      break;
  }
  a.end &= ~3;
  for (ChannelKind& k : a.kinds) {
    const int v = uniform(r, 0, 19);
    k = v < 11 ? Centre : v < 14 ? LeftOnly : v < 17 ? RightOnly : Muted;
  }
  std::vector<int> tracks(kTracks);
  for (int i = 0; i < kTracks; ++i) tracks[size_t(i)] = i;
  std::shuffle(tracks.begin(), tracks.end(), r);
  tracks.resize(size_t(uniform(r, 1, kTracks)));
  std::vector<int64_t> cursor(kTracks, 0);
  const auto addClip = [&](int track, int64_t start, bool late) {
    Clip c{};
    c.track = track;
    c.format = uniform(r, 0, kFormatCount - 1);
    const int32_t perFrame = outputBytesPerFrame(kFormats[c.format]);
    const double u = std::uniform_real_distribution<double>(0, 1)(r);
    const int64_t out = 2000 + int64_t(u * u * 600000);
    c.frames = int32_t(std::max<int64_t>(out / perFrame, 8));
    // Coded clips are slow to make: a few lengths, each made once.
    if (kFormats[c.format].bits == 0) c.frames = std::min((c.frames / 8000 + 1) * 8000, 40000);
    c.start = int32_t(start) & ~3;
    c.length = uniform(r, 0, 9) < 6 ? 0 : uniform(r, 4, out) & ~3;
    c.skip = uniform(r, 0, 9) < 7 ? 0 : uniform(r, 0, out / 2) & ~15;
    c.gain = uniform(r, 100, 300);
    c.hostHandle = uniform(r, 0, 4) == 0;
    c.queuedLate = late;
    a.clips.push_back(c);
    cursor[size_t(track)] = int64_t(c.start) + int64_t(c.frames) * perFrame + 64;
  };
  for (int t : tracks) {
    const int n = uniform(r, 1, 3);
    // A first clip may start before the arrangement's start.
    int64_t at = uniform(r, 0, 7) == 0 ? -uniform(r, 4, 40000) : uniform(r, 0, a.end);
    for (int i = 0; i < n && at < int64_t(a.end) + 200000; ++i) {
      addClip(t, at, false);
      at = cursor[size_t(t)] + uniform(r, 0, 300000);
    }
  }
  // Clips queued while playing, more than a clear limit ahead of what is heard.
  a.trigger = INT32_MAX;
  const int32_t trigger = kChunkBytes * uniform(r, 3, 8);
  const int64_t ahead = int64_t(trigger) + 1058400 + 40000;
  if (ahead + 20000 < a.end && uniform(r, 0, 1) == 0) {
    a.trigger = trigger;
    for (int i = uniform(r, 1, 3); i > 0; --i) {
      const int t = uniform(r, 0, kTracks - 1);
      addClip(t, std::max(ahead, cursor[size_t(t)]) + uniform(r, 0, 200000), true);
    }
  }
  return a;
}

class RandomArrangementsTest : public ArrangementRunner {};

} // namespace

TEST_F(RandomArrangementsTest, StartEndAndExportAsPlayed) {
  const int64_t count = envNumber("KVO_ARRANGEMENTS", defaultCount());
  const uint32_t first = uint32_t(envNumber("KVO_ARRANGEMENT_SEED", 20261223));
  int64_t maxStart = 0, maxExport = 0, failures = 0;
  for (int64_t i = 0; i < count && failures < 3; ++i) {
    const uint32_t seed = first + uint32_t(i);
    const Arrangement a = randomArrangement(seed);
    writeClips(a);
    const Outcome played = play(a, kStartBound, kChunkBound);
    const Outcome exported = played.finished ? exportRun(a, exportBound(a.end)) : Outcome{};
    std::string failure = !played.finished     ? "playback: " + played.failure
                          : !exported.finished ? "export: " + exported.failure
                                               : compare(played, exported);
    if (!failure.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": " << failure << "\n" << a.describe();
    }
    maxStart = std::max({maxStart, played.startCalls, exported.startCalls});
    maxExport = std::max(maxExport, exported.calls);
    for (const std::string& f : files) std::remove(f.c_str());
  }
  std::printf(
      "%lld arrangements from seed %u: at most %lld timer calls to start, %lld to "
      "export\n",
      static_cast<long long>(count), first, static_cast<long long>(maxStart),
      static_cast<long long>(maxExport));
}
