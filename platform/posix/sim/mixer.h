// Simulation control of the Linux mixer model, for tests and tools only: the
// lines and controls it offers and their values. Its calls are counted and
// failed with sim::failNext on the one fault table (kFirstMixerOp ...
// kLastMixerOp).
//
// The default model: destination "Speakers" (2 channels) with the source
// "Wave" and its volume; destination "Recording" (2 channels) with the sources
// "Microphone" and "Line", each with its volume, and a uniform multiplexer
// listing "Line" (chosen) and "Microphone". Volumes run 0 ... 65535 and start
// at 49152. Values live for the process, like a sound card's, whatever is
// opened and closed.
#pragma once

#include "platform/mixer.h"
#include "platform/posix/sim/sim.h"

#include <cstdint>
#include <vector>

namespace sim {

// The most a model holds: destinations, sources of a destination, controls
// of a line, items of a list control and channels of a line.
constexpr int kMixerMaxDestinations = 4, kMixerMaxSources = 8, kMixerMaxControls = 4,
              kMixerMaxItems = 8;
constexpr uint32_t kMixerMaxChannels = 8;

struct MixerControlModel {
  uint32_t type = 0;  // plat::kMixerControl*; 0 ends a line's list
  uint32_t flags = 0; // plat::kMixerControlUniform, plat::kMixerControlMultiple
  uint32_t minimum = 0;
  uint32_t maximum = 65535;
  // A volume: the start value of every channel. A list: bit i chooses item i
  // in every channel at the start.
  uint32_t value = 0;
  // A list control's item names, up to the first null.
  const char* items[kMixerMaxItems] = {};
};

struct MixerLineModel {
  uint32_t componentType = 0; // 0 ends a list of lines
  const char* name = "";
  uint32_t channels = 2; // 1 ... kMixerMaxChannels
  MixerControlModel controls[kMixerMaxControls] = {};
};

struct MixerDestinationModel {
  MixerLineModel line;
  MixerLineModel sources[kMixerMaxSources] = {};
};

struct MixerModel {
  bool present = true; // false: there is no mixer device
  MixerDestinationModel destinations[kMixerMaxDestinations] = {};
};

MixerModel defaultMixerModel();
// Replaces the model (names are copied) and sets every control to its start
// value; open handles become invalid, as when a card goes away. From then on
// the mixer is the model, whatever KVO_MIXER says.
void setMixerModel(const MixerModel& model);
// The default model; clears the mixer's faults and counts.
void resetMixer();

// The values of the first control of `controlType` on the first line of
// `componentType` (destinations first): channels x items entries, item by item
// (1 channel for a uniform control); empty when there is no such control.
std::vector<uint32_t> mixerValues(uint32_t componentType, uint32_t controlType);
// Sets them, with as many entries as mixerValues gives; false otherwise.
bool setMixerValues(uint32_t componentType, uint32_t controlType,
                    const std::vector<uint32_t>& values);
// Handles open now.
int mixerOpenHandles();

} // namespace sim
