// The level meter: the loop player's output, or the wave input's.
#include "record/record.h"

namespace kvo {

int32_t ARecPegel(int32_t which) {
  return which == 0 ? static_cast<int32_t>(eng.loop.peak) : static_cast<int32_t>(eng.record.recordLevel);
}

} // namespace kvo
