// kvo play ARRANGEMENT [--out FILE.wav]: plays the arrangement in real time
// through the sound device, the worker driving the sequencer timer.
#include "commands.h"
#include "options.h"
#include "outputs.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kvotool {

namespace {

// Runs `f` with stderr gathered into a file of the run's directory: the
// engine explains each refusal of a sink there, as often as it tries. The
// distinct reasons go into `why` ("REASON; REASON").
template <class F> auto gatherRefusals(F f, std::string* why) {
  std::fflush(stderr);
  const std::string log = runDirectory() + "refusals.txt";
  const int saved = dup(STDERR_FILENO);
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0 && saved >= 0) dup2(fd, STDERR_FILENO);
  if (fd >= 0) close(fd);
  const auto result = f();
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  std::ifstream in(log);
  std::vector<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    const size_t refused = line.find("refused: ");
    if (refused != std::string::npos) line = line.substr(refused + 9);
    if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
  }
  std::remove(log.c_str());
  why->clear();
  for (const std::string& r : seen) *why += (why->empty() ? "" : "; ") + r;
  return result;
}

// True when the engine opens its sound device on the sink KVO_AUDIO names,
// tried in an engine of its own: after a refused first start the device is
// not tried again. `why` says why not.
bool sinkOpens(const char* sink, std::string* why) {
  setenv("KVO_AUDIO", sink, 1);
  return gatherRefusals(
      [] {
        const bool ok = (AInit(0) & KVO_STATUS_NO_ENGINE) == 0 && (DStart(0) & KVO_STATUS_NO_SOUND) == 0;
        AEnd();
        return ok;
      },
      why);
}

// Picks the sink KVO_AUDIO names, or else the first of pulse, alsa and null
// that opens (each tried under its name, so that kvo knows which one it is),
// and says which; when none opens, one line says what was tried and why it
// failed.
void pickSink() {
  const char* named = std::getenv("KVO_AUDIO");
  if (named && *named) {
    if (!quiet()) std::fprintf(stderr, "kvo play: playing through KVO_AUDIO=%s\n", named);
    return;
  }
  std::string tried;
  for (const char* sink : {"pulse", "alsa"}) {
    std::string why;
    if (sinkOpens(sink, &why)) {
      if (!quiet()) std::fprintf(stderr, "kvo play: playing through %s\n", sink);
      return;
    }
    tried += (tried.empty() ? "" : ", ") + std::string(sink) + ": " + (why.empty() ? "refused" : why);
  }
  setenv("KVO_AUDIO", "null", 1);
  std::fprintf(stderr,
               "kvo play: warning: neither pulse nor alsa opened (%s): playing into the null sink, "
               "which keeps time but sounds nowhere (KVO_AUDIO names a sink)\n",
               tried.c_str());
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
  std::string why;
  const int32_t opened = gatherRefusals([] { return DStart(0); }, &why);
  status = (status & ~KVO_STATUS_NO_SOUND) | opened;
  if (opened & KVO_STATUS_NO_SOUND) {
    std::fprintf(stderr, "kvo play: no sound device: the sink KVO_AUDIO=%s could not be opened%s%s\n",
                 std::getenv("KVO_AUDIO"), why.empty() ? "" : ": ", why.c_str());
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
    progress("play", ms, endMs, 0.001);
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
