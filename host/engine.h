// Every floor's operations in one include: for the roof's own files, the tests,
// the benchmarks and the fuzzers, which drive the engine from above.
#pragma once

#include "base/calls.h"
#include "arrange/arrange.h"
#include "drums/drums.h"
#include "dsound/dsound.h"
#include "dsp/dsp.h"
#include "dsp/grain.h"
#include "fx/fx.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "loop/loop.h"
#include "record/record.h"
#include "util/sort.h"
#include "wave/wave.h"
#include "wave/waveform.h"
