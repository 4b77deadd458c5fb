// Small calls of the engine core that store a setting or report a fact.
#include "host/host.h"

#include <algorithm>
#include <cstdio>

namespace kvo {

// Identifies this engine build to the host: 0x4B56 ('KV') and the build 0x3202.
int32_t ANummer() { return 0x4B563202; }

// Calls that have no effect.
int32_t ATimer() { return 1; }
int32_t ATest(int32_t, int32_t) { return 1; }

int32_t AMitte(int32_t track, int32_t kind) {
  if (track < 0 || track >= kTracks) return 1;
  eng.arrange.tracks[track].channelKind = static_cast<int16_t>(kind);
  return 1;
}

int32_t ATyp(int32_t value) {
  if (value < 100) {
    eng.core.configType = value;
  } else if (value < 200) {
    eng.core.configValue1 = value - 100;
  } else if (value < 300) {
    eng.core.configValue2 = value - 200;
  }
  return 1;
}

int32_t AFenster(intptr_t window) {
  eng.core.windowHandle = window;
  return 1;
}

// Total physical memory in bytes; a 32-bit answer, so more than 4 GiB reads as
// 0xFFFFFFFF, as the 32-bit system call reports it.
uint32_t AMemory() {
  plat::MemoryStatus ms;
  plat::memoryStatus(&ms);
  eng.core.memoryTotal = ms.totalPhys;
  return ms.totalPhys > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(ms.totalPhys);
}

int32_t Debimem(const char* text) {
  plat::MemoryStatus ms;
  plat::memoryStatus(&ms);
  char path[600];
  std::snprintf(path, sizeof path, "%smemo.txt", plat::systemRoot());
  char line[512];
  const int n = std::snprintf(line, sizeof line, "%s ML:%ld TP:%ld AP:%ld TPa:%ld APa:%ld TV:%ld AV:%ld\n",
                              text ? text : "", static_cast<long>(ms.loadPercent),
                              static_cast<long>(ms.totalPhys), static_cast<long>(ms.availPhys),
                              static_cast<long>(ms.totalPage), static_cast<long>(ms.availPage),
                              static_cast<long>(ms.totalVirtual), static_cast<long>(ms.availVirtual));
  // Through the platform's open, which does not follow a link planted in the
  // system root in the file's place.
  const plat::FileHandle f =
      plat::fileOpen(path, plat::AccessWrite, plat::ShareRead, plat::OpenAlways, plat::HintNone);
  if (f == plat::kNoFile) return 1;
  plat::fileSeek(f, 0, plat::SeekEnd);
  plat::fileWrite(f, line, static_cast<uint32_t>(std::min(n, int(sizeof line) - 1)));
  plat::fileClose(f);
  return 1;
}

} // namespace kvo
