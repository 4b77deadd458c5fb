// Internals of the Linux software sound device: the voice record, the mixing
// kernel, the sinks the mixed output goes to, and the device record shared by
// the device calls (sound_device.cpp), the device thread (sound_thread.cpp) and
// the simulation control (sim/sound.cpp).
#pragma once

#include "platform/sound.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plat::snd {

constexpr uint32_t kOutputRate = 44100;
// Frames mixed in one piece (stack arrays of this size hold one piece).
constexpr uint32_t kChunkFrames = 1024;

// What the mixer needs of one secondary buffer. Written under the device mutex
// only, read by the mixer under it.
struct Voice {
  const uint8_t* data = nullptr; // the buffer's contents
  uint32_t frames = 0;           // buffer length in frames
  uint16_t channels = 1;         // 1 or 2
  uint16_t bits = 16;            // 8 (unsigned) or 16 (signed little-endian)
  uint32_t pos = 0;              // current frame
  uint32_t frac = 0;             // fraction of a frame past pos, in 1/2^32
  uint64_t step = 0;             // frames advanced per output frame, 32.32
  int32_t gainL = 65536;         // Q16 gains, 65536 = unity
  int32_t gainR = 65536;
  bool playing = false;
  bool looping = false;
};

// 32.32 step of a buffer played at `hz` into the 44100 Hz output.
constexpr uint64_t stepFor(uint32_t hz) { return (static_cast<uint64_t>(hz) << 32) / kOutputRate; }

// Q16 gain of an attenuation in hundredths of a decibel: 10^(att/2000),
// rounded; -10000 or below is silence.
int32_t gainFor(int32_t hundredthsDb);
// Both channel gains of a volume and pan: the pan attenuates the opposite
// channel by |pan| hundredths of a decibel on top of the volume.
void gainsFor(int32_t volume, int32_t pan, int32_t* left, int32_t* right);

// Adds `frames` output frames of the voice into `acc` (interleaved stereo
// int32) and advances it; a voice that is not looping stops at its end. When
// `tap` is given, the voice's contribution is also stored there (interleaved
// stereo, saturated). Returns the frames it contributed (less than `frames`
// when a one-shot voice ended).
uint32_t mixVoice(Voice& v, int32_t* acc, uint32_t frames, int16_t* tap);
// Saturates the sum into 16-bit stereo frames.
void finishMix(const int32_t* acc, int16_t* out, uint32_t frames);

// Where the mixed output goes.
class Sink {
 public:
  virtual ~Sink() = default;
  // Takes `frames` interleaved stereo frames. A paced sink blocks while its
  // buffer is full.
  virtual void write(const int16_t* data, uint32_t frames) = 0;
  // True when the sink plays in real time and so sets the device's pace.
  virtual bool paced() const { return false; }
  // Frames handed over but not yet heard.
  virtual uint32_t delayFrames() { return 0; }
  virtual const char* name() const = 0;
};

// Opens the sink named by `choice` ("null", "wav:PATH", "pulse[:SINK]",
// "alsa[:DEVICE]"), or by default the first of pulse, alsa, null that opens.
// Null (with a message on stderr) when the named sink cannot open.
Sink* openSink(const char* choice);

// Whether the sink that `choice` names (chosen as openSink chooses) plays
// `channels` of `bits`-bit PCM at `rate`: a stream of that format is opened
// and closed again, quietly.
bool sinkPlays(const char* choice, unsigned channels, unsigned rate, unsigned bits);

// Target fill of a paced sink's buffer, in frames (30 ms).
constexpr uint32_t kSinkTargetFrames = kOutputRate * 30 / 1000;

} // namespace plat::snd

// ---- the device record ------------------------------------------------------

namespace plat {

struct SoundDevice {
  bool initialized = false;
  uint32_t level = 0;
};

struct SoundBuffer {
  SoundDevice* device = nullptr; // null once the device has been released
  bool primary = false;
  uint32_t flags = 0;
  uint32_t bytes = 0;
  WaveFormat format{};
  uint32_t frequency = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  uint8_t* data = nullptr;
  uint8_t* shadow = nullptr; // what Lock hands out
  // The outstanding lock: buffer offsets and lengths of its two regions.
  bool locked = false;
  uint32_t lockOffset1 = 0, lockBytes1 = 0, lockBytes2 = 0;
  // Output frame count when the buffer last started or was moved: the sink's
  // delay is only taken off the cursor for frames mixed since then.
  uint64_t anchor = 0;
  // Output frames from the mixer's position to the end of the last region
  // unlocked, which the mixer has not reached yet: how far the fast clock may
  // mix before the writer must have run again.
  uint32_t aheadFrames = 0;
  snd::Voice voice;
};

} // namespace plat

