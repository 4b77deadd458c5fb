// Whole arrangements run as a host runs them, twice: played through the
// software sound device on the virtual clock, and exported. The playback run
// ends the worker and does its work on the test's thread (clip starts and
// refills with a disk that is never slow, the timer, the slot refill), so every
// run is deterministic and its timer calls can be counted; the export run is
// driven by RTimer alone, as the worker stands aside during an export.
#pragma once

#include "support/clip_files.h"
#include "support/engine_fixture.h"
#include "support/tp_encoder.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace arrangerun {

using namespace kvo;
using clipfiles::Bytes;

struct Format {
  uint32_t rate;
  uint16_t channels, bits; // bits 0: a coded "tP" clip
};
inline const Format kFormats[] = {
    {44100, 1, 16}, {44100, 2, 16}, {44100, 1, 8}, {44100, 2, 8},  {22050, 1, 16},
    {22050, 2, 16}, {22050, 1, 8},  {22050, 2, 8}, {11025, 1, 16}, {11025, 2, 16},
    {11025, 1, 8},  {11025, 2, 8},  {44100, 1, 0},
};
constexpr int kFormatCount = int(sizeof kFormats / sizeof kFormats[0]);

// Output bytes a source frame makes.
inline int32_t outputBytesPerFrame(const Format& f) {
  return f.rate == 11025 ? 16 : f.rate == 22050 ? 8 : 4;
}

struct Clip {
  int track;
  int format;      // index into kFormats
  int32_t start;   // bytes
  int32_t length;  // 0: to the clip's end
  int32_t skip;    // bytes of output skipped at the clip's start
  int32_t gain;    // 256: unity
  int32_t frames;  // source frames
  bool hostHandle; // a stretch of a host file rather than a named file
  bool queuedLate; // queued while playing, once the trigger position is heard
};

struct Arrangement {
  int32_t end = 0;
  ChannelKind kinds[kTracks] = {};
  std::vector<Clip> clips;
  // Heard position (a multiple of the play chunk) at which the late clips are
  // queued; they start more than a clear limit beyond it, ahead of the mix.
  int32_t trigger = 0;

  std::string describe() const {
    std::ostringstream s;
    s << "end " << end << ", trigger " << trigger << ", kinds";
    for (ChannelKind k : kinds) s << ' ' << int(k);
    for (const Clip& c : clips)
      s << "\n  track " << c.track << " format " << c.format << " start " << c.start << " length "
        << c.length << " skip " << c.skip << " gain " << c.gain << " frames " << c.frames
        << (c.hostHandle ? " handle" : "") << (c.queuedLate ? " late" : "");
    return s.str();
  }
};

// Frames of one play chunk, and the heard bytes it moves on.
constexpr int32_t kChunkFrames = 22050;
constexpr int32_t kChunkBytes = kChunkFrames * 4;

// What one run gave.
struct Outcome {
  bool finished = false;
  int64_t startCalls = 0; // RTimer calls until the pre-roll ended
  int64_t calls = 0;      // RTimer calls in all
  std::vector<int16_t> sound;
  int64_t frames = 0; // frames the arrangement publishes: (end - 64) / 4
  std::string failure;
};

