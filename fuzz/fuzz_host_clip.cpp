// Clips read from a stretch of a host file: the bytes are the host file, the
// first eight choose the stretch's offset (mostly inside the file) and stated
// length, the next two the clip source (a handle pair, the pair without its
// read handle, or a single handle), the skip, the placement, the gain and
// whether the clip plays twice by id. The clip must end, and the handle stays
// the host's: open, never closed by the engine.
#include "fuzz/support.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (!fuzzsupport::engineUp() || size < 12) return 0;
  const uint32_t rawOffset = static_cast<uint32_t>(fuzzsupport::get32(data));
  const int32_t sourceBytes = fuzzsupport::get32(data + 4);
  const int choice = data[8] & 3;
  const int16_t kind = data[8] >> 2 & 3;
  const bool twice = data[8] & 0x10;
  const int32_t skip = (data[9] & 0x3F) * 4096;
  const int32_t gain = data[10] * 2;
  const int32_t track = data[11] & 15;
  data += 12;
  size -= 12;
  const int32_t offset =
      static_cast<int32_t>(rawOffset & 0x80000000u ? rawOffset : rawOffset % (size + 1));

  static const std::string path = fuzzsupport::dir() + "host";
  if (!fuzzsupport::writeFile(path, data, size)) return 0;
  const plat::FileHandle f = plat::fileOpen(path.c_str(), plat::AccessRead, plat::ShareRead,
                                            plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return 0;
  // Source 1 reads the second handle of the pair (cache, read): without a
  // cache handle, or without the read handle. Any other source reads the
  // first handle.
  static const int16_t kSources[4] = {kClipSourceHandlePair, kClipSourceHandlePair, 0, 7};
  const intptr_t a = choice == 0 ? plat::kNoFile : f;
  const intptr_t b = choice == 1 ? plat::kNoFile : f;

  AMitte(track, kind == Muted ? Centre : kind);
  for (int n = 0; n < (twice ? 2 : 1); ++n)
    APlay(6, a, b, sourceBytes, offset, &kSources[choice], nullptr, track, n * 4000000, 0, skip,
          gain);
  fuzzsupport::playQueuedClips(track);
  if (plat::fileSize(f) != int64_t(size)) std::abort(); // the engine closed the host's handle
  plat::fileClose(f);
  return 0;
}
