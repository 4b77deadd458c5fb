// kvo export ARRANGEMENT OUT.wav [--speed HZ]: renders the arrangement into a
// WAV file as a host does: AExport, AStart, then RTimer until the export's
// clock has passed its end, and AExport again to finish the file.
#include "commands.h"

#include "kvo32t2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvotool {

// The status bits an export reports (the public header names them).
constexpr int32_t kStatusWriteFailed = 0x10, kStatusNoExportFile = 0x40, kStatusClipsDropped = 0x80;

int cmdExport(int argc, char** argv) {
  std::string arr, out;
  long speed = 44100;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
      char* end = nullptr;
      speed = std::strtol(argv[++i], &end, 10);
      if (*end || speed < 37800 || speed > 50400) {
        std::fprintf(stderr, "kvo export: --speed takes 37800..50400 Hz\n");
        return 2;
      }
    } else if (arr.empty()) {
      arr = argv[i];
    } else if (out.empty()) {
      out = argv[i];
    } else {
      std::fprintf(stderr, "kvo export: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: kvo export ARRANGEMENT OUT.wav [--speed HZ]\n");
    return 2;
  }
  Arrangement a;
  const int32_t length = loadPlayable(arr, "export", &a);
  if (length == 0) return 1;
  if (!startEngine(a)) return 1;
  ASetPitch(static_cast<int32_t>(speed - 37800));
  if (AExport(out.c_str(), length) & kStatusNoExportFile) {
    std::fprintf(stderr, "kvo export: cannot create %s\n", out.c_str());
    AEnd();
    return 1;
  }
  AStart(length);
  // The export's clock passes the length once the last step is written.
  const int32_t endMs = length / 882 * 5;
  // Every tick moves the export on or mixes towards the next step; a clock
  // that stands still this long means the engine is stuck.
  constexpr int64_t kStallTicks = 2000000;
  int64_t ticks = 0, still = 0;
  int32_t lastMs = -1;
  for (;;) {
    RTimer();
    const int32_t ms = AGetTime(0);
    if (ms > endMs) break;
    still = ms == lastMs ? still + 1 : 0;
    lastMs = ms;
    if (still > kStallTicks) {
      std::fprintf(stderr, "\nkvo: the export stalled at %.3f s\n", ms / 1000.0);
      AExport("", 0);
      AEnd();
      return 1;
    }
    if (++ticks % 64 == 0) progress("export", ms, endMs);
  }
  progress("export", endMs, endMs);
  const int32_t finished = AExport("", 0);
  AEnd();
  if (finished & kStatusWriteFailed) {
    std::fprintf(stderr, "kvo export: writing %s failed; the file is not whole\n", out.c_str());
    return 1;
  }
  if (finished & kStatusClipsDropped) {
    std::fprintf(stderr, "kvo export: a clip could not be read; %s lacks it\n", out.c_str());
    return 1;
  }
  std::fprintf(stderr, "wrote %s: %.3f s of arrangement\n", out.c_str(),
               length / double(kBytesPerSecond));
  return 0;
}

} // namespace kvotool
