// Internals of the Linux wave input: the sources sound comes from
// (wavein_sources.cpp) and the hook through which the sound device hands its
// mix to the input (wavein.cpp).
#pragma once

#include <cstdint>

namespace plat::input {

constexpr uint32_t kInputRate = 44100;
// Samples a capture device hands over in one read: 10 ms.
constexpr uint32_t kDevicePiece = kInputRate / 100;

class Source {
 public:
  virtual ~Source() = default;
  virtual const char* name() const = 0;
  // True for a file: it has sound at once and is paced by a clock; a capture
  // device is paced by its hardware.
  virtual bool clocked() const = 0;
  // A capture device blocks until sound is there and returns up to `max`
  // samples (0 after a failure). A clocked source returns `max` samples at
  // once, silence past its end.
  virtual uint32_t read(int16_t* out, uint32_t max) = 0;
  // Back to the first sample (clocked sources).
  virtual void rewind() {}
};

// Opens the source named by `choice` ("none", "file:PATH", "pulse[:SOURCE]",
// "alsa[:DEVICE]"), or by default the first of pulse and alsa that opens.
// Null, with the reason on stderr, when none opens.
Source* openSource(const char* choice);

} // namespace plat::input

namespace plat::snd {
// The sound device has mixed `frames` output frames (interleaved stereo; null:
// no device, silence) on the clock it runs by. Called outside the device's
// record lock.
void inputHears(const int16_t* mixed, uint32_t frames, bool virtualClock);
} // namespace plat::snd
