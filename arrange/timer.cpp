// Sequencer timer: each tick reads where playback is, keeps the mix ring
// cleared ahead, renders one piece of the track furthest behind, copies the
// finished centre mix into both channels and publishes how far the
// arrangement slot may play the ring. The first seconds are held back until
// enough is mixed.
//
// The order of the ring's marks it keeps is written beside them
// (engine/arrange_state.h).
#include "base/format_flags.h"
#include "dsp/dsp.h"
#include "arrange/arrange.h"
#include "base/fixed.h"
#include "dsound/dsound.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kvo {

namespace {

int32_t ringOffset(int32_t position) {
  const int32_t o = position % kMixRingSize;
  return o < 0 ? o + kMixRingSize : o;
}

// The mono accumulator's word of the ring frame holding ring offset o.
uint8_t* centreWord(int32_t o) { return eng.arrange.centreRing + o / 4 * 2; }

// Zeroes ring offsets [from, from + 16 blocks) and the centre words of the
// frames they touch.
void zeroBlocks(int32_t from, int32_t blocks) {
  std::memset(eng.arrange.mixRing + from, 0, static_cast<size_t>(blocks) * 16);
  uint8_t* const c = centreWord(from);
  std::memset(c, 0, static_cast<size_t>(centreWord(from + blocks * 16 + 3) - c));
}

// The centre mix of the frames touching ring offsets [from, to) into both
// their channels.
void copyCentre(int32_t from, int32_t to) {
  AInterleaveMono(centreWord(from), eng.arrange.mixRing + from / 4 * 4, (to + 3) / 4 - from / 4);
}

// A centre track's chunk that began behind the centre mark (its clip started
// late) went into the left channel, as the ring behind the mark is copied
// already. Its words that lie where the ring is cleared and not yet copied
// (from the first whole frame past the centre mark up to the cleared mark)
// are copied later as the centre mix: they move into the mono accumulator,
// added there as the chunk's own samples would have been (the left channel
// holds zeros there but for them).
void moveIntoCentre(int32_t from, int32_t bytes) {
  const ArrangeGroup& a = eng.arrange;
  const int32_t mark = (int32_t(a.centreMark) + 3) & ~3;
  const int32_t start = ringOffset(mark), span = int32_t(a.clearedMark) - mark;
  for (int32_t k = 0; k < bytes; k += 4) {
    const int32_t o = ringOffset(from + k);
    if (ringOffset(o - start) >= span) continue;
    auto* left = reinterpret_cast<int16_t*>(a.mixRing + o);
    auto* c = reinterpret_cast<int16_t*>(centreWord(o));
    *c = static_cast<int16_t>(sat16(*c + *left));
    *left = 0;
  }
}

// How far the pre-roll waits: five seconds of mix, or the arrangement's end
// when that comes sooner (the centre mix never passes end - 64).
int32_t preRollTarget() {
  const ArrangeGroup& a = eng.arrange;
  return int32_t(std::min<int64_t>(a.preRoll, int64_t{a.endPosition} - 64));
}

// Room the kernels may write past a chunk's limit (a coded entry's run-over).
constexpr int32_t kRunOverRoom = 120;

// The centre copy has reached the arrangement's end and moves no further.
bool centreAtEnd() {
  const ArrangeGroup& a = eng.arrange;
  return a.centreMark >= int64_t{a.endPosition} - 64;
}

// Bytes of one source frame, the least the kernel consumes in a step.
int32_t sourceFrameBytes(const Track& t) {
  const int32_t f = t.source.formatFlags;
  if (f == FormatCoded) return 1;
  return (f & FormatBits8 ? 1 : 2) * (f & FormatStereo ? 2 : 1);
}

// The mark a track renders up to: the cleared mark for a centre track, the
// centre mark for the others (what lies beyond it is still to be copied over).
int32_t renderMark(const Track& t) {
  const ArrangeGroup& a = eng.arrange;
  return t.channelKind == Centre ? a.clearedMark : a.centreMark;
}

// True while the render step may still serve the track (its data aside): it
// stays a render margin behind its mark, and a side-only track, once the
// centre mark stands at the end, goes on up to that mark.
bool mayRender(const Track& t) {
  const ArrangeGroup& a = eng.arrange;
  const int64_t mark = renderMark(t);
  if (t.render.outputPos >= t.render.clipEnd) return false;
  if (t.channelKind != Centre && centreAtEnd()) return t.render.outputPos < mark - kRunOverRoom;
  return t.render.outputPos <= mark - a.renderMargin;
}

// Every track has been mixed up to the pre-roll target.
bool preRollMixed() {
  const ArrangeGroup& a = eng.arrange;
  const int32_t target = preRollTarget();
  if (a.clearedMark < target || a.centreMark < target) return false;
  for (const Track& t : a.tracks) {
    if (t.state == Idle) {
      if (!ringEmpty(t) && nextStart(t) < target) return false;
    } else if (t.render.outputPos < target) {
      return false;
    }
  }
  return true;
}

// What a tick may change: an export's tick that leaves all of it as it was
// leaves the next tick nothing else to do either.
using TickState = std::array<int32_t, 4 + 7 * kTracks>;
TickState tickState() {
  const ArrangeGroup& a = eng.arrange;
  TickState s{int32_t(a.clearedMark), int32_t(a.centreMark), int32_t(a.exportPosition),
              int32_t(a.playing)};
  size_t i = 4;
  for (const Track& t : a.tracks)
    for (int32_t v : {int32_t(t.state), t.render.outputPos, t.data.readPos, t.data.fill,
                      t.source.bytesRead, int32_t(t.readIndex), int32_t(t.writeIndex.acquire())})
      s[i++] = v;
  return s;
}

} // namespace

