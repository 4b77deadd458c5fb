// Arbitrary bytes as a clip file, through the stream reader and the clip
// kernels: clip start and header rules, refills, skips, and rendering into the
// mix ring until the clip is used up. The first four bytes choose the skip,
// the placement, the gain and whether the clip is reused by id.
#include "fuzz/support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int16_t kNamedFile = 99;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::engineUp() || size < 4) return 0;
  static const std::string clipPath = fuzzsupport::dir() + "clip";
  using namespace kvo;
  const int32_t skip = (data[0] | (data[1] & 0x0F) << 8) * 16;
  const int16_t kind = data[1] >> 4 & 3;
  const int32_t gain = data[2] * 2;
  const bool twice = data[3] & 1;
  FILE* f = std::fopen(clipPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 4, 1, size - 4, f);
  std::fclose(f);

  AMitte(0, kind == Muted ? Centre : kind);
  for (int n = 0; n < (twice ? 2 : 1); ++n)
    APlay(5, plat::kNoFile, plat::kNoFile, 0, 0, &kNamedFile, clipPath.c_str(), 0, n * 4000000,
          0, skip, gain);
  fuzzsupport::playQueuedClips(0);
  return 0;
}
