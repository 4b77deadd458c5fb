// The arrangement player's records (arrange/): the 16 tracks, their clip
// rings, the mix ring, the transport and the positions the sequencer timer and
// the export share.
//
// Writers: the host thread (APlay, APos, the export, AGetTime), the pump step
// (the worker; the host's RTimer during an export) and the sequencer tick (the
// worker while parameter 50 is 1, else the host's RTimer). Both of the latter
// run under StreamLock, the kernels' calls also under RenderLock (base/locks.h).
// Positions are arrangement positions: bytes of 16-bit stereo 44100 Hz sound
// since the start (176400 a second, multiples of 4).
#pragma once

#include "base/shared.h"
#include "platform/kernel.h"
#include <cstdint>

namespace kvo {

constexpr int kTracks = 16;
constexpr int kClipRingEntries = 30;
constexpr int32_t kOpenEnd = 1763823600;        // 9999 seconds
constexpr int32_t kMixRingSize = 1209600;        // four bars of 16-bit stereo
constexpr int32_t kMixRingOffset = 44;           // the ring starts 44 bytes into its block
// The centre tracks' mono accumulator, one word for each frame of the ring,
// with 64 bytes of room after its end, lies in the same block after the ring.
constexpr int32_t kCentreRingOffset = 1209600 + 512;
constexpr int32_t kMixRingBlockSize = kCentreRingOffset + 1209600 / 2 + 64;
constexpr int32_t kRegionSize = 147456;
constexpr int32_t kRegionSizeSmall = 104456;     // configType 3
constexpr int32_t kClipRingBytes = 7920;         // room for the clip ring at a region's start
constexpr int32_t kDictionaryBytes = 8100;
constexpr int32_t kDeltaTableBlockBytes = 2000;
constexpr int32_t kExportBufferBytes = 170100; // a 128 KiB write gathering and a step
constexpr int16_t kClipSourceNamedFile = 99;
constexpr int16_t kClipSourceHandlePair = 1;
constexpr int kFileNameBytes = 222;

enum ChannelKind : int16_t { Centre = 0, LeftOnly = 1, RightOnly = 2, Muted = 3 };
// The tracks that AInit places on one side; every other track starts centred.
constexpr int kLeftOnlyTrack = 6;
constexpr int kRightOnlyTrack = 7;
// What the one WAV header writer's file is for, and so what the engine does.
enum class OutputMode : int32_t { Idle = 0, Export = 1, MonoFile = 2 };

enum TrackState : int16_t { Idle = 0, Starting = -2, Streaming = -1, Buffered = 1 };

// A queued clip: written whole by APlay (host thread) before the track's
// writeIndex publishes it; read by the pump step once published, never written.
struct ClipEntry {
  int32_t start;              // arrangement position where the clip starts
  int32_t end;                // arrangement position where it ends; kOpenEnd: none
  int32_t skip;               // bytes of output skipped at the clip's start
  int16_t clipId;             // the host's id: equal ids reuse the data still in the area
  char fileName[kFileNameBytes]; // the file a kClipSourceNamedFile clip is read from
  const int16_t* clipSource;  // the host's ClipSource word (host memory until the clip starts)
  int32_t sourceBytes;        // bytes of the clip's source, as the host gave them
  int32_t sourceOffset;       // offset of the source in a host file
  plat::FileHandle handleA;   // host handles: never closed by the engine
  plat::FileHandle handleB;
  int32_t gain;               // 256 = 1.0
};

// Where the current clip's bytes come from. Written by the pump step under
// StreamLock (openClip, the reads); the wave import fills its own descriptor's.
struct TrackSource {
  const int16_t* clipSource;    // the current clip's ClipSource word
  plat::FileHandle readHandle;  // the file the clip is read from, kNoFile when none
  plat::FileHandle cacheHandle; // handleA of a handle-pair clip: stored, never used
  int32_t ownsHandle;           // 1: the track opened readHandle and closes it
  int32_t fileOffset;           // offset of the next read in a host file
  int32_t sourceLength;         // bytes of the clip's source, corrected from its header
  int32_t bytesRead;            // bytes of the source read or skipped so far
  uint32_t formatFlags;         // FormatFlag bits (base/format_flags.h)
  int16_t headerLength;         // bytes of RIFF header in front of the sound
  void* header;                 // the wave import's conversion header
};

// The track's data area in its region of the TrackRegionBlock (byte offsets
// into the block). The pump step fills it under StreamLock; the kernels
// consume it under StreamLock and RenderLock.
struct TrackData {
  int32_t dataStart;  // track × region size + 7920
  int32_t dataEnd;    // (track + 1) × region size − 32
  int32_t readPos;    // the next clip byte not yet rendered
  int32_t fill;       // bytes of clip data in the area, counted from dataStart
  int32_t inputEnd;   // how far the kernel may read in this call
  uint8_t* inputBase; // the TrackRegionBlock, set before each kernel call
};

// Where the current clip is rendered into the mix ring: the kernels' working
// values, written under StreamLock and RenderLock (clip start, render step).
struct TrackCursor {
  int32_t outputPos;   // arrangement position rendered up to
  int32_t clipEnd;     // arrangement position where the clip ends
  int32_t skipBytes;   // output bytes still to skip at the clip's start
  int32_t clipGain;    // the clip's gain, 256 = 1.0
  int32_t chunkLimit;  // output bytes the kernel may produce in this call
  int32_t produced;    // output bytes the kernel produced in its last call
  uint8_t* outputBase; // the MixRing, set before each kernel call
  int32_t outputSize;  // the MixRing's size, set before each kernel call
};

// The "tP" decoder's running state: reset at a clip's start by the pump step,
// advanced by the coded kernel (StreamLock and RenderLock).
struct TrackDecoder {
  int16_t* dictionary;  // the track's 8100-byte dictionary block, set by AInit's allocation
  int16_t decoderState; // the decoder's running value
  int16_t firstBlock;   // 1 until the decoder has taken its first block
};

// One track. The clip ring is single-producer, single-consumer: APlay (host
// thread) writes the entry at writeIndex and then publishes writeIndex with
// release; the pump step (StreamLock) reads entries up to writeIndex (acquire)
// and alone advances readIndex. One entry always stays free, so readIndex ==
// writeIndex means empty. AStopNow and the resets zero both indices while no
// APlay runs (the host's calls are its own, one at a time).
struct Track {
  TrackSource source;
  TrackData data;
  TrackCursor render;
  TrackDecoder decoder;
  ClipEntry* clips;            // the track's ring of kClipRingEntries queued clips (in clipRings)
  Shared<int16_t> readIndex;   // the next clip to start: the pump step's, under StreamLock
  Shared<int16_t> writeIndex;  // the next free entry: APlay's, published with release once complete
  int16_t lastClipId;          // the clip whose whole data is still in the area, 0 none (pump step)
  Shared<int16_t> state;       // TrackState: pump step and tick under StreamLock; AStartNow/AStopNow
  Shared<int16_t> channelKind; // ChannelKind: set with AMitte (host thread), read by the tick
  Shared<int32_t> trackGain;   // 16.16, kUnityGain = 1.0: host thread (volume slots), read by the kernels
};

struct ArrangeGroup {
  Track tracks[kTracks];  // see Track for who writes what
  // The clip rings live here rather than at the start of each TrackRegion, so
  // that records holding 64-bit pointers need not fit the region's 7920 bytes.
  ClipEntry clipRings[kTracks][kClipRingEntries];
  // Blocks allocated by AInit and freed by AEnd, while the worker is stopped;
  // the pointers are fixed in between.
  int16_t* dictionaryBlocks[kTracks]; // each track's kDictionaryBytes block
  int16_t* importDictionary;     // the wave import's descriptor's dictionary
  int16_t* spareDictionary;      // a dictionary whose entry 0 each reset writes; nothing reads it
  int16_t* deltaTable;           // 256 steps in a 2000-byte block, built by AInit
  uint8_t* mixRingBlock;         // kMixRingBlockSize bytes: 44 in front, the ring, a guard, the centre accumulator
  uint8_t* mixRing;              // mixRingBlock + 44: kMixRingSize bytes of 16-bit stereo
  uint8_t* centreRing;           // mixRingBlock + kCentreRingOffset: the centre tracks' mono mix
  // The ring and its guard hold only zeros: from their allocation until a
  // start, as nothing but a started arrangement writes sound into them.
  // Set by the allocation, cleared by AStartNow (StreamLock).
  bool ringSilent;
  uint8_t* trackRegionBlock;     // 16 regions of regionSize bytes and 200 more
  uint8_t* exportBuffer;         // kExportBufferBytes: the export's resampled output

