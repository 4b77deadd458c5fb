// Simulation control of the Linux sound device (sound.h): the record of
// what only tests need (buffer ids, the tap, the cursor override, the primary
// format override, the device thread's CPU time) and the calls that read and
// steer the device.
#include "platform/posix/sim/hooks.h"
#include "platform/posix/sim/sound.h"
#include "platform/posix/audio/sound_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace plat::snd {
namespace {

// Ties a device buffer, known only by its address and not owned here, to what the tests need to
// know about it. The tap is an index rather than a pointer because tapEntries can reallocate as it
// grows.
struct BufferRecord {
  const SoundBuffer* buffer;
  uint32_t id;
  int tap; // index of its entry in the tap, -1 for none
};

// One buffer's track, found by id and not by handle, so it can still be read after the buffer is
// released.
struct TapEntry {
  uint32_t id;
  std::vector<int16_t> data;
};

// Guarded by the device mutex (Core::m), except threadCpu.
struct SimRecord {
  // One record per live buffer, in the order of the device's list.
  std::vector<BufferRecord> buffers;
  // Starts at 1 so that soundBufferId can answer 0 for no such buffer; soundReset leaves it
  // running.
  uint32_t nextId = 1;

  uint32_t primaryRate = 44100;
  uint16_t primaryBits = 16;

  // 0 means no override, a positive count is the number of readings left, and a negative one lasts
  // until cleared.
  int cursorCount = 0;
  int32_t cursorPlay = 0, cursorWrite = -1;
  const SoundBuffer* cursorOnly = nullptr;

  // tapFrames is the one write position shared by the mixed track and every buffer's track. Each
  // track holds 2 * tapMax samples, so tapFrames must not pass tapMax.
  bool tapOn = false;
  uint32_t tapMax = 0;
  uint32_t tapFrames = 0;
  std::vector<int16_t> tapMixed;
  std::vector<TapEntry> tapEntries;

  // Atomic because it is stored and read without the device mutex.
  std::atomic<uint64_t> threadCpu{0};
};

// Never destroyed, like the device record: buffers may be released after
// static destructors have run.
SimRecord& rec() {
  alignas(SimRecord) static unsigned char storage[sizeof(SimRecord)];
  static SimRecord* r = new (storage) SimRecord;
  return *r;
}

// The pointer leads into the vector, so it holds only until a buffer is created or released; keep
// the mutex while using it.
BufferRecord* recordOf(const SoundBuffer* b) {
  for (BufferRecord& r : rec().buffers)
    if (r.buffer == b) return &r;
  return nullptr;
}

// Two samples per frame, so 100 frames give 200 zeros; frames in which a buffer adds nothing stay
// silent. The cast widens before doubling, which keeps large counts from wrapping.
std::vector<int16_t> newTrack(uint32_t frames) {
  return std::vector<int16_t>(2 * static_cast<size_t>(frames), 0);
}

} // namespace

