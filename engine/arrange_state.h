// The arrangement player's records: the 16 tracks, their clip rings, the mix
// ring, the transport and the positions the sequencer timer and the export share.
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
constexpr int32_t kMixRingBlockSize = 1209600 + 512;
constexpr int32_t kRegionSize = 147456;
constexpr int32_t kRegionSizeSmall = 104456;     // configType 3
constexpr int32_t kClipRingBytes = 7920;         // room for the clip ring at a region's start
constexpr int32_t kDictionaryBytes = 8100;
constexpr int32_t kDeltaTableBlockBytes = 2000;
constexpr int32_t kExportBufferBytes = 113400;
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

struct ClipEntry {
  int32_t start;
  int32_t end;
  int32_t skip;
  int16_t clipId;
  char fileName[kFileNameBytes];
  const int16_t* clipSource;
  int32_t sourceBytes;
  int32_t sourceOffset;
  plat::FileHandle handleA;
  plat::FileHandle handleB;
  int32_t gain;
};

// Where the current clip's bytes come from.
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

// The track's data area in its region of the TrackRegionBlock (offsets).
struct TrackData {
  int32_t dataStart;  // track × region size + 7920
  int32_t dataEnd;    // (track + 1) × region size − 32
  int32_t readPos;    // the next clip byte not yet rendered
  int32_t fill;       // bytes of clip data in the area, counted from dataStart
  int32_t inputEnd;   // how far the kernel may read in this call
  uint8_t* inputBase; // the TrackRegionBlock, set before each kernel call
};

// Where the current clip is rendered into the mix ring.
struct TrackCursor {
  int32_t outputPos;   // arrangement position rendered up to
  int32_t clipEnd;     // arrangement position where the clip ends
  int32_t skipBytes;   // output bytes still to skip at the clip's start
  int32_t clipGain;    // 256 = 1.0
  int32_t chunkLimit;  // output bytes the kernel may produce in this call
  int32_t produced;    // output bytes the kernel produced in its last call
  uint8_t* outputBase; // the MixRing, set before each kernel call
  int32_t outputSize;  // the MixRing's size, set before each kernel call
};

// The "tP" decoder's running state.
struct TrackDecoder {
  int16_t* dictionary;  // the track's 8100-byte dictionary block
  int16_t decoderState; // the decoder's running value
  int16_t firstBlock;   // 1 until the decoder has taken its first block
};

struct Track {
  TrackSource source;
  TrackData data;
  TrackCursor render;
  TrackDecoder decoder;
  ClipEntry* clips;            // the track's ring of kClipRingEntries queued clips
  Shared<int16_t> readIndex;   // the next clip to start
  Shared<int16_t> writeIndex;  // the next free entry, published with release once complete
  int16_t lastClipId;          // the clip whose whole data is still in the area, 0 none
  Shared<int16_t> state;       // TrackState
  Shared<int16_t> channelKind; // ChannelKind, set with AMitte
  Shared<int32_t> trackGain;   // 16.16, kUnityGain = 1.0
};

struct ArrangeGroup {
  Track tracks[kTracks];
  // The clip rings live here rather than at the start of each TrackRegion, so
  // that records holding 64-bit pointers need not fit the region's 7920 bytes.
  ClipEntry clipRings[kTracks][kClipRingEntries];
  int16_t* dictionaryBlocks[kTracks];
  int16_t* importDictionary;
  int16_t* spareDictionary;
  int16_t* deltaTable;           // 256 steps in a 2000-byte block
  uint8_t* mixRingBlock;
  uint8_t* mixRing;              // mixRingBlock + 44
  // The ring and its guard hold only zeros: from their allocation until a
  // start, as nothing but a started arrangement writes sound into them.
  bool ringSilent;
  uint8_t* trackRegionBlock;
  uint8_t* exportBuffer;

  // Constants set by AInitTracks.
  int32_t renderMargin;
  int32_t renderStepLimit;
  int32_t playbackLead;
  int32_t clearLimit;
  int32_t preRoll;
  int32_t mixRingSize;
  int32_t regionSize;
  int32_t clipReuseLimit;

  // Transport and positions.
  Shared<int16_t> playerStarted;
  Shared<int16_t> playing;
  Shared<int32_t> ringStarted;
  Shared<int32_t> endPosition;
  Shared<int32_t> clearedMark;
  Shared<int32_t> centreMark;
  Shared<int32_t> playPosition;
  Shared<int32_t> exportPosition;
  Shared<int32_t> lateCount;
  Shared<int32_t> timerMs;
  Shared<int32_t> exportBytes;
  int32_t exportPhase;
  int32_t exportCarry;
  int32_t exportWriteFailed; // a write of the export stored fewer bytes than asked

  // Latency measurement of AGetTime.
  int32_t latencyOffset;
  int32_t lastOffset;
  int32_t lastCaptureBytes;
  int32_t lastPlayBytes;

  // The one WAV header writer's shared state.
  Shared<int32_t> outputMode; // an OutputMode, set with ASetOutputMode; above 2 also mono
  OutputMode output() const { return static_cast<OutputMode>(static_cast<int32_t>(outputMode)); }
  plat::FileHandle outputFile;
  int32_t fileByteCount;
};

} // namespace kvo
