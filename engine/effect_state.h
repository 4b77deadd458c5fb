// The effect chain's record.
#pragma once

#include <cstdint>

namespace kvo {

struct EffectGroup {
  int16_t* distortionTable; // 65536 entries, indexed by sample + 32768; built by AInit
};

} // namespace kvo
