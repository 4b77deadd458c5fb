// Clip mixing kernels: the coded decoder, the PCM mixer and their Track
// wrappers. Every sample is scaled by the effective gain and added with
// saturation into the output's words: one channel of 16-bit stereo frames
// (stride 4) or a mono accumulator (stride 2).
#include "dsp/dsp.h"

#include "base/fixed.h"
#include "base/format_flags.h"
#include "dsp/mix_vector.h"

#include <cstring>

#if KVO_MIX_VECTOR
#include <emmintrin.h>
#endif

namespace kvo {

namespace {

inline int32_t load16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The gain split into its signed high and unsigned low halves, so that the
// 48-bit product s * g >> 16 is s * high + (s * low >> 16) in 32-bit steps
// (|s| <= 32768 keeps both products inside 32 bits).
struct Gain {
  int32_t high;
  int32_t low;
};

inline Gain splitGain(int32_t g) { return {sar(g, 16), g & 0xFFFF}; }

// s * g >> 16, or -32768 / 32767 when s * g does not fit in 32 bits: both are
// the product shifted and clamped to 16 bits.
inline int32_t scaleSample(int32_t s, Gain g) { return sat16(s * g.high + sar(s * g.low, 16)); }

// The same with one half of the gain known to be 0 (a gain below 1.0, or a
// whole number): one multiply per sample instead of two; none at 1.0, where a
// 16-bit sample stays as it is.
enum GainKind { AnyGain, LowGain, WholeGain, UnityGain };
template <GainKind K> inline int32_t scaleAs(int32_t s, Gain g) {
  if constexpr (K == UnityGain) return s;
  else if constexpr (K == LowGain) return sar(s * g.low, 16);
  else if constexpr (K == WholeGain) return sat16(s * g.high);
  else return scaleSample(s, g);
}

inline void mixWord(uint8_t* p, int32_t v) {
  int16_t old;
  std::memcpy(&old, p, 2);
  const int16_t sum = static_cast<int16_t>(sat16(old + v));
  std::memcpy(p, &sum, 2);
}

inline int64_t ceilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

inline bool entryDefined(const int16_t* dictionary, int e) {
  if (e == 0) return true;
  const uint16_t bits = static_cast<uint16_t>(dictionary[kDictDefinedWord + (e >> 4)]);
  return (bits >> (e & 15)) & 1;
}

inline void markDefined(int16_t* dictionary, int e) {
  int16_t& w = dictionary[kDictDefinedWord + (e >> 4)];
  w = static_cast<int16_t>(static_cast<uint16_t>(w) | (1u << (e & 15)));
}

// One output frame as a 32-bit little-endian word whose low half is the
// chosen channel: the mix then works on whole frames, which vectorises, and
// leaves the other half as it was.
inline void mixFrame(uint8_t* __restrict p, int32_t v) {
  uint32_t f;
  std::memcpy(&f, p, 4);
  const int32_t old = static_cast<int16_t>(static_cast<uint16_t>(f));
  f = (f & 0xFFFF0000u) | static_cast<uint16_t>(sat16(old + v));
  std::memcpy(p, &f, 4);
}

template <int Width, bool Stereo>
inline int32_t pcmSample(const uint8_t* __restrict p) {
  return Width == 1 ? (p[0] - 128) * 256 : load16(p);
}

// Mixes v into the output sample at p: a whole frame at stride 4, a word at
// stride 2.
template <int Stride> inline void mixSample(uint8_t* __restrict p, int32_t v) {
  if constexpr (Stride == 4) mixFrame(p, v);
  else mixWord(p, v);
}

// Samples of n input frames, each mixed into rep successive output samples.
// At stride 4 all but the last output sample are mixed as whole 32-bit
// frames; the last word alone, so that nothing past it is touched.
template <int Width, bool Stereo, int Rep, int Stride, GainKind K>
void mixPcmFramesAs(const uint8_t* __restrict in, uint8_t* __restrict out, int64_t n, Gain g) {
  if (n <= 0) return;
  constexpr int step = Width * (Stereo ? 2 : 1);
  for (int64_t i = 0; i < n - 1; ++i) {
    const int32_t v = scaleAs<K>(sar(pcmSample<Width, Stereo>(in + i * step), 1), g);
    for (int j = 0; j < Rep; ++j) mixSample<Stride>(out + (i * Rep + j) * Stride, v);
  }
  const int64_t i = n - 1;
  const int32_t v = scaleSample(sar(pcmSample<Width, Stereo>(in + i * step), 1), g);
  for (int j = 0; j < Rep - 1; ++j) mixSample<Stride>(out + (i * Rep + j) * Stride, v);
  mixWord(out + (i * Rep + Rep - 1) * Stride, v);
}

template <int Width, bool Stereo, int Rep, int Stride>
void mixPcmFrames(const uint8_t* in, uint8_t* out, int64_t n, Gain g) {
  if (g.high == 1 && g.low == 0)
    mixPcmFramesAs<Width, Stereo, Rep, Stride, UnityGain>(in, out, n, g);
  else if (g.high == 0)
    mixPcmFramesAs<Width, Stereo, Rep, Stride, LowGain>(in, out, n, g);
  else if (g.low == 0)
    mixPcmFramesAs<Width, Stereo, Rep, Stride, WholeGain>(in, out, n, g);
  else
    mixPcmFramesAs<Width, Stereo, Rep, Stride, AnyGain>(in, out, n, g);
}

template <int Width, bool Stereo, int Stride>
void mixPcmFramesAnyRep(const uint8_t* in, uint8_t* out, int64_t n, int rep, Gain g) {
  switch (rep) {
  case 1: mixPcmFrames<Width, Stereo, 1, Stride>(in, out, n, g); return;
  case 2: mixPcmFrames<Width, Stereo, 2, Stride>(in, out, n, g); return;
  case 4: mixPcmFrames<Width, Stereo, 4, Stride>(in, out, n, g); return;
  default: break;
  }
  constexpr int step = Width * (Stereo ? 2 : 1);
  for (int64_t i = 0; i < n; ++i) {
    const int32_t v = scaleSample(sar(pcmSample<Width, Stereo>(in + i * step), 1), g);
    for (int j = 0; j < rep; ++j) mixWord(out + (i * rep + j) * Stride, v);
  }
}

template <int Stride>
void mixPcmPortable(const uint8_t* in, uint8_t* out, int64_t n, bool eightBit, bool stereo,
                    int rep, Gain g) {
  if (eightBit)
    stereo ? mixPcmFramesAnyRep<1, true, Stride>(in, out, n, rep, g)
           : mixPcmFramesAnyRep<1, false, Stride>(in, out, n, rep, g);
  else
    stereo ? mixPcmFramesAnyRep<2, true, Stride>(in, out, n, rep, g)
           : mixPcmFramesAnyRep<2, false, Stride>(in, out, n, rep, g);
}

// Where a wrapper may write: the chosen channel's first word, the limit, and
// whether the run-over past the area's end must be wrapped to its start.
struct OutputWindow {
  uint8_t* start;
  uint8_t* limit;
  bool wrap;
};

// o: the start offset in the area (0 <= o < size). The limit is at most the
// area's end. When the decoder's run-over past the limit can pass the end, the
// first 64 bytes are mirrored past the end so that it lands there; a chunk that
// begins inside those 64 bytes is cut short instead, so the mirror never hides
// a sample written to the area's start.
OutputWindow outputWindow(uint8_t* base, int32_t size, int32_t o, int32_t chunkLimit,
                          bool right) {
  int64_t limit = int64_t(o) + chunkLimit;
  if (limit > size) limit = size;
  bool wrap = false;
  if (limit > int64_t(size) - kMaxRunOver) {
    if (o >= kWrapBytes && size >= kWrapBytes)
      wrap = true;
    else
      limit = int64_t(size) - kMaxRunOver;
  }
  const int32_t startOff = o + (right ? 2 : 0);
  if (limit < startOff) limit = startOff;
  return {base + startOff, base + limit, wrap};
}

int32_t wrapOffset(int32_t pos, int32_t size) {
  const int32_t o = pos % size;
  return o < 0 ? o + size : o;
}

// The window in the area the kernel writes, and the area's size and mirrored
// bytes. A mono area holds one word for each 4-byte frame of the ring the
// track's positions count in: offsets map frame for frame, the limit to as
// many samples as the ring's window holds.
struct AreaWindow {
  uint8_t* start;
  uint8_t* limit;
  int32_t size;
  int32_t wrapBytes;
  bool wrap;
};

AreaWindow areaWindow(const Track& t, int32_t o, MixTarget target) {
  uint8_t* const base = t.render.outputBase;
  const int32_t size = t.render.outputSize;
  if (target == MixTarget::Channel) {
    const OutputWindow w =
        outputWindow(base, size, o, t.render.chunkLimit, t.channelKind == RightOnly);
    return {w.start, w.limit, size, kWrapBytes, w.wrap};
  }
  const OutputWindow w = outputWindow(base, size, o & ~3, t.render.chunkLimit, false);
  uint8_t* const start = base + (w.start - base) / 2;
  return {start, start + ceilDiv(w.limit - w.start, 4) * 2, size / 2, kWrapBytes / 2, w.wrap};
}

// Ring bytes of what the kernel produced in the area.
int32_t ringBytes(const uint8_t* from, const uint8_t* to, MixTarget target) {
  const int32_t bytes = static_cast<int32_t>(to - from);
  return target == MixTarget::Mono ? bytes * 2 : bytes;
}

} // namespace

int32_t AEffectiveGain(int32_t trackGain, int32_t clipGain) {
  const int64_t g = sar(int64_t(trackGain) * clipGain, 8);
  return g > INT32_MAX ? INT32_MAX : g < INT32_MIN ? INT32_MIN : static_cast<int32_t>(g);
}

void AResetCodedDictionary(int16_t* dictionary) {
  std::memset(dictionary + kDictDefinedWord, 0, kDictDefinedWords * sizeof(int16_t));
}

namespace {

// The decoded samples are gathered in runs and mixed a run at a time: the
// stepping is serial, the scaling and mixing are not.
constexpr int kRunSamples = 4096;
// The most samples one code can give: a run-on to the entry area's end.
constexpr int kMostPerCode = kDictEntryAreaWords;

// Mixes run[0..n) into the words at out, out + stride, ...: at stride 4 all
// but the last as whole frames, the last word alone.
template <GainKind K, int Stride>
void mixRunAt(const int16_t* __restrict run, uint8_t* __restrict out, int n, Gain gain,
              PcmPath path) {
  if (n <= 0) return;
  const int64_t blocks = Stride == 4 ? n - 1 : n;
  int i = 0;
#if KVO_MIX_VECTOR
  if (path == PcmPath::Avx2)
    i = static_cast<int>(AMixValuesAvx2(run, out, blocks, Stride, gain.high, gain.low));
  else if (path == PcmPath::Sse2)
    i = static_cast<int>(AMixValuesSse2(run, out, blocks, Stride, gain.high, gain.low));
#else
  (void)path;
  (void)blocks;
#endif
  for (; i < n - 1; ++i) mixSample<Stride>(out + Stride * i, scaleAs<K>(run[i], gain));
  if (i < n) mixWord(out + Stride * (n - 1), scaleAs<K>(run[n - 1], gain));
}

template <GainKind K>
void mixRun(const int16_t* run, uint8_t* out, int n, Gain gain, PcmPath path, int stride) {
  if (stride == 2) mixRunAt<K, 2>(run, out, n, gain, path);
  else mixRunAt<K, 4>(run, out, n, gain, path);
}

#if KVO_MIX_VECTOR
// Plays the entry words from w on, up to an end mark or areaEnd, from R into
// `to`, eight words at a time: their running sum in 16-bit lanes is the
// wrapped R after each step. Writes up to 7 words past the samples it gives
// (the run has room for them); reads up to 7 words past areaEnd, which lie in
// the dictionary's defined bits. Returns the end of the samples given.
inline int16_t* playEntryVector(const int16_t* w, const int16_t* areaEnd, int16_t* to, int32_t& R) {
  const __m128i endMark = _mm_set1_epi16(kEntryEnd);
  for (;;) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    uint32_t ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(d, endMark)));
    const ptrdiff_t room = areaEnd - w;
    if (room < 8) ends |= 0xFFFFu << (2 * room);
    d = _mm_add_epi16(d, _mm_slli_si128(d, 2));
    d = _mm_add_epi16(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_add_epi16(d, _mm_set1_epi16(static_cast<int16_t>(R))));
    const int k = (ends & 0xFFFF) ? __builtin_ctz(ends) / 2 : 8;
    to += k;
    if (k > 0) R = to[-1];
    if (k < 8) return to;
    w += 8;
  }
}
#endif

