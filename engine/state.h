// The one process-wide engine record, composed of each subsystem's group. It is
// zero when the library loads and filled by AInit.
#pragma once

#include "arrange/arrange.h"
#include "dsound/dsound.h"
#include "engine/core.h"
#include "fx/fx.h"
#include "gfx/gfx.h"
#include "loop/loop.h"
#include "record/record.h"
#include "util/sort.h"

namespace kvo {

struct EngineState {
  CoreGroup core;
  ArrangeGroup arrange;
  SoundDevice sound;
  LoopState loop;
  DrumGroup drums;
  RecordGroup record;
  CursorGroup cursor;
  PictureTable pictures;
  BrushState brush;
  BusyPointer busy;
  SortGroup sort;
};

extern EngineState eng;

} // namespace kvo
