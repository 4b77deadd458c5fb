// kvo loop IN OUT.wav [--pitch N | --tempo PCT] [--slider NAME=VALUE ...]:
// imports a sound as the loop and renders it, pitched or stretched and
// through the effect chain, into a mono WAV file, as a host does with
// RWaveLaden and REffekt's path command. kvo loop --play IN plays it through
// the sound device until Ctrl-C.
#include "commands.h"
#include "options.h"
#include "outputs.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvotool {

const char* const kLoopSliders[17] = {
    "CutOff",     "Resonance",  "OverDrive",     "FilterVolume", "EchoTime",    "FeedBack",
    "EchoVolume", "RobotColor", "RobotVolume",   "Distortion1",  "Distortion2", "SampleVolume",
    "FilterLed",  "EchoLed",    "DistortionLed", "VolLed",       "RoboLed"};

namespace {

constexpr int32_t kUnison = 16384;
constexpr double kMonoSecondsPerByte = 1 / 88200.0;

bool parseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

struct LoopOptions {
  bool play = false;
  std::string in, out, type;
  SoundOutput target; // where `out` is rendered
  long pitch = 0, tempo = 0; // tempo 0: none
  std::vector<std::pair<std::string, long>> sliders;
};

// The options; kGoOn, or the exit code of the help or a usage error.
int parse(int argc, char** argv, LoopOptions* o) {
  std::vector<std::string> sliders;
  CLI::App app;
  app.add_option("IN", o->in)->required();
  app.add_option("OUT", o->out);
  app.add_flag("--play", o->play);
  CLI::Option* pitch = app.add_option("--pitch", o->pitch)->check(whole(-12, 12));
  app.add_option("--tempo", o->tempo)->check(whole(33, 1617))->excludes(pitch);
  app.add_option("--slider", sliders)->allow_extra_args(false);
  addTypeOption(app, &o->type);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  if (o->play != o->out.empty())
    return usageError("loop", o->play ? "--play plays the loop: it takes no OUT" : "OUT is required");
  if (!o->play && !soundOutput("loop", o->out, o->type, "loop", &o->target)) return ExitUsage;
  for (const std::string& s : sliders) {
    const size_t eq = s.find('=');
    long v = 0;
    if (eq == std::string::npos || eq == 0 ||
        !parseInt(s.c_str() + eq + 1, -2147483647L, 2147483647L, &v))
      return usageError("loop", "--slider takes NAME=VALUE, not '" + s + "'");
    o->sliders.emplace_back(s.substr(0, eq), v);
  }
  return kGoOn;
}

// Pitch or tempo, then the sliders. False after saying which slider is not
// one. The pitch is the equal-tempered ratio, in the engine's 1/16384 units
// (the "Taste" steps are up to 9 cents off: 11 semitones up, 1 down); the
// tempo the nearest ratio. What a pure tone then gets is measured in
// tools/loop-pitch-table.sh.
bool applySettings(const LoopOptions& o) {
  if (o.tempo != 0) {
    REffekt("StretchMode", 1);
    REffekt("StretchRegler", static_cast<int32_t>(std::lround(kUnison * 100.0 / o.tempo)));
  } else {
    REffekt("StretchMode", 0);
    REffekt("StretchRegler",
            static_cast<int32_t>(std::lround(kUnison * std::exp2(o.pitch / 12.0))));
  }
  for (const auto& [name, value] : o.sliders) {
    long slot = 0;
    bool known = parseInt(name.c_str(), 19, 36, &slot);
    if (known) {
      RWaveParam(static_cast<int32_t>(slot), static_cast<int32_t>(value));
      continue;
    }
    for (const char* k : kLoopSliders) known = known || strcasecmp(k, name.c_str()) == 0;
    if (!known) {
      std::fprintf(stderr, "kvo loop: '%s' is no slider or switch\n", name.c_str());
      return false;
    }
    REffekt(name.c_str(), static_cast<int32_t>(value));
  }
  return true;
}

// Bytes of the file, and the data length its header states (0 until it is
// written).
void renderedSoFar(const std::string& path, int64_t* size, int64_t* total) {
  struct stat st;
  *size = stat(path.c_str(), &st) == 0 ? st.st_size : 0;
  *total = 0;
  if (*size < 44) return;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char h[44];
    if (std::fread(h, 1, sizeof h, f) == sizeof h)
      *total = int64_t(h[40]) | int64_t(h[41]) << 8 | int64_t(h[42]) << 16 | int64_t(h[43]) << 24;
    std::fclose(f);
  }
}

