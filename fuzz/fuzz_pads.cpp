// DPlayFile on any bytes: the first byte chooses the slot (the 20 slots and
// some that are none), the second whether the file loops, the channel of the
// pad's voice and how long the virtual clock runs; the rest is the file. From
// the first pad slot on, the file's first bytes go through the level merge.
// The call answers 1 for a slot and 0 for none; a pad's levels stay peaks of
// 16-bit samples; and the slot is free again once the file is closed.
#include "fuzz/support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvo;
  if (!fuzzsupport::engineUp() || size < 2) return 0;
  const int32_t slot = static_cast<int32_t>(data[0] % 24) - 1; // -1..22
  const int32_t loop = data[1] & 1;
  const int32_t channel = data[1] >> 1 & 3;
  const int rounds = data[1] >> 3 & 7;
  data += 2;
  size -= 2;

  static const std::string path = fuzzsupport::dir() + "pad";
  if (!fuzzsupport::writeFile(path, data, size)) return 0;
  const bool pad = slot >= FirstPadSlot && slot <= LastPadSlot;
  if (pad) eng.drums.voices[slot - FirstPadSlot].channel = channel;

  const int32_t played = DPlayFile(path.c_str(), loop, slot);
  const bool valid = slot >= 1 && slot <= 20;
  if (played != (valid ? 1 : 0)) __builtin_trap();
  const bool silent = size == 0 || (pad && channel == VoiceMuted);
  // A file put on a slot plays until its end; nothing else does.
  if (valid && DPlayFileCheck(slot) != (silent ? 0 : 1)) __builtin_trap();
  for (int i = 0; i < rounds; ++i) {
    sim::soundAdvance(2048);
    DPlayUpdate();
  }
  for (const int32_t level : eng.drums.padLevels)
    if (level < 0 || level > 32768) __builtin_trap();
  if (valid) {
    DPlayFileClose(slot);
    if (DPlayFileCheck(slot) != 0) __builtin_trap();
  }
  return 0;
}
