// The arrangement file of the kvo tool: clips on tracks at positions of the
// engine's fixed grid, per-track placement and volume. See ARRANGEMENT.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvo32t2_constants.h"

namespace kvotool {

constexpr int32_t kBytesPerStep = KVO_BYTES_PER_BAR / 16; // a sixteenth
constexpr int kClipsPerTrack = 29; // the engine's clip ring keeps one of its 30 entries free
// Every arrangement ends by 9999 s (the engine's open end), 5832:12 on the grid.
constexpr int32_t kLongestArrangement = 1763823600;
extern const char* const kTimeLimits; // the limits in words, for messages

struct Clip {
  int line;
  int track;      // a pair's left track
  int pair;       // -1, or a pair's right track: TRACK+PAIR, the source's right channel
  int32_t start;  // arrangement bytes
  std::string file;
  int32_t length; // 0: until the file's data ends
  int32_t skip;
  int32_t gain;   // 1/256
  std::string playFile; // what the engine plays on `track`: `file`, or its conversion
  std::string playFileRight; // on `pair`
  int32_t fileLength = 0; // of playFile, as the engine measures it
};

struct Arrangement {
  std::vector<Clip> clips;
  int placement[16];   // -1: the engine's default, else AMitte's kind
  int placedAt[16];    // the line that set the placement (0: none)
  int volume[16];      // -1: unchanged, else 0..32767
  int32_t end = 0;     // 0: after the last clip
};

// Parses `path`; relative clip files are taken from the arrangement's
// directory. On failure returns false with "PATH:LINE: what" in `error`.
bool loadArrangement(const std::string& path, Arrangement* out, std::string* error);

// Where the arrangement ends: its "end" line, else the end of its last clip
// (a clip without a length lasts as long as its file), at most
// kLongestArrangement.
int32_t arrangementEnd(const Arrangement& a);

// Where a clip ends in the arrangement (before the limit is applied).
int64_t clipEnd(const Clip& c);

// The text of the format for --help.
extern const char* const kArrangementHelp;

} // namespace kvotool
