// DirectSound output: the device, the 21 sound slots and their fixed roles, the
// write path that keeps each slot's buffer filled ahead of its play cursor, the
// play positions, and sound files played on a slot.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Device and slots.
void DInitSlots();
void DReleaseSlot(int32_t slot);
void DReleaseAllSlots();
void DPrimeSlot(const uint8_t* source, int32_t count, int32_t continuous, int32_t slot);
void DPlaySlot(int32_t slot);
// Starts slot s and moves its play position to match slot 1's, whose cursor is
// divided by `cursorDivisor` (2 for the mono loop slot, 1 for the drum slot).
void DAlignToArrangement(int32_t slot, uint32_t cursorDivisor, bool settle);

int32_t DReport(const char* label);

// Write path, play position and refill.
void DWriteSlot(int32_t count, int32_t slot);
int32_t DUpdateSlotTime(int32_t slot);
int32_t DRefillSlots();
void DStartRingSlot(const uint8_t* ring, int32_t size, int32_t valid, int32_t continuous,
                    int32_t slot);

// A sound slot 1..20.
constexpr bool soundSlotValid(int32_t slot) { return slot >= 1 && slot < kSlotCount; }

} // namespace kvo
