// The wave import of any bytes: the first byte chooses by name or from a
// stretch of a host file, and the fade; by stretch the next eight choose the
// stretch's offset (mostly inside the file) and length. The rest is the
// source. The import must answer, leave a target no longer than the source
// can make, and leave the host's handle open.
#include "fuzz/support.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (!fuzzsupport::engineUp() || size < 9) return 0;
  const bool stretch = data[0] & 1;
  const int32_t fade = data[0] & 2 ? 1 : 0;
  const uint32_t rawOffset = static_cast<uint32_t>(fuzzsupport::get32(data + 1));
  const uint32_t rawLength = static_cast<uint32_t>(fuzzsupport::get32(data + 5));
  data += 9;
  size -= 9;

  static const std::string source = fuzzsupport::dir() + "source";
  static const std::string target = fuzzsupport::dir() + "target";
  if (!fuzzsupport::writeFile(source, data, size)) return 0;
  int32_t r;
  if (stretch) {
    // Mostly a stretch inside the file; a high bit keeps the raw value.
    const int32_t offset =
        static_cast<int32_t>(rawOffset & 0x80000000u ? rawOffset : rawOffset % (size + 1));
    const int32_t length = static_cast<int32_t>(
        rawLength & 0x80000000u ? rawLength
                                : rawLength % (size - size_t(offset > 0 ? offset : 0) + 2));
    const plat::FileHandle f = plat::fileOpen(source.c_str(), plat::AccessRead, plat::ShareRead,
                                              plat::OpenExisting, plat::HintNone);
    if (f == plat::kNoFile) return 0;
    r = RWavToTemp(nullptr, target.c_str(), 0, f, offset, length, fade);
    if (plat::fileSize(f) != int64_t(size)) std::abort(); // the engine closed the host's handle
    plat::fileClose(f);
    // Each input is a new host file, whatever handle it gets.
    RResetImport();
  } else {
    r = RWavToTemp(source.c_str(), target.c_str(), 0, 0, 0, 0, fade);
  }
  if (r != 0 && r != 1) std::abort();
  // A coded byte plays at most 2080 samples, a PCM byte at most 8 bytes; an
  // empty source leaves the 75696 bytes the target was made with.
  if (r == 0) {
    const plat::FileHandle t = plat::fileOpen(target.c_str(), plat::AccessRead, plat::ShareRead,
                                              plat::OpenExisting, plat::HintNone);
    const int64_t made = plat::fileSize(t);
    plat::fileClose(t);
    if (made > int64_t(size) * 4160 + 151200 + 75696) std::abort();
  }
  return 0;
}
