// Arrangement player: the 16 tracks, their clip rings, the mix ring, the
// transport and the positions the sequencer timer and the export share.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// The recording a count-in's end starts from the sequencer tick, installed by
// the roof; it neither stops the arrangement nor closes the sound device.
using CountInRecording = bool (*)();
void ASetCountInRecording(CountInRecording start);

// Clip queue and transport. End positions from the host are at least this.
constexpr int32_t kMinEndPosition = 64;
int32_t AStartNow(int32_t endPosition);
int32_t AStopNow();
// Sets outputMode; while it is OutputMode::Export the sound's playback is
// suspended.
void ASetOutputMode(OutputMode mode);
// Start-up: the constants and track records, then the blocks.
void AInitTracks();
bool AAllocArrangeBlocks();
void AFreeArrangeBlocks();
// Puts every track back to its empty state, after each stop too; the clip
// files the tracks opened themselves are closed (a host's handle is the
// host's to close).
void AResetTracks();
// Closes the tracks' own clip files only (AEnd, and every reset).
void ACloseTrackFiles();
// Waits until the worker has taken the posted request, or gives up.
void AWaitRequest();
void ABuildDeltaTable(int16_t* table);
void AWriteDictionaryEntry0(int16_t* dictionary);
// The track's clip ring: nothing queued (writeIndex read with acquire, as
// APlay publishes it with release once the entry is complete), and the start
// of the next queued clip.
bool ringEmpty(const Track& t);
int32_t nextStart(const Track& t);

// Mix-down writer: one export step (at most 18900 ring bytes) per call, and
// the resampler at the playback speed of the arrangement slot (AExportStep:
// its 16.16 step). With an export file open the resampled sound is gathered
// in exportBuffer (exportPending bytes) and written in pieces of 128 KiB or
// more, and by the step that reaches the file's length; exportBytes counts
// what reached the file. AWriteExportPending writes what is gathered.
void AMixdownStep();
void AWriteResampled(const uint8_t* ringBytes, int32_t length);
void AWriteExportPending();
int32_t AExportStep(int32_t frequency);
// Writes the 44-byte WAV header at outputFile's current position: stereo
// while outputMode is 0 or 1, mono from 2; data length fileByteCount. Nonzero
// when all 44 bytes were written.
int32_t AWriteWaveHeader();
// States exportBytes in the header's two length fields (and the format
// between them) by a write at their place, the file position kept; false
// when the write failed.
bool AStateExportLengths();

// Stream reader: clip starts and disk reads on the worker.
void APumpStep();
int32_t APickNextClip();
// Reads more of the clip of the track that needs data most. Mode 0: a plain
// refill; 1: the first read of a clip just opened (its header is read); 2: a
// refill while skipping. False when no track needed data (the pump step then
// waits 8 ms, outside StreamLock). Runs under StreamLock.
bool AFillTrackRings(int32_t mode);
// An export's tick that changed nothing would repeat for ever: a clip queued
// behind a busy clip of its track, starting before that clip's mix position,
// holds the mix back while the busy clip waits for the mix to move. Drops the
// held clip that starts first (counted as late, reported as lost); false when
// no clip is held so.
bool ADropHeldClip();
void ASkipIntoClip(Track& t);
// Clip bytes in the data area not yet rendered (negative after an overread).
int32_t unreadBytes(const Track& t);

// Sequencer timer.
int32_t ASequencerTick();
void AReadPlayPosition();
void AClearAhead();
void ARenderStep();
// How far the ring holds finished sound: no track renders below this any more.
int32_t finishedLimit();
// True once the sequencer will put nothing more into the ring before the
// arrangement's end: the centre copy has reached end - 64, no clip waits to
// start before it, and no side-only track can render further short of it.
// The export then writes silence beyond the centre mark, and the pre-roll of
// an arrangement shorter than five seconds ends.
bool arrangementComplete();
// One kernel call for the track: its chunkLimit and inputEnd set, the clip's
// next piece goes into the mix ring and outputPos moves on by what it made.
void ARenderChunk(Track& t);
void ACopyCentre();
void APublishLimit();
void AStartRingPlayback();

} // namespace kvo