bool arrangementComplete() {
  const ArrangeGroup& a = eng.arrange;
  const int64_t end = int64_t{a.endPosition} - 64;
  // The centre copy at end - 64 means every centre track has passed the end.
  if (a.centreMark < end) return false;
  for (const Track& t : a.tracks) {
    if (!ringEmpty(t) && nextStart(t) < end) return false;
    if (t.state == Idle || t.channelKind == Centre) continue;
    if (mayRender(t) && t.render.outputPos < end) return false;
  }
  return true;
}

void AReadPlayPosition() { eng.arrange.playPosition = DGetZeit(ArrangementSlot); }

void AClearAhead() {
  ArrangeGroup& a = eng.arrange;
  int32_t t = a.playing == 1 ? a.playPosition + a.clearLimit : kMixRingSize - 2;
  if (t - a.clearLimit > a.centreMark) t = a.centreMark + a.clearLimit;
  if (t - 8192 < a.clearedMark) return;
  if (a.playing == 1 && t - a.clearedMark > 250000) t = a.clearedMark + 250000;
  const int32_t f = ringOffset(t);
  int32_t d = ringOffset(a.clearedMark);
  if (d > f) {
    // Runs 64 bytes past the ring's end into its guard area.
    zeroBlocks(d, (kMixRingSize - d) / 16 + 4);
    d = 0;
  }
  zeroBlocks(d, (f - d) / 16 + 4);
  a.clearedMark = t;
}

void ARenderChunk(Track& t) {
  ArrangeGroup& a = eng.arrange;
  // Centre tracks mix into the mono accumulator from the centre mark on (the
  // centre copy puts it into both channels), the others into their channel.
  const bool centre = t.channelKind == Centre;
  const bool mono = centre && t.render.outputPos >= a.centreMark;
  const MixTarget target = mono ? MixTarget::Mono : MixTarget::Channel;
  t.render.outputBase = mono ? a.centreRing : a.mixRing;
  t.data.inputBase = a.trackRegionBlock;
  t.render.outputSize = kMixRingSize;
  if (t.source.formatFlags == FormatCoded)
    AMixCodedTrack(t, target);
  else
    AMixPcmTrack(t, target);
  if (centre && !mono) moveIntoCentre(t.render.outputPos, t.render.produced);
  t.render.outputPos += t.render.produced;
}