namespace plat::snd {

constexpr int kMaxDevices = 8;
constexpr int kMaxBuffers = 256;
// Output frames the write cursor leads the mixer by: one wake of the thread.
constexpr uint32_t kLeadFrames = kOutputRate / 100;
// The most leads the fast clock mixes between two steps of the engine's
// threads (100 ms: a pass as late as a busy machine makes a real-time worker,
// far less than any slot buffer the engine plays).
constexpr uint32_t kMaxStrideLeads = 10;

// The whole device: its objects, the sink and the thread (sound_device.cpp
// owns it; sound_thread.cpp mixes from it).
struct Core {
  // Device objects, the sink and the thread: creation, release, clock change,
  // and the virtual clock's mixing passes. Taken before `m`.
  std::mutex life;
  // Every buffer's state and the lists (and the simulation record).
  std::mutex m;

  SoundDevice* devices[kMaxDevices] = {};
  int deviceCount = 0;
  SoundBuffer* buffers[kMaxBuffers] = {};
  int bufferCount = 0;

  Sink* sink = nullptr;
  uint64_t mixed = 0;             // output frames mixed since the sink opened
  std::atomic<uint32_t> delay{0}; // frames the sink holds that are not yet heard

  // Virtual: no thread; time moves only when advance is called.
  std::atomic<bool> virtualClock{false};
  // Fast (KVO_AUDIO_CLOCK=fast, read when the sink opens): the thread mixes
  // one lead of output after another as soon as the engine's threads have
  // taken the last, instead of as real time passes.
  bool fastClock = false;
  std::thread thread;
  std::mutex wakeMutex;
  std::condition_variable wake;
  std::atomic<bool> stopThread{false}; // set under wakeMutex
};

// The one device, never destroyed (buffers may still be released after static
// destructors have run).
Core& core();
// Position of a live buffer in the list, -1 for a handle that is not one. With
// `m` held.
int bufferIndex(const Core& c, const SoundBuffer* b);

// ---- the device thread and the clock (sound_thread.cpp) ----

// Mixes `frames` (at most kChunkFrames) output frames into `out`; takes `m`.
void mixPiece(Core& c, int16_t* out, uint32_t frames);
// Sets how far the buffer's written data reaches past its mixer position, from
// the end of the region just unlocked (a region ending at the position fills
// the whole buffer). With `m` held.
void noteWritten(SoundBuffer& b, uint32_t endOffset);
// Start and stop the real-time device thread, with `life` held.
void startThread(Core& c);
void stopThread(Core& c);
// Switches between the real and the virtual clock, starting or stopping the
// thread of an open device.
void setVirtualClock(bool on);
// Virtual clock: mixes `frames` now and hands them to the sink; false with the
// real clock or no device.
bool advance(uint32_t frames);

// ---- what the device asks of the simulation record (sim/sound.cpp) ----
// All with `m` held, except noteThreadCpu.
namespace simrec {

// A buffer joined or left the list (the record keeps its id and tap).
void bufferCreated(const SoundBuffer* b);
void bufferReleased(const SoundBuffer* b);
// The format a new primary buffer reports.
void primaryFormat(uint32_t* samplesPerSec, uint16_t* bitsPerSample);
// A reading that replaces the cursors of `b`, if a test set one; `lead` is the
// write cursor's usual lead in bytes.
bool cursorOverride(const SoundBuffer* b, uint32_t lead, uint32_t* play, uint32_t* write);
// Frames of a piece of `frames` the tap keeps (0 when it is off or full).
uint32_t tapRoom(uint32_t frames);
// Where the tap keeps the contribution of buffer `index` (`b`) to this piece,
// null when it keeps none.
int16_t* tapOf(int index, const SoundBuffer* b);
// Keeps the first `frames` of the mixed piece and moves the tap on.
void tapMixed(const int16_t* out, uint32_t frames);
// CPU time the device thread has used so far.
void noteThreadCpu(uint64_t ns);

} // namespace simrec

} // namespace plat::snd
