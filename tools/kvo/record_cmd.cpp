// kvo record OUT.wav [--seconds N] [--count-in] [--over ARR]: records from the
// wave input (KVO_WAVEIN names it) into a mono WAV file, as a host does with
// ARecTest, ARecInit, ARecStart, ARecTimer polled and ARecStop; optionally
// over an arrangement playing, after a two-bar count-in. The level and the
// elapsed time show on the terminal; lost sound is reported. The output is
// checked first.
#include "commands.h"
#include "options.h"
#include "outputs.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace kvotool {

namespace {

constexpr int kPollMs = 500; // well within the input's 2.7 s of buffers
// Two bars of the click.
constexpr double kCountInSeconds = 2.0 * KVO_BYTES_PER_BAR / KVO_BYTES_PER_SECOND;

struct RecordOptions {
  std::string out, over, type;
  SoundOutput target; // where `out` is recorded
  double seconds = 0; // 0: until Ctrl-C (or the arrangement's end)
  bool countIn = false;
};

// The options; kGoOn, or the exit code of the help or a usage error.
int parse(int argc, char** argv, RecordOptions* o) {
  CLI::App app;
  app.add_option("OUT", o->out)->required();
  app.add_option("--seconds", o->seconds)->check(decimal(0, 86400));
  CLI::Option* over = app.add_option("--over", o->over);
  app.add_flag("--count-in", o->countIn)->needs(over);
  addTypeOption(app, &o->type);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  return soundOutput("record", o->out, o->type, "take", &o->target) ? kGoOn : ExitUsage;
}

// The engine started, with the sound device open when there is an
// arrangement to play (its clips are placed after ARecTest, which resets the
// tracks).
bool start(const RecordOptions& o, Arrangement* a, int32_t* length, int* exit) {
  if (!o.over.empty()) {
    *length = loadPlayable(o.over, "record", o.out, a, exit);
    if (*length == 0) return false;
  }
  // Configuration type 3: the input's level is measured.
  ATyp(3);
  const int32_t status = AInit(0);
  if (status & KVO_STATUS_NO_ENGINE) {
    std::fprintf(stderr, "kvo record: the engine could not start (status 0x%04X)\n",
                 unsigned(status & 0xFFFF));
    AEnd();
    *exit = ExitEngine;
    return false;
  }
  if (!o.over.empty() && (DStart(0) & KVO_STATUS_NO_SOUND)) {
    std::fprintf(stderr, "kvo record: no sound device could be opened to play %s\n",
                 o.over.c_str());
    AEnd();
    *exit = ExitNoDevice;
    return false;
  }
  return true;
}

// Polls the input until the time is up, the arrangement has ended or a
// signal came; returns the status bits the polls reported.
int32_t poll(const RecordOptions& o, int32_t length) {
  const bool terminal = isatty(STDERR_FILENO) == 1 && !quiet();
  const double lead = o.countIn ? kCountInSeconds : 0;
  const int32_t endMs = length / 882 * 5;
  const auto t0 = std::chrono::steady_clock::now();
  int32_t bits = 0;
  int waitMs = kPollMs;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    bits |= ARecTimer();
    const int32_t songMs = length > 0 ? AGetTime(0) : 0;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - lead;
    // After a count-in the take starts with the song: its time is the song's.
    if (o.countIn) elapsed = songMs > 0 ? songMs / 1000.0 : std::min(elapsed, -0.1);
    if (terminal) {
      const int32_t level = ARecPegel(1);
      char meter[33];
      const int n = level * 32 / 32769;
      for (int i = 0; i < 32; ++i) meter[i] = i < n ? '#' : '.';
      meter[32] = 0;
      if (elapsed < 0)
        std::fprintf(stderr, "\rcount-in %4.1f s                                    ", -elapsed);
      else
        std::fprintf(stderr, "\r%8.1f s  level %s%s", elapsed, meter,
                     bits & KVO_STATUS_WRITE_FAILED ? "  LOST" : "");
    }
    if (interrupted()) break;
    if (o.seconds > 0 && elapsed >= o.seconds) break;
    if (length > 0 && songMs >= endMs) break;
    // The last poll comes when the time is up.
    waitMs = o.seconds > 0 && elapsed >= 0
                 ? std::clamp(int((o.seconds - elapsed) * 1000), 1, kPollMs)
                 : kPollMs;
  }
  if (terminal) std::fputc('\n', stderr);
  return bits;
}

