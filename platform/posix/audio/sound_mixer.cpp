// The mixing kernel of the software sound device: each voice read at its own
// rate with linear interpolation, scaled by its Q16 channel gains and summed.
#include "base/fixed.h"
#include "platform/posix/audio/sound_internal.h"

#include <cmath>

namespace plat::snd {

int32_t gainFor(int32_t hundredthsDb) {
  if (hundredthsDb <= kVolumeSilent) return 0;
  if (hundredthsDb >= 0) return 65536;
  return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

void gainsFor(int32_t volume, int32_t pan, int32_t* left, int32_t* right) {
  *left = gainFor(volume - (pan > 0 ? pan : 0));
  *right = gainFor(volume - (pan < 0 ? -pan : 0));
}

namespace {

// 8-bit samples are unsigned around 128, 16-bit ones signed little-endian.
template <int Channels, int Bits> inline int32_t sampleAt(const Voice& v, uint32_t frame, int ch) {
  if constexpr (Bits == 8) {
    return (static_cast<int32_t>(v.data[frame * Channels + ch]) - 128) * 256;
  } else {
    const uint8_t* p = v.data + (static_cast<size_t>(frame) * Channels + ch) * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  }
}

// Sample of channel `ch` between frame pos and the next, at the fraction
// `f16` (1/65536); past the end of a one-shot voice the next frame is silence.
template <int Channels, int Bits> inline int32_t interpolate(const Voice& v, int ch, uint32_t f16) {
  const int32_t s0 = sampleAt<Channels, Bits>(v, v.pos, ch);
  int32_t s1;
  if (v.pos + 1 < v.frames) s1 = sampleAt<Channels, Bits>(v, v.pos + 1, ch);
  else s1 = v.looping ? sampleAt<Channels, Bits>(v, 0, ch) : 0;
  return s0 + static_cast<int32_t>(kvo::sar(static_cast<int64_t>(s1 - s0) * f16, 16));
}

// The voice's format as template arguments: no format tests per frame.
template <int Channels, int Bits>
uint32_t mixVoiceAs(Voice& v, int32_t* acc, uint32_t frames, int16_t* tap) {
  const uint32_t stepInt = static_cast<uint32_t>(v.step >> 32);
  const uint32_t stepFrac = static_cast<uint32_t>(v.step);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t f16 = v.frac >> 16;
    const int32_t l = interpolate<Channels, Bits>(v, 0, f16);
    const int32_t r = Channels == 2 ? interpolate<Channels, Bits>(v, 1, f16) : l;
    const int32_t outL = static_cast<int32_t>(kvo::sar(static_cast<int64_t>(l) * v.gainL, 16));
    const int32_t outR = static_cast<int32_t>(kvo::sar(static_cast<int64_t>(r) * v.gainR, 16));
    acc[2 * i] += outL;
    acc[2 * i + 1] += outR;
    if (tap) {
      tap[2 * i] = static_cast<int16_t>(kvo::sat16(outL));
      tap[2 * i + 1] = static_cast<int16_t>(kvo::sat16(outR));
    }
    const uint32_t before = v.frac;
    v.frac += stepFrac;
    uint64_t next = static_cast<uint64_t>(v.pos) + stepInt + (v.frac < before ? 1 : 0);
    if (next >= v.frames) {
      if (!v.looping) {
        v.playing = false;
        v.pos = 0;
        v.frac = 0;
        return i + 1;
      }
      next %= v.frames;
    }
    v.pos = static_cast<uint32_t>(next);
  }
  return frames;
}

} // namespace

uint32_t mixVoice(Voice& v, int32_t* acc, uint32_t frames, int16_t* tap) {
  if (!v.playing || v.frames == 0) return 0;
  if (v.channels == 2) {
    return v.bits == 8 ? mixVoiceAs<2, 8>(v, acc, frames, tap) : mixVoiceAs<2, 16>(v, acc, frames, tap);
  }
  return v.bits == 8 ? mixVoiceAs<1, 8>(v, acc, frames, tap) : mixVoiceAs<1, 16>(v, acc, frames, tap);
}

void finishMix(const int32_t* acc, int16_t* out, uint32_t frames) {
  for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = static_cast<int16_t>(kvo::sat16(acc[i]));
}

} // namespace plat::snd
