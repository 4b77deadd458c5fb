// What every arrangement command does first: start the engine and queue the
// arrangement as a host would.
#include "commands.h"

#include "kvo32t2.h"

#include <cstdio>

namespace kvotool {

namespace {
const int16_t kNamedFile = 99;
}

int32_t loadPlayable(const std::string& path, const char* verb, Arrangement* a) {
  std::string error;
  // The files are checked before they are measured, so arrangementEnd adds up only positive file
  // lengths.
  if (!loadArrangement(path, a, &error) || !checkClipFiles(*a, path, AWaveDauer, &error)) {
    std::fprintf(stderr, "kvo: %s\n", error.c_str());
    return 0;
  }
  // This can still be 0: a clip at 0:0 whose skip covers its whole file adds nothing.
  const int32_t length = arrangementEnd(*a, AWaveDauer);
  if (length <= 0)
    std::fprintf(stderr, "kvo: %s: nothing to %s (no clip has a length)\n", path.c_str(), verb);
  return length > 0 ? length : 0;
}

bool startEngine(const Arrangement& a) {
  const int32_t status = AInit(0);
  if (status & 1) {
    std::fprintf(stderr, "kvo: the engine could not allocate its buffers (status 0x%04X)\n",
                 unsigned(status & 0xFFFF));
    AEnd();
    return false;
  }
  // AInit has to come first, as clips queued before it are dropped. A value of -1 makes no call
  // and keeps the engine's default; parameter 60 + t is the volume of track t.
  for (int t = 0; t < 16; ++t) {
    if (a.placement[t] >= 0) AMitte(t, a.placement[t]);
    if (a.volume[t] >= 0) RWaveParam(60 + t, a.volume[t]);
  }
  for (const Clip& c : a.clips)
    APlay(0, -1, -1, 0, 0, &kNamedFile, c.file.c_str(), c.track, c.start, c.length, c.skip, c.gain);
  return true;
}

void progress(const char* what, int64_t done, int64_t total) {
  constexpr int kWidth = 40;
  if (total <= 0) total = 1;
  // Clamped so that an overshoot still meets done == total below, which ends the line.
  if (done > total) done = total;
  // Redrawn only when the percentage moves.
  static int shown = -1;
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == shown) return;
  shown = percent;
  const int filled = static_cast<int>(done * kWidth / total);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  std::fprintf(stderr, "\r%s [%s] %3d%%", what, bar, percent);
  if (done == total) {
    std::fputc('\n', stderr);
    // The static percentage outlives the call, so it is reset for the next bar to draw from its
    // first step.
    shown = -1;
  }
  std::fflush(stderr);
}

} // namespace kvotool
