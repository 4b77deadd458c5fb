// libFuzzer target for ALoad: the input is a bitmap file, plain or compressed.
// The first byte chooses how it is stored: even, the rest as it is; odd, the
// rest as the LZSS stream of an SZDD file whose header is made here (the
// expanded length taken from the next four bytes), so the fuzzer reaches the
// expander without first finding the signature.
#include "host/engine.h"
#include "platform/posix/sim/gfx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const std::string& inputPath() {
  static const std::string path = "/tmp/kvo-fuzz-aload-" + std::to_string(getpid()) + ".bmp";
  return path;
}

bool writeFile(const uint8_t* head, size_t headSize, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(inputPath().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(head, 1, headSize, f) == headSize;
  ok = (size == 0 || std::fwrite(data, 1, size, f) == size) && ok;
  return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool compressed = data[0] & 1;
  ++data, --size;
  if (compressed) {
    if (size < 4) return 0;
    uint8_t head[14] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0};
    std::memcpy(head + 10, data, 4);
    if (!writeFile(head, sizeof head, data + 4, size - 4)) return 0;
  } else if (!writeFile(nullptr, 0, data, size)) {
    return 0;
  }

  PictureInfo info{};
  std::snprintf(info.pictureFile, sizeof info.pictureFile, "%s", inputPath().c_str());
  kvo::ALoad(&info);
  if (info.pictureDC) {
    // What the host may touch: the colour table and the first pixel row.
    volatile uint8_t sink = 0;
    const auto* colours = static_cast<const uint8_t*>(info.pictureColours);
    for (int i = 0; i < 1024; ++i) sink = sink ^ colours[i];
    if (sim::gfxLiveObjects() < 2) std::abort(); // a loaded picture holds a DC and a bitmap
  }
  kvo::ACloseAll();
  if (sim::gfxLiveObjects() != 0) std::abort(); // nothing may leak
  std::remove(inputPath().c_str());
  return 0;
}
