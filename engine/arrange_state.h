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

struct Track {
  int16_t* dictionary;
  int16_t decoderState;
  int32_t readPos;
  int32_t dataStart;
  int16_t headerLength;
  int32_t dataEnd;
  int32_t bytesRead;
  int32_t fill;
  int32_t sourceLength;
  uint32_t formatFlags;
  int32_t inputEnd;
  int32_t chunkLimit;
  int32_t produced;
  int32_t outputPos;
  int32_t clipEnd;
  int32_t skipBytes;
  int32_t clipGain;
  int16_t firstBlock;
  Shared<int16_t> channelKind;
  const int16_t* clipSource;
  plat::FileHandle cacheHandle;
  plat::FileHandle readHandle;
  int32_t ownsHandle;
  int32_t fileOffset;
  Shared<int16_t> state;
  ClipEntry* clips;
  Shared<int16_t> readIndex;
  Shared<int16_t> writeIndex; // published with release after the entry is complete
  int16_t lastClipId;
  void* header;
  uint8_t* outputBase;
  uint8_t* inputBase;
  Shared<int32_t> trackGain;
  int32_t outputSize;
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
  Shared<int32_t> outputMode; // 0 idle, 1 export running, 2 mono file being written
  plat::FileHandle outputFile;
  int32_t fileByteCount;
};

} // namespace kvo
