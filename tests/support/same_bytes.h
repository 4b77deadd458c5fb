// Comparisons that say where two files or two runs of samples part.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace samebytes {

inline testing::AssertionResult sameFile(const std::vector<uint8_t>& got,
                                         const std::vector<uint8_t>& want) {
  const size_t n = std::min(got.size(), want.size());
  size_t i = 0;
  while (i < n && got[i] == want[i]) ++i;
  if (i == n && got.size() == want.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << got.size() << " bytes, expected " << want.size() << "; first difference at byte " << i;
}

// The first sample where two runs differ, or their common length.
inline size_t firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

} // namespace samebytes
