// What the fuzz targets share: a private temporary directory per process,
// writing an input or samples to a file there, the engine's temporary file
// names, unloading the loop, and one engine per process on the null
// sink with the virtual clock (no real device is ever opened). The simulation
// controls the targets use are included here, in one place.
#pragma once

#include "host/engine.h"
#include "platform/posix/sim/sim.h"
#include "platform/posix/sim/sound.h"
#include "platform/posix/sim/wavein.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzsupport {

// The process's own directory, ending in '/'; TMPDIR and the system root
// point into it, so the engine's own files stay there too.
inline const std::string& dir() {
  static const std::string d = [] {
    char pattern[] = "/tmp/kvo-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    const std::string s = std::string(pattern) + "/";
    setenv("TMPDIR", s.c_str(), 1);
    setenv("KVO_SYSTEM_ROOT", s.c_str(), 1);
    return s;
  }();
  return d;
}

// Writes `size` bytes to the file `name` in dir(); false when it cannot.
inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// `n` distinct 16-bit samples, a different run for each seed.
inline std::vector<int16_t> ramp(size_t n, unsigned seed) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i * 7919u + seed * 40503u);
  return s;
}

// Writes the samples to `path` as a raw 16-bit file; false when it cannot.
inline bool writeSamples(const std::string& path, const std::vector<int16_t>& s) {
  return writeFile(path, reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2);
}

// The length of the file at `path`, -1 when it cannot be opened.
inline int64_t fileBytes(const std::string& path) {
  const plat::FileHandle f = plat::fileOpen(path.c_str(), plat::AccessRead, plat::ShareRead,
                                            plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return -1;
  const int64_t n = plat::fileSize(f);
  plat::fileClose(f);
  return n;
}

// The engine's temporary file `index` (AGetString), e.g. 1 the loop file.
inline std::string tempName(int index) {
  char name[260];
  kvo::AGetString(name, index);
  return name;
}

// Unloads the loop by a load that fails (without RWaveStop's 100 ms wait)
// and clears matrix mode, which only RWaveStop ends; the load's answer.
inline int32_t unloadLoop() {
  const int32_t r = kvo::RWaveLaden("", 0, 0, 0, 0);
  kvo::eng.loop.matrixMarker = 0;
  kvo::eng.loop.matrixLength = 0;
  return r;
}

// AInit once per process, on the null sink and the virtual clock.
inline bool engineUp() {
  static const bool up = [] {
    dir();
    setenv("KVO_AUDIO", "null", 1);
    sim::setSoundClock(sim::SoundClock::Virtual);
    return kvo::AInit(0) == 0;
  }();
  return up;
}

// engineUp, and the worker asked to end: only the input's own refill passes
// (DPlayUpdate) move the slots on, so a run repeats exactly.
inline bool engineAlone() {
  static const bool up = engineUp() && kvo::AExit() == 1;
  return up;
}

// A little-endian 32-bit value of the input.
inline int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

// Plays the clips queued on `track` to their end, twice over (the second round
// starts the clips queued behind them), with the render step running freely;
// aborts when a clip never ends (a hang), then stops the arrangement.
inline void playQueuedClips(int track) {
  using namespace kvo;
  ArrangeGroup& a = eng.arrange;
  Track& t = a.tracks[track];
  for (int round = 0; round < 2; ++round) {
    while (APickNextClip() == 1) {
    }
    // The whole ring is cleared and final.
    a.clearedMark = kOpenEnd;
    a.centreMark = kOpenEnd;
    for (int i = 0; i < 100000 && t.state != Idle; ++i) {
      {
        LockScope render(RenderLock);
        ARenderStep();
      }
      LockScope stream(StreamLock);
      AFillTrackRings(2);
    }
    if (t.state != Idle) std::abort();
  }
  AStopNow();
}

} // namespace fuzzsupport