void ARenderStep() {
  ArrangeGroup& a = eng.arrange;
  Track* chosen = nullptr;
  int32_t chosenLimit = 0;
  for (Track& t : a.tracks) {
    if (t.state == Idle) continue;
    const int32_t margin = t.state == Buffered ? 0 : 16;
    if (!mayRender(t) || unreadBytes(t) <= margin) continue;
    if (!chosen || t.render.outputPos < chosen->render.outputPos) {
      chosen = &t;
      chosenLimit = renderMark(t);
    }
  }
  if (!chosen) return;
  Track& t = *chosen;
  // At least one frame on either channel, so that a chosen track always moves.
  t.render.chunkLimit = std::min({std::max(chosenLimit - t.render.outputPos - kRunOverRoom, 4),
                                  a.renderStepLimit, t.render.clipEnd - t.render.outputPos});
  t.data.inputEnd = t.data.dataStart + t.data.fill - (t.state == Buffered ? 0 : 12);
  ARenderChunk(t);
  // Less than a frame left: the clip is over, wherever its last chunk ended.
  if (t.state == Buffered && unreadBytes(t) < sourceFrameBytes(t)) {
    t.state = Idle;
    t.data.fill = 0;
  }
}

void ACopyCentre() {
  ArrangeGroup& a = eng.arrange;
  // In 64 bits: a queued clip may start as far back as INT32_MIN.
  int64_t b = kOpenEnd;
  for (const Track& t : a.tracks) {
    if (t.channelKind != Centre) continue;
    if (t.state != Idle) b = std::min<int64_t>(b, t.render.outputPos);
    if (!ringEmpty(t)) b = std::min<int64_t>(b, nextStart(t));
  }
  b = std::min<int64_t>(b, a.clearedMark);
  // At the arrangement's end the last short piece is copied too, so that the
  // mix reaches end - 64 exactly.
  const bool atEnd = a.endPosition <= b;
  b = std::min<int64_t>(b, a.endPosition) - 64;
  const int64_t step = b - a.centreMark;
  if (step <= 0 || (step < 8192 && !atEnd)) return;
  if (step > 150000) b = a.centreMark + 150000;
  const int32_t g = ringOffset(int32_t(b));
  int32_t e = ringOffset(a.centreMark);
  if (e > g) {
    copyCentre(e, kMixRingSize);
    e = 0;
  }
  if (e < g) copyCentre(e, g);
  a.centreMark = int32_t(b);
}

int32_t finishedLimit() {
  const ArrangeGroup& a = eng.arrange;
  int32_t limit = std::min({int32_t(a.clearedMark), int32_t(a.endPosition), int32_t(a.centreMark)});
  // Tracks that will render nothing more before the end hold nothing back.
  if (arrangementComplete()) return limit;
  for (const Track& t : a.tracks) {
    if (t.state != Idle) limit = std::min(limit, t.render.outputPos);
    if (!ringEmpty(t)) limit = std::min(limit, nextStart(t));
  }
  return limit;
}

void APublishLimit() {
  const ArrangeGroup& a = eng.arrange;
  if (!eng.sound.deviceOpen || a.output() == OutputMode::Export || a.playing != 1) return;
  const int32_t limit = finishedLimit();
  // Once nothing more will be mixed the limit is the arrangement's end: the
  // slot plays silence after it.
  const bool ended = arrangementComplete();
  // Published under the lock of the refill pass, so that a pass on the other
  // thread sees the ring's sound up to the limit complete.
  LockScope playback(PlaybackLock);
  SoundSlot& s = eng.sound.slots[ArrangementSlot];
  s.writeLimit = limit;
  s.ringEnded = ended ? 1 : 0;
}

void AStartRingPlayback() {
  eng.arrange.ringStarted = 0;
  // Two seconds are primed, or less when the arrangement ends sooner.
  const int32_t valid = std::max(0, std::min(352800, finishedLimit()));
  // A drum pattern loaded to wait for the arrangement starts with it.
  const int32_t partner = eng.drums.drumPreload == 1 ? DrumSlot : kNoPartnerSlot;
  DStartRingSlot(eng.arrange.mixRing, kMixRingSize, valid, 1, ArrangementSlot, partner);
}

