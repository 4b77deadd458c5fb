// kvo mixer [--wave V] [--mic V] [--select-mic]: names the mixer it acts on
// (KVO_MIXER, or the first of pulse, alsa and the model that opens) and
// prints the wave-out and microphone volumes on the engine's scale 0..32768
// as read back from it, after setting those given, as a host does with
// ALautSet, ARecInput and ASelectMic.
#include "commands.h"
#include "options.h"

#include "kvo32t2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvotool {

namespace {

constexpr long kFull = 32768;

// Starts the engine on the mixer KVO_MIXER names, or else on the first of
// pulse, alsa and the model that opens; the mixer's name, or null when the engine
// did not start.
const char* startOnMixer() {
  const char* named = std::getenv("KVO_MIXER");
  if (named && *named) return AInit(0) & KVO_STATUS_NO_ENGINE ? nullptr : named;
  for (const char* mixer : {"pulse", "alsa", "model"}) {
    setenv("KVO_MIXER", mixer, 1);
    if (AInit(0) & KVO_STATUS_NO_ENGINE) return nullptr;
    // Both volumes answer 1 when the engine has no mixer.
    if (ALautGet(0) != 1 || AGetInput() != 1) return mixer;
    AEnd();
  }
  return nullptr;
}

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
  const char* mixer = startOnMixer();
  if (!mixer) {
    std::fprintf(stderr, "kvo mixer: the engine could not start\n");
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
  std::printf("%-10s %s\n", "mixer", mixer);
  printVolume("wave-out", w, present);
  printVolume("microphone", m, present);
  AEnd();
  return chosen ? ExitDone : ExitNoDevice;
}

} // namespace kvotool
