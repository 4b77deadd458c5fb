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

// One of the engine's locks for a scope, taken while the locks exist.
struct EngineLockScope {
  explicit EngineLockScope(LockId id) : id(id), held(eng.core.locksReady != 0) {
    if (held) lockEnter(id);
  }
  ~EngineLockScope() {
    if (held) lockLeave(id);
  }
  EngineLockScope(const EngineLockScope&) = delete;
  EngineLockScope& operator=(const EngineLockScope&) = delete;
  LockId id;
  bool held;
};

} // namespace kvo
