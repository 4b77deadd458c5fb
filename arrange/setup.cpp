// The arrangement player's start-up: its constants and track records, its
// blocks (mix ring, track regions, export buffer, delta table, dictionaries)
// and the track reset that every stop repeats.
#include "arrange/arrange.h"
#include "base/fixed.h"
#include "dsound/dsound.h"
#include "engine/blocks.h"

namespace kvo {

namespace {

// The per-track fields every reset puts back: the data area of the track's
// region, an empty clip ring, nothing open (a file the track opened itself is
// closed).
void resetTrackRecords() {
  ArrangeGroup& a = eng.arrange;
  const int32_t r = a.regionSize;
  // Must run before the loop clears ownsHandle, or the track's own file would never be closed.
  ACloseTrackFiles();
  for (int i = 0; i < kTracks; ++i) {
    Track& t = a.tracks[i];
    t.render.chunkLimit = t.data.inputEnd = t.data.fill = 0;
    t.trackGain = kUnityGain;
    t.source.ownsHandle = 0;
    t.source.fileOffset = 0;
    t.state = Idle;
    t.readIndex = 0;
    t.writeIndex = 0;
    // Offsets count from trackRegionBlock: track i owns bytes [i * r, (i + 1) * r), less
    // kClipRingBytes at the front and 32 bytes at the back.
    t.data.dataStart = i * r + kClipRingBytes;
    t.data.dataEnd = (i + 1) * r - 32;
    t.source.bytesRead = 0;
    t.data.readPos = t.data.dataStart;
    t.render.outputPos = 0;
    t.render.clipEnd = kOpenEnd;
    t.render.skipBytes = 0;
    // Zero makes APickNextClip open the next clip from its source instead of replaying what the
    // data area holds.
    t.lastClipId = 0;
  }
}

} // namespace

void ACloseTrackFiles() {
  for (Track& t : eng.arrange.tracks) {
    if (t.source.ownsHandle && t.source.readHandle != plat::kNoFile)
      plat::fileClose(t.source.readHandle);
    t.source.readHandle = plat::kNoFile;
    t.source.ownsHandle = 0;
  }
}

void ASetOutputMode(OutputMode mode) {
  // An export takes the sound's place: the slots stand still while it runs.
  // The suspension covers the whole time the mode says export.
  if (mode == OutputMode::Export) DSetSuspended(SuspendPlayback, true);
  eng.arrange.outputMode = static_cast<int32_t>(mode);
  if (mode != OutputMode::Export) DSetSuspended(SuspendPlayback, false);
}

void AInitTracks() {
  ArrangeGroup& a = eng.arrange;
  ASetOutputMode(OutputMode::Idle);
  a.exportPosition = 0;
  a.ringStarted = -1;
  a.endPosition = 0;
  a.latencyOffset = a.lastOffset = a.lastCaptureBytes = a.lastPlayBytes = 0;

  a.renderMargin = 16384;
  a.renderStepLimit = 163840;
  // At 176400 bytes per second of stereo sound, 1058400 is six seconds and the 882000 of preRoll
  // is five.
  a.playbackLead = 1058400;
  a.clearLimit = 1058400;
  a.preRoll = 882000;
  a.mixRingSize = kMixRingSize;
  // Set before resetTrackRecords and AAllocArrangeBlocks, which place and size the track regions
  // by it.
  a.regionSize = eng.core.configType == 3 ? kRegionSizeSmall : kRegionSize;

  for (int i = 0; i < kTracks; ++i) {
    Track& t = a.tracks[i];
    zeroRecord(t);
    t.source.cacheHandle = plat::kNoFile;
    t.channelKind = i == kLeftOnlyTrack ? LeftOnly : i == kRightOnlyTrack ? RightOnly : Centre;
  }
  resetTrackRecords();
  // Needs the bounds just set; track 0 serves for all, as the regions are equally long. openClip
  // keeps the id only of a source shorter than this, since a replay needs the whole clip in the
  // data area.
  a.clipReuseLimit = a.tracks[0].data.dataEnd - a.tracks[0].data.dataStart - 4000;
}

// A failure returns at once and leaves the blocks obtained so far in their fields; the ring and
// dictionary pointers are set only once every block exists.
bool AAllocArrangeBlocks() {
  ArrangeGroup& a = eng.arrange;
  a.mixRingBlock = allocBlock<uint8_t>(kMixRingBlockSize, false);
  a.trackRegionBlock = allocBlock<uint8_t>(size_t(kTracks) * a.regionSize + 200, true);
  // The export writes through this buffer in every configuration.
  a.exportBuffer = allocBlock<uint8_t>(kExportBufferBytes, false);
  a.deltaTable = allocBlock<int16_t>(kDeltaTableBlockBytes, false);
  if (!a.mixRingBlock || !a.trackRegionBlock || !a.exportBuffer || !a.deltaTable) return false;
  for (int i = 0; i < kTracks; ++i) {
    a.dictionaryBlocks[i] = allocBlock<int16_t>(kDictionaryBytes, false);
    if (!a.dictionaryBlocks[i]) return false;
  }
  a.importDictionary = allocBlock<int16_t>(kDictionaryBytes, false);
  a.spareDictionary = allocBlock<int16_t>(kDictionaryBytes, false);
  if (!a.importDictionary || !a.spareDictionary) return false;
  a.mixRing = a.mixRingBlock + kMixRingOffset;
  a.centreRing = a.mixRingBlock + kCentreRingOffset;
  a.ringSilent = true;
  for (int i = 0; i < kTracks; ++i) a.tracks[i].decoder.dictionary = a.dictionaryBlocks[i];
  return true;
}

void AFreeArrangeBlocks() {
  ArrangeGroup& a = eng.arrange;
  freeBlock(a.mixRingBlock);
  // Both ring pointers lie inside mixRingBlock, so they are cleared and not freed.
  a.mixRing = nullptr;
  a.centreRing = nullptr;
  freeBlock(a.trackRegionBlock);
  freeBlock(a.exportBuffer);
  freeBlock(a.deltaTable);
  for (int i = 0; i < kTracks; ++i) {
    freeBlock(a.dictionaryBlocks[i]);
    a.tracks[i].decoder.dictionary = nullptr;
  }
  freeBlock(a.importDictionary);
  freeBlock(a.spareDictionary);
}

// Builds a running sum outward from t[128] = 0 and stores it doubled. The first five steps add 1;
// later ones add a - 0.52 truncated, while a grows by a slowly shrinking factor. At i = 6, a is
// about 2.89, so 2 is added: t[134] = 7 and table[134] = 14.
void ABuildDeltaTable(int16_t* table) {
  int32_t t[257] = {};
  double a = 2.2, b = 1.0565;
  for (int i = 1; i <= 127; ++i) {
    t[128 + i] = t[127 + i] + (i < 6 ? 1 : static_cast<int32_t>(a - 0.52));
    a *= b;
    b -= 0.00022;
  }
  // Mirrors the upper half with its sign turned, so t[122] = -7. The loop above ends at t[255]; j
  // = 128 therefore copies the zero still in t[256], and entry 0 is 0.
  for (int j = 1; j <= 128; ++j) t[128 - j] = -t[128 + j];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(t[i] * 2);
}

// Takes the delta table's middle value, 0, so ABuildDeltaTable must have run first; the entry
// becomes five zeros and -1.
void AWriteDictionaryEntry0(int16_t* dictionary) {
  for (int i = 0; i < 5; ++i) dictionary[i] = eng.arrange.deltaTable[128];
  dictionary[5] = -1;
}

void AResetTracks() {
  ArrangeGroup& a = eng.arrange;
  resetTrackRecords();
  ABuildDeltaTable(a.deltaTable);
  for (int i = 0; i < kTracks; ++i) {
    Track& t = a.tracks[i];
    AWriteDictionaryEntry0(t.decoder.dictionary);
    // AInitTracks does not set this pointer, so a reset must come before APickNextClip reads the
    // queue.
    t.clips = a.clipRings[i];
    for (ClipEntry& e : a.clipRings[i]) {
      e.clipId = 0;
      e.sourceBytes = e.sourceOffset = 0;
      e.handleA = e.handleB = plat::kNoFile;
      e.gain = 0;
      e.fileName[0] = 0;
      e.clipSource = nullptr;
    }
  }
  AWriteDictionaryEntry0(a.importDictionary);
  AWriteDictionaryEntry0(a.spareDictionary);
}

} // namespace kvo
