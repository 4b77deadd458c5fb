// Wave input on Windows: thin forwarding to the multimedia wave-in calls. The
// headers are the system's own records, handed over as they are.
#include "platform/wavein.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstddef>
#include <cstring>

namespace plat {

static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR));
static_assert(offsetof(WaveHeader, bytesRecorded) == offsetof(WAVEHDR, dwBytesRecorded));
static_assert(offsetof(WaveHeader, user) == offsetof(WAVEHDR, dwUser));
static_assert(offsetof(WaveHeader, flags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(WaveHeader, reserved) == offsetof(WAVEHDR, reserved));
static_assert(kWaveHeaderDone == WHDR_DONE && kWaveHeaderPrepared == WHDR_PREPARED &&
              kWaveHeaderInQueue == WHDR_INQUEUE);

namespace {
HWAVEIN asWaveIn(WaveInHandle h) { return reinterpret_cast<HWAVEIN>(h); }
WAVEHDR* asHeader(WaveHeader* h) { return reinterpret_cast<WAVEHDR*>(h); }
} // namespace

MmResult waveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format) {
  if (!out || !format) return kMmInvalidParam;
  WAVEFORMATEX f;
  std::memcpy(&f, format, sizeof f);
  HWAVEIN h = nullptr;
  const MMRESULT r = ::waveInOpen(&h, device, &f, 0, 0, CALLBACK_NULL);
  if (r == MMSYSERR_NOERROR) *out = reinterpret_cast<WaveInHandle>(h);
  return r;
}

MmResult waveInPrepareHeader(WaveInHandle h, WaveHeader* header) {
  return ::waveInPrepareHeader(asWaveIn(h), asHeader(header), sizeof(WAVEHDR));
}
MmResult waveInUnprepareHeader(WaveInHandle h, WaveHeader* header) {
  return ::waveInUnprepareHeader(asWaveIn(h), asHeader(header), sizeof(WAVEHDR));
}
MmResult waveInAddBuffer(WaveInHandle h, WaveHeader* header) {
  return ::waveInAddBuffer(asWaveIn(h), asHeader(header), sizeof(WAVEHDR));
}
MmResult waveInStart(WaveInHandle h) { return ::waveInStart(asWaveIn(h)); }
MmResult waveInStop(WaveInHandle h) { return ::waveInStop(asWaveIn(h)); }
MmResult waveInReset(WaveInHandle h) { return ::waveInReset(asWaveIn(h)); }
MmResult waveInClose(WaveInHandle h) { return ::waveInClose(asWaveIn(h)); }

// Asked in bytes; a driver that answers in samples is converted.
MmResult waveInGetPosition(WaveInHandle h, uint32_t* bytes) {
  if (!bytes) return kMmInvalidParam;
  MMTIME t;
  std::memset(&t, 0, sizeof t);
  t.wType = TIME_BYTES;
  const MMRESULT r = ::waveInGetPosition(asWaveIn(h), &t, sizeof t);
  if (r != MMSYSERR_NOERROR) return r;
  if (t.wType == TIME_BYTES)
    *bytes = t.u.cb;
  else if (t.wType == TIME_SAMPLES)
    *bytes = t.u.sample * 2;
  else
    return kMmNotSupported;
  return kMmOk;
}

MmResult waveInGetDropped(WaveInHandle, uint32_t*) { return kMmNotSupported; }

} // namespace plat
