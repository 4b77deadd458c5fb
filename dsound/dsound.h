// DirectSound output: the device, the 21 sound slots and their fixed roles, the
// write path that keeps each slot's buffer filled ahead of its play cursor, the
// play positions, and sound files played on a slot.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <climits>
#include <cstdint>

namespace kvo {

// Device and slots.
constexpr int32_t kNoPartnerSlot = 0;
void DInitSlots();
void DReleaseSlot(int32_t slot);
void DReleaseAllSlots();
void DPrimeSlot(const uint8_t* source, int32_t count, int32_t continuous, int32_t slot);
// Starts the slot's buffer looping; false, with status bit 0x02, when it
// cannot play.
bool DPlaySlot(int32_t slot);
// Starts the slot and a partner slot (primed and waiting; kNoPartnerSlot for
// none, and nothing when it has no buffer) under one lock, so they start together.
void DPlaySlots(int32_t slot, int32_t partner);
// Starts slot s and moves its play position to match the arrangement slot's,
// whose cursor is divided by `cursorDivisor` (2 for the mono loop slot, 1 for
// the drum slot).
void DAlignToArrangement(int32_t slot, uint32_t cursorDivisor, bool settle);
// The same against any reference slot's cursor.
void DAlignToSlot(int32_t slot, int32_t reference, uint32_t cursorDivisor, bool settle);
// Plays `length` bytes of `data` on the slot as a repeating loop that is never
// refilled (no data: a buffer of silence), started at once when `reference`
// is 0 or less, else aligned to the reference slot (a stereo drum slot 3 by
// half its cursor). The data may go away once this returns.
void DPlayAligned(int32_t slot, int32_t reference, const uint8_t* data, int32_t length);

// The metronome: the click file looping on slot 5 in step with the reference
// slot (4 the loop, 3 the drums, 0 none: at once). Nothing happens when the
// reference does not play or the click file cannot be mapped: false.
bool RStartMetronome(int32_t reference);
// Slot 5's frequency, kept only within the device's range (100..200000 Hz).
void DSetMetronomeRate(int64_t hz);
void RStopMetronome();
// The count-in before a recording: the click at once, or a bar of silence
// when there is no click, so that slot 5's time always runs.
void RStartCountIn();

int32_t DReport(const char* label);

// Suspension: sets or clears one reason (a SoundSuspension bit).
void DSetSuspended(SoundSuspension reason, bool on);
// Any reason: no slot is refilled or given a new sound.
inline bool soundSuspended() { return eng.sound.suspended != 0; }

// Write path, play position and refill.
void DWriteSlot(int32_t count, int32_t slot);
int32_t DUpdateSlotTime(int32_t slot);
// One refill pass over slots 1..20, run guarded: a fault inside it (a mapped
// source that shrank underneath) ends the pass with status bit 0x02, and the
// next cycle starts a new one.
int32_t DRefillSlots();
// The refill of a slot whose sound a player above makes (SourceLoop,
// SourceDrums), installed by the roof: the pass calls it for each active slot
// of that kind, after the slot's time update.
using SlotRefill = void (*)(int32_t slot);
void DSetSlotRefill(SourceKind kind, SlotRefill refill);
// Puts a ring source on the slot and starts it; a partner slot (primed and
// waiting) starts with it under one lock, kNoPartnerSlot for none.
void DStartRingSlot(const uint8_t* ring, int32_t size, int32_t valid, int32_t continuous,
                    int32_t slot, int32_t partner);

// Sound files played on a slot: the file replaces what the slot played. Once
// the file is mapped the slot takes `pan` (kKeepPan: the slot's own) and, when
// given, `firstBytes` sees the bytes of the first write before they are
// written. 1, also when the file cannot be played; 0 before AInit or for
// another slot.
using FirstBytesHook = void (*)(const uint8_t* bytes, int32_t count);
constexpr int32_t kKeepPan = INT32_MIN;
int32_t DPlayFileOnSlot(const char* name, int32_t loop, int32_t slot, int32_t pan,
                        FirstBytesHook firstBytes);

// A sound slot 1..20.
constexpr bool soundSlotValid(int32_t slot) { return slot >= FirstSoundSlot && slot < kSlotCount; }

} // namespace kvo
