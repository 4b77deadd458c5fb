// The five-call facade over the arrangement player, with fixed settings.
#include "host/host.h"

#include "arrange/arrange.h"
#include "loop/loop.h"
#include "record/record.h"

namespace kvo {

namespace {
// The clip source word of every facade clip: a named file.
const int16_t kFacadeClipSource = kClipSourceNamedFile;
constexpr int32_t kFacadeEnd = 176223600; // 999 seconds
} // namespace

int32_t PInit() {
  ADevice(0);
  AInit(0);
  RWaveParam(60, 32000);
  return 0;
}

int32_t PStart() {
  AStart(kFacadeEnd);
  RWaveParam(ParamWorkerTimer, 1);
  return 0;
}

int32_t PPlay(const char* fileName, int32_t track, int32_t start, int32_t length, int32_t skip,
              int32_t gain) {
  APlay(0, plat::kNoFile, plat::kNoFile, 0, 0, &kFacadeClipSource, fileName, track, start, length,
        skip, gain);
  return 0;
}

int32_t PStop() {
  AStop();
  return 0;
}

int32_t PClose() {
  AStop();
  AEnd();
  return 0;
}

} // namespace kvo
