// kvo matrix SAMPLE STEPS OUT.wav [--bars N] [--short]: strikes a sample on
// the engine's play matrix, a grid of sixteenth steps over up to four bars at
// 25 pitches (the grid's format is in tools/kvo/MATRIX.md), and renders the
// loop it makes through the loop player into a mono WAV file, as a host does
// with the parameter block, REffekt's "PlayMatrix" and "MatrixMode" and its
// path command.
#include "commands.h"
#include "matrix_steps.h"
#include "options.h"
#include "outputs.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kvotool {

namespace {

constexpr int32_t kFirstStepSlot = 100;
constexpr int32_t kBarsSlot = 164;
constexpr int32_t kShortSlot = 165;
constexpr int32_t kReload = 123;
constexpr double kMonoBytesPerSecond = 88200.0;

bool fail(const std::string& message) {
  std::fprintf(stderr, "kvo matrix: %s\n", message.c_str());
  return false;
}

// STEPS itself, or with a leading '@' the file it names.
bool readSteps(const std::string& arg, std::vector<int32_t>* steps, int* exit) {
  *exit = ExitUsage;
  std::string text = arg;
  if (!arg.empty() && arg[0] == '@') {
    *exit = ExitBadInput;
    std::ifstream in(arg.substr(1));
    if (!in) return fail("cannot read " + arg.substr(1));
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::string error;
  return parseSteps(text, steps, &error) || fail(error);
}

// The sample as the engine imports it: the file itself, or the tool's
// conversion of a sound the engine does not read as it is.
bool samplePath(const std::string& sample, std::string* path) {
  SoundFile s = examineSound(sample);
  if (!s.error.empty()) return fail(sample + ": " + s.error);
  if (!s.why.empty()) {
    if (!convertSound(&s)) return fail(sample + ": " + s.error);
    if (!quiet()) std::fprintf(stderr, "kvo matrix: %s %s\n", sample.c_str(), s.why.c_str());
  }
  *path = s.playPath;
  return true;
}

// The engine run: the sample imported as the matrix's source (in the run's
// directory), the grid in the parameter block rendered into the loop file,
// loaded in matrix mode (not played) and rendered by the path command; the
// loop's length in `seconds`.
int render(const std::string& sample, const std::vector<int32_t>& steps, int32_t bars,
           bool shortMode, const SoundOutput& out, double* seconds) {
  const int32_t status = AInit(0);
  if (status & KVO_STATUS_NO_ENGINE) {
    AEnd();
    return fail("the engine could not allocate its buffers"), ExitEngine;
  }
  const std::string source = runDirectory() + "kvo32ro.tmp";
  if (RWavToTemp(sample.c_str(), source.c_str(), 0, 0, 0, 0, 0) != 0) {
    AEnd();
    return fail("the engine cannot import " + sample), ExitBadInput;
  }
  for (int i = 0; i < kMaxBars * kStepsPerBar; ++i)
    RWaveParam(kFirstStepSlot + i, i < int(steps.size()) ? steps[size_t(i)] : 0);
  RWaveParam(kBarsSlot, bars);
  RWaveParam(kShortSlot, shortMode ? 1 : 0);
  const bool rendered = REffekt("PlayMatrix", 0) == 1;
  REffekt("MatrixMode", 0);
  REffekt("KonvertMode", 3);
  int code = ExitDone;
  std::remove(out.wav.c_str());
  if (!rendered || RWaveLaden("", kReload, 0, 0, 0) != 0) {
    code = ExitEngine;
    fail("the engine made no loop of the matrix");
  } else if (REffekt(out.wav.c_str(), 0) != 1) {
    code = ExitOutput;
    fail("cannot render into " + out.path);
  }
  AEnd();
  if (code != ExitDone) return code;
  std::error_code ec;
  *seconds = double(fs::file_size(out.wav, ec) - 44) / kMonoBytesPerSecond;
  std::string error;
  if (!finishSoundOutput(out, &error)) return fail(out.path + ": " + error), ExitOutput;
  return code;
}

} // namespace

int cmdMatrix(int argc, char** argv) {
  std::vector<std::string> args(3);
  std::string type;
  int32_t bars = 0;
  bool shortMode = false;
  CLI::App app;
  app.add_option("SAMPLE", args[0])->required();
  app.add_option("STEPS", args[1])->required();
  app.add_option("OUT", args[2])->required();
  app.add_option("--bars", bars)->check(whole(1, kMaxBars));
  app.add_flag("--short", shortMode);
  addTypeOption(app, &type);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  const std::string &sample = args[0], &out = args[2];
  SoundOutput target;
  if (!soundOutput("matrix", out, type, "matrix", &target)) return ExitUsage;
  std::vector<int32_t> steps;
  int exit = ExitDone;
  if (!readSteps(args[1], &steps, &exit)) return exit;
  const int32_t need = int32_t((steps.size() + kStepsPerBar - 1) / kStepsPerBar);
  if (bars == 0) bars = need;
  if (bars < need)
    return fail("the grid has " + std::to_string(steps.size()) + " steps, more than " +
                std::to_string(bars) + " bars hold"),
           ExitUsage;
  const std::string grid = args[1][0] == '@' ? args[1].substr(1) : "";
  for (const auto& [input, what] : {std::pair{sample, "sample"}, {grid, "grid"}}) {
    if (!sameFile(out, input)) continue;
    fail(out + " is the " + what + ": writing it would destroy it; choose another output file");
    return ExitBadInput;
  }
  if (!checkOutput("matrix", out, "", nullptr, &exit)) return exit;
  std::string path;
  if (!samplePath(sample, &path)) {
    removeConvertedFiles();
    return ExitBadInput;
  }

  double seconds = 0;
  const int code = render(path, steps, bars, shortMode, target, &seconds);
  removeConvertedFiles();
  if (code == ExitDone && !quiet())
    std::fprintf(stderr, "wrote %s: %d bar%s of matrix, %.3f s\n", out.c_str(), bars,
                 bars == 1 ? "" : "s", seconds);
  return code;
}

} // namespace kvotool
