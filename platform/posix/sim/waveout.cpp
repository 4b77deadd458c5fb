// Simulation control of the Linux wave-output model (waveout.h): its devices,
// their volumes and how often they were opened.
#include "platform/posix/models/waveout_model.h"
#include "platform/posix/sim/waveout.h"

#include <mutex>

namespace sim {

using namespace plat::waveoutmodel;

void setWaveOutDevices(const WaveOutModel* models, int count) {
  std::lock_guard<std::mutex> g(mutex);
  if (count < 0) count = 0;
  if (count > kMaxDevices) count = kMaxDevices;
  deviceCount = count;
  for (int i = 0; i < count; ++i) devices[i] = Device{models[i], 0xFFFFFFFFu, false, false};
  openCount = 0;
  configured = true;
}

void resetWaveOut() {
  std::lock_guard<std::mutex> g(mutex);
  setDefault();
}

uint32_t waveOutVolume(int device) {
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  return device >= 0 && device < deviceCount ? devices[device].volume : 0;
}

int waveOutOpenCount() {
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  return openCount;
}

} // namespace sim
