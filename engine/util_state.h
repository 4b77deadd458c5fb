// The string sort's record (util/): the host thread's alone (the ASort calls).
#pragma once

#include <cstdint>

namespace kvo {

constexpr int kSortEntries = 6400;
constexpr int kSortTextBytes = 128; // at most 127 characters and the terminator

struct UtilGroup {
  int16_t sortIndex[kSortEntries]; // the hand-in position at each sorted place
  int16_t sortCount;               // strings handed in, later the read-out cursor
  int16_t sortFilled;              // entries of sortIndex that hold a hand-in position
  char sortStrings[kSortEntries][kSortTextBytes]; // the strings in hand-in order
};

} // namespace kvo
