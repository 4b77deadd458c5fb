// The wave import's record: the one Track it converts with, the header bytes
// it reads, and which stretch of a host file the extraction file holds.
#pragma once

#include "engine/arrange_state.h"

#include <cstdint>

namespace kvo {

constexpr int kImportHeaderBytes = 220;

// The stretch of a host file last copied into the extraction file; a handle
// of 0 means the file holds none.
struct ExtractCache {
  intptr_t handle;
  int32_t offset;
  int32_t length;
};

struct WaveGroup {
  Track descriptor; // its dictionary is eng.arrange.importDictionary
  uint8_t header[kImportHeaderBytes];
  ExtractCache extractCache;
};

} // namespace kvo
