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

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The engine's header states the length it was given; at another speed the
// file holds more or less than that, and an interrupted export less. The
// sizes are set to what the file holds.
bool fixHeader(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  uint8_t h[44];
  struct stat st;
  bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "RIFF", 4) == 0 &&
            std::memcmp(h + 36, "data", 4) == 0 && fstat(fileno(f), &st) == 0 && st.st_size >= 44 &&
            st.st_size <= UINT32_MAX;
  if (ok) {
    const uint32_t data = static_cast<uint32_t>(st.st_size - 44) & ~3u;
    put32(h + 4, data + 36);
    put32(h + 40, data);
    ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h;
  }
  return std::fclose(f) == 0 && ok;
}

} // namespace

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
  const bool headerFixed = fixHeader(o.wav);
  status |= RWavePlay();
  status |= AEnd();
  removeConvertedFiles();
  struct stat st;
  const double heard = stat(o.wav.c_str(), &st) == 0 && st.st_size > 44
                           ? (st.st_size - 44) / double(KVO_BYTES_PER_SECOND)
                           : 0;
  // What was written, interrupted or not, goes into the output's format.
  std::string error;
  if (headerFixed && !finishSoundOutput(o, &error)) {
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
  if (!headerFixed) {
    std::fprintf(stderr, "kvo export: %s: the header could not be set to the length written\n",
                 out.c_str());
    return ExitOutput;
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
