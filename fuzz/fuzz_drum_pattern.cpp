// The kvo tool's drum pattern parser on any text: what it accepts holds what
// the format promises (1..10 voices of 1..1002 bars each, named from the
// pattern's directory unless absolute, placements 0..3, own settings unset or
// in range, song bars 0..5000, the from and loop bars 1..1002), and a refusal
// names the file and, for a line's fault, the line.
#include "fuzz/support.h"
#include "tools/kvo/drum_pattern.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvotool;
  static const std::string path = fuzzsupport::dir() + "beat.drums";
  if (!fuzzsupport::writeFile(path, data, size)) return 0;

  DrumPattern p;
  std::string error;
  if (!readPattern(path, &p, &error)) {
    if (error.rfind(path + ":", 0) != 0 || error.size() <= path.size() + 2) __builtin_trap();
    return 0;
  }
  if (p.voices.empty() || p.voices.size() > size_t(kDrumVoiceCount)) __builtin_trap();
  const std::string dir = fuzzsupport::dir();
  for (const Voice& v : p.voices) {
    if (v.bars.empty() || v.bars.size() > size_t(kDrumRows - 1)) __builtin_trap();
    // A relative name is taken from the pattern's directory, an absolute one as it is.
    if (v.file.empty() || (v.file.rfind(dir, 0) != 0 && v.file[0] != '/')) __builtin_trap();
    if (v.place < 0 || v.place > 3) __builtin_trap();
    const VoiceSettings& s = v.settings;
    if (s.gain != kUnset && (s.gain < -kSliderMost || s.gain > kSliderMost)) __builtin_trap();
    if (s.pitch != kUnset && (s.pitch < -12 || s.pitch > 12)) __builtin_trap();
    if (s.reverse != kUnset && s.reverse != 1) __builtin_trap();
  }
  for (const int32_t b : p.song)
    if (b < 0 || b > kSongBarMost) __builtin_trap();
  if (p.from < 1 || p.from > kDrumRows - 1 || p.loopBar < 0 || p.loopBar > kDrumRows - 1)
    __builtin_trap();
  if (p.bars() < 1 || p.bars() > kDrumRows - 1) __builtin_trap();
  return 0;
}
