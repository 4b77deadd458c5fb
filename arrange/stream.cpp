// Track stream reader: clip starts and disk reads, one pump step per worker
// pass. A track's data area holds the clip bytes from dataStart to
// dataStart + fill; the kernels consume them from readPos on.
#include "dsp/dsp.h"
#include "base/fixed.h"
#include "arrange/arrange.h"
#include "wave/sound_format.h"

#include <algorithm>
#include <cstring>

namespace kvo {

namespace {

// A clip or stream must lie this far ahead of what is heard, or it is dropped.
constexpr int32_t kLateLead = 125000;

uint8_t* area(const Track& t) { return eng.arrange.trackRegionBlock + t.data.dataStart; }

void countLate() {
  eng.arrange.lateCount += 1;
  if (eng.arrange.lateCount > 12) statusSet(StatusLateClips);
}

// A clip, or the rest of one, is missing from the sound: its source could not
// be opened, sized, sought or read, or held no clip.
void reportLost() { statusSet(StatusClipsDropped); }

void closeSource(Track& t) {
  if (t.source.ownsHandle && t.source.readHandle != plat::kNoFile)
    plat::fileClose(t.source.readHandle);
  t.source.readHandle = plat::kNoFile;
  t.source.ownsHandle = 0;
}

// The clip is over or dropped: the track may start its next clip.
void endClip(Track& t) {
  t.state = Idle;
  closeSource(t);
  t.data.fill = 0;
}

void advanceReadIndex(Track& t) {
  t.readIndex = static_cast<int16_t>((t.readIndex + 1) % kClipRingEntries);
}

// A "tP" header: the decoder's start value and where the payload begins.
// False for a header that is no clip of ours.
bool takeCodedHeader(Track& t, int32_t available) {
  const SoundFormat f = parseCodedHeader(area(t), available);
  if (f.formatFlags != FormatCoded) return false;
  t.source.formatFlags = FormatCoded;
  t.decoder.decoderState = wrap16(2 * f.codedStart);
  t.decoder.firstBlock = 1;
  t.data.readPos = t.data.dataStart + f.headerLength;
  return true;
}

// Reads up to n bytes of the clip's source to the end of the data area. A host
// handle is read at fileOffset; an own file continues where it was. Returns
// the bytes read (0 at the source's end or on failure, which is reported).
int32_t readSource(Track& t, int32_t n) {
  if (n <= 0 || t.source.readHandle == plat::kNoFile) return 0;
  if (!t.source.ownsHandle &&
      plat::fileSeek(t.source.readHandle, t.source.fileOffset, plat::SeekBegin) < 0) {
    reportLost();
    return 0;
  }
  const int32_t g =
      plat::fileRead(t.source.readHandle, area(t) + t.data.fill, static_cast<uint32_t>(n));
  if (g < 0) reportLost();
  if (g <= 0) return 0;
  if (!t.source.ownsHandle) t.source.fileOffset += g;
  return g;
}

// Drops a clip whose data is no clip (or could not be read): the track stays
// idle, the queue moves on and the status word tells the host.
void dropClip(Track& t) {
  reportLost();
  t.state = Idle;
  t.source.sourceLength = 0;
  t.data.fill = 0;
  t.lastClipId = 0;
  closeSource(t);
  t.render.skipBytes = 0;
  t.source.formatFlags = 0;
}

// The RIFF header of a clip just read (g bytes at the data area's start).
// Corrects sourceLength from the header's sizes, never beyond the source's own
// length, sets the format, and seeks past a skip. Returns false for a header
// that does not fit in the bytes read or states a sound the kernels do not
// play (it would sound as noise).
bool takeRiffHeader(Track& t, int32_t& g, int64_t base) {
  uint8_t* p = area(t);
  // Header fields beyond the bytes read are zero, not stale data.
  if (g < kRiffScanBytes) std::memset(p + g, 0, static_cast<size_t>(kRiffScanBytes - g));
  const int64_t source = t.source.sourceLength;
  t.source.formatFlags = 0;
  const SoundFormat f = parseRiffHeader(p, source, kClipLimits);
  const int64_t L = std::min(f.length, source);
  const int32_t h = f.headerLength;
  if (h > g || h > L || !playableRiff(f)) return false;
  if (g > L) {
    t.source.bytesRead = static_cast<int32_t>(L);
    g = static_cast<int32_t>(L);
  }
  const int32_t divisor = outputBytesPerSourceByte(f.formatFlags);
  t.source.formatFlags = f.formatFlags;
  t.source.sourceLength = static_cast<int32_t>(L);
  t.data.readPos = t.data.dataStart + h;
  t.source.headerLength = static_cast<int16_t>(h);
  t.decoder.decoderState = 0;
  t.decoder.firstBlock = 0;
  base += h;

  // Seek skip: the clip's sound starts at its data start plus the skip (in
  // source bytes, a multiple of 16) and ends at its data's end.
  if (t.render.skipBytes > 0) {
    const int64_t s = (t.render.skipBytes / divisor) & ~int64_t{15};
    base += s;
    const int64_t left = L - h - s;
    t.render.skipBytes = 0;
    t.lastClipId = 0; // the data area no longer begins with the clip's header
    t.data.readPos = t.data.dataStart;
    g = 0;
    if (left > 0 && plat::fileSeek(t.source.readHandle, base, plat::SeekBegin) < 0) {
      reportLost();
    } else if (left > 0) {
      const int32_t n =
          static_cast<int32_t>(std::min<int64_t>(left, t.data.dataEnd - t.data.dataStart));
      const int32_t got = plat::fileRead(t.source.readHandle, p, static_cast<uint32_t>(n));
      if (got < 0) reportLost();
      g = got > 0 ? got : 0;
    }
    if (!t.source.ownsHandle) t.source.fileOffset = static_cast<int32_t>(base + g);
    t.source.bytesRead = static_cast<int32_t>(std::min<int64_t>(L, h + s + g));
    if (g == 0) t.source.bytesRead = t.source.sourceLength; // nothing left to play
  }
  return true;
}

} // namespace

int32_t unreadBytes(const Track& t) { return t.data.fill - (t.data.readPos - t.data.dataStart); }

bool AFillTrackRings(int32_t mode) {
  ArrangeGroup& a = eng.arrange;
  const bool late = a.playing != 0 && a.output() == OutputMode::Idle;
  const int32_t heard = a.playPosition;
  Track* chosen = nullptr;
  bool chosenWasStarting = false;
  for (Track& t : a.tracks) {
    if (t.render.outputPos >= t.render.clipEnd && t.render.skipBytes == 0) {
      endClip(t);
      continue;
    }
    if (t.state == Buffered && unreadBytes(t) <= 0) {
      endClip(t);
      continue;
    }
    if (t.state >= 0) continue;
    if (late && t.render.outputPos < heard + kLateLead && t.render.skipBytes == 0) {
      countLate();
      endClip(t);
      continue;
    }
    if (unreadBytes(t) > 16) continue;
    if (t.state == Starting) {
      chosen = &t;
      chosenWasStarting = true;
      t.state = Streaming;
      break;
    }
    if (!chosen || t.render.outputPos < chosen->render.outputPos) chosen = &t;
  }
  if (!chosen) return false;
  Track& t = *chosen;

  // Compact: the unread bytes move down to the data area's start.
  const int32_t u = unreadBytes(t);
  if (u >= 0 && t.data.readPos > t.data.dataStart) {
    uint8_t* base = a.trackRegionBlock;
    std::memmove(base + t.data.dataStart, base + t.data.readPos, static_cast<size_t>((u + 1) & ~1));
    t.data.fill = u;
    t.data.readPos = t.data.dataStart;
    t.lastClipId = 0; // the clip's start is gone from the data area
  }
  int32_t n = (t.data.dataEnd - t.data.dataStart) - t.data.fill;
  if (t.source.bytesRead + n > t.source.sourceLength)
    n = t.source.sourceLength - t.source.bytesRead;
  const int64_t base = t.source.ownsHandle ? 0 : t.source.fileOffset;
  int32_t g = readSource(t, n);
  t.source.bytesRead += g;

  if (mode == 1 && chosenWasStarting) {
    bool ok = false;
    if (isCodedHeader(area(t), g))
      ok = takeCodedHeader(t, g);
    else if (isRiffHeader(area(t), g))
      ok = takeRiffHeader(t, g, base);
    if (!ok) {
      dropClip(t);
      return true;
    }
  }
  t.data.fill += g;
  // A source that gives nothing more has ended, whatever its length said.
  if (g == 0 && t.source.bytesRead < t.source.sourceLength)
    t.source.sourceLength = t.source.bytesRead;
  if (t.source.bytesRead >= t.source.sourceLength) {
    closeSource(t);
    t.state = Buffered;
  }
  return true;
}

void ASkipIntoClip(Track& t) {
  const int32_t margin = t.state < 0 ? 12 : 0;
  if (unreadBytes(t) <= margin) return;
  t.render.chunkLimit = t.render.skipBytes - t.render.outputPos;
  t.data.inputEnd = t.data.dataStart + t.data.fill - margin;
  ARenderChunk(t);
}

namespace {

// Opens the source of clip e on an idle track and reads its start; a source
// that cannot be opened or sized drops the clip.
void openClip(Track& t, const ClipEntry& e) {
  const int16_t s = e.clipSource ? *e.clipSource : 0;
  t.source.clipSource = e.clipSource;
  if (s == kClipSourceNamedFile) {
    t.source.cacheHandle = plat::kNoFile;
    t.source.readHandle = plat::fileOpen(e.fileName, plat::AccessRead, plat::ShareRead,
                                         plat::OpenExisting, plat::HintSequential);
    if (t.source.readHandle == plat::kNoFile) {
      reportLost();
      t.source.ownsHandle = 0;
      t.render.skipBytes = 0;
      advanceReadIndex(t);
      t.lastClipId = 0;
      return;
    }
    t.source.ownsHandle = 1;
    t.source.fileOffset = 0;
    const int64_t size = plat::fileSize(t.source.readHandle);
    t.source.sourceLength = size < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  } else {
    t.source.cacheHandle = s == kClipSourceHandlePair ? e.handleA : plat::kNoFile;
    t.source.readHandle = s == kClipSourceHandlePair ? e.handleB : e.handleA;
    t.source.ownsHandle = 0;
    t.source.fileOffset = e.sourceOffset;
    t.source.sourceLength = std::max(e.sourceBytes, 0);
  }
  t.state = Starting;
  t.lastClipId = t.source.sourceLength < eng.arrange.clipReuseLimit ? e.clipId : 0;
  AFillTrackRings(1);
  advanceReadIndex(t);
}

// The clip's whole data is still in the data area from its last start: play
// it from there. Returns false when the bytes there are no clip.
bool reuseClip(Track& t) {
  const int32_t have = t.source.sourceLength;
  if (isCodedHeader(area(t), have)) {
    if (!takeCodedHeader(t, have)) return false;
  } else if (isRiffHeader(area(t), have)) {
    t.decoder.firstBlock = 0;
    t.data.readPos = t.data.dataStart + t.source.headerLength;
  } else {
    return false;
  }
  t.source.bytesRead = t.source.sourceLength;
  t.source.readHandle = plat::kNoFile;
  t.source.ownsHandle = 0;
  t.data.fill = t.source.sourceLength;
  t.state = Buffered;
  advanceReadIndex(t);
  return true;
}

// The key a track competes with for the next clip start: the next queued
// start of an idle track, the render position of a starving stream.
int32_t pickKey(const Track& t) {
  return t.state == Idle ? t.clips[t.readIndex].start : t.render.outputPos;
}

} // namespace

int32_t APickNextClip() {
  ArrangeGroup& a = eng.arrange;
  LockScope stream(StreamLock);
  Track* best = nullptr;
  for (Track& t : a.tracks) {
    if (t.state == Starting || t.state == Streaming) {
      if (unreadBytes(t) <= 16 && (!best || t.render.outputPos < pickKey(*best))) best = &t;
      continue;
    }
    if (t.state == Buffered) continue;
    while (!ringEmpty(t)) {
      const ClipEntry& e = t.clips[t.readIndex];
      if (a.playing != 0 && a.output() == OutputMode::Idle &&
          e.start < a.playPosition + kLateLead) {
        countLate();
        advanceReadIndex(t);
        continue;
      }
      // An export waits for every queued clip, unless one queued behind a
      // busy clip of its track starts where the file is written already.
      if (a.output() == OutputMode::Export &&
          std::max(e.start, 0) < std::min(int32_t(a.exportPosition), a.fileByteCount)) {
        countLate();
        reportLost();
        advanceReadIndex(t);
        continue;
      }
      if (t.channelKind == Muted) {
        advanceReadIndex(t);
        break;
      }
      if (!best || e.start < pickKey(*best)) best = &t;
      break;
    }
  }
  if (!best || best->state != Idle) return 0;

  Track& t = *best;
  const ClipEntry& e = t.clips[t.readIndex];
  t.source.bytesRead = 0;
  t.data.fill = 0;
  t.data.readPos = t.data.dataStart;
  t.render.outputPos = e.start;
  t.render.clipEnd = e.end;
  t.render.skipBytes = e.skip;
  t.render.clipGain = e.gain;
  if (e.start < 0) {
    // The part before the arrangement's start is skipped.
    t.render.outputPos = 0;
    t.render.skipBytes = static_cast<int32_t>(
        std::min<int64_t>(int64_t{std::max(e.skip, 0)} - e.start, INT32_MAX & ~3));
  }
  if (t.lastClipId != 0 && t.lastClipId == e.clipId) {
    if (!reuseClip(t)) t.lastClipId = 0; // opened normally at the next call
  } else {
    openClip(t, e);
  }

  if (t.render.skipBytes <= 0) return 1;
  LockScope render(RenderLock);
  const int32_t keptPos = t.render.outputPos;
  const int32_t keptGain = t.trackGain;
  t.render.outputPos = 0;
  t.trackGain = 0;
  while ((t.state < 0 || (t.state == Buffered && unreadBytes(t) > 0)) &&
         t.render.outputPos < t.render.skipBytes) {
    ASkipIntoClip(t);
    AFillTrackRings(2);
  }
  t.trackGain = keptGain;
  t.render.outputPos = keptPos;
  t.render.skipBytes = 0;
  return 1;
}

bool ADropHeldClip() {
  Track* held = nullptr;
  for (Track& t : eng.arrange.tracks) {
    if (t.state == Idle || ringEmpty(t) || nextStart(t) >= t.render.outputPos) continue;
    if (!held || nextStart(t) < nextStart(*held)) held = &t;
  }
  if (!held) return false;
  advanceReadIndex(*held);
  countLate();
  reportLost();
  return true;
}

namespace {

// Nothing needed data: the pump waits a little, outside StreamLock so that a
// timer tick on the host's thread is not held up. An export never waits.
void idleWait() {
  if (eng.arrange.output() != OutputMode::Export) plat::sleepMs(8);
}

} // namespace

void APumpStep() {
  ArrangeGroup& a = eng.arrange;
  if (!engineReady()) {
    plat::sleepMs(40);
    return;
  }
  if (!a.playerStarted) {
    plat::sleepMs(6);
    return;
  }
  bool busy;
  {
    LockScope stream(StreamLock);
    busy = APickNextClip() == 1 || AFillTrackRings(0);
  }
  if (!busy) idleWait();
  if (a.playing != 0 && a.output() == OutputMode::Export) {
    AMixdownStep();
  } else if (a.playing != 0) {
    // The less mixed sound lies ahead of what is heard, the more extra
    // refills this pass makes.
    for (int32_t threshold : {150000, 350000, 550000, 800000}) {
      if (a.playPosition + threshold > a.centreMark) {
        {
          LockScope stream(StreamLock);
          busy = AFillTrackRings(0);
        }
        if (!busy) idleWait();
      }
    }
  }
}

} // namespace kvo
