// Test control of the Linux wave-output device model (its calls fail with
// sim::failNext like every other service's).
#pragma once

#include "platform/posix/sim/sim.h"

#include <cstdint>

namespace sim {

struct WaveOutModel {
  bool capsFail = false;      // the capability call fails
  uint32_t formats = 0;       // capability format bits
  uint32_t queryFormats = 0;  // the formats (as capability bits) the device accepts when opened
};

// Replaces the devices (at most 8); resetWaveOut restores the default: one
// device, the sink KVO_AUDIO chooses, listing no formats and accepting what
// that sink plays (every format for null and wav:PATH).
void setWaveOutDevices(const WaveOutModel* devices, int count);
void resetWaveOut();
// The volume last set on device i (0xFFFFFFFF at the start), and how many
// times a device was really opened (queries do not count).
uint32_t waveOutVolume(int device);
int waveOutOpenCount();

} // namespace sim