int render(const LoopOptions& o) {
  const std::string& wav = o.target.wav;
  std::remove(wav.c_str());
  // The render runs inside one engine call; its file shows how far it is.
  std::atomic<bool> done{false};
  int32_t result = 0;
  std::thread worker([&] {
    result = REffekt(wav.c_str(), 0);
    done = true;
  });
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int64_t size = 0, total = 0;
    renderedSoFar(wav, &size, &total);
    if (total > 0 && size - 44 < total) progress("loop", size - 44, total, kMonoSecondsPerByte);
  }
  worker.join();
  int64_t size = 0, total = 0;
  renderedSoFar(wav, &size, &total);
  std::string error;
  if (result != 1 || !finishSoundOutput(o.target, &error)) {
    progressEnd();
    std::fprintf(stderr, "kvo loop: cannot render into %s%s%s\n", o.out.c_str(),
                 error.empty() ? "" : ": ", error.c_str());
    return ExitOutput;
  }
  progress("loop", total, total, kMonoSecondsPerByte);
  progressEnd();
  if (!quiet()) std::fprintf(stderr, "wrote %s: %.3f s of loop\n", o.out.c_str(), total / 88200.0);
  return ExitDone;
}

// Until Ctrl-C (or SIGTERM), which is how it ends: not a failure.
int play(const LoopOptions& o) {
  if (DStart(0) & KVO_STATUS_NO_SOUND) {
    std::fprintf(stderr, "kvo loop: no sound device could be opened\n");
    return ExitNoDevice;
  }
  if (RWaveLaden(o.in.c_str(), 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "kvo loop: cannot import %s\n", o.in.c_str());
    return ExitBadInput;
  }
  catchSignals();
  if (!quiet()) std::fprintf(stderr, "kvo loop: playing %s until Ctrl-C\n", o.in.c_str());
  const bool terminal = isatty(STDERR_FILENO) == 1;
  while (!interrupted()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (terminal && !quiet())
      std::fprintf(stderr, "\r%8.1f s  level %5d", DGetZeit(4) / 88200.0, ARecPegel(0));
  }
  if (terminal && !quiet()) std::fputc('\n', stderr);
  RWaveStop();
  return ExitDone;
}

} // namespace

int cmdLoop(int argc, char** argv) {
  LoopOptions o;
  if (const int code = parse(argc, argv, &o); code != kGoOn) return code;
  if (!o.play) {
    if (sameFile(o.out, o.in)) {
      std::fprintf(stderr, "kvo loop: %s is the sound: writing it would destroy it; choose another "
                           "output file\n", o.out.c_str());
      return ExitBadInput;
    }
    int exit = ExitDone;
    if (!checkOutput("loop", o.out, "", nullptr, &exit)) return exit;
  }
  const int32_t status = AInit(0);
  if (status & KVO_STATUS_NO_ENGINE) {
    std::fprintf(stderr, "kvo loop: the engine could not allocate its buffers (status 0x%04X)\n",
                 unsigned(status & 0xFFFF));
    AEnd();
    return ExitEngine;
  }
  int code = ExitUsage;
  if (applySettings(o)) {
    if (o.play) {
      REffekt("KonvertMode", 0);
      code = play(o);
    } else {
      // Loaded without playing, then rendered.
      REffekt("KonvertMode", 3);
      if (RWaveLaden(o.in.c_str(), 0, 0, 0, 0) != 0) {
        std::fprintf(stderr, "kvo loop: cannot import %s\n", o.in.c_str());
        code = ExitBadInput;
      } else {
        code = render(o);
      }
    }
  }
  AEnd();
  return code;
}

} // namespace kvotool