namespace simrec {

void bufferCreated(const SoundBuffer* b) {
  SimRecord& r = rec();
  BufferRecord br{b, r.nextId++, -1};
  // A buffer born while the tap runs gets a full-length track, so its samples line up with the
  // others and the time before its creation reads as zeros.
  if (r.tapOn && !b->primary) {
    r.tapEntries.push_back({br.id, newTrack(r.tapMax)});
    br.tap = static_cast<int>(r.tapEntries.size()) - 1;
  }
  r.buffers.push_back(br);
}

void bufferReleased(const SoundBuffer* b) {
  auto& v = rec().buffers;
  // Erasing keeps the order of the remaining records, which the index shortcut in tapOf relies on.
  // The tap entry stays.
  v.erase(std::remove_if(v.begin(), v.end(), [b](const BufferRecord& r) { return r.buffer == b; }),
          v.end());
}

void primaryFormat(uint32_t* samplesPerSec, uint16_t* bitsPerSample) {
  *samplesPerSec = rec().primaryRate;
  *bitsPerSample = rec().primaryBits;
}

// False leaves the real cursors to the caller. With count 2, play 100, write -1 and a lead of
// 1764, two calls read 100 and 1864 and the third returns false. Calls for a buffer other than
// cursorOnly use up nothing.
bool cursorOverride(const SoundBuffer* b, uint32_t lead, uint32_t* play, uint32_t* write) {
  SimRecord& r = rec();
  if (r.cursorCount == 0 || (r.cursorOnly && r.cursorOnly != b)) return false;
  if (r.cursorCount > 0) --r.cursorCount;
  if (play) *play = static_cast<uint32_t>(r.cursorPlay);
  if (write)
    *write = static_cast<uint32_t>(r.cursorWrite >= 0 ? r.cursorWrite
                                                      : r.cursorPlay + static_cast<int32_t>(lead));
  return true;
}

// With tapMax 1000 and tapFrames 900, a request for 441 frames gets 100; a stopped or full tap
// gets 0.
uint32_t tapRoom(uint32_t frames) {
  const SimRecord& r = rec();
  const uint32_t room = r.tapOn && r.tapFrames < r.tapMax ? r.tapMax - r.tapFrames : 0;
  return std::min(room, frames);
}

// Points at the current tapFrames position, so a piece's buffer tracks must be written before
// tapMixed moves that position on.
int16_t* tapOf(int index, const SoundBuffer* b) {
  SimRecord& r = rec();
  // The records follow the device's list, so the index finds it at once.
  const size_t i = static_cast<size_t>(index);
  const BufferRecord* br =
      i < r.buffers.size() && r.buffers[i].buffer == b ? &r.buffers[i] : recordOf(b);
  if (!br || br->tap < 0) return nullptr;
  return r.tapEntries[static_cast<size_t>(br->tap)].data.data() + 2 * static_cast<size_t>(r.tapFrames);
}

// Does no bounds check: frames must be no more than tapRoom allowed.
void tapMixed(const int16_t* out, uint32_t frames) {
  SimRecord& r = rec();
  std::memcpy(r.tapMixed.data() + 2 * static_cast<size_t>(r.tapFrames), out,
              sizeof(int16_t) * 2 * frames);
  r.tapFrames += frames;
}

void noteThreadCpu(uint64_t ns) { rec().threadCpu.store(ns, std::memory_order_relaxed); }

} // namespace simrec
} // namespace plat::snd

namespace sim {

using plat::snd::core;
using plat::snd::rec;

void setSoundClock(SoundClock clock) { plat::snd::setVirtualClock(clock == SoundClock::Virtual); }

SoundClock soundClock() { return core().virtualClock ? SoundClock::Virtual : SoundClock::Real; }

bool soundAdvance(uint32_t frames) { return plat::snd::advance(frames); }

uint64_t soundFramesMixed() {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  return c.sink ? c.mixed : 0;
}

const char* soundSinkName() {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  return c.sink ? c.sink->name() : "";
}

uint64_t soundThreadCpuNs() { return rec().threadCpu.load(); }

void soundSetPrimaryFormat(uint32_t samplesPerSec, uint16_t bitsPerSample) {
  std::lock_guard<std::mutex> g(core().m);
  // Each zero is replaced on its own: 22050 with 0 bits gives 22050 Hz at 16 bits.
  rec().primaryRate = samplesPerSec ? samplesPerSec : 44100;
  rec().primaryBits = bitsPerSample ? bitsPerSample : 16;
}

void soundOverrideCursor(int count, int32_t play, int32_t write, const plat::SoundBuffer* only) {
  std::lock_guard<std::mutex> g(core().m);
  auto& r = rec();
  r.cursorCount = count;
  r.cursorPlay = play;
  r.cursorWrite = write;
  r.cursorOnly = only;
}

void soundClearCursorOverride() { soundOverrideCursor(0, 0); }

size_t soundBuffers(SoundBufferInfo* out, size_t cap) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  const size_t n = static_cast<size_t>(c.bufferCount);
  for (size_t i = 0; i < n && i < cap; ++i) {
    const plat::SoundBuffer& b = *c.buffers[i];
    const plat::snd::BufferRecord* br = plat::snd::recordOf(&b);
    out[i] = {&b,           br ? br->id : 0, b.primary,          b.flags,
              b.bytes,      b.format,        b.frequency,        b.volume,
              b.pan,        b.voice.playing, b.voice.looping,    b.voice.pos * b.format.blockAlign};
  }
  return n;
}

