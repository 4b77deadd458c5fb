// What `kvo drums` makes of a pattern's voices, for other commands too: the
// drum effects, the file the engine imports for each voice and the import.
#pragma once

#include "drum_pattern.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvotool {

constexpr int kRowWords = 11;         // 16-bit words in a row of the engine's pattern
constexpr int32_t kUnityGain = 26214; // the "DrumVolume" slider at a gain of 1

// The drum effects, each off unless asked for.
struct DrumEffects {
  int32_t cutOff = -1, resonance = -1;  // the filter is on when either is set
  int32_t echoTime = -1, feedback = -1; // the echo is on when either is set
  int32_t distortion = -1;
};

// The file the engine imports for the voice (a conversion where needed);
// false after saying why (also in lastDrumError).
bool prepareVoice(Voice* v);
// The drum effects, then each voice's settings and its import.
bool importVoices(const std::vector<Voice>& voices, const DrumEffects& fx,
                  const VoiceSettings& all);

// The last failure of the functions above, in words.
extern std::string lastDrumError;

} // namespace kvotool
