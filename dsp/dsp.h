// Resampling and stretch kernels: the clip decoders that mix coded ("tP") and
// PCM clip data into one channel of a 16-bit stereo output area.
//
// Why the track region and the render step keep their sizes: every kernel
// adds into the output with 16-bit saturation, and saturating adds are not
// associative ((30000 + 10000) - 10000 is 22767, 30000 + (10000 - 10000) is
// 30000). Where a loud mix clips, its bytes depend on which track is mixed
// into a stretch of the ring first, and so on how much each track renders per
// step and reads per region; other sizes would change the bytes of such
// exports. Larger reads gain nothing either (a read already runs at the page
// cache's copy rate). The check that the Linux library and the DLL export a
// file byte for byte the same relies on both builds using the same sizes; the
// vector loops change how a chunk is computed, never which samples go into it
// or in what order.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// The 8100-byte dictionary block of a track. Entry e holds up to eight
// signed 16-bit words at word 8e; a definition of more than seven steps runs
// on into the next entry, so the longest run-on ends (with its end mark) at
// word 255 * 8 + 11. An entry plays until its end mark or the end of the
// entry area, whichever comes first.
constexpr int kDictEntryWords = 8;
constexpr int kDictEntryAreaWords = 2080;
// 256 bits after the entry area: entry e was defined since the clip started.
// Entry 0 counts as defined always (the reset writes it).
constexpr int kDictDefinedWord = kDictEntryAreaWords;
constexpr int kDictDefinedWords = 16;
static_assert(255 * kDictEntryWords + 11 < kDictEntryAreaWords);
static_assert((kDictDefinedWord + kDictDefinedWords) * 2 <= kDictionaryBytes);

// The end mark of a dictionary entry (0xFFFF). No delta step equals it: every
// step is even.
constexpr int16_t kEntryEnd = -1;
// Codes of the coded payload.
constexpr int kCodeLastEntry = 243;  // 0..243: play that entry
constexpr int kCodeSingleStep = 255; // one step index follows
// An entry is played to its end, so a decoder call may write up to ten samples
// (40 bytes) past its output limit; every output area has 64 bytes of room
// after its end for that (the wrap copy at a ring's end uses the same room).
constexpr int32_t kMaxRunOver = 40;
constexpr int32_t kWrapBytes = 64;
// A code's operands may lie up to 12 bytes past the input limit, so the input
// must stay readable that far beyond it (a 16-bit PCM sample needs one byte).
constexpr int32_t kInputReadPast = 12;

// Effective gain of a track: (trackGain * clipGain) >> 8, 16.16 fixed point.
int32_t AEffectiveGain(int32_t trackGain, int32_t clipGain);

struct CodedProgress {
  const uint8_t* input;
  uint8_t* output;
  int16_t r;
};

struct PcmProgress {
  const uint8_t* input;
  uint8_t* output;
};

// Clears which entries count as defined: a coded clip starts afresh.
void AResetCodedDictionary(int16_t* dictionary);

// Every kernel mixes into 16-bit words `stride` bytes apart: 4, one channel of
// 16-bit stereo frames; 2, a mono accumulator.

// Decodes coded payload from input (codes start below inputLimit) and mixes it
// with gain g into the 16-bit words at output, output + stride, ... while the
// output is below outputLimit. deltaTable: the 256 steps.
CodedProgress ADecodeCoded(const uint8_t* input, const uint8_t* inputLimit, uint8_t* output,
                           uint8_t* outputLimit, int16_t r, int16_t first, int16_t* dictionary,
                           int32_t g, const int16_t* deltaTable, int stride = 4);

// Mixes PCM samples of the given format flags, halved and scaled by g, into
// the 16-bit words at output, output + stride, ...
PcmProgress AMixPcm(const uint8_t* input, const uint8_t* inputLimit, uint8_t* output,
                    uint8_t* outputLimit, uint32_t formatFlags, int32_t g, int stride = 4);

// The kernels' code paths: the portable code, SSE2 (every x86 build) and AVX2
// (where the processor runs it). All give the same bytes; ABestPath is the
// fastest available (AMixPcm and ADecodeCoded take it), the *On calls run the
// one named, which must be available.
enum class PcmPath { Portable, Sse2, Avx2 };
bool APcmPathAvailable(PcmPath path);
PcmPath ABestPath();
PcmProgress AMixPcmOn(PcmPath path, const uint8_t* input, const uint8_t* inputLimit,
                      uint8_t* output, uint8_t* outputLimit, uint32_t formatFlags, int32_t g,
                      int stride = 4);
CodedProgress ADecodeCodedOn(PcmPath path, const uint8_t* input, const uint8_t* inputLimit,
                             uint8_t* output, uint8_t* outputLimit, int16_t r, int16_t first,
                             int16_t* dictionary, int32_t g, const int16_t* deltaTable,
                             int stride = 4);

// The export resampler at a step of 1.0: output frame i of 16-bit stereo is
// (next * fraction + this * (65535 - fraction)) >> 16 per channel, with this
// the input frame i and next the frame after it (read one frame past the
// last). fraction: 0..65535.
void AResampleAtUnity(const uint8_t* input, int16_t* output, int64_t frames, int32_t fraction);
// The same on the given path (available): Portable and Sse2 run the one loop,
// which x86 builds compile for SSE2.
void AResampleAtUnityOn(PcmPath path, const uint8_t* input, int16_t* output, int64_t frames,
                        int32_t fraction);

// Where a track wrapper mixes: one channel of the 16-bit stereo area at
// outputBase (the track's channel kind picks which), or the mono accumulator
// at outputBase, one word for each frame of a ring of outputSize bytes.
enum class MixTarget { Channel, Mono };

// Frames [0, n) of 16-bit stereo at `frames` get both channels from the mono
// words at `mono`.
void AInterleaveMono(const uint8_t* mono, uint8_t* frames, int64_t n);

// The track wrappers: read where to read and write from the Track, run the
// kernel, write back readPos, produced (in bytes of the stereo ring the
// positions count in), decoderState and firstBlock.
void AMixCodedTrack(Track& track, MixTarget target = MixTarget::Channel);
void AMixPcmTrack(Track& track, MixTarget target = MixTarget::Channel);

} // namespace kvo
