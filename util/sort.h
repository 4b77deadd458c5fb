// Sorting of the host's string lists: the host hands strings in one by one and
// reads back their hand-in positions in sorted order.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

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
