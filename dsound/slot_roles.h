// The one table of the sound slots' fixed roles: each slot's format, buffer,
// level at the start and what it does once its sound has played out.
#pragma once

#include "engine/dsound_state.h"

#include <cstdint>
#include <iterator>

namespace kvo {

// What a one-shot slot does after the end of its sound.
enum class AfterEnd : uint8_t {
  Finish,      // marked finished two buffers of silence later, then closed
  PlaySilence, // plays on, silent, until it is closed
};

struct SlotRole {
  bool primary;          // the device's primary buffer: no buffer of its own size
  uint16_t channels;     // of its 16-bit 44100 Hz format
  int32_t bufferBytes;   // 0 for the primary buffer
  int32_t initialVolume; // hundredths of a decibel
  AfterEnd afterEnd;
};

constexpr SlotRole kSlotRoles[] = {
    // primary  channels  buffer          volume  after its end
    {true, 2, 0, 0, AfterEnd::Finish},                     // 0 PrimarySlot
    {false, 2, kBarBytesStereo, 0, AfterEnd::Finish},      // 1 ArrangementSlot
    {false, 2, kBarBytesMono, 0, AfterEnd::Finish},        // 2
    {false, 2, kBarBytesStereo, 0, AfterEnd::Finish},      // 3 DrumSlot
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 4 LoopSlot
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 5
    {false, 1, kBarBytesStereo, 0, AfterEnd::PlaySilence}, // 6 EndlessSlot
    {false, 1, kBarBytesMono, -600, AfterEnd::Finish},     // 7 QuietSlot
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 8
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 9
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 10 FirstPadSlot
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 11
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 12
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 13
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 14
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 15
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 16
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 17
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 18
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 19 LastPadSlot
    {false, 1, kBarBytesMono, 0, AfterEnd::Finish},        // 20 CentredPadSlot
};
static_assert(std::size(kSlotRoles) == kSlotCount);

} // namespace kvo
