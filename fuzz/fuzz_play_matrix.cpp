// The play matrix render ("PlayMatrix") of any sample and grid: the first 7
// bytes choose whether a loop is loaded (the render goes into its data) or a
// loop file of some length lies ready (or none), slot 164's bars, slot 165's
// short mode, the first step of the render and whether a second one follows from a step
// after it,
// whether the sample file is missing, whether the loop then plays in matrix
// mode, and how many grid values follow (slots 100..319, mostly 0..26, some
// negative). The rest is the sample file kvo32ro.tmp. The render answers 0
// or 1, leaves a loaded loop its size and makes a new loop file four bars
// long; the loop then plays and loads as matrix mode says.
#include "fuzz/support.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kHeader = 7;
constexpr int kGridSlots = 220; // slots 100..319
constexpr int64_t kFourBars = 4 * 151200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (!fuzzsupport::engineAlone() || size < kHeader) return 0;
  const uint8_t flags = data[0];
  const bool loaded = flags & 1;
  const bool ready = flags & 2;
  const bool missing = flags & 4;
  const bool play = flags & 8;
  const int32_t bars = static_cast<int8_t>(data[1]);
  const int32_t shortMode = static_cast<int8_t>(data[2]);
  const int32_t first = static_cast<int8_t>(data[3]);
  const size_t loopSamples = 1 + (data[4] | size_t(data[5]) << 8) * 4;
  const int grid = data[6] % (kGridSlots + 1);
  data += kHeader;
  size -= kHeader;
  for (int i = 0; i < kGridSlots; ++i) {
    int32_t v = 0;
    if (i < grid && size_t(i) < size)
      v = data[i] < 216 ? data[i] % 27 : static_cast<int8_t>(data[i]);
    RWaveParam(100 + i, v);
  }
  const size_t used = std::min(size, size_t(grid));
  data += used;
  size -= used;
  RWaveParam(164, bars);
  RWaveParam(165, shortMode);

  static const std::string loopFile = fuzzsupport::tempName(1);
  static const std::string sample = fuzzsupport::tempName(14);
  // Nothing loaded, matrix mode off, the loop file (distinct samples) as the
  // input says.
  fuzzsupport::unloadLoop();
  std::remove(loopFile.c_str());
  if (loaded || ready) {
    if (!fuzzsupport::writeSamples(loopFile, fuzzsupport::ramp(loopSamples, 0))) return 0;
  }
  if (loaded) {
    REffekt("KonvertMode", 3);
    if (RWaveLaden("", kReloadLoop, 0, 0, 0) != 0) __builtin_trap();
  }
  if (missing)
    std::remove(sample.c_str());
  else if (!fuzzsupport::writeFile(sample, data, size))
    return 0;

  const int32_t r = REffekt("PlayMatrix", first);
  if (r != 0 && r != 1) __builtin_trap();
  if (missing && r != 0) __builtin_trap();
  if (loaded && eng.loop.viewBytes != int32_t(loopSamples * 2)) __builtin_trap();
  if (!loaded && r == 1 && first <= 0 && fuzzsupport::fileBytes(loopFile) != kFourBars) __builtin_trap();
  if (flags & 0x10) {
    // The second render from a step at or after the first's.
    const int32_t again = REffekt("PlayMatrix", first + (flags >> 6));
    if (again != 0 && again != 1) __builtin_trap();
  }
  if (play) {
    REffekt("MatrixMode", 0);
    REffekt("KonvertMode", flags & 0x20 ? 3 : 0);
    const int32_t reloaded = RWaveLaden("", kReloadLoop, 0, 0, 0);
    if (reloaded != 0 && reloaded != 1) __builtin_trap();
    for (int i = 0; i < 4; ++i) {
      sim::soundAdvance(4096);
      DPlayUpdate();
    }
  }
  return 0;
}
