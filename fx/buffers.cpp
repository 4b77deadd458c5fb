// The chain's buffers in the work block and the reset a loop load does.
#include "fx/fx.h"

#include <cstring>

namespace kvo {

namespace {
// One line takes 37800 entries of 4 bytes, 151200 bytes; clearing leaves the rest of the robot
// area as it is.
constexpr size_t kLineBytes = kHalfBarSamples * sizeof(int32_t);
} // namespace

void RAssignEffectBuffers() {
  EffectState& fx = eng.effects;
  uint8_t* block = eng.core.workBlock;
  fx.workBuffer = reinterpret_cast<int32_t*>(block);
  fx.echoBuffer = reinterpret_cast<int32_t*>(block + kWorkEchoOffset);
  fx.robotBuffer = reinterpret_cast<int32_t*>(block + kWorkRobotOffset);
}

void RClearEchoLine() { std::memset(eng.effects.echoBuffer, 0, kLineBytes); }
void RClearRobotLine() { std::memset(eng.effects.robotBuffer, 0, kLineBytes); }

void RResetEffectState() {
  EffectState& fx = eng.effects;
  RClearEchoLine();
  RClearRobotLine();
  // boxSum may now disagree with the emptied ring until recomputeBoxSum adds the ring up again at
  // a coefficient update.
  std::memset(fx.boxRing, 0, sizeof fx.boxRing);
  fx.boxWrite = 0;
  fx.resX1 = fx.resX2 = fx.resY1 = fx.resY2 = 0;
  fx.slopePrev = 0;
  fx.smoothLast = 0;
  fx.smoothStep = 512;
}

void RResetEffectRun() {
  EffectState& fx = eng.effects;
  RClearEchoLine();
  std::memset(fx.boxRing, 0, sizeof fx.boxRing);
  // The filter only adds the entering sample and subtracts the leaving one, so the sum must match
  // the zeroed ring from the start.
  fx.boxSum = 0;
  fx.boxWrite = 0;
  fx.resX1 = fx.resX2 = fx.resY1 = fx.resY2 = 0;
  fx.slopePrev = 0;
  fx.smoothLast = 0;
  fx.smoothStep = 512;
}

} // namespace kvo
