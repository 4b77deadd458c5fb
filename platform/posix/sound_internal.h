// Internals of the Linux software sound device: the buffer record, the mixing
// kernel and the sinks the mixed output goes to.
#pragma once

#include "platform/sound.h"

#include <cstddef>
#include <cstdint>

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

// Target fill of a paced sink's buffer, in frames (30 ms).
constexpr uint32_t kSinkTargetFrames = kOutputRate * 30 / 1000;

} // namespace plat::snd
