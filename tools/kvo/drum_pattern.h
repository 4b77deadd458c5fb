// The drum pattern file of `kvo drums` (tools/kvo/DRUMS.md): voices with their
// steps bar by bar, placement and own settings, the song line and the loop.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace kvotool {

constexpr int kDrumVoiceCount = 10;
constexpr int kDrumRows = 1003; // the engine's pattern rows; the last is the one-shot bar
constexpr int32_t kSliderMost = 32767;
constexpr int32_t kSongBarMost = 5000; // a song line's bars, and --bars

// A voice's gain ("DrumVolume" slider), pitch in semitones and direction;
// unset (kUnset) takes the command line's.
constexpr int32_t kUnset = INT32_MIN;
struct VoiceSettings {
  int32_t gain = kUnset;
  int32_t pitch = kUnset;
  int32_t reverse = kUnset;
};

struct Voice {
  std::string file;           // the pattern's name of it, taken from the pattern's directory
  std::vector<uint16_t> bars; // the steps of each bar, bit k = step k
  int32_t place = 0;          // 0 both, 1 left, 2 right, 3 muted
  VoiceSettings settings;
  std::string importPath; // the file the engine imports
};

struct DrumPattern {
  std::vector<Voice> voices;
  std::vector<int32_t> song; // bars where sections start
  int32_t from = 1;          // bar of the pattern later sections start at
  int32_t loopBar = 0;       // 1-based; 0: no loop
  int32_t bars() const {
    size_t n = 0;
    for (const Voice& v : voices) n = std::max(n, v.bars.size());
    return int32_t(n);
  }
};

// Bar numbers 0..kSongBarMost separated by commas, appended to `out`; false
// for an empty list or anything else.
bool parseBarList(const std::string& text, std::vector<int32_t>* out);
// Reads the pattern file `path` into `p`; false with "PATH: why" or
// "PATH:LINE: why" in `error`.
bool readPattern(const std::string& path, DrumPattern* p, std::string* error);

} // namespace kvotool
