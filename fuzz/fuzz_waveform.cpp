// AWelle on any bytes as a file: the first two bytes choose the column count
// (1..1024), the rest is the file. The columns go into a heap block of exactly
// their size, and each must be the minimum and maximum of its stretch of
// samples after the first 90 bytes, as computed here.
#include "fuzz/support.h"
#include "wave/waveform.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t count = 1 + ((data[0] | data[1] << 8) & 1023);
  data += 2;
  size -= 2;
  static const std::string path = fuzzsupport::dir() + "wave";
  if (!fuzzsupport::writeFile(path, data, size)) return 0;

  std::vector<int16_t> columns(size_t(count) * 2, 0x5A5A);
  const int32_t result = kvo::AWelle(path.c_str(), count, columns.data());
  if (size < size_t(kvo::kWaveformSkip)) {
    if (result != 1) __builtin_trap();
    return 0;
  }
  if (result != 0) __builtin_trap();
  const size_t stretch = (size - kvo::kWaveformSkip) / count & ~size_t{1};
  for (int32_t i = 0; i < count; ++i) {
    int32_t lo = 32760, hi = -32760;
    const uint8_t* p = data + kvo::kWaveformSkip + i * stretch;
    for (size_t j = 0; j < stretch; j += 2) {
      const int32_t v = static_cast<int16_t>(p[j] | p[j + 1] << 8);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (columns[2 * i] != lo || columns[2 * i + 1] != hi) __builtin_trap();
  }
  return 0;
}
