// The worker thread: one pass after another of clip starts and disk reads, the
// sequencer timer when the host asks for it, the slot refill, and the start
// and stop requests the host's calls post.
#include "host/host.h"

#include "arrange/arrange.h"
#include "dsound/dsound.h"

#include <exception>

namespace kvo {

namespace {

void workerPass() {
  if (eng.arrange.output() == OutputMode::Export) {
    // An export runs: the host drives it through RTimer.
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

uint32_t AWorkerLoop(void* eventAddress) {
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

int32_t AStartWorker() {
  CoreGroup& c = eng.core;
  if (c.initMarker != kInitMarker) return statusResult();
  createLocks();
  c.stopEvent = plat::eventCreate("KVO_Event", true, false);
  plat::eventReset(c.stopEvent);
  c.stopFlag = 0;
  c.workerHandle = plat::threadCreate(AWorkerLoop, &c.stopEvent, &c.workerId);
  if (c.workerHandle) {
    plat::threadSetNormalPriority(c.workerHandle);
    c.workerExitCode = plat::threadExitCode(c.workerHandle);
  }
  return 0;
}

int32_t AStopWorker() {
  CoreGroup& c = eng.core;
  c.stopFlag = 1;
  plat::eventSet(c.stopEvent);
  if (c.workerHandle) {
    if (!plat::threadWait(c.workerHandle, kWorkerStopTimeoutMs))
      plat::threadTerminate(c.workerHandle, c.workerExitCode);
    plat::threadClose(c.workerHandle);
    c.workerHandle = 0;
  }
  plat::eventClose(c.stopEvent);
  c.stopEvent = 0;
  ADSoff();
  deleteLocks();
  return 99;
}

int32_t AExit() {
  eng.core.stopFlag = 1;
  plat::eventSet(eng.core.stopEvent);
  return 1;
}

} // namespace kvo