// The output checked before anything is recorded: it can be created, and it
// is not the file KVO_WAVEIN plays as the microphone.
bool outputUsable(const RecordOptions& o, int* exit) {
  const char* input = std::getenv("KVO_WAVEIN");
  if (input && std::strncmp(input, "file:", 5) == 0 && sameFile(o.out, input + 5)) {
    std::fprintf(stderr,
                 "kvo record: %s is the wave input (KVO_WAVEIN): writing it would destroy it; "
                 "choose another output file\n",
                 o.out.c_str());
    *exit = ExitBadInput;
    return false;
  }
  // With an arrangement its loading checks the output against its files too.
  return !o.over.empty() || checkOutput("record", o.out, "", nullptr, exit);
}

} // namespace

int cmdRecord(int argc, char** argv) {
  RecordOptions o;
  if (const int code = parse(argc, argv, &o); code != kGoOn) return code;
  catchSignals();
  Arrangement a;
  int32_t length = 0;
  int exit = ExitDone;
  if (!outputUsable(o, &exit)) return exit;
  if (!start(o, &a, &length, &exit)) {
    removeConvertedFiles();
    return exit;
  }
  const int32_t duplex = ARecTest(o.target.wav.c_str());
  if (duplex == 0) {
    std::fprintf(stderr, "kvo record: no wave input could be opened (KVO_WAVEIN=%s)\n",
                 std::getenv("KVO_WAVEIN") ? std::getenv("KVO_WAVEIN") : "");
    AEnd();
    removeConvertedFiles();
    return ExitNoDevice;
  }
  if (duplex == 1 && length > 0)
    std::fprintf(stderr,
                 "kvo record: warning: the input works only with the sound device "
                 "shut: the arrangement is not heard\n");
  if (length > 0) placeClips(a);
  int32_t bits = 0;
  if (o.countIn) {
    // The count-in's end starts the take, then the arrangement.
    REffekt("RecMode", 1);
  } else {
    bits |= ARecInit(0);
    bits |= ARecStart();
  }
  if (length > 0) {
    AStart(length);
    RWaveParam(50, 1);
  }
  if (!quiet())
    std::fprintf(stderr, "kvo record: recording into %s%s\n", o.out.c_str(),
                 o.seconds > 0 ? "" : " until Ctrl-C");
  bits |= poll(o, length);
  // The take is shifted by it at the stop.
  const int32_t latency = o.countIn ? REffekt("GetVersatz", 0) : 0;
  const int32_t result = ARecStop();
  // A take that could not be finished whole is kept under a name of its own.
  char kept[260] = {};
  AGetString(kept, 0);
  AEnd();
  removeConvertedFiles();
  const bool stopped = interrupted() && o.seconds > 0;
  if (result & KVO_STATUS_WRITE_FAILED) {
    struct stat st;
    const std::string where = kept[0] && stat(kept, &st) == 0 ? keepFile(kept) : "";
    if (!where.empty())
      std::fprintf(stderr,
                   "kvo record: sound was lost (the input was not polled in time, or the disk is "
                   "full) or %s could not be written whole; the take as captured is kept in %s\n",
                   o.out.c_str(), where.c_str());
    else
      std::fprintf(stderr,
                   "kvo record: sound was lost (the input was not polled in time, or the disk is "
                   "full); %s holds the take with silence where sound is missing\n",
                   o.out.c_str());
    return ExitOutput;
  }
  if ((bits | result) & KVO_STATUS_WAVE_INPUT_NOT_READY) {
    std::fprintf(stderr, "kvo record: the wave input did not start\n");
    return ExitNoDevice;
  }
  std::string error;
  if (!finishSoundOutput(o.target, &error)) {
    std::fprintf(stderr, "kvo record: %s: %s\n", o.out.c_str(), error.c_str());
    return ExitOutput;
  }
  if (!quiet() && o.countIn)
    std::fprintf(stderr, "kvo record: latency between playback and capture %d bytes (%.1f ms)\n",
                 latency, latency / 88.2);
  if (!quiet()) std::fprintf(stderr, "wrote %s: no sound lost\n", o.out.c_str());
  return stopped ? ExitInterrupted + interruptSignal() : ExitDone;
}

} // namespace kvotool
