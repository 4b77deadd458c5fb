// Byte-for-byte comparison of two files' contents that says where they part.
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

} // namespace samebytes
