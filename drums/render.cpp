// The drum renderer: the ten voices mixed one step at a time from the host's
// pattern words into the one-bar mix buffer, following the song table, the
// loop bar or the one-shot bar.
#include "drums/drums.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvo {

namespace {

constexpr int32_t kClampHigh = 32767;
constexpr int32_t kClampLow = -32767;

inline int16_t addClamped(int16_t d, int32_t s) {
  const int32_t v = d + s;
  return static_cast<int16_t>(v > kClampHigh ? kClampHigh : v < kClampLow ? kClampLow : v);
}

// Clamped adds of a run of samples: eight at a time where the processor has
// saturating 16-bit adds (saturated to -32768, then kept from it).
void addRun(int16_t* __restrict d, const int16_t* __restrict s, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(kClampLow);
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_max_epi16(_mm_adds_epi16(a, b), low));
  }
#endif
  for (; i < n; ++i) d[i] = addClamped(d[i], s[i]);
}

void interleave(int16_t* __restrict d, const int16_t* __restrict left,
                const int16_t* __restrict right, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i + 8), _mm_unpackhi_epi16(l, r));
  }
#endif
  for (; i < n; ++i) {
    d[2 * i] = left[i];
    d[2 * i + 1] = right[i];
  }
}

// A step is mixed in two planes, left and right, interleaved into the mix
// buffer at its end. While every voice sounds on both channels the planes are
// equal and only the left one is kept.
struct StepPlanes {
  int16_t* left;
  int16_t* right;
  bool shared;
};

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

Strikes strikesOf(const DrumState& d, const uint16_t* pattern, int v, int64_t bar) {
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
void renderVoice(DrumVoice& voice, Strikes s, int32_t step, StepPlanes& planes, int32_t frames) {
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
  const int32_t channel = voice.channel;
  if (channel < VoiceBoth || channel > VoiceRight) return;
  if (planes.shared && channel != VoiceBoth) {
    std::memcpy(planes.right, planes.left, size_t(frames) * 2);
    planes.shared = false;
  }
  RMixDrumStep(voice.view + offset / 2, available, channel == VoiceRight ? nullptr : planes.left,
               channel == VoiceLeft || planes.shared ? nullptr : planes.right, frames, fade,
               channel);
}

} // namespace

void RMixDrumStep(const int16_t* source, int32_t available, int16_t* left, int16_t* right,
                  int32_t frames, bool fade, int32_t channel) {
  if (channel < VoiceBoth || channel > VoiceRight || !source || frames <= 0) return;
  const int32_t tail = !fade ? 0 : channel == VoiceBoth ? 64 : 32;
  const int32_t shift = channel == VoiceBoth ? 6 : 5;
  const int32_t plain = frames > tail ? frames - tail : 0;
  const int32_t end = available < frames ? (available > 0 ? available : 0) : frames;
  const int32_t plainEnd = plain < end ? plain : end;
  if (left) addRun(left, source, plainEnd);
  if (right) addRun(right, source, plainEnd);
  // The faded tail: the sample times k, k counting down to 0 at the step's end.
  for (int32_t i = plain; i < end; ++i) {
    const int32_t s = (source[i] * (frames - 1 - i)) >> shift;
    if (left) left[i] = addClamped(left[i], s);
    if (right) right[i] = addClamped(right[i], s);
  }
}

void RRenderDrums(int32_t count, int32_t position) {
  DrumState& d = eng.drums;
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
    const int32_t frames = bytes / 4;
    StepPlanes planes{d.stepMix[0], d.stepMix[1], true};
    std::memset(planes.left, 0, size_t(frames) * 2);
    for (int v = 0; v < kDrumVoices; ++v)
      renderVoice(d.voices[v], strikesOf(d, pattern, v, barIndex), step, planes, frames);
    interleave(reinterpret_cast<int16_t*>(d.drumMix + at + done), planes.left,
               planes.shared ? planes.left : planes.right, frames);
  }
  d.currentBar = int32_t(d.loopBar);
}

} // namespace kvo