template <GainKind K>
CodedProgress decodeCodedAs(const uint8_t* __restrict in, const uint8_t* inputLimit,
                            uint8_t* __restrict out, uint8_t* outputLimit, int32_t R, int16_t first,
                            int16_t* __restrict dictionary, Gain gain,
                            const int16_t* __restrict deltaTable, PcmPath path, int stride) {
  // Sample n of a run goes to runStart + stride * n. Samples of an over-long entry
  // from the cap on still step R but are not written: they would pass the
  // room after the output area.
  int16_t run[kRunSamples + 8]; // 8 more for the vector replay's last store
  int n = 0;
  uint8_t* runStart = out;
  int64_t limitN = 0, capN = 0;
  const auto startRun = [&](uint8_t* at) {
    runStart = at;
    n = 0;
    limitN = ceilDiv(outputLimit - at, stride);
    capN = ceilDiv(outputLimit + kMaxRunOver / 4 * stride - at, stride);
  };
  startRun(out);
  if (first) run[n++] = static_cast<int16_t>(R);
  while (n < limitN && in < inputLimit) {
    if (n > kRunSamples - kMostPerCode) {
      mixRun<K>(run, runStart, n, gain, path, stride);
      startRun(runStart + stride * n);
    }
    const int b = *in++;
    int e;
    if (b == kCodeSingleStep) {
      R = wrap16(R + deltaTable[*in++]);
      run[n++] = static_cast<int16_t>(R);
      continue;
    }
    if (b <= kCodeLastEntry) {
      e = b;
    } else {
      e = *in++;
      const int len = b - kCodeLastEntry;
      int16_t* w = dictionary + e * kDictEntryWords;
      w[len] = kEntryEnd;
      markDefined(dictionary, e);
      if (capN - n >= kMostPerCode) {
        // The entry just defined plays its own steps: stored and played at once.
        for (int i = 0; i < len; ++i) {
          const int16_t d = deltaTable[in[i]];
          w[i] = d;
          R = wrap16(R + d);
          run[n++] = static_cast<int16_t>(R);
        }
        in += len;
        continue;
      }
      for (int i = 0; i < len; ++i) w[i] = deltaTable[in[i]];
      in += len;
    }
    if (!entryDefined(dictionary, e)) {
      // Never defined since the clip started: five silent steps, as entry 0
      // holds after a reset.
      for (int i = 0; i < 5; ++i) run[n++] = static_cast<int16_t>(R);
      continue;
    }
    const int16_t* w = dictionary + e * kDictEntryWords;
    const int16_t* const areaEnd = dictionary + kDictEntryAreaWords;
    if (capN - n >= kMostPerCode) {
      // Far from the cap: no entry can reach it.
#if KVO_MIX_VECTOR
      if (path != PcmPath::Portable) {
        n = static_cast<int>(playEntryVector(w, areaEnd, run + n, R) - run);
        continue;
      }
#endif
      for (; w < areaEnd && *w != kEntryEnd; ++w) {
        R = wrap16(R + *w);
        run[n++] = static_cast<int16_t>(R);
      }
    } else {
      for (; w < areaEnd && *w != kEntryEnd; ++w) {
        R = wrap16(R + *w);
        if (n < capN) run[n++] = static_cast<int16_t>(R);
      }
    }
  }
  mixRun<K>(run, runStart, n, gain, path, stride);
  return {in, runStart + stride * n, static_cast<int16_t>(R)};
}

} // namespace

