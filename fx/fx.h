// Effects and drums.
#pragma once

#include <cstdint>

namespace kvo {

struct DrumGroup {
  int32_t drumPreload; // 1: loading the drums primes slot 3 without starting it
  int32_t doubleMode;  // non-zero: play pattern row 1002 once instead of the song
};

} // namespace kvo
