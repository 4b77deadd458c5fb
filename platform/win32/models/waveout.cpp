// Wave-output devices on Windows: thin forwarding to the multimedia wave-out
// calls.
#include "platform/waveout.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>

namespace plat {

static_assert(sizeof(WaveOutCaps) == sizeof(WAVEOUTCAPSA));

namespace {
HWAVEOUT asWaveOut(WaveOutHandle h) { return reinterpret_cast<HWAVEOUT>(h); }
} // namespace

uint32_t waveOutDeviceCount() { return ::waveOutGetNumDevs(); }

MmResult waveOutCaps(uint32_t device, WaveOutCaps* caps, uint32_t capsSize) {
  if (!caps || capsSize < sizeof(WaveOutCaps)) return kMmInvalidParam;
  WAVEOUTCAPSA c;
  const MMRESULT r = ::waveOutGetDevCapsA(device, &c, sizeof c);
  if (r == MMSYSERR_NOERROR) std::memcpy(caps, &c, sizeof c);
  return r;
}

MmResult waveOutOpen(WaveOutHandle* out, uint32_t device, const WaveFormat* format,
                     uint32_t flags) {
  if (!format) return kMmInvalidParam;
  WAVEFORMATEX f;
  std::memcpy(&f, format, sizeof f);
  HWAVEOUT h = nullptr;
  const DWORD how = (flags & kWaveFormatQuery) ? WAVE_FORMAT_QUERY : CALLBACK_NULL;
  const MMRESULT r = ::waveOutOpen((flags & kWaveFormatQuery) ? nullptr : &h, device, &f, 0, 0, how);
  if (r == MMSYSERR_NOERROR && out && !(flags & kWaveFormatQuery))
    *out = reinterpret_cast<WaveOutHandle>(h);
  return r;
}

MmResult waveOutSetVolume(WaveOutHandle h, uint32_t volume) {
  return ::waveOutSetVolume(asWaveOut(h), volume);
}
MmResult waveOutReset(WaveOutHandle h) { return ::waveOutReset(asWaveOut(h)); }
MmResult waveOutClose(WaveOutHandle h) { return ::waveOutClose(asWaveOut(h)); }

} // namespace plat