CodedProgress ADecodeCodedOn(PcmPath path, const uint8_t* input, const uint8_t* inputLimit,
                             uint8_t* output, uint8_t* outputLimit, int16_t r, int16_t first,
                             int16_t* dictionary, int32_t g, const int16_t* deltaTable,
                             int stride) {
  const Gain gain = splitGain(g);
  if (gain.high == 1 && gain.low == 0)
    return decodeCodedAs<UnityGain>(input, inputLimit, output, outputLimit, r, first, dictionary,
                                    gain, deltaTable, path, stride);
  if (gain.high == 0)
    return decodeCodedAs<LowGain>(input, inputLimit, output, outputLimit, r, first, dictionary,
                                  gain, deltaTable, path, stride);
  if (gain.low == 0)
    return decodeCodedAs<WholeGain>(input, inputLimit, output, outputLimit, r, first, dictionary,
                                    gain, deltaTable, path, stride);
  return decodeCodedAs<AnyGain>(input, inputLimit, output, outputLimit, r, first, dictionary, gain,
                                deltaTable, path, stride);
}

CodedProgress ADecodeCoded(const uint8_t* input, const uint8_t* inputLimit, uint8_t* output,
                           uint8_t* outputLimit, int16_t r, int16_t first, int16_t* dictionary,
                           int32_t g, const int16_t* deltaTable, int stride) {
  return ADecodeCodedOn(ABestPath(), input, inputLimit, output, outputLimit, r, first, dictionary,
                        g, deltaTable, stride);
}