  // Constants set by AInitTracks (AInit, the worker stopped); bytes.
  int32_t renderMargin;    // a track renders only up to its mark minus this
  int32_t renderStepLimit; // the most output bytes one render step makes
  int32_t playbackLead;    // stored, read by nothing
  int32_t clearLimit;      // how far the ring is cleared ahead of the centre mark
  int32_t preRoll;         // mixed before the arrangement slot starts: five seconds
  int32_t mixRingSize;     // kMixRingSize
  int32_t regionSize;      // a track's region: kRegionSize, kRegionSizeSmall for configType 3
  int32_t clipReuseLimit;  // a clip this long or longer is not kept for reuse

  // Transport and positions. Written by the tick and the start and stop
  // requests under StreamLock (AStartNow, AStopNow on the worker, or on the
  // host before the worker runs); other threads read them once per pass.
  // The transport: playerStarted 0 (stopped) -> 1 with playing 0 (pre-roll:
  // mixing, nothing heard) -> playing 1 (the arrangement slot plays the ring,
  // or the export runs); AStopNow returns to 0, 0.
  Shared<int16_t> playerStarted; // 1 from AStartNow until AStopNow
  Shared<int16_t> playing;       // 1 once the pre-roll is mixed (set by the tick)
  Shared<int32_t> ringStarted;   // -1 from AInit until the arrangement slot first starts, then 0
  Shared<int32_t> endPosition;   // where the arrangement ends, at least 64; 0 stopped (APos: host)
  // The ring's marks, in arrangement positions. Order kept at all times:
  //   arrangement slot's writeLimit <= centreMark <= clearedMark - 64.
  // The ring is cleared up to clearedMark, every track has rendered and the
  // centre mix is copied into both channels up to centreMark, and the
  // slot may play up to writeLimit (published under PlaybackLock). Position p
  // lives at mixRing byte p modulo kMixRingSize.
  Shared<int32_t> clearedMark;   // the ring holds zeros or sound up to here (AClearAhead)
  Shared<int32_t> centreMark;    // the mix is finished up to here (ACopyCentre)
  Shared<int32_t> playPosition;  // the heard position: slot 1's play time, or exportPosition
  Shared<int32_t> exportPosition; // how far the export has written (mix-down step)
  Shared<int32_t> lateCount;     // clips dropped as too late since the start (pump step)
  Shared<int32_t> timerMs;       // playPosition in milliseconds, for RWaveGetTime
  // The export (host thread: AExport, and the mix-down step its RTimer runs).
  Shared<int32_t> exportBytes;   // bytes written behind the header
  int32_t exportPending;     // resampled bytes gathered in exportBuffer, not yet written
  int32_t exportPhase;       // the resampler's phase between steps, 1/65536 frames
  int32_t exportCarry;       // source bytes the resampler ran past the last step's end
  int32_t exportStatedBytes; // the sound the header states while the export runs

  // Latency measurement of AGetTime, under RecordLock (host thread); reset by
  // AInitTracks, ARecInit and the loop's recording start.
  int32_t latencyOffset;    // capture minus playback, bytes
  int32_t lastOffset;       // the previous measurement's offset
  int32_t lastCaptureBytes; // bytes captured at the previous measurement
  int32_t lastPlayBytes;    // bytes played at the previous measurement

  // The one WAV header writer's shared state (host thread: the export and the
  // loop's render into a file).
  Shared<int32_t> outputMode; // an OutputMode, set with ASetOutputMode; above 2 also mono
  OutputMode output() const { return static_cast<OutputMode>(static_cast<int32_t>(outputMode)); }
  plat::FileHandle outputFile; // the WAV file being written, kNoFile when none
  int32_t fileByteCount;       // bytes of sound the header announces
};

} // namespace kvo
