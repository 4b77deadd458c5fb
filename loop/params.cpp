// The numbered parameter and readout slots, and the loop player's small calls.
#include "loop/loop.h"
#include "base/fixed.h"
#include "dsound/dsound.h"

namespace kvo {

static_assert(ParamLastTrackVolume - ParamFirstTrackVolume + 1 == kTracks);

void RSetStretchMode(int32_t mode) {
  eng.loop.stretchMode = mode;
  // A stretching loop player keeps its slot at its own frequency.
  eng.sound.slots[LoopSlot].keepsFrequency = mode != 0 ? 1 : 0;
}

int32_t trackGainFromVolume(int32_t value) {
  double g = static_cast<double>(value) / 32767.0 * 1.25;
  if (g > 1.0) g = g * g * g;
  const double gain = g * kUnityGain;
  // Values far outside the slider's 0..32767 would overflow: they saturate.
  if (gain >= 2147483647.0) return 2147483647;
  if (gain <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(gain);
}

int32_t RWaveParam(int32_t index, int32_t value) {
  if (index < 0 || index >= kParamSlots) return statusResult();
  eng.core.paramBlock[index] = value;
  if (index >= ParamFirstTrackVolume && index <= ParamLastTrackVolume)
    eng.arrange.tracks[index - ParamFirstTrackVolume].trackGain = trackGainFromVolume(value);
  return statusResult();
}

int32_t RGetParam(int32_t index) {
  if (index < 0 || index >= kReadoutSlots) return 0;
  return eng.core.readoutBlock[index];
}

int32_t RWaveGetTime() {
  // Nothing to tell before the arrangement's first start since AInit.
  if (!engineReady() || eng.arrange.ringStarted == -1) return 0;
  DGetZeit(ArrangementSlot);
  const int32_t t = eng.sound.slots[ArrangementSlot].playTime;
  eng.arrange.playPosition = t;
  return t / 2;
}

int32_t RRecoSave(int32_t) {
  // Takes and releases CaptureLock around a step that does nothing.
  if (eng.core.readoutBlock[ReadoutCapture] == 1) LockScope capture(CaptureLock);
  return 0;
}

// Calls of the loop player that do nothing here and answer a constant.
int32_t RWavePlay() { return statusResult(); }
int32_t RWaveRec(int32_t) { return statusResult(); }
int32_t RWaveSave() { return 1; }
int32_t RWaveFilter(int32_t) { return 1; }
int32_t RWaveTakt() { return 1; }
int32_t RWaveSetInfo(int32_t) { return 1; }
int32_t RWaveGetInfo(int32_t) { return 0; }
int32_t RMenu() { return 1; }
int32_t AWellePos(int32_t) { return 0; }
int32_t AVbInfoCall(int32_t) { return 1; }

} // namespace kvo
