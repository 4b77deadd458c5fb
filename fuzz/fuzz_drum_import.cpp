// The drum voice import (RWavToTemp with slots 1..10) of any bytes, through
// the drum effects: the first 28 bytes choose the slot, the fade, whether the
// drums play the voices meanwhile (the import then replaces a mapped file),
// the voice's gain, pitch and direction, the effect switches and the five
// effect settings (each mostly within 0..32767, a bit of the flags keeps the
// raw 32-bit value). The rest is the source. The import answers 0 or 1 and a
// voice it made is at most a bar long, or the file as first made when the
// source held no sound.
#include "fuzz/support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeader = 28;
constexpr int64_t kBarBytes = 151200;       // one bar of 16-bit mono samples
constexpr int64_t kFirstMadeBytes = 302464; // the voice file as the import creates it

// Every voice on every step of the first bar, for the drums that play meanwhile.
std::vector<uint16_t>& pattern() {
  static std::vector<uint16_t> p = [] {
    std::vector<uint16_t> rows(size_t(kvo::kPatternRows) * kvo::kPatternRowWords, 0);
    for (int v = 0; v < kvo::kDrumVoices; ++v) rows[size_t(v)] = 0xFFFF;
    return rows;
  }();
  return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (!fuzzsupport::engineAlone() || size < kHeader) return 0;
  const int32_t slot = 1 + data[0] % kDrumVoices;
  const int32_t fade = data[0] >> 4 & 1;
  const bool playing = data[0] & 0x20;
  const uint8_t switches = data[1];
  const uint8_t raw = data[2];
  const int32_t pitch = static_cast<int8_t>(data[3]);
  const auto value = [&](int i) {
    const int32_t v = fuzzsupport::get32(data + 4 + 4 * i);
    return raw >> i & 1 ? v : v & 0x7FFF;
  };
  static const char* const kSettings[] = {"DCutOff", "DResonance", "DEchoTime", "DFeedback",
                                          "DDistortion"};
  for (int i = 0; i < 5; ++i) RDrum(kSettings[i], value(i), 0);
  RDrum("DFilterLed", switches & 1, 0);
  RDrum("DEchoLed", switches >> 1 & 1, 0);
  RDrum("DDistortionLed", switches >> 2 & 1, 0);
  const int32_t voice = slot - 1;
  RDrum("DrumVolume", value(5), voice);
  RDrum("DrumPitch", pitch, voice);
  RDrum("Reverse", switches >> 3 & 1, voice);
  data += kHeader;
  size -= kHeader;

  static const std::string source = fuzzsupport::dir() + "source";
  if (!fuzzsupport::writeFile(source, data, size)) return 0;
  if (playing) {
    RDrum("ADrum", reinterpret_cast<intptr_t>(pattern().data()), 0);
    RDrum("DrumPlayStart", 0, 0);
    sim::soundAdvance(4096);
    DPlayUpdate();
  }
  const int32_t r = RWavToTemp(source.c_str(), nullptr, slot, 0, 0, 0, fade);
  if (r != 0 && r != 1) __builtin_trap();
  if (playing) {
    sim::soundAdvance(4096);
    DPlayUpdate();
    RDrum("DrumPlayStop", 0, 0);
    RDrum("ADrum", 0, 0);
  }
  if (r == 0) {
    // 3..12: the voices' files kvo32rd.tmp ..
    const int64_t made = fuzzsupport::fileBytes(fuzzsupport::tempName(2 + slot));
    if (made != kFirstMadeBytes && (made < 0 || made > kBarBytes)) __builtin_trap();
  }
  return 0;
}
