// The drum renderer on any pattern and song rows: the first 32 bytes choose
// the modes, the section settings, the voices' channels and whether the drum
// slot plays; then come render blocks (position and count, 8 bytes each, as
// many as the fifth byte says and the input holds), the 100 song entries and
// the pattern words,
// each as far as the input reaches. The pattern and the song table lie in
// memory of exactly their size, so any read past them is caught. The mix stays
// clamped, nothing is written past the bar, and the voices' states and the
// song index stay in their ranges.
#include "fuzz/support.h"

#include "drums/drums.h"
#include "dsound/dsound.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace kvo;

constexpr size_t kHeader = 32;
constexpr int32_t kBar = 302400;

// Voice files of whole steps, of odd lengths, a few samples, and none.
void writeVoices() {
  const size_t lengths[kDrumVoices] = {4725, 16 * 4725, 3 * 4725, 5001,         7,
                                       1,    0,         75600,    2 * 4725 + 1, 40000};
  for (int v = 0; v < kDrumVoices; ++v) {
    const std::string path = fuzzsupport::dir() + "kvo32r" + char('d' + v) + ".tmp";
    if (lengths[v] == 0) continue;
    std::vector<int16_t> s(lengths[v]);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = int16_t((i * 40503u + unsigned(v) * 977u) ^ 0x8000u);
    fuzzsupport::writeSamples(path, s);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::engineUp() || size < kHeader) return 0;
  static const bool voices = (writeVoices(), true);
  (void)voices;
  DrumState& d = eng.drums;
  const uint8_t flags = data[0];
  const bool throughSlot = flags & 8;
  const int blocks = int(std::min<size_t>(data[4] % 17, (size - kHeader) / 8));

  const size_t songAt = kHeader + size_t(blocks) * 8;
  std::vector<int32_t> song(kSongEntries);
  for (size_t i = 0; i < song.size() && songAt + 4 * i + 4 <= size; ++i)
    song[i] = fuzzsupport::get32(data + songAt + 4 * i);
  const size_t patternAt = songAt + 4 * song.size();
  std::vector<uint16_t> pattern(size_t(kPatternRows) * kPatternRowWords);
  if (patternAt < size)
    std::memcpy(pattern.data(), data + patternAt,
                std::min(pattern.size() * 2, (size - patternAt) & ~size_t(1)));

  RDrum("ADrum", flags & 16 ? 0 : reinterpret_cast<intptr_t>(pattern.data()), 0);
  RDrum("LDrum", flags & 4 ? reinterpret_cast<intptr_t>(song.data()) : 0, 0);
  RDrum("Loop", flags & 1, 0);
  RDrum("AnfangsTakt", fuzzsupport::get32(data + 8), 0);
  RDrum("LoopLinks", fuzzsupport::get32(data + 12), 0);
  RDrum("StartTakt", fuzzsupport::get32(data + 16), 0);
  for (int v = 0; v < kDrumVoices; ++v) RDrum("LautSprecher", data[20 + v] % 6, v);

  if (throughSlot) {
    // The drum slot plays: its start and the refill render the stream.
    RDrum(flags & 2 ? "DrumDoppel" : "DrumPlayStart", 0, 0);
    for (int i = 0; i < blocks; ++i) {
      sim::soundAdvance(1 + uint32_t(fuzzsupport::get32(data + kHeader + 8 * size_t(i))) % 40000);
      DPlayUpdate();
      if (data[30] & (1 << (i % 8))) RDrum("StartTakt", data[31] + i, 0);
    }
  } else {
    d.doubleMode = (flags & 2) != 0;
    DSetSuspended(SuspendPlayback, true);
    RLoadDrums();
    DSetSuspended(SuspendPlayback, false);
    uint8_t* const spare = d.drumBlock + kBar;
    std::memset(spare, 0xA5, 64);
    for (int i = 0; i < blocks; ++i) {
      const uint8_t* b = data + kHeader + 8 * size_t(i);
      RRenderDrums(fuzzsupport::get32(b + 4), fuzzsupport::get32(b));
      if (data[30] & (1 << (i % 8))) RDrum("StartTakt", data[31] + i, 0);
    }
    for (int i = 0; i < 64; ++i)
      if (spare[i] != 0xA5) __builtin_trap();
  }
  const int16_t* mix = reinterpret_cast<const int16_t*>(d.drumBlock);
  for (int i = 0; i < kBar / 2; ++i)
    if (mix[i] == -32768) __builtin_trap();
  for (const DrumVoice& voice : d.voices)
    if (voice.voiceState < VoiceSilent || voice.voiceState > VoiceFading) __builtin_trap();
  if (d.songIndex < 0 || d.songIndex >= kSongEntries) __builtin_trap();
  // The host's memory goes away: nothing may read it after this.
  RDrum("DrumPlayStop", 0, 0);
  RDrum("ADrum", 0, 0);
  RDrum("LDrum", 0, 0);
  return 0;
}