std::vector<SoundBufferInfo> soundBuffers() {
  std::vector<SoundBufferInfo> v(plat::snd::kMaxBuffers);
  // The inner call returns the live count even beyond cap, hence the min before trimming.
  v.resize(std::min(soundBuffers(v.data(), v.size()), v.size()));
  return v;
}

uint32_t soundBufferId(const plat::SoundBuffer* b) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  if (plat::snd::bufferIndex(c, b) < 0) return 0;
  const plat::snd::BufferRecord* br = plat::snd::recordOf(b);
  return br ? br->id : 0;
}

std::vector<uint8_t> soundBufferData(const plat::SoundBuffer* b) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  // An unknown handle is turned away before b is dereferenced.
  if (plat::snd::bufferIndex(c, b) < 0) return {};
  return std::vector<uint8_t>(b->data, b->data + b->bytes);
}

void soundTapStart(uint32_t maxFrames) {
  auto& c = core();
  std::lock_guard<std::mutex> g(c.m);
  auto& r = rec();
  r.tapOn = true;
  r.tapMax = maxFrames;
  r.tapFrames = 0;
  r.tapMixed.assign(2 * static_cast<size_t>(maxFrames), 0);
  r.tapEntries.clear();
  // Clearing the entries made every old index stale, so each record is renumbered.
  for (plat::snd::BufferRecord& br : r.buffers) {
    br.tap = -1;
    if (br.buffer->primary) continue;
    r.tapEntries.push_back({br.id, plat::snd::newTrack(maxFrames)});
    br.tap = static_cast<int>(r.tapEntries.size()) - 1;
  }
}

void soundTapStop() {
  std::lock_guard<std::mutex> g(core().m);
  // The tracks and tapFrames stay, so the recording can still be read.
  rec().tapOn = false;
}

std::vector<int16_t> soundTapMixed() {
  std::lock_guard<std::mutex> g(core().m);
  const auto& r = rec();
  return std::vector<int16_t>(r.tapMixed.begin(),
                              r.tapMixed.begin() + 2 * static_cast<ptrdiff_t>(r.tapFrames));
}

std::vector<int16_t> soundTapBuffer(uint32_t id) {
  std::lock_guard<std::mutex> g(core().m);
  const auto& r = rec();
  for (const auto& e : r.tapEntries)
    if (e.id == id)
      return std::vector<int16_t>(e.data.begin(), e.data.begin() + 2 * static_cast<ptrdiff_t>(r.tapFrames));
  return {};
}

void soundReset() {
  clearFaults(kFirstSoundOp, kLastSoundOp);
  resetCounts(kFirstSoundOp, kLastSoundOp);
  soundClearCursorOverride();
  soundSetPrimaryFormat(0, 0);
  {
    // Locked only here because the cursor and format calls above take the same non-recursive mutex
    // themselves.
    std::lock_guard<std::mutex> g(core().m);
    auto& r = rec();
    r.tapOn = false;
    r.tapMax = r.tapFrames = 0;
    r.tapMixed.clear();
    r.tapEntries.clear();
    // An index left behind would make tapOf reach into the emptied list.
    for (auto& br : r.buffers) br.tap = -1;
  }
  setSoundClock(SoundClock::Real);
}

} // namespace sim
