// The devices of the Linux wave-output model (models/waveout.cpp), shared
// with its simulation control (sim/waveout.cpp). Everything here is guarded by
// `mutex`.
#pragma once

#include "platform/posix/sim/waveout.h"

#include <cstdint>
#include <mutex>

namespace plat::waveoutmodel {

constexpr int kMaxDevices = 8;

struct Device {
  sim::WaveOutModel model;
  uint32_t volume;
  bool open;
  bool sink; // the sink KVO_AUDIO chooses, asked format by format (not `model`)
};

extern std::mutex mutex;
// False until the devices are first set: the default applies then.
extern bool configured;
extern int deviceCount;
extern Device devices[kMaxDevices];
extern int openCount; // real opens (queries do not count)

// The default: one device, the sink KVO_AUDIO chooses, which lists no
// formats and accepts those it plays.
void setDefault();
// Sets the default when the devices were never set.
void ensure();

} // namespace plat::waveoutmodel
