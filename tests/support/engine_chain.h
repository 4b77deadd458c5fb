// The chain model run with the engine's own coefficients, taken afresh from
// the effect record and the parameter block at each block, as the chain
// itself takes them.
#pragma once

#include "chain_model.h"
#include "engine/state.h"
#include "fx/fx.h"

namespace chainmodel {

inline Coefficients engineCoefficients() {
  const kvo::EffectState& fx = kvo::eng.effects;
  const auto slot = [](int s) { return int32_t(kvo::eng.core.paramBlock[s]); };
  Coefficients c;
  c.volume = slot(kvo::SlotOutputVolume);
  c.boxWidth = fx.boxWidth;
  c.boxNorm = fx.boxNorm;
  c.c2 = slot(kvo::SlotResonatorC2);
  c.c1 = slot(kvo::SlotResonatorC1);
  c.resDry = fx.resDry;
  c.resWet = fx.resWet;
  c.echoDelay = slot(kvo::SlotEchoDelay);
  c.echoFeedback = slot(kvo::SlotEchoFeedback);
  c.echoLevel = slot(kvo::SlotEchoLevel);
  c.robotDelay = slot(kvo::SlotRobotDelay);
  c.robotFeedback = slot(kvo::SlotRobotFeedback);
  c.robotLevel = slot(kvo::SlotRobotLevel);
  c.flipBlend = slot(kvo::SlotFlipBlend);
  c.slopeStrength = slot(kvo::SlotSlopeStrength);
  c.slopeGain = fx.slopeGain;
  c.limitLow = fx.limitLow;
  c.limitHigh = fx.limitHigh;
  c.filterOn = fx.filterOn;
  c.echoOn = fx.echoOn;
  c.distortionOn = fx.distortionOn;
  c.volumeOn = fx.volumeOn;
  c.robotOn = fx.robotOn;
  return c;
}

struct EngineChain : Chain {
  std::vector<int16_t> run(const std::vector<int16_t>& in, int64_t position) {
    c = engineCoefficients();
    return Chain::run(in, position);
  }
};

} // namespace chainmodel