class ArrangementRunner : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    unsetenv("KVO_AUDIO");
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
    ABuildDeltaTable(delta);
    // The runs take place on a platform thread, whose sleeps this shortens
    // (the clock is virtual, so nothing else depends on their length).
    sim::setThreadSleepMs(1);
    // Clips and exports in memory where there is a memory file system: the
    // export flushes its file after every step.
    char pattern[] = "/dev/shm/kvo-arrange-XXXXXX";
    filesDir = mkdtemp(pattern) ? std::string(pattern) + "/" : dir;
  }
  void TearDown() override {
    sim::setThreadSleepMs(0);
    if (filesDir != dir) std::filesystem::remove_all(filesDir);
    EngineTest::TearDown();
    sim::soundReset();
  }

  // Source samples: two triangle waves, small enough that sixteen tracks sum
  // without clipping (the order of the sums then does not matter).
  static std::vector<int16_t> wave(size_t n, uint32_t seed) {
    std::vector<int16_t> s(n);
    const int32_t p1 = 300 + int32_t(seed % 7) * 97, p2 = 37 + int32_t(seed % 5) * 11;
    const auto tri = [](int64_t i, int32_t p, int32_t amp) {
      const int32_t x = int32_t(i % p);
      return (x < p / 2 ? x : p - x) * 4 * amp / p - amp;
    };
    for (size_t i = 0; i < n; ++i)
      s[i] = static_cast<int16_t>(tri(int64_t(i) + seed, p1, 1300) + tri(int64_t(i), p2, 500));
    return s;
  }

  Bytes clipBytes(const Clip& c, uint32_t seed) {
    const Format& f = kFormats[c.format];
    const std::vector<int16_t> left = wave(size_t(c.frames), seed);
    if (f.bits == 0) {
      // The encoder is slow: each clip is made once per test.
      const auto key = std::make_pair(c.frames, seed);
      auto it = coded.find(key);
      if (it == coded.end()) it = coded.emplace(key, tptest::encodeTp(left, delta).bytes).first;
      return it->second;
    }
    wavtest::Wav w;
    w.rate = f.rate;
    w.channels = f.channels;
    w.bits = f.bits;
    std::vector<int16_t> s;
    for (int16_t v : left) {
      s.push_back(f.bits == 8 ? int16_t(v >> 8) : v);
      if (f.channels == 2) s.push_back(f.bits == 8 ? int16_t(-v >> 9) : int16_t(-v / 2 + 77));
    }
    w.data = wavtest::pcm(s, f.bits);
    return wavtest::build(w);
  }

  // Writes the arrangement's clip files (host-handle clips sit inside other
  // bytes).
  void writeClips(const Arrangement& a) {
    files.clear();
    offsets.clear();
    sizes.clear();
    for (size_t i = 0; i < a.clips.size(); ++i) {
      const bool isCoded = kFormats[a.clips[i].format].bits == 0;
      const Bytes b = clipBytes(a.clips[i], isCoded ? uint32_t(i % 5) : uint32_t(i * 7 + 1));
      Bytes file;
      int32_t offset = 0;
      if (a.clips[i].hostHandle) {
        file = clipfiles::pattern(1000 + 16 * i, uint32_t(i));
        offset = int32_t(file.size());
      }
      file.insert(file.end(), b.begin(), b.end());
      if (a.clips[i].hostHandle) {
        const Bytes tail = clipfiles::pattern(3000, uint32_t(i + 100));
        file.insert(file.end(), tail.begin(), tail.end());
      }
      const std::string name = filesDir + "clip" + std::to_string(i) + ".bin";
      clipfiles::writeFile(name, file);
      files.push_back(name);
      offsets.push_back(offset);
      sizes.push_back(int32_t(b.size()));
    }
  }

  void queue(const Arrangement& a, bool late) {
    for (size_t i = 0; i < a.clips.size(); ++i) {
      const Clip& c = a.clips[i];
      if (c.queuedLate != late) continue;
      if (c.hostHandle) {
        const plat::FileHandle h = clipfiles::openRead(files[i]);
        handles.push_back(h);
        clipfiles::queueHandle(c.track, h, sizes[i], offsets[i], c.start, c.length, c.skip, c.gain);
      } else {
        clipfiles::queueFile(c.track, files[i], c.start, c.length, c.skip, c.gain);
      }
    }
  }

  void startEngine(const Arrangement& a) {
    init();
    for (int t = 0; t < kTracks; ++t) AMitte(t, a.kinds[t]);
  }

  // AEnd stops the arrangement itself once the worker has ended, as it has
  // here before AEnd.
  void endEngine() {
    AEnd();
    for (plat::FileHandle h : handles) plat::fileClose(h);
    handles.clear();
    zeroRecord(eng);
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
  }

  // The pump step's work on this thread, without its waits.
  static void pump() {
    LockScope stream(StreamLock);
    for (int i = 0; i < 1000 && (APickNextClip() == 1 || AFillTrackRings(0)); ++i) {
    }
  }

  // The marks and busy tracks, for a failure's message.
  static std::string state() {
    const ArrangeGroup& a = eng.arrange;
    std::ostringstream m;
    m << "; centre " << a.centreMark << " cleared " << a.clearedMark << " limit "
      << eng.sound.slots[1].writeLimit << " complete " << arrangementComplete();
    for (int i = 0; i < kTracks; ++i) {
      const Track& t = a.tracks[i];
      if (t.state != Idle || !ringEmpty(t))
        m << "; track " << i << " state " << t.state << " at " << t.render.outputPos << " end "
          << t.render.clipEnd << " unread " << unreadBytes(t)
          << (ringEmpty(t) ? "" : " next " + std::to_string(nextStart(t)));
    }
    return m.str();
  }

  // Called after every pre-roll tick of a playback (for checks of the tick).
  virtual void afterPreRollTick() {}

  // Runs f on a thread made by the platform layer.
  template <class F>
  static void onPlatformThread(F f) {
    struct Body {
      static uint32_t run(void* p) {
        (*static_cast<F*>(p))();
        return 0;
      }
    };
    uint32_t id = 0;
    const plat::ThreadHandle t = plat::threadCreate(&Body::run, &f, &id);
    ASSERT_TRUE(t);
    ASSERT_TRUE(plat::threadWait(t, 600000));
    plat::threadClose(t);
  }

  // Plays the arrangement to its end and returns what slot 1 played, the
  // first (end - 64) / 4 frames.
  Outcome play(const Arrangement& a, int64_t startBound, int64_t chunkBound) {
    Outcome o;
    onPlatformThread([&] { o = playHere(a, startBound, chunkBound); });
    return o;
  }
  Outcome exportRun(const Arrangement& a, int64_t bound) {
    Outcome o;
    onPlatformThread([&] { o = exportHere(a, bound); });
    return o;
  }

  Outcome playHere(const Arrangement& a, int64_t startBound, int64_t chunkBound) {
    Outcome o;
    startEngine(a);
    AExit();
    if (!plat::threadWait(eng.core.workerHandle, 2000)) {
      o.failure = "the worker did not end";
      endEngine();
      return o;
    }
    queue(a, false);
    const int64_t frames = (int64_t(a.end) - 64) / 4;
    sim::soundTapStart(uint32_t(frames + 4 * kChunkFrames));
    AStartNow(a.end); // the worker's side of AStart
    const auto tick = [&] {
      pump();
      RTimer();
      ++o.calls;
      DPlayUpdate();
    };
    const SoundSlot& s = eng.sound.slots[1];
    while (!(eng.arrange.playing == 1 && s.ringLength.acquire() == kMixRingSize)) {
      if (o.calls >= startBound) {
        o.failure = "the pre-roll never ended";
        endEngine();
        return o;
      }
      const bool preRoll = eng.arrange.playing == 0;
      tick();
      if (preRoll) afterPreRollTick();
    }
    o.startCalls = o.calls;
    bool late = false;
    const int64_t lastByte = int64_t(a.end) - 64;
    for (int64_t played = 0; played < frames + kChunkFrames; played += kChunkFrames) {
      if (!late && played * 4 >= a.trigger) {
        queue(a, true);
        late = true;
      }
      // Slot 1 filled as far ahead as it goes, or with all that will be mixed
      // (once the mix is complete the refill writes its last bytes, however
      // few, and silence after them).
      const int64_t need = std::min<int64_t>(played * 4 + 295160 - kRingTopUp, lastByte);
      for (int64_t n = 0; s.written < need; ++n) {
        if (n >= chunkBound) {
          o.failure = "slot 1 not filled at frame " + std::to_string(played) + ": written " +
                      std::to_string(s.written) + ", need " + std::to_string(need) + state();
          endEngine();
          return o;
        }
        tick();
      }
      sim::soundAdvance(uint32_t(kChunkFrames));
    }
    tick();
    if (AGetTime(1) <= 0) o.failure = "AGetTime(1) stayed 0";
    // What the slot played: the ring up to its last byte, silence after it.
    o.sound = sim::soundTapBuffer(sim::soundBufferId(s.buffer));
    o.sound.resize(size_t(std::clamp<int64_t>(s.written, 0, frames * 4) / 4 * 2));
    o.frames = frames;
    o.finished = o.failure.empty();
    endEngine();
    return o;
  }

  // Exports the arrangement at 44100 Hz, its length its end position, and
  // returns the file's samples.
  Outcome exportHere(const Arrangement& a, int64_t bound) {
    Outcome o;
    startEngine(a);
    ASetPitch(6300);
    queue(a, false);
    const std::string out = filesDir + "export.wav";
    AExport(out.c_str(), a.end);
    AStart(a.end);
    const int32_t endMs = a.end / 882 * 5;
    bool late = false;
    while (AGetTime(0) <= endMs) {
      if (!late && eng.arrange.exportPosition >= a.trigger) {
        queue(a, true);
        late = true;
      }
      if (o.calls >= bound) {
        o.failure = "the export did not finish: at " + std::to_string(eng.arrange.exportPosition);
        break;
      }
      RTimer();
      ++o.calls;
      if (eng.arrange.playing == 1 && o.startCalls == 0) o.startCalls = o.calls;
    }
    if (eng.arrange.lateCount != 0) o.failure = "clips were late";
    AExport("", 0);
    const Bytes b = readFile(out);
    if (b.size() != size_t(a.end) + 44 && o.failure.empty())
      o.failure = "the export wrote " + std::to_string(b.size()) + " bytes";
    if (b.size() > 44) {
      o.sound.resize((b.size() - 44) / 2);
      std::memcpy(o.sound.data(), b.data() + 44, o.sound.size() * 2);
    }
    o.finished = o.failure.empty();
    endEngine();
    return o;
  }

  // The export against what the device played: each sample scaled by
  // 65535/65536 as the export's resampler does at 44100 Hz, then silence.
  static std::string compare(const Outcome& played, const Outcome& exported) {
    const size_t valid = played.sound.size();
    if (exported.sound.size() < valid) return "the export is shorter than what was played";
    for (size_t i = 0; i < valid; ++i) {
      const int16_t want = int16_t((int32_t(played.sound[i]) * 65535) >> 16);
      if (exported.sound[i] != want)
        return "first difference at sample " + std::to_string(i) + ": exported " +
               std::to_string(exported.sound[i]) + ", played " + std::to_string(played.sound[i]);
    }
    for (size_t i = size_t(played.frames * 2); i < exported.sound.size(); ++i)
      if (exported.sound[i] != 0) return "sound after the end at sample " + std::to_string(i);
    return "";
  }

  std::string filesDir; // where the clips and the export go
  std::map<std::pair<int32_t, uint32_t>, Bytes> coded;
  int16_t delta[256];
  std::vector<std::string> files;
  std::vector<int32_t> offsets, sizes;
  std::vector<plat::FileHandle> handles;
};

} // namespace arrangerun
