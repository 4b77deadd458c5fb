// kvo play ARRANGEMENT [--out FILE.wav]: plays the arrangement in real time
// through the sound device, the worker driving the sequencer timer.
#include "commands.h"

#include "kvo32t2.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace kvotool {

int cmdPlay(int argc, char** argv) {
  std::string arr, out;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (arr.empty()) {
      arr = argv[i];
    } else {
      std::fprintf(stderr, "kvo play: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (arr.empty()) {
    std::fprintf(stderr, "usage: kvo play ARRANGEMENT [--out FILE.wav]\n");
    return 2;
  }
  Arrangement a;
  const int32_t length = loadPlayable(arr, "play", &a);
  if (length == 0) return 1;
  // The device's sink: what it played, as a WAV file.
  if (!out.empty()) setenv("KVO_AUDIO", ("wav:" + out).c_str(), 1);
  if (!startEngine(a)) return 1;
  if (DStart(0) & 0x02) {
    std::fprintf(stderr, "kvo: no sound device\n");
    AEnd();
    return 3;
  }
  AStart(length);
  RWaveParam(50, 1);
  const int32_t endMs = length / 882 * 5;
  // The pre-roll (up to 5 s of mixing) comes before the first sound.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(endMs + 15000);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int32_t ms = AGetTime(0);
    progress("play", ms, endMs);
    if (ms >= endMs) break;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "\nkvo: playback did not reach the end in time\n");
      AStop();
      AEnd();
      return 1;
    }
  }
  AStop();
  AEnd();
  if (!out.empty()) std::fprintf(stderr, "wrote %s\n", out.c_str());
  return 0;
}

} // namespace kvotool
