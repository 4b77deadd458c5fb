// Sorting of the host's string lists: the host hands strings in one by one and
// reads back their hand-in positions in sorted order.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// The two orders: negative when a comes first, positive when b does, 0 when
// they compare equal.
int ASortCompareAlpha(const char* a, const char* b);
int ASortCompareStars(const char* a, const char* b);

} // namespace kvo