bool APcmPathAvailable(PcmPath path) {
#if KVO_MIX_VECTOR
  if (path == PcmPath::Avx2) return AAvx2Supported();
  if (path == PcmPath::Sse2) return true;
#endif
  return path == PcmPath::Portable;
}

PcmPath ABestPath() {
  static const PcmPath best = APcmPathAvailable(PcmPath::Avx2)   ? PcmPath::Avx2
                              : APcmPathAvailable(PcmPath::Sse2) ? PcmPath::Sse2
                                                                 : PcmPath::Portable;
  return best;
}

PcmProgress AMixPcmOn(PcmPath path, const uint8_t* input, const uint8_t* inputLimit,
                      uint8_t* output, uint8_t* outputLimit, uint32_t formatFlags, int32_t g,
                      int stride) {
  const Gain gain = splitGain(g);
  const uint32_t f = formatFlags & 0xFF;
  const int64_t outBytes = outputLimit - output;
  const int64_t inBytes = inputLimit - input;
  // A rate bit gives the repeat count; flags without one play at 44100 Hz.
  int rep = static_cast<int>((f & kFormatRateBits) >> 1);
  if (rep == 0) rep = 1;
  const bool eightBit = f & FormatBits8;
  const bool stereo = f & FormatStereo;
  const int step = (eightBit ? 1 : 2) * (stereo ? 2 : 1);
  int64_t n = ceilDiv(outBytes, int64_t(stride) * rep);
  const int64_t m = ceilDiv(inBytes, step);
  if (m < n) n = m;
  // 16-bit mono at the full rate takes its first sample untested: the wrapper
  // has tested the limits.
  if (f == FormatRate44100 && n < 1) n = 1;
  // At stride 4 all but the last frame may be mixed in blocks (whole frames);
  // the portable code mixes what is left.
  int64_t done = 0;
#if KVO_MIX_VECTOR
  const int64_t blocks = stride == 4 ? n - 1 : n;
  const int width = eightBit ? 1 : 2;
  if (path == PcmPath::Avx2)
    done = AMixPcmBlocksAvx2(input, output, blocks, width, stereo, rep, stride, gain.high,
                             gain.low);
  else if (path == PcmPath::Sse2)
    done = AMixPcmBlocksSse2(input, output, blocks, width, stereo, rep, stride, gain.high,
                             gain.low);
#else
  (void)path;
#endif
  const uint8_t* const in = input + done * step;
  uint8_t* const out = output + done * stride * rep;
  if (stride == 2) mixPcmPortable<2>(in, out, n - done, eightBit, stereo, rep, gain);
  else mixPcmPortable<4>(in, out, n - done, eightBit, stereo, rep, gain);
  return {input + n * step, output + n * stride * rep};
}

