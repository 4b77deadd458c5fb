// Simulation control of the Linux wave input (wavein.h): the source of the
// next opens, the loopback, the lead and the readings of the open input.
#include "platform/posix/audio/wavein_record.h"
#include "platform/posix/sim/hooks.h"
#include "platform/posix/sim/wavein.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sim {

using plat::input::in;
using plat::input::inputThreadCpu;

void waveInSetChoice(const char* choice) {
  auto& s = in();
  std::lock_guard<std::mutex> g(s.m);
  s.choiceSet = choice && *choice;
  s.choice = s.choiceSet ? choice : "";
  s.loopbackNext = false;
}

void waveInUseLoopback(uint32_t latencyFrames) {
  auto& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!s.loopbackNext && !(s.handle && s.loopback)) {
    // A new path: it has heard nothing yet.
    std::memset(s.history, 0, sizeof s.history);
    s.heard = 0;
  }
  s.loopbackNext = true;
  s.latency = std::min(latencyFrames, kWaveInMaxLatency);
}

void waveInSetLead(uint32_t bytes) {
  auto& s = in();
  std::lock_guard<std::mutex> g(s.m);
  s.leadSamples = std::min(bytes, kWaveInMaxLead) / 2;
}

uint64_t waveInThreadCpuNs() { return inputThreadCpu.load(std::memory_order_relaxed); }

const char* waveInSourceName() {
  auto& s = in();
  std::lock_guard<std::mutex> g(s.m);
  if (!s.handle) return "";
  return s.loopback ? "loopback" : s.source->name();
}

void waveInReset() {
  clearFaults(kFirstWaveInOp, kLastWaveInOp);
  resetCounts(kFirstWaveInOp, kLastWaveInOp);
  auto& s = in();
  std::lock_guard<std::mutex> g(s.m);
  s.choiceSet = false;
  s.choice.clear();
  s.loopbackNext = false;
  s.latency = 0;
  s.leadSamples = 0;
}

} // namespace sim
