// The effect commands (REffekt) and the drum commands (RDrum) while the loop
// and the drums play: the input is up to 64 commands of 8 bytes each, a
// keyword of the two tables (the loop mode and the path command left out:
// those wait 100 ms or render a file), the voice index (-2..13), whether the
// value is small (16 bits, sign-extended) or 32 raw bits, and how far the
// virtual clock runs with a refill pass after it. Each input starts from the
// same state: the loop reloaded from the same file, the drums started from
// the same pattern, every setting the commands reach set again. Each command
// answers as it promises; the levels stay peaks of 16-bit samples.
#include "fuzz/support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kvo;

constexpr int kMostCommands = 64;

const char* const kEffects[] = {
    "Taste",      "StretchRegler", "StretchMode",   "KonvertMode",  "PlayMatrix",  "MatrixMode",
    "CutOff",     "Resonance",     "OverDrive",     "FilterVolume", "EchoTime",    "FeedBack",
    "EchoVolume", "RobotColor",    "RobotVolume",   "Distortion1",  "Distortion2", "SampleVolume",
    "FilterLed",  "EchoLed",       "DistortionLed", "VolLed",       "RoboLed",     "MetroStart",
    "MetroStop",  "RecMode",       "GetVersatz",    "RecordAn",     "RecordAus",
};
constexpr int kEffectCount = sizeof kEffects / sizeof kEffects[0];
const char* const kDrums[] = {
    "ADrum",        "LDrum",          "Loop",       "AnfangsTakt", "LoopLinks",     "StartTakt",
    "GetAnzeige",   "LautSprecher",   "DrumVolume", "Reverse",     "DrumPitch",     "DCutOff",
    "DResonance",   "DEchoTime",      "DFeedback",  "DDistortion", "DVolume",       "DFilterLed",
    "DEchoLed",     "DDistortionLed", "GetTakt",    "DrumDoppel",  "DrumPlayStart", "DrumPreload",
    "DrumPlayStop", "Metronom",       "MetroStart", "MetroStop",   "DrumPan",
};
constexpr int kDrumCount = sizeof kDrums / sizeof kDrums[0];

// The host's memory the drum machine reads: a pattern with every voice on
// some steps of the first four bars, and a song of sections four bars apart.
struct Host {
  std::vector<uint16_t> pattern = std::vector<uint16_t>(size_t(kPatternRows) * kPatternRowWords);
  std::vector<int32_t> song = std::vector<int32_t>(kSongEntries);
  std::string loopFile = fuzzsupport::tempName(1);
  std::vector<int16_t> loop = fuzzsupport::ramp(22050, 1);
  bool ready = false;

  Host() {
    for (int row = 0; row < 4; ++row)
      for (int v = 0; v < kDrumVoices; ++v)
        pattern[size_t(row * kPatternRowWords + v)] = static_cast<uint16_t>(0x1111u << (v % 4));
    pattern[size_t(1002 * kPatternRowWords)] = 0x0101;
    for (int i = 0; i < kSongEntries; ++i) song[size_t(i)] = i * 4 * 302400;
    const std::string voice = fuzzsupport::dir() + "voice";
    ready = fuzzsupport::writeSamples(voice, fuzzsupport::ramp(9000, 2)) &&
            fuzzsupport::writeSamples(fuzzsupport::tempName(14), fuzzsupport::ramp(9450, 3));
    for (int slot = 1; ready && slot <= kDrumVoices; ++slot)
      ready = RWavToTemp(voice.c_str(), nullptr, slot, 0, 0, 0, 1) == 0;
  }
};

// The state every input starts from.
void reset(const Host& h) {
  RDrum("DrumPlayStop", 0, 0);
  RDrum("MetroStop", 0, 0);
  REffekt("MetroStop", 0);
  REffekt("RecordAus", 0);
  REffekt("RecMode", 0);
  // The matrix renders into the loop's file, so it is written again.
  fuzzsupport::unloadLoop();
  fuzzsupport::writeSamples(h.loopFile, h.loop);
  for (const char* slider :
       {"CutOff", "Resonance", "OverDrive", "FilterVolume", "EchoTime", "FeedBack", "EchoVolume",
        "RobotColor", "RobotVolume", "Distortion1", "Distortion2", "SampleVolume"})
    REffekt(slider, 16384);
  for (const char* off : {"FilterLed", "EchoLed", "DistortionLed", "VolLed", "RoboLed"})
    REffekt(off, 0);
  REffekt("Taste", 12);
  REffekt("StretchMode", 0);
  REffekt("LoopMode", 1);
  REffekt("KonvertMode", 0);
  RWaveParam(164, 1);
  for (const char* zero :
       {"Loop", "AnfangsTakt", "LoopLinks", "StartTakt", "DCutOff", "DResonance", "DEchoTime",
        "DFeedback", "DDistortion", "DFilterLed", "DEchoLed", "DDistortionLed", "DrumPan"})
    RDrum(zero, 0, 0);
  RDrum("DVolume", 26214, 0);
  for (int v = 0; v < kDrumVoices; ++v) {
    RDrum("LautSprecher", 0, v);
    RDrum("DrumVolume", 26214, v);
    RDrum("Reverse", 0, v);
    RDrum("DrumPitch", 0, v);
  }
  RDrum("ADrum", reinterpret_cast<intptr_t>(h.pattern.data()), 0);
  RDrum("LDrum", 0, 0);
  RWaveLaden("", kReloadLoop, 0, 0, 0);
  RDrum("DrumPlayStart", 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzsupport::engineAlone()) return 0;
  static const Host host;
  if (!host.ready) std::abort(); // the voices, the loop or the sample could not be made
  reset(host);
  const size_t commands = std::min<size_t>(size / 8, kMostCommands);
  for (size_t c = 0; c < commands; ++c) {
    const uint8_t* p = data + 8 * c;
    const int k = p[0] % (kEffectCount + kDrumCount);
    const int32_t index = (p[1] & 15) - 2;
    const int32_t value =
        p[1] & 0x10 ? fuzzsupport::get32(p + 4) : static_cast<int16_t>(p[2] | p[3] << 8);
    const uint32_t frames = uint32_t(p[1] >> 5) * 128;
    if (k < kEffectCount) {
      const std::string keyword = kEffects[k];
      const int32_t r = REffekt(keyword.c_str(), value);
      if (keyword == "Taste"        ? r != (value >= 0 && value <= 24 ? 1 : 0)
          : keyword == "GetVersatz" ? false
          : keyword == "PlayMatrix" || keyword == "MatrixMode" ? r != 0 && r != 1
                                                               : r != 1)
        __builtin_trap();
    } else {
      const std::string keyword = kDrums[k - kEffectCount];
      // The two addresses: the host's tables or none.
      intptr_t v = value;
      if (keyword == "ADrum") v = value & 1 ? reinterpret_cast<intptr_t>(host.pattern.data()) : 0;
      if (keyword == "LDrum") v = value & 1 ? reinterpret_cast<intptr_t>(host.song.data()) : 0;
      const int32_t r = RDrum(keyword.c_str(), v, index);
      if (keyword == "GetAnzeige" ? r < 0 || r > 32768 : keyword != "GetTakt" && r != 1)
        __builtin_trap();
    }
    if (frames) {
      sim::soundAdvance(frames);
      DPlayUpdate();
    }
  }
  sim::soundAdvance(2048);
  DPlayUpdate();
  const int32_t level = ARecPegel(0);
  if (level < 0 || level > 32767) __builtin_trap();
  // The host's pattern stays, but nothing plays it after this.
  RDrum("DrumPlayStop", 0, 0);
  return 0;
}
