// Wave input, shaped after the multimedia wave-in calls: open a device for a
// format, prepare buffer headers, queue them, start, stop, reset, unprepare,
// close, and the position. Results are multimedia result codes (waveout.h), 0
// on success. Completion is polled: a queued buffer's header gets the done flag
// when the device hands it back (read it with waveInHeaderDone).
//
// What the engine may rely on, in both builds: buffers fill in the order they
// were queued and come back done only when full, except that stop hands back
// the partly filled buffer with its bytes and reset hands back every queued
// buffer (position back to 0). On Linux (platform/posix/, KVO_WAVEIN chooses the
// source, platform/posix/sim/wavein.h steers it in tests) the device opens only
// for 16-bit mono 44100 Hz PCM, whether or not the sound device is open; sound
// that arrives while no buffer is queued is dropped and counted
// (waveInGetDropped), and the position counts every byte taken in since start,
// dropped ones included, one sample at a time.
#pragma once

#include "platform/waveout.h"

#include <cstdint>

namespace plat {

using WaveInHandle = intptr_t;

constexpr MmResult kWaveStillPlaying = 33; // the header (or a header of the device) is still queued
constexpr MmResult kWaveUnprepared = 34;

// Header flags.
constexpr uint32_t kWaveHeaderDone = 0x01;
constexpr uint32_t kWaveHeaderPrepared = 0x02;
constexpr uint32_t kWaveHeaderInQueue = 0x10;

// WAVEHDR: 32 bytes in the 32-bit build, where the Win32 forwarding hands it to
// the system as it is.
struct WaveHeader {
  char* data;
  uint32_t bufferLength;
  uint32_t bytesRecorded; // set by the device
  uintptr_t user;         // the caller's
  uint32_t flags;         // kWaveHeader* bits, changed by the device while queued
  uint32_t loops;
  WaveHeader* next;   // the device's
  uintptr_t reserved; // the device's
};

// The done flag of a header, read as the device thread published it (the
// buffer's bytes and count are complete once it reads true).
inline bool waveInHeaderDone(const WaveHeader* h) {
  return (__atomic_load_n(&h->flags, __ATOMIC_ACQUIRE) & kWaveHeaderDone) != 0;
}

// device: 0, or kWaveMapper. No callback: the caller polls the headers.
MmResult waveInOpen(WaveInHandle* out, uint32_t device, const WaveFormat* format);
// A buffer of at least one sample's bytes (a Linux device fills only whole
// samples).
MmResult waveInPrepareHeader(WaveInHandle h, WaveHeader* header);
// kWaveStillPlaying while the header is queued.
MmResult waveInUnprepareHeader(WaveInHandle h, WaveHeader* header);
// Queues a prepared header (kWaveUnprepared otherwise); clears its done flag.
MmResult waveInAddBuffer(WaveInHandle h, WaveHeader* header);
MmResult waveInStart(WaveInHandle h);
MmResult waveInStop(WaveInHandle h);
MmResult waveInReset(WaveInHandle h);
// kWaveStillPlaying while any header is queued (reset first).
MmResult waveInClose(WaveInHandle h);
// Bytes taken in since start (open and reset set it to 0; stop pauses it).
MmResult waveInGetPosition(WaveInHandle h, uint32_t* bytes);
// Bytes of arriving sound dropped since open or reset because no buffer was
// queued. Sound is dropped only while every queued buffer has come back, so
// the bytes lost since the caller last looked belong after the last buffer
// that came back, before the first one queued after it. Only the Linux device
// counts them: on Windows the answer is kMmNotSupported.
MmResult waveInGetDropped(WaveInHandle h, uint32_t* bytes);

} // namespace plat
