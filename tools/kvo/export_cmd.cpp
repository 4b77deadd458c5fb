// kvo export ARRANGEMENT OUT.wav [--speed HZ]: renders the arrangement into a
// WAV file as a host does: AExport, AStart, then RTimer until the export's
// clock has passed its end, and AExport again to finish the file.
#include "commands.h"
#include "options.h"
#include "outputs.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace kvotool {

int cmdExport(int argc, char** argv) {
  std::string arr, out, type;
  long speed = 44100;
  CLI::App app;
  app.add_option("ARRANGEMENT", arr)->required();
  app.add_option("OUT", out)->required();
  app.add_option("--speed", speed)->check(whole(37800, 50400));
  addTypeOption(app, &type);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  SoundOutput o;
  if (!soundOutput("export", out, type, "export", &o)) return ExitUsage;
  catchSignals();
  Arrangement a;
  int exit = ExitDone;
  const int32_t length = loadPlayable(arr, "export", out, &a, &exit);
  int32_t status = 0;
  if (length == 0 || !startEngine(a, &status)) {
    removeConvertedFiles();
    return exit ? exit : ExitEngine;
  }
  ASetPitch(static_cast<int32_t>(speed - 37800));
  status |= AExport(o.wav.c_str(), length);
  if (status & KVO_STATUS_NO_EXPORT_FILE) {
    AEnd();
    removeConvertedFiles();
    std::fprintf(stderr, "kvo export: cannot create %s\n", out.c_str());
    return ExitOutput;
  }
  status |= AStart(length);
  // The export's clock (arrangement time) passes the length once the last
  // step is written.
  const int32_t endMs = length / 882 * 5;
  // Every tick moves the export on or mixes towards the next step; a clock
  // that stands still this long means the engine is stuck.
  constexpr int64_t kStallTicks = 2000000;
  int64_t ticks = 0, still = 0;
  int32_t ms = 0, lastMs = -1;
  bool stalled = false;
  while (!interrupted()) {
    status |= RTimer();
    ms = AGetTime(0);
    if (ms > endMs) break;
    still = ms == lastMs ? still + 1 : 0;
    lastMs = ms;
    if (still > kStallTicks) {
      stalled = true;
      break;
    }
    if (++ticks % 64 == 0) progress("export", ms, endMs, 0.001);
  }
  if (!interrupted() && !stalled) progress("export", endMs, endMs, 0.001);
  progressEnd();
  status |= AExport("", 0);
  status |= RWavePlay();
  status |= AEnd();
  removeConvertedFiles();
  struct stat st;
  const double heard = stat(o.wav.c_str(), &st) == 0 && st.st_size > 44
                           ? (st.st_size - 44) / double(KVO_BYTES_PER_SECOND)
                           : 0;
  // What was written, interrupted or not, goes into the output's format.
  std::string error;
  if (!finishSoundOutput(o, &error)) {
    std::fprintf(stderr, "kvo export: %s: %s\n", out.c_str(), error.c_str());
    return interrupted() ? ExitInterrupted + interruptSignal() : ExitOutput;
  }
  if (interrupted()) {
    std::fprintf(stderr, "kvo export: interrupted at %.3f s of the arrangement: %s holds the %.3f s "
                 "written until then\n", std::min(ms, endMs) / 1000.0, out.c_str(), heard);
    return ExitInterrupted + interruptSignal();
  }
  if (stalled) {
    std::fprintf(stderr, "kvo export: the export stalled at %.3f s\n", ms / 1000.0);
    return ExitEngine;
  }
  // The wave input is no matter of an export.
  const int code = reportStatus("export", status & ~KVO_STATUS_WAVE_INPUT_NOT_READY);
  if (code == ExitDone && !quiet()) {
    std::fprintf(stderr, "wrote %s: %.3f s of arrangement", out.c_str(),
                 length / double(KVO_BYTES_PER_SECOND));
    if (speed != 44100) std::fprintf(stderr, " as %.3f s of sound at %ld Hz", heard, speed);
    std::fputc('\n', stderr);
  }
  return code;
}

} // namespace kvotool
