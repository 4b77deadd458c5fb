// The loop load (RWaveLaden) of any bytes: the first 12 bytes choose whether
// the bytes are imported by name or are the loop file reloaded as it is
// (mode 123), matrix mode with slot 164's bars, whether the loop starts
// (KonvertMode), repeats (LoopMode), the stretch mode, the pitch step and the
// stretch ratio, and how far the virtual clock runs in how many refill
// passes. The rest is the source. The load answers 0 or 1; a loaded loop
// maps the whole loop file and plays the length its mode gives, the heard
// level stays a 16-bit peak.
#include "fuzz/support.h"

#include <cstdint>
#include <string>

namespace {

constexpr size_t kHeader = 12;
constexpr int32_t kMonoBar = 151200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (!fuzzsupport::engineAlone() || size < kHeader) return 0;
  const uint8_t flags = data[0];
  const bool reload = flags & 1;
  const bool matrix = flags & 2;
  const int32_t bars = static_cast<int8_t>(data[1]);
  const int32_t taste = static_cast<int8_t>(data[2]);
  const int rounds = data[3] & 7;
  const int32_t rawStretch = fuzzsupport::get32(data + 4);
  const int32_t stretch = flags & 0x40 ? rawStretch : 4096 + (rawStretch & 0x7FFF);
  const uint32_t frames = 1 + static_cast<uint32_t>(fuzzsupport::get32(data + 8)) % 2048;
  data += kHeader;
  size -= kHeader;

  static const std::string source = fuzzsupport::dir() + "source";
  static const std::string loopFile = fuzzsupport::tempName(1);
  // The loop mode is set while nothing is loaded, since changing it reloads
  // a loaded loop.
  if (fuzzsupport::unloadLoop() != 1) __builtin_trap();
  REffekt("LoopMode", flags & 8 ? 0 : 1);
  REffekt("KonvertMode", flags & 4 ? 3 : 0);
  REffekt("StretchMode", flags >> 4 & 1);
  REffekt("Taste", taste);
  if (flags & 0x20) REffekt("StretchRegler", stretch);
  RWaveParam(164, bars);
  const int32_t matrixAnswer = matrix ? REffekt("MatrixMode", 0) : 1;
  if (matrixAnswer != (int64_t(bars) * kMonoBar > INT32_MAX ? 0 : 1)) __builtin_trap();

  if (!fuzzsupport::writeFile(reload ? loopFile : source, data, size)) return 0;
  const int32_t r =
      reload ? RWaveLaden("", kReloadLoop, 0, 0, 0) : RWaveLaden(source.c_str(), 0, 0, 0, 0);
  if (r != 0 && r != 1) __builtin_trap();
  if (r == 0) {
    const LoopState& l = eng.loop;
    if (l.loaded != 1) __builtin_trap();
    const int32_t expected = !matrix ? l.viewBytes : bars > 0 ? bars * kMonoBar : l.viewBytes & ~1;
    if (l.length != expected) __builtin_trap();
    if (reload && l.viewBytes != int32_t(size)) __builtin_trap();
  }
  for (int i = 0; i < rounds; ++i) {
    sim::soundAdvance(frames);
    DPlayUpdate();
  }
  const int32_t level = ARecPegel(0);
  if (level < 0 || level > 32767) __builtin_trap();
  return 0;
}
