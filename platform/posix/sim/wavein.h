// Simulation control of the Linux wave input, for tests and tools only: the
// source instead of KVO_WAVEIN, the duplex loopback that hears the sound
// device's mix, and a lead of the reported position over the delivered
// buffers. Its calls are counted and failed with sim::failNext on the one fault
// table (kFirstWaveInOp ... kLastWaveInOp).
//
// Time: a file source runs in real time on its own thread under the real clock
// and by the sound device's virtual clock under the virtual one (every
// sim::soundAdvance, with or without an open device, moves it on); the loopback
// follows whatever mixes the device's output (the device thread, or
// soundAdvance). Pulse and ALSA capture always run in real time.
#pragma once

#include "platform/posix/sim/sim.h"

#include <cstdint>

namespace sim {

// The source the next opens use instead of KVO_WAVEIN ("none", "file:PATH",
// "pulse[:SOURCE]", "alsa[:DEVICE]"); null or "" goes back to KVO_WAVEIN.
void waveInSetChoice(const char* choice);

// The next opens use the loopback: the input hears the sound device's mix,
// each frame as (left + right) >> 1, `latencyFrames` output frames after it
// was mixed (at most kWaveInMaxLatency; silence before anything was mixed).
// The latency may be changed while the input runs. waveInSetChoice ends it.
constexpr uint32_t kWaveInMaxLatency = 44100;
void waveInUseLoopback(uint32_t latencyFrames);

// Sound of every source passes a stage of `bytes` (whole samples, at most
// kWaveInMaxLead) before it reaches the buffers, so the position reports that
// much more than the buffers and the drop count hold; stop empties the stage
// into the buffers, reset discards it.
constexpr uint32_t kWaveInMaxLead = 32768;
void waveInSetLead(uint32_t bytes);

// The source of the open input: "pulse", "alsa", "file" or "loopback"; ""
// when the input is closed.
const char* waveInSourceName();

// CPU time the input's threads have used, in nanoseconds.
uint64_t waveInThreadCpuNs();

// Back to KVO_WAVEIN without loopback or lead; clears the wave-in faults and
// counts. An open input stays open.
void waveInReset();

} // namespace sim