namespace {

constexpr int32_t kCountInReady = 276200; // slot 5 bytes after which the count-in ends
constexpr int32_t kCountInLead = 3000;    // bytes it plays on while the tick ends it
constexpr int32_t kCountInBytes = 302400; // two bars of the mono click
constexpr int32_t kRecordingLead = 2400;  // the recording starts this much sooner

CountInRecording countInRecording = nullptr;

// The count-in's end: once slot 5 has played nearly two bars (or cannot play
// at all, so that its time would never run) the click stops, the recording
// starts when the input works, and the arrangement starts at the bar line.
void AEndCountIn() {
  RecordGroup& r = eng.record;
  if (r.countInMode != 2) return;
  const SoundSlot& click = eng.sound.slots[MetronomeSlot];
  const int32_t played = click.active ? DGetZeit(MetronomeSlot) : 0;
  if (click.active && played <= kCountInReady) return;
  const int64_t q = click.active ? int64_t(played) + kCountInLead : 0;
  // Mono 16-bit at the slot's own frequency.
  const int64_t bytesPerSecond = 2 * std::max<int64_t>(1, click.frequency);
  DReleaseSlot(MetronomeSlot);
  r.countInMode = 3;
  int64_t end = kCountInBytes;
  if (r.duplexResult > 0) {
    // The input that cannot open leaves the song to play without a take.
    if (countInRecording) countInRecording();
    end = kCountInBytes - kRecordingLead;
  }
  if (q > 0 && q < end) plat::sleepMs(static_cast<uint32_t>((end - q) * 1000 / bytesPerSecond));
  if (r.soundOffForRecording != 1)
    DPlaySlots(ArrangementSlot, eng.drums.drumPreload == 1 ? DrumSlot : kNoPartnerSlot);
}

} // namespace

void ASetCountInRecording(CountInRecording start) { countInRecording = start; }

int32_t ASequencerTick() {
  ArrangeGroup& a = eng.arrange;
  if (!engineReady()) return statusResult();
  if (!a.playerStarted) {
    a.timerMs = 0;
    a.playPosition = 0;
    return 1;
  }
  // The tracks are shared with the pump step, which may run on the other
  // thread when the host drives the timer: StreamLock keeps them apart.
  LockScope stream(StreamLock);
  const TickState before = tickState();
  if (a.output() == OutputMode::Idle) {
    if (a.playing == 1) {
      AReadPlayPosition();
      a.timerMs = ringBytesToMs(a.playPosition);
    } else {
      a.timerMs = 0;
      a.playPosition = 0;
    }
  } else {
    a.playPosition = int32_t(a.exportPosition);
    a.timerMs = ringBytesToMs(a.playPosition);
  }
  {
    LockScope render(RenderLock);
    AClearAhead();
    ARenderStep();
    ACopyCentre();
  }
  APublishLimit();
  if (a.output() == OutputMode::Export) APumpStep();
  // The pre-roll ends with five seconds mixed, or sooner when nothing more
  // will be mixed before the arrangement's end.
  if (a.playing == 0 && (preRollMixed() || arrangementComplete())) {
    a.playing = 1;
    if (a.output() != OutputMode::Export) AStartRingPlayback();
  }
  // An export no tick moves on any more waits for what cannot come: the
  // pre-roll ends (nothing is heard in an export), or, once it has, a clip
  // queued behind a busy clip of its track holds the mix back and is dropped.
  if (a.output() == OutputMode::Export && tickState() == before) {
    if (a.playing == 0)
      a.playing = 1;
    else
      ADropHeldClip();
  }
  AEndCountIn();
  return statusResult();
}

int32_t RTimer() {
  if (!locksExist()) return statusResult();
  // Taken before the marker is read: AEnd clears it under this lock.
  LockScope stream(StreamLock);
  ASequencerTick();
  return statusResult();
}

} // namespace kvo
