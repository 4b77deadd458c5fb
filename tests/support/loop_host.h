// The loop player driven as a host drives it, for the loop and matrix tests:
// every stage of the effect chain switched on, with what the model needs.
#pragma once

#include "api.h"
#include "loop_model.h"

#include <gtest/gtest.h>

// Parameter slot 19 at 100, the sliders left at 0 and every switch on; the
// model's settings follow.
inline void switchEveryStageOn(Api& k, loopmodel::Settings& s) {
  k.RWaveParam(19, 100);
  for (const char* sw : {"FilterLed", "EchoLed", "DistortionLed", "VolLed", "RoboLed"})
    EXPECT_EQ(k.REffekt(sw, 1), 1) << sw;
  s.echoSwitch = true;
  s.coefficients.filterOn = s.coefficients.echoOn = s.coefficients.distortionOn =
      s.coefficients.volumeOn = s.coefficients.robotOn = 1;
}
