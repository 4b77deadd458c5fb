// kvo play ARRANGEMENT [--out FILE.wav]: plays the arrangement in real time
// through the sound device, the worker driving the sequencer timer.
#include "commands.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace kvotool {

namespace {

constexpr int32_t kStatusNoSound = 0x02, kStatusWaveInput = 0x04;

// Opens the sound device on the sink KVO_AUDIO names, or else on the first of
// pulse, alsa and null that opens, and says which; false when none opens.
bool openSink() {
  const char* named = std::getenv("KVO_AUDIO");
  if (named && *named) {
    if (DStart(0) & kStatusNoSound) {
      std::fprintf(stderr, "kvo play: no sound device: the sink KVO_AUDIO=%s could not be opened\n", named);
      return false;
    }
    if (!quiet()) std::fprintf(stderr, "kvo play: playing through KVO_AUDIO=%s\n", named);
    return true;
  }
  // Tried one by one under their names, so that kvo knows which one opened
  // (the engine explains each refusal on stderr).
  for (const char* sink : {"pulse", "alsa"}) {
    setenv("KVO_AUDIO", sink, 1);
    if (DStart(0) & kStatusNoSound) continue;
    if (!quiet()) std::fprintf(stderr, "kvo play: playing through %s\n", sink);
    return true;
  }
  setenv("KVO_AUDIO", "null", 1);
  if (DStart(0) & kStatusNoSound) {
    std::fprintf(stderr, "kvo play: no sound device: not even the null sink opened\n");
    return false;
  }
  std::fprintf(stderr, "kvo play: warning: neither pulse nor alsa opened: playing into the null sink, "
                       "which keeps time but sounds nowhere (KVO_AUDIO names a sink)\n");
  return true;
}

} // namespace

int cmdPlay(int argc, char** argv) {
  std::string arr, out;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1]) {
      std::fprintf(stderr, "kvo play: unknown option '%s'\n", argv[i]);
      return usageError("play");
    } else if (arr.empty()) {
      arr = argv[i];
    } else {
      std::fprintf(stderr, "kvo play: unexpected argument '%s'\n", argv[i]);
      return usageError("play");
    }
  }
  if (arr.empty()) return usageError("play");
  catchSignals();
  Arrangement a;
  int exit = ExitDone;
  const int32_t length = loadPlayable(arr, "play", &a, &exit);
  if (length == 0 || (!out.empty() && !checkOutput("play", out, &a, &exit))) {
    removeConvertedFiles();
    return exit;
  }
  // The device's sink: what it played, as a WAV file.
  if (!out.empty()) setenv("KVO_AUDIO", ("wav:" + out).c_str(), 1);
  int32_t status = 0;
  if (!startEngine(a, &status)) {
    removeConvertedFiles();
    return ExitEngine;
  }
  if (!openSink()) {
    AEnd();
    removeConvertedFiles();
    return ExitNoDevice;
  }
  status |= AStart(length);
  RWaveParam(50, 1);
  const int32_t endMs = length / 882 * 5;
  // The pre-roll (up to 5 s of mixing) comes before the first sound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(endMs + 15000);
  int32_t ms = 0;
  bool late = false;
  while (!interrupted()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ms = AGetTime(0);
    status |= RWavePlay();
    progress("play", ms, endMs);
    if (ms >= endMs) break;
    if (std::chrono::steady_clock::now() > deadline) {
      late = true;
      break;
    }
  }
  progressEnd();
  AStop();
  status |= AEnd();
  removeConvertedFiles();
  if (interrupted()) {
    std::fprintf(stderr, "kvo play: stopped at %.3f s\n", ms / 1000.0);
    return ExitInterrupted + interruptSignal();
  }
  if (late) {
    std::fprintf(stderr, "kvo play: playback did not reach the end in time\n");
    return ExitEngine;
  }
  const int code = reportStatus("play", status & ~kStatusWaveInput);
  if (code == ExitDone && !out.empty() && !quiet()) std::fprintf(stderr, "wrote %s\n", out.c_str());
  return code;
}

} // namespace kvotool
