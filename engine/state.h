// The one process-wide engine record, composed of each subsystem's group. It is
// zero when the library loads and filled by AInit. Every subsystem reads and
// writes it directly: the exported calls carry no handle.
#pragma once

#include "engine/arrange_state.h"
#include "engine/capture_state.h"
#include "engine/core.h"
#include "engine/drum_state.h"
#include "engine/effect_state.h"
#include "engine/gfx_state.h"
#include "engine/import_state.h"
#include "engine/loop_state.h"
#include "engine/record_state.h"
#include "engine/sort_state.h"
#include "engine/sound_state.h"

namespace kvo {

struct EngineState {
  CoreGroup core;          // marker, status word, parameter blocks, worker, locks, temporary files
  ArrangeGroup arrange;    // the 16 tracks, the mix ring, transport and export positions
  SoundDevice sound;       // the sound device and its 21 slots
  LoopState loop;          // the loop player and its grain engine
  CaptureGroup capture;    // the capture of a slot's output into a file
  EffectGroup effects;     // the effect chain's tables
  DrumGroup drums;         // the ten drum voices and the pads' level display
  RecordGroup record;      // recording, devices, mixer, export path and free space
  CursorGroup cursor;      // the play cursor drawn over the host's window
  PictureTable pictures;   // loaded pictures
  BrushState brush;        // the checkerboard brush
  BusyPointer busy;        // the busy pointer
  SortGroup sort;          // the host's string list being sorted
  ImportGroup import;      // the wave import's descriptor and extraction cache
};

extern EngineState eng;

} // namespace kvo
