// The play matrix grid of `kvo matrix` (tools/kvo/MATRIX.md): sixteenth steps
// over up to four bars, each not struck or struck at one of 25 pitches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvotool {

constexpr int kStepsPerBar = 16;
constexpr int kMaxBars = 4;
constexpr int32_t kOwnPitch = 13; // the matrix's value of a strike at the sample's pitch

// The grid's text as the matrix's step values, appended to `steps`: "." 0
// (not struck), "x" struck at the sample's own pitch, "+N" or "-N" struck N
// semitones (0..12) up or down (kOwnPitch - N, kOwnPitch + N); "|" and white
// space only separate, "#" starts a comment to the line's end. False with the
// reason in `error` for anything else, no step or more than the 64 steps the
// matrix holds.
bool parseSteps(const std::string& text, std::vector<int32_t>* steps, std::string* error);

} // namespace kvotool
