// The duration readers on any bytes: the probe on exactly its 270 bytes (so a
// read past them shows), AWaveDauer on the bytes as a file, and BWaveDauer on
// a stretch of them through a host handle. The first eight bytes choose the
// stretch's offset and stated length; the rest is the file. Both readers must
// agree with the probe on the bytes they read, and leave the handle open.
#include "fuzz/support.h"
#include "wave/wave.h"

#include <cstring>
#include <vector>

namespace {


// The probe on a heap copy of exactly kProbeBytes bytes.
int32_t probe(const uint8_t* head, int32_t length) {
  std::vector<uint8_t> exact(head, head + kvo::kProbeBytes);
  return kvo::AProbeDuration(exact.data(), length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (size < 8) return 0;
  // Offsets mostly inside the file, now and then anywhere.
  const uint32_t rawOffset = static_cast<uint32_t>(fuzzsupport::get32(data));
  const int32_t length = fuzzsupport::get32(data + 4);
  data += 8;
  size -= 8;
  const uint32_t offset = rawOffset & 0x80000000u ? rawOffset : rawOffset % (size + 1);

  if (size >= kProbeBytes) probe(data, length); // any length, also negative

  static const std::string path = fuzzsupport::dir() + "sound";
  if (!fuzzsupport::writeFile(path, data, size)) return 0;

  const int32_t named = AWaveDauer(path.c_str());
  const int32_t expectNamed = size < size_t(kProbeBytes) ? 0 : probe(data, int32_t(size));
  if (named != expectNamed) __builtin_trap();

  const plat::FileHandle f = plat::fileOpen(path.c_str(), plat::AccessRead, plat::ShareRead,
                                            plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return 0;
  const int32_t hosted = BWaveDauer(f, static_cast<int32_t>(offset), length);
  // A seek past the end succeeds and the read then comes up short.
  const bool whole = offset <= size && size - offset >= size_t(kProbeBytes);
  const int32_t expectHosted = whole ? probe(data + offset, length) : 0;
  if (hosted != expectHosted) __builtin_trap();
  // The handle is the host's: still open, left behind the bytes read.
  if (plat::fileSize(f) != int64_t(size)) __builtin_trap();
  if (whole && plat::fileSeek(f, 0, plat::SeekCurrent) != int64_t(offset) + kProbeBytes)
    __builtin_trap();
  plat::fileClose(f);
  return 0;
}
