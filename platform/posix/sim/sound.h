// Simulation control of the Linux software sound device, for tests and tools
// only: the clock (real or virtual), the tap of what was played, overridden
// readings, and a view of the live buffers. Its calls are counted and failed
// with sim::failNext on the one fault table (kFirstSoundOp ... kLastSoundOp).
#pragma once

#include "platform/posix/sim/sim.h"
#include "platform/sound.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Real: a device thread mixes as time passes (paced by the sink when it plays
// in real time). Virtual: time stands still until soundAdvance. The mode can be
// changed while a device is open.
enum class SoundClock { Real, Virtual };
void setSoundClock(SoundClock clock);
SoundClock soundClock();
// Virtual clock: mixes `frames` output frames now, hands them to the sink and
// returns when done. False (nothing mixed) with the real clock or no device;
// without a device the time still passes for the wave input (wavein.h).
bool soundAdvance(uint32_t frames);
// Output frames mixed since the device opened (0 when none is open).
uint64_t soundFramesMixed();
// The sink the open device plays into: "null", "wav", "pulse" or "alsa"
// ("" when no device is open).
const char* soundSinkName();
// CPU time the real-time device thread has used, in nanoseconds (0 when none
// runs).
uint64_t soundThreadCpuNs();

// What newly created primary buffers report as their format until SetFormat
// is called on them (for example 22050 Hz or 8 bits); 0, 0 restores 44100 Hz
// 16 bits.
void soundSetPrimaryFormat(uint32_t samplesPerSec, uint16_t bitsPerSample);

// The next `count` GetCurrentPosition calls (negative: all until cleared) of
// `only` (null: any buffer) read `play` and `write` (a negative write: the
// play reading plus the usual lead) instead of the real cursors.
void soundOverrideCursor(int count, int32_t play, int32_t write = -1,
                         const plat::SoundBuffer* only = nullptr);
void soundClearCursorOverride();

struct SoundBufferInfo {
  const plat::SoundBuffer* handle;
  uint32_t id;     // 1, 2, ... in creation order, never reused in a process
  bool primary;
  uint32_t flags;  // the description's flags
  uint32_t bytes;  // buffer size
  plat::WaveFormat format;
  uint32_t frequency;
  int32_t volume;
  int32_t pan;
  bool playing;
  bool looping;
  uint32_t position; // mixer position in bytes
};
// The live buffers in creation order; returns how many there are (at most
// `cap` are stored).
size_t soundBuffers(SoundBufferInfo* out, size_t cap);
std::vector<SoundBufferInfo> soundBuffers();
// Id of a live buffer, 0 when the handle is not one.
uint32_t soundBufferId(const plat::SoundBuffer* b);
// A copy of a live buffer's contents (empty when the handle is not one).
std::vector<uint8_t> soundBufferData(const plat::SoundBuffer* b);

// The tap: from soundTapStart on, up to `maxFrames` frames of the mixed output
// and of each buffer's contribution (after its gains, saturated) are kept.
void soundTapStart(uint32_t maxFrames);
void soundTapStop();
// Interleaved stereo frames mixed since soundTapStart.
std::vector<int16_t> soundTapMixed();
// What buffer `id` contributed to those frames (zeros where it did not play);
// empty when the tap has no record of it.
std::vector<int16_t> soundTapBuffer(uint32_t id);

// Clears the sound operations' faults and counts, the overrides, the primary
// format and the tap, and sets the real clock.
void soundReset();

} // namespace sim
