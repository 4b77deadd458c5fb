// kvo play ARRANGEMENT [--out FILE.wav]: plays the arrangement in real time
// through the sound device, the worker driving the sequencer timer.
#include "commands.h"
#include "options.h"
#include "outputs.h"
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

// True when the engine opens its sound device on the sink KVO_AUDIO names,
// tried in an engine of its own: after a refused first start the device is
// not tried again.
bool sinkOpens(const char* sink) {
  setenv("KVO_AUDIO", sink, 1);
  const bool ok = (AInit(0) & KVO_STATUS_NO_ENGINE) == 0 && (DStart(0) & KVO_STATUS_NO_SOUND) == 0;
  AEnd();
  return ok;
}

// Picks the sink KVO_AUDIO names, or else the first of pulse, alsa and null
// that opens (each tried under its name, so that kvo knows which one it is;
// the engine explains each refusal on stderr), and says which.
void pickSink() {
  const char* named = std::getenv("KVO_AUDIO");
  if (named && *named) {
    if (!quiet()) std::fprintf(stderr, "kvo play: playing through KVO_AUDIO=%s\n", named);
    return;
  }
  for (const char* sink : {"pulse", "alsa"}) {
    if (!sinkOpens(sink)) continue;
    if (!quiet()) std::fprintf(stderr, "kvo play: playing through %s\n", sink);
    return;
  }
  setenv("KVO_AUDIO", "null", 1);
  std::fprintf(stderr,
               "kvo play: warning: neither pulse nor alsa opened: playing into the null sink, "
               "which keeps time but sounds nowhere (KVO_AUDIO names a sink)\n");
}

} // namespace

int cmdPlay(int argc, char** argv) {
  std::string arr, out, type;
  CLI::App app;
  app.add_option("ARRANGEMENT", arr)->required();
  app.add_option("--out", out);
  addTypeOption(app, &type);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  SoundOutput o;
  if (!out.empty() && !soundOutput("play", out, type, "play", &o)) return ExitUsage;
  catchSignals();
  Arrangement a;
  int exit = ExitDone;
  const int32_t length = loadPlayable(arr, "play", out, &a, &exit);
  if (length == 0) {
    removeConvertedFiles();
    return exit;
  }
  // The device's sink: what it played, as a WAV file.
  if (!out.empty()) setenv("KVO_AUDIO", ("wav:" + o.wav).c_str(), 1);
  pickSink();
  int32_t status = 0;
  if (!startEngine(a, &status)) {
    removeConvertedFiles();
    return ExitEngine;
  }
  // AInit keeps the no-sound bit of a refused sink before; the device's
  // opening clears it.
  const int32_t opened = DStart(0);
  status = (status & ~KVO_STATUS_NO_SOUND) | opened;
  if (opened & KVO_STATUS_NO_SOUND) {
    std::fprintf(stderr, "kvo play: no sound device: the sink KVO_AUDIO=%s could not be opened\n",
                 std::getenv("KVO_AUDIO"));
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
  std::string error;
  if (!out.empty() && !finishSoundOutput(o, &error)) {
    std::fprintf(stderr, "kvo play: %s: %s\n", out.c_str(), error.c_str());
    return interrupted() ? ExitInterrupted + interruptSignal() : ExitOutput;
  }
  if (interrupted()) {
    std::fprintf(stderr, "kvo play: stopped at %.3f s\n", ms / 1000.0);
    return ExitInterrupted + interruptSignal();
  }
  if (late) {
    std::fprintf(stderr, "kvo play: playback did not reach the end in time\n");
    return ExitEngine;
  }
  const int code = reportStatus("play", status & ~KVO_STATUS_WAVE_INPUT_NOT_READY);
  if (code == ExitDone && !out.empty() && !quiet()) std::fprintf(stderr, "wrote %s\n", out.c_str());
  return code;
}

} // namespace kvotool
