// The Linux wave-output devices: by default one, the sink the sound device
// plays through, which is asked whether it plays a format; for tests a few
// devices described by their capability bits and the formats they accept.
// Each has a volume.
#include "platform/posix/audio/sound_internal.h"
#include "platform/posix/models/waveout_model.h"
#include "platform/posix/sim/hooks.h"
#include "platform/waveout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::waveoutmodel {

std::mutex mutex;
bool configured = false;
int deviceCount = 1;
Device devices[kMaxDevices];
int openCount = 0;

void setDefault() {
  deviceCount = 1;
  devices[0] = Device{{false, 0, 0}, 0xFFFFFFFFu, false, true};
  openCount = 0;
  configured = true;
}

void ensure() {
  if (!configured) setDefault();
}

} // namespace plat::waveoutmodel

namespace {

using namespace plat::waveoutmodel;

constexpr plat::WaveOutHandle kHandleBase = 0x1000;

// The capability bit of a PCM format, 0 for a format without one.
uint32_t formatBit(const plat::WaveFormat& f) {
  if (f.formatTag != 1) return 0;
  const uint32_t rate = f.samplesPerSec == 11025 ? 0 : f.samplesPerSec == 22050 ? 1
                        : f.samplesPerSec == 44100 ? 2 : 3;
  if (rate == 3 || (f.channels != 1 && f.channels != 2) ||
      (f.bitsPerSample != 8 && f.bitsPerSample != 16))
    return 0;
  if (f.blockAlign != f.channels * f.bitsPerSample / 8 ||
      f.avgBytesPerSec != f.samplesPerSec * f.blockAlign)
    return 0;
  // WAVE_FORMAT_1M08 = 1, 1S08 = 2, 1M16 = 4, 1S16 = 8, then 2xxx << 4, 4xxx << 8.
  const uint32_t within = (f.channels == 2 ? 1u : 0u) + (f.bitsPerSample == 16 ? 2u : 0u);
  return 1u << (rate * 4 + within);
}

// Whether device `d` accepts `f`, whose capability bit is `bit`.
bool accepts(const Device& d, const plat::WaveFormat& f, uint32_t bit) {
  if (!bit) return false;
  if (!d.sink) return (d.model.queryFormats & bit) != 0;
  return plat::snd::sinkPlays(std::getenv("KVO_AUDIO"), f.channels, f.samplesPerSec,
                              f.bitsPerSample);
}

// The device an open handle or a device number stands for, -1 for none.
int deviceOf(plat::WaveOutHandle h) {
  if (h >= 0 && h < deviceCount) return static_cast<int>(h);
  const intptr_t i = h - kHandleBase;
  if (i >= 0 && i < deviceCount && devices[i].open) return static_cast<int>(i);
  return -1;
}

} // namespace

namespace plat {

uint32_t waveOutDeviceCount() {
  KVO_FAULT(sim::Op::WaveOutDeviceCount, 0);
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  return static_cast<uint32_t>(deviceCount);
}

MmResult waveOutCaps(uint32_t device, WaveOutCaps* caps, uint32_t capsSize) {
  KVO_FAULT(sim::Op::WaveOutCaps, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!caps || capsSize < sizeof(WaveOutCaps)) return kMmInvalidParam;
  if (device >= static_cast<uint32_t>(deviceCount)) return kMmBadDeviceId;
  const Device& d = devices[device];
  if (d.model.capsFail) return kMmBadDeviceId;
  std::memset(caps, 0, sizeof *caps);
  std::snprintf(caps->name, sizeof caps->name, "Wave output %u", device);
  caps->formats = d.model.formats;
  caps->channels = 2;
  caps->support = 0x4; // volume control
  return kMmOk;
}

MmResult waveOutOpen(WaveOutHandle* out, uint32_t device, const WaveFormat* format,
                     uint32_t flags) {
  KVO_FAULT(sim::Op::WaveOutOpen, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!format) return kMmInvalidParam;
  const uint32_t bit = formatBit(*format);
  int chosen = -1;
  if (device == kWaveMapper) {
    for (int i = 0; i < deviceCount && chosen < 0; ++i)
      if (accepts(devices[i], *format, bit)) chosen = i;
    if (chosen < 0) return deviceCount ? kWaveBadFormat : kMmBadDeviceId;
  } else {
    if (device >= static_cast<uint32_t>(deviceCount)) return kMmBadDeviceId;
    if (!accepts(devices[device], *format, bit)) return kWaveBadFormat;
    chosen = static_cast<int>(device);
  }
  if (flags & kWaveFormatQuery) return kMmOk;
  if (!out) return kMmInvalidParam;
  devices[chosen].open = true;
  ++openCount;
  *out = kHandleBase + chosen;
  return kMmOk;
}

MmResult waveOutSetVolume(WaveOutHandle h, uint32_t volume) {
  KVO_FAULT(sim::Op::WaveOutSetVolume, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  const int d = deviceOf(h);
  if (d < 0) return kMmInvalidHandle;
  devices[d].volume = volume;
  return kMmOk;
}

MmResult waveOutReset(WaveOutHandle h) {
  KVO_FAULT(sim::Op::WaveOutReset, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  return h >= kHandleBase && deviceOf(h) >= 0 ? kMmOk : kMmInvalidHandle;
}

MmResult waveOutClose(WaveOutHandle h) {
  KVO_FAULT(sim::Op::WaveOutClose, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (h < kHandleBase || deviceOf(h) < 0) return kMmInvalidHandle;
  devices[h - kHandleBase].open = false;
  return kMmOk;
}

} // namespace plat
