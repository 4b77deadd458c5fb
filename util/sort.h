// Sorting of the host's string lists: the host hands strings in one by one and
// reads back their hand-in positions in sorted order.
#pragma once

#include <cstdint>

namespace kvo {

constexpr int kSortEntries = 6400;
constexpr int kSortTextBytes = 128; // at most 127 characters and the terminator

struct SortGroup {
  int16_t sortIndex[kSortEntries]; // the hand-in position at each sorted place
  int16_t sortCount;               // strings handed in, later the read-out cursor
  int16_t sortFilled;              // entries of sortIndex that hold a hand-in position
  char sortStrings[kSortEntries][kSortTextBytes];
};

int32_t ASortInit();
int32_t ASortIn(const char* text);
int32_t ASortStart();
int32_t ASortStart2();
int32_t ASortOut();
// The two orders: negative when a comes first, positive when b does, 0 when
// they compare equal.
int ASortCompareAlpha(const char* a, const char* b);
int ASortCompareStars(const char* a, const char* b);

} // namespace kvo