PcmProgress AMixPcm(const uint8_t* input, const uint8_t* inputLimit, uint8_t* output,
                    uint8_t* outputLimit, uint32_t formatFlags, int32_t g, int stride) {
  return AMixPcmOn(ABestPath(), input, inputLimit, output, outputLimit, formatFlags, g, stride);
}

void AInterleaveMono(const uint8_t* mono, uint8_t* frames, int64_t n) {
  int64_t i = 0;
#if KVO_MIX_VECTOR
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mono + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + 4 * i), _mm_unpacklo_epi16(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + 4 * i + 16), _mm_unpackhi_epi16(v, v));
  }
#endif
  for (; i < n; ++i) {
    std::memcpy(frames + 4 * i, mono + 2 * i, 2);
    std::memcpy(frames + 4 * i + 2, mono + 2 * i, 2);
  }
}

void AMixCodedTrack(Track& t, MixTarget target) {
  t.render.produced = 0;
  if (t.render.outputSize <= 0) return;
  uint8_t* const base = t.render.outputBase;
  const AreaWindow w =
      areaWindow(t, wrapOffset(t.render.outputPos, t.render.outputSize), target);
  if (!(t.data.readPos < t.data.inputEnd && w.start < w.limit)) return;
  if (w.wrap) std::memcpy(base + w.size, base, size_t(w.wrapBytes));
  const int16_t first = t.decoder.firstBlock;
  if (first > 0) {
    t.decoder.firstBlock = 0;
    AResetCodedDictionary(t.decoder.dictionary);
  }
  const CodedProgress p =
      ADecodeCoded(t.data.inputBase + t.data.readPos, t.data.inputBase + t.data.inputEnd, w.start,
                   w.limit, t.decoder.decoderState, first, t.decoder.dictionary,
                   AEffectiveGain(t.trackGain, t.render.clipGain), eng.arrange.deltaTable,
                   target == MixTarget::Mono ? 2 : 4);
  t.decoder.decoderState = p.r;
  t.data.readPos = static_cast<int32_t>(p.input - t.data.inputBase);
  t.render.produced = ringBytes(w.start, p.output, target);
  if (w.wrap) std::memcpy(base, base + w.size, size_t(w.wrapBytes));
}

void AMixPcmTrack(Track& t, MixTarget target) {
  t.render.produced = 0;
  if (t.render.outputSize <= 0) return;
  uint8_t* const base = t.render.outputBase;
  const AreaWindow w =
      areaWindow(t, wrapOffset(t.render.outputPos, t.render.outputSize) & ~3, target);
  if (!(t.data.readPos < t.data.inputEnd && w.start < w.limit)) return;
  // Repeated samples at the lower rates run up to three frames past the limit.
  if (w.wrap) std::memcpy(base + w.size, base, size_t(w.wrapBytes));
  const PcmProgress p =
      AMixPcm(t.data.inputBase + t.data.readPos, t.data.inputBase + t.data.inputEnd, w.start,
              w.limit, t.source.formatFlags, AEffectiveGain(t.trackGain, t.render.clipGain),
              target == MixTarget::Mono ? 2 : 4);
  t.data.readPos = static_cast<int32_t>(p.input - t.data.inputBase);
  t.render.produced = ringBytes(w.start, p.output, target);
  if (w.wrap) std::memcpy(base, base + w.size, size_t(w.wrapBytes));
}

} // namespace kvo
