// The wave import's record (wave/): the one Track it converts with, the header
// bytes it reads, and which stretch of a host file the extraction file holds.
// The host thread's (RWavToTemp, the duration calls); its kernel calls are
// made under RenderLock. The cache is reset by AInit and with the temporary
// files' deletion.
#pragma once

#include "engine/arrange_state.h"

#include <cstdint>

namespace kvo {

constexpr int kImportHeaderBytes = 220;

// The stretch of a host file last copied into the extraction file; a handle
// of 0 means the file holds none.
struct ExtractCache {
  intptr_t handle; // the host's file handle
  int32_t offset;  // bytes into it
  int32_t length;  // bytes copied
};

struct WaveGroup {
  Track descriptor; // its dictionary is eng.arrange.importDictionary
  uint8_t header[kImportHeaderBytes]; // the source's first bytes, as read
  ExtractCache extractCache;
};

} // namespace kvo
