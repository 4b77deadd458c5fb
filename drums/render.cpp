// The drum renderer: the ten voices mixed one step at a time from the host's
// pattern words into the one-bar mix buffer, following the song table, the
// loop bar or the one-shot bar.
#include "drums/drums.h"

#include <bit>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kClampHigh = 32767;
constexpr int32_t kClampLow = -32767;

inline int16_t addClamped(int16_t d, int32_t s) {
  const int32_t v = d + s;
  return static_cast<int16_t>(v > kClampHigh ? kClampHigh : v < kClampLow ? kClampLow : v);
}

// Word v of pattern row b; rows outside the pattern, or no pattern, are empty.
uint32_t patternWord(const uint16_t* pattern, int64_t row, int v) {
  if (!pattern || row < 0 || row >= kPatternRows) return 0;
  return pattern[row * kPatternRowWords + v];
}

// Where a step of the stream falls in the pattern: its bar since the section
// start and its step in that bar.
struct StepPlace {
  int64_t bar;
  int32_t step;
};

// A voice's strikes around a step: `ahead` holds this bar's steps in bits
// 0..15 and what follows in 16..31, `behind` this bar's in 16..31 and what came
// before in 0..15.
struct Strikes {
  uint32_t ahead;
  uint32_t behind;
};

Strikes strikesOf(const DrumGroup& d, const uint16_t* pattern, int v, int64_t bar) {
  // Loop play wins over the double mode when both are set.
  if (d.drumLoopOn != 0) {
    const uint32_t w = patternWord(pattern, d.currentBar, v);
    return {w * 65537u, w * 65537u};
  }
  if (d.doubleMode != 0) {
    const uint32_t w = patternWord(pattern, kOneShotRow, v);
    if (bar == 0) return {w, w << 16};
    if (bar == 1) return {w << 16, 0};
    return {0, 0};
  }
  const int64_t b = int64_t(d.startBar) + bar;
  return {patternWord(pattern, b, v) | patternWord(pattern, b + 1, v) << 16,
          patternWord(pattern, b, v) << 16 | patternWord(pattern, b - 1, v)};
}

// Steps since the voice was last struck, looking back at most 16 (16: not
// struck in them): bits step+16 down to step+1 of `behind`.
int32_t stepsSinceStrike(uint32_t behind, int32_t step) {
  const uint32_t window = (behind << (15 - step)) & 0xFFFF0000u;
  return window ? std::countl_zero(window) : kDrumSteps;
}

// One voice's part of one step.
void renderVoice(DrumVoice& voice, Strikes s, int32_t step, int16_t* destination,
                 int32_t frames) {
  if (s.ahead == 0) {
    voice.voiceState = VoiceSilent;
    return;
  }
  const bool next = (s.ahead >> (step + 1) & 1) != 0;
  const int32_t offset = stepsSinceStrike(s.behind, step) * kDrumVoiceStepBytes;
  // A voice without a sample, or whose sample has run out, is silent.
  if (int64_t(offset) + 10 >= voice.sampleBytes) {
    voice.voiceState = VoiceSilent;
    return;
  }
  const int32_t state = voice.voiceState;
  bool fade = next;
  if (offset != 0) {
    // A voice sounds on from its last strike; one about to be faded out is.
    if (state == VoiceSilent) return;
    if (state == VoiceFading) fade = true;
  }
  voice.voiceState = offset != 0 && state == VoiceFading ? VoiceSilent : VoiceSounding;
  // Only what the file holds is read; the rest of the step is silence.
  const int32_t available = (voice.sampleBytes - offset) / 2;
  RMixDrumStep(voice.view + offset / 2, available, destination, frames, fade, voice.channel);
}

} // namespace

void RMixDrumStep(const int16_t* source, int32_t available, int16_t* destination, int32_t frames,
                  bool fade, int32_t channel) {
  if (channel < VoiceBoth || channel > VoiceRight || !source || frames <= 0) return;
  const int32_t tail = !fade ? 0 : channel == VoiceBoth ? 64 : 32;
  const int32_t shift = channel == VoiceBoth ? 6 : 5;
  const int32_t plain = frames > tail ? frames - tail : 0;
  const int32_t end = available < frames ? (available > 0 ? available : 0) : frames;
  const int32_t plainEnd = plain < end ? plain : end;
  if (channel == VoiceBoth) {
    for (int32_t i = 0; i < plainEnd; ++i) {
      destination[2 * i] = addClamped(destination[2 * i], source[i]);
      destination[2 * i + 1] = addClamped(destination[2 * i + 1], source[i]);
    }
  } else {
    int16_t* d = destination + (channel == VoiceLeft ? 0 : 1);
    for (int32_t i = 0; i < plainEnd; ++i) d[2 * i] = addClamped(d[2 * i], source[i]);
  }
  // The faded tail: the sample times k, k counting down to 0 at the step's end.
  for (int32_t i = plain; i < end; ++i) {
    const int32_t k = frames - 1 - i;
    const int32_t s = (source[i] * k) >> shift;
    if (channel != VoiceRight) destination[2 * i] = addClamped(destination[2 * i], s);
    if (channel != VoiceLeft) destination[2 * i + 1] = addClamped(destination[2 * i + 1], s);
  }
}

void RRenderDrums(int32_t count, int32_t position) {
  DrumGroup& d = eng.drums;
  if (!d.drumMix || d.barBytes <= 0) return;
  const int32_t bar = d.barBytes;

  // Stream positions count up from the slot's start as unsigned 32-bit bytes.
  const int64_t stream = static_cast<uint32_t>(position);
  // The section: the song table moves on by at most one entry per render.
  int64_t sectionStart = 0;
  const int32_t* song = d.drumSong;
  if (song && d.doubleMode == 0) {
    const int32_t index = d.songIndex;
    const int32_t n = (index + 1) % kSongEntries;
    if (song[n] > 0 && song[n] <= stream) d.songIndex = n;
    sectionStart = song[d.songIndex];
    if (d.songIndex > 0) d.startBar = d.loopLeft > 0 ? d.loopLeft - 1 : 0;
  }

  // The block lies at its stream position in the buffer, never past the bar.
  const int32_t at = static_cast<int32_t>(stream % bar) & ~3;
  if (count > bar - at) count = bar - at;
  if (count <= 0) {
    d.currentBar = int32_t(d.loopBar);
    return;
  }
  count &= ~3;
  std::memset(d.drumMix + at, 0, static_cast<size_t>(count));

  const uint16_t* pattern = d.drumPattern;
  for (int32_t done = 0; done < count; done += kDrumStepBytes) {
    // A step before its section's start is silence.
    const int64_t r = stream + done - sectionStart;
    if (r < 0) continue;
    const int64_t barIndex = r / bar;
    const int32_t step = static_cast<int32_t>(r / kDrumStepBytes % kDrumSteps);
    const int32_t bytes = count - done < kDrumStepBytes ? count - done : kDrumStepBytes;
    int16_t* destination = reinterpret_cast<int16_t*>(d.drumMix + at + done);
    for (int v = 0; v < kDrumVoices; ++v)
      renderVoice(d.voices[v], strikesOf(d, pattern, v, barIndex), step, destination, bytes / 4);
  }
  d.currentBar = int32_t(d.loopBar);
}

} // namespace kvo
