// The stepped clock of the engine's own threads (those made by
// plat::threadCreate), which the sound device's fast clock drives: while it is
// held, a sleep of such a thread ends only at the next step (or a wake or a
// forced end), and each step waits until every such thread has run a whole
// pass after it and is asleep again. So time runs as fast as the threads keep
// up, and never faster.
#pragma once

#include "platform/kernel.h"

#include <atomic>

namespace plat::kern {

// Holds the sleeps to the steps (on) or lets them run in real time again
// (off, which ends every sleep now).
void holdSleeps(bool on);
// One step: ends the sleeps and waits until every engine thread has slept
// again after waking from it; with no engine thread, waits 10 ms of real
// time. False when `stop` was set meanwhile.
bool stepSleeps(const std::atomic<bool>& stop);

// ---- what the kernel tells the clock (os/kernel.cpp) ----

// An engine thread starts running, or has ended.
void steppedJoin(ThreadHandle t);
void steppedLeave(ThreadHandle t);
// A wakeable sleep of more than 0 ms begins: true when the clock is held, and
// the sleep then lasts until a step ends it (with plat::threadWake). Each is
// followed by steppedSleepEnds once the sleep is over.
bool steppedSleepBegins(ThreadHandle t);
void steppedSleepEnds(ThreadHandle t);

} // namespace plat::kern
