// Output capability of the wave-output devices, and the wave-out volume
// fallback of the mixer.
#include "record/record.h"
#include "platform/waveout.h"

#include <cmath>

namespace kvo {

namespace {

struct LevelFormat {
  uint32_t capsBit;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
};
constexpr LevelFormat kLevels[4] = {{plat::kWaveFormat4S16, 2, 44100, 16},
                                    {plat::kWaveFormat4M16, 1, 44100, 16},
                                    {plat::kWaveFormat4M08, 1, 44100, 8},
                                    {plat::kWaveFormat2M08, 1, 22050, 8}};

plat::WaveFormat pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  plat::WaveFormat f{};
  f.formatTag = 1;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = bits;
  return f;
}

bool capsTest(int level, uint32_t n) {
  for (uint32_t d = 0; d < n; ++d) {
    plat::WaveOutCaps caps;
    if (plat::waveOutCaps(d, &caps, sizeof caps) == plat::kMmOk &&
        (caps.formats & kLevels[level].capsBit))
      return true;
  }
  return false;
}

bool queryTest(int level, uint32_t n) {
  const LevelFormat& l = kLevels[level];
  const plat::WaveFormat f = pcm(l.channels, l.rate, l.bits);
  for (uint32_t d = 0; d < n; ++d)
    if (plat::waveOutOpen(nullptr, d, &f, plat::kWaveFormatQuery) == plat::kMmOk) return true;
  return false;
}

int32_t findLevel() {
  const uint32_t n = plat::waveOutDeviceCount();
  if (capsTest(0, n) || queryTest(0, n)) return 0;
  for (int level = 1; level <= 3; ++level)
    if (capsTest(level, n)) return level;
  for (int level = 1; level <= 3; ++level)
    if (queryTest(level, n)) return level;
  return 0;
}

} // namespace

int32_t ADevice(int32_t) {
  eng.core.statusWord = 0;
  eng.record.deviceLevel = findLevel();
  return eng.record.deviceLevel;
}

int32_t AWaveVolumeCurve(int32_t v) {
  const double y = (std::exp(2.0 - v / 32768.0) - 2.71828) / 4.6708 * 65530.0;
  // A negative host value drives y far out of range: clamped before the cast.
  if (!(y < 65535.0)) return 0;
  if (y < -65535.0) return 65535;
  const int32_t w = 65535 - static_cast<int32_t>(y);
  return w < 0 ? 0 : w > 65535 ? 65535 : w;
}

void ASetWaveOutVolume(int32_t v) {
  RecordGroup& r = eng.record;
  const int32_t w = AWaveVolumeCurve(v);
  r.lastWaveVolume = w;
  const uint32_t volume = static_cast<uint32_t>(w) | static_cast<uint32_t>(w) << 16;
  if (eng.arrange.ringStarted == -1) {
    const plat::WaveFormat f = pcm(2, 44100, 16);
    plat::WaveOutHandle h = 0;
    if (plat::waveOutOpen(&h, plat::kWaveMapper, &f, 0) != plat::kMmOk) return;
    r.waveOutHandle = h;
    plat::waveOutSetVolume(h, volume);
    plat::waveOutReset(h);
    plat::waveOutClose(h);
  } else {
    // The kept handle was closed right after its volume was set: while the
    // output runs, the first device (by number) takes the volume.
    plat::waveOutSetVolume(0, volume);
  }
}

} // namespace kvo
