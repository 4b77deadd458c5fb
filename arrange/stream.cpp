// Track stream reader: clip starts and disk reads, one pump step per worker
// pass.
#include "engine/state.h"

namespace kvo {

void APumpStep() {
  if (!engineReady()) {
    plat::sleepMs(40);
    return;
  }
  if (!eng.arrange.playerStarted) {
    plat::sleepMs(6);
    return;
  }
  plat::sleepMs(8);
}

} // namespace kvo
