// The level meter.
#include "record/record.h"

namespace kvo {

int32_t ARecPegel(int32_t which) { return which == 0 ? static_cast<int32_t>(eng.loop.peak) : 0; }

} // namespace kvo
