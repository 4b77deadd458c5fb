// Wave-output devices, shaped after the multimedia wave-out calls: device
// count, capability record, opening (or only asking with the query flag),
// volume, reset and close. Results are multimedia result codes, 0 on success.
// On Linux a small model of devices (platform/posix/sim/waveout.h configures it):
// by default one device with every capability.
#pragma once

#include "platform/sound.h"

#include <cstdint>

namespace plat {

using MmResult = uint32_t;
constexpr MmResult kMmOk = 0;
constexpr MmResult kMmError = 1; // unspecified failure
constexpr MmResult kMmBadDeviceId = 2;
constexpr MmResult kMmAllocated = 4; // the device is already open
constexpr MmResult kMmInvalidHandle = 5;
constexpr MmResult kMmNoMemory = 7;
constexpr MmResult kMmNotSupported = 8;
constexpr MmResult kMmInvalidParam = 11;
constexpr MmResult kWaveBadFormat = 32;

using WaveOutHandle = intptr_t;
constexpr uint32_t kWaveMapper = 0xFFFFFFFFu; // the default device
constexpr uint32_t kWaveFormatQuery = 0x0001; // only ask whether the format is accepted

// Format bits of the capability record.
constexpr uint32_t kWaveFormat2M08 = 0x0010; // 22050 Hz, mono, 8-bit
constexpr uint32_t kWaveFormat4M08 = 0x0100; // 44100 Hz, mono, 8-bit
constexpr uint32_t kWaveFormat4M16 = 0x0400; // 44100 Hz, mono, 16-bit
constexpr uint32_t kWaveFormat4S16 = 0x0800; // 44100 Hz, stereo, 16-bit

#pragma pack(push, 1)
// WAVEOUTCAPS, 52 bytes.
struct WaveOutCaps {
  uint16_t manufacturerId;
  uint16_t productId;
  uint32_t driverVersion;
  char name[32];
  uint32_t formats;
  uint16_t channels;
  uint16_t reserved;
  uint32_t support;
};
#pragma pack(pop)
static_assert(sizeof(WaveOutCaps) == 52);

uint32_t waveOutDeviceCount();
MmResult waveOutCaps(uint32_t device, WaveOutCaps* caps, uint32_t capsSize);
// device: a number below the count, or kWaveMapper. With kWaveFormatQuery
// nothing is opened and `out` may be null.
MmResult waveOutOpen(WaveOutHandle* out, uint32_t device, const WaveFormat* format,
                     uint32_t flags);
// h: an open handle, or a device number as a handle. Volume: left in the low
// 16 bits, right in the high 16 bits.
MmResult waveOutSetVolume(WaveOutHandle h, uint32_t volume);
MmResult waveOutReset(WaveOutHandle h);
MmResult waveOutClose(WaveOutHandle h);

} // namespace plat
