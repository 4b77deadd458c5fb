// The one process-wide engine record, composed of each subsystem's group. It is
// zero when the library loads and filled by AInit. Every subsystem reads and
// writes it directly: the exported calls carry no handle.
#pragma once

#include "engine/arrange_state.h"
#include "engine/capture_state.h"
#include "engine/core.h"
#include "engine/drums_state.h"
#include "engine/dsound_state.h"
#include "engine/fx_state.h"
#include "engine/gfx_state.h"
#include "engine/loop_state.h"
#include "engine/record_state.h"
#include "engine/util_state.h"
#include "engine/wave_state.h"

namespace kvo {

// Each group is in the header named after the folder that owns it
// (engine/FOLDER_state.h); the core is engine/core.h. Who writes each field,
// under which lock, is said beside it; the threads and locks are in base/locks.h.
struct EngineState {
  CoreGroup core;          // host/: marker, status word, parameter blocks, worker, locks, temporary files
  ArrangeGroup arrange;    // arrange/: the 16 tracks, the mix ring, transport and export positions
  SoundDevice sound;       // dsound/: the sound device and its 21 slots
  LoopState loop;          // loop/: the loop player, with dsp/'s grain engine (dsp_state.h)
  CaptureGroup capture;    // capture/: the capture of a slot's output into a file
  EffectState effects;     // fx/: the effect chain's switches, history and buffers
  DrumState drums;         // drums/: the ten drum voices and the pads' level display
  RecordGroup record;      // record/: recording, devices, mixer, export path and free space
  CursorState cursor;      // gfx/: the play cursor drawn over the host's window
  PictureTable pictures;   // gfx/: loaded pictures
  BrushState brush;        // gfx/: the checkerboard brush
  BusyPointer busy;        // gfx/: the busy pointer
  UtilGroup sort;          // util/: the host's string list being sorted
  WaveGroup import;        // wave/: the wave import's descriptor and extraction cache
};

extern EngineState eng;

} // namespace kvo
