// ASortInit, ASortIn, ASortStart, ASortStart2, ASortOut.
#include "util/sort.h"

#include <algorithm>
#include <cstring>

namespace kvo {
namespace {

// Only A to Z count as the same letters as a to z; every other byte is its
// unsigned value.
unsigned fold(unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; }

int stars(const char* s) {
  int n = 0;
  for (int i = 0; i < kSortTextBytes - 1 && s[i]; ++i) n += s[i] == '*';
  return n;
}

// The number of entries a sort or a read-out may use.
int usable(int16_t count) {
  return std::clamp<int>(count, 0, eng.sort.sortFilled);
}

template <class Compare> void sortBy(Compare compare) {
  UtilGroup& s = eng.sort;
  const int n = usable(s.sortCount);
  std::sort(s.sortIndex, s.sortIndex + n, [&](int16_t a, int16_t b) {
    return compare(s.sortStrings[a], s.sortStrings[b]) < 0;
  });
}

} // namespace

int ASortCompareAlpha(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned x = fold(static_cast<unsigned char>(*a));
    const unsigned y = fold(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int ASortCompareStars(const char* a, const char* b) {
  const int s1 = stars(a), s2 = stars(b);
  if (s1 > s2) return s2 > 0 ? 1 : -1;
  if (s1 < s2) return s1 > 0 ? -1 : 1;
  return ASortCompareAlpha(a, b);
}

int32_t ASortInit() {
  eng.sort.sortCount = 0;
  return 0;
}

int32_t ASortIn(const char* text) {
  UtilGroup& s = eng.sort;
  const int16_t p = s.sortCount;
  if (p < 0 || p >= kSortEntries) return 0;
  s.sortIndex[p] = p;
  // Cut to what a slot holds.
  const size_t n = text ? strnlen(text, kSortTextBytes - 1) : 0;
  if (n) std::memcpy(s.sortStrings[p], text, n);
  s.sortStrings[p][n] = 0;
  s.sortCount = static_cast<int16_t>(p + 1);
  s.sortFilled = static_cast<int16_t>(p + 1);
  return 0;
}

int32_t ASortStart() {
  sortBy(ASortCompareAlpha);
  return 0;
}

int32_t ASortStart2() {
  sortBy(ASortCompareStars);
  return 0;
}

int32_t ASortOut() {
  UtilGroup& s = eng.sort;
  const int16_t k = s.sortCount;
  // Past the entries handed in there is no position to give, and the cursor
  // stays there rather than counting on round to the first entry again.
  if (k < 0 || k >= s.sortFilled) return -1;
  s.sortCount = static_cast<int16_t>(k + 1);
  return s.sortIndex[k];
}

} // namespace kvo
