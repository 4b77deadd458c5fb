// kvo mixer [--wave V] [--mic V] [--select-mic]: prints the wave-out and
// microphone volumes on the engine's scale 0..32768, after setting those
// given, as a host does with ALautSet, ARecInput and ASelectMic.
#include "commands.h"
#include "options.h"

#include "kvo32t2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvotool {

namespace {

constexpr long kFull = 32768;

// 1 without a mixer: the engine's answer then is no volume.
void printVolume(const char* what, int32_t v, bool mixer) {
  if (!mixer)
    std::printf("%-10s no mixer\n", what);
  else
    std::printf("%-10s %5d  (%5.1f %%)\n", what, v, v * 100.0 / kFull);
}

} // namespace

int cmdMixer(int argc, char** argv) {
  long wave = -1, mic = -1;
  bool select = false;
  CLI::App app;
  app.add_option("--wave", wave)->check(whole(0, kFull));
  app.add_option("--mic", mic)->check(whole(0, kFull));
  app.add_flag("--select-mic", select);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  const int32_t status = AInit(0);
  if (status & KVO_STATUS_NO_ENGINE) {
    std::fprintf(stderr, "kvo mixer: the engine could not start (status 0x%04X)\n",
                 unsigned(status & 0xFFFF));
    AEnd();
    return ExitEngine;
  }
  const bool chosen = !select || ASelectMic() == 0;
  if (!chosen) std::fprintf(stderr, "kvo mixer: no mixer: no microphone chosen\n");
  if (wave >= 0) ALautSet(static_cast<int32_t>(wave));
  if (mic >= 0) ARecInput(static_cast<int32_t>(mic));
  const int32_t w = ALautGet(0), m = AGetInput();
  // Both answer 1 without a mixer; the wave volume then went to the wave-out device.
  const bool present = !(w == 1 && m == 1);
  printVolume("wave-out", w, present);
  printVolume("microphone", m, present);
  AEnd();
  return chosen ? ExitDone : ExitNoDevice;
}

} // namespace kvotool
