// The worker thread: one pass after another of clip starts and disk reads, the
// sequencer timer when the host asks for it, the slot refill, and the start
// and stop requests the host's calls post.
#include "host/host.h"

#include "arrange/arrange.h"
#include "dsound/dsound.h"
#include "record/record.h"

#include <exception>

namespace kvo {

namespace {

void workerPass() {
  if (eng.arrange.output() == OutputMode::Export) {
    // An export runs: the host drives it through RTimer. A request's wake ends
    // the sleep, so a start or stop is taken at once.
    plat::sleepMs(50);
  } else {
    APumpStep();
    if (eng.core.paramBlock[ParamWorkerTimer] == 1) RTimer();
    DPlayUpdate();
  }
  // Requests are posted with release and answered with release, so what the
  // host wrote before posting is seen here, and what the request did is seen
  // by the host once AWaitRequest returns.
  if (eng.core.requestCode.acquire() == RequestStop) {
    AStopNow();
    eng.core.requestCode.release(RequestNone);
  }
  if (eng.core.requestCode.acquire() == RequestStart) {
    AStartNow(eng.core.startArgument);
    eng.core.requestCode.release(RequestNone);
  }
}

// Runs as the worker ends, by returning or by a forced end at a sleep: when
// AEnd gave up waiting for it, what it used is now its own to free.
struct WorkerEnd {
  ~WorkerEnd() {
    if (eng.core.workerState.v.exchange(WorkerEnded, std::memory_order_acq_rel) == WorkerHandedOver)
      AFreeWorkerShare();
  }
};

uint32_t AWorkerLoop(void* eventAddress) {
  WorkerEnd end;
  const plat::EventHandle stopEvent = *static_cast<const plat::EventHandle*>(eventAddress);
  for (;;) {
    if (plat::eventWait(stopEvent, 0)) return 0;
    if (eng.core.stopFlag) return 0;
    try {
      workerPass();
    } catch (const std::exception&) {
      // A failed pass ends only that pass. (A forced end of the thread unwinds
      // with no std::exception and so passes through.)
    }
  }
}

} // namespace

bool AFormerWorkerGone(uint32_t waitMs) {
  CoreGroup& c = eng.core;
  if (!c.formerWorker) return true;
  if (!plat::threadWait(c.formerWorker, waitMs)) return false;
  plat::threadClose(c.formerWorker);
  c.formerWorker = 0;
  return true;
}

bool AStartWorker() {
  CoreGroup& c = eng.core;
  if (c.initMarker != kInitMarker) return false;
  createLocks();
  c.stopEvent = plat::eventCreate("KVO_Event", true, false);
  if (!c.stopEvent) return false;
  plat::eventReset(c.stopEvent);
  c.stopFlag = 0;
  c.workerState.release(WorkerOwnedByEnd);
  c.workerHandle = plat::threadCreate(AWorkerLoop, &c.stopEvent, &c.workerId);
  if (!c.workerHandle) return false;
  plat::threadSetNormalPriority(c.workerHandle);
  c.workerExitCode = plat::threadExitCode(c.workerHandle);
  AOpenMixer();
  return true;
}

bool AStopWorkerThread() {
  CoreGroup& c = eng.core;
  c.stopFlag = 1;
  plat::eventSet(c.stopEvent);
  if (!c.workerHandle) return false;
  // The worker sees the stop as its sleep ends, at once.
  plat::threadWake(c.workerHandle);
  bool ended = plat::threadWait(c.workerHandle, kWorkerStopTimeoutMs);
  if (!ended) {
    // A forced end may take effect a little later (Windows ends the thread
    // asynchronously; Linux at the thread's next sleep).
    plat::threadTerminate(c.workerHandle, c.workerExitCode);
    ended = plat::threadWait(c.workerHandle, 200);
  }
  if (!ended) {
    // Stuck in a platform call: hand it what it may still touch, unless it
    // has just ended after all, in which case the caller frees as usual.
    int32_t owned = WorkerOwnedByEnd;
    if (c.workerState.v.compare_exchange_strong(owned, WorkerHandedOver,
                                                std::memory_order_acq_rel)) {
      c.formerWorker = c.workerHandle;
      c.workerHandle = 0;
      return true;
    }
    plat::threadWait(c.workerHandle, kWorkerStopTimeoutMs);
  }
  plat::threadClose(c.workerHandle);
  c.workerHandle = 0;
  return false;
}

int32_t AStopWorker() {
  AStopWorkerThread();
  return 99;
}

int32_t AExit() {
  eng.core.stopFlag = 1;
  plat::eventSet(eng.core.stopEvent);
  plat::threadWake(eng.core.workerHandle);
  return 1;
}

} // namespace kvo
