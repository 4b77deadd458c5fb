// Pictures and screen effects.
#pragma once

#include <cstdint>

namespace kvo {

struct CursorGroup {
  intptr_t cursorWindow;
  intptr_t cursorDC;
  int32_t cursorScale;
  int32_t cursorShown;
};

} // namespace kvo
