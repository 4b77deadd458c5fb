// The lines and controls of the Linux mixer model (models/mixer.cpp), shared
// with its simulation control (sim/mixer.cpp). Everything here is guarded by
// `mutex`.
#pragma once

#include "platform/mixer.h"
#include "platform/posix/sim/mixer.h"

#include <cstdint>
#include <mutex>

namespace plat::mixermodel {

constexpr int kMaxHandles = 8;
constexpr uint32_t kMaxEntries = sim::kMixerMaxChannels * sim::kMixerMaxItems;

struct Control {
  uint32_t id, type, flags, minimum, maximum;
  int items;
  char itemNames[sim::kMixerMaxItems][64];
  uint32_t values[kMaxEntries]; // item by item, `stored` channels each
};

struct Line {
  uint32_t id, componentType, channels;
  bool source;
  int destination, index; // index: the source's, 0 for a destination
  char name[64];
  int controlCount;
  Control controls[sim::kMixerMaxControls];
};

constexpr int kMaxLines = sim::kMixerMaxDestinations * (1 + sim::kMixerMaxSources);

struct Mixer {
  bool present = false;
  int destinations = 0;
  int sourceCount[sim::kMixerMaxDestinations] = {};
  // Destinations first (line d), then the sources in order.
  Line lines[kMaxLines];
  int lineCount = 0;
  MixerHandle handles[kMaxHandles] = {};
  uint32_t generation = 0;
};

extern std::mutex mutex;
extern Mixer mixer;
// False until a model is first built: the default model applies then.
extern bool configured;

// Channels a control stores a value for: 1 when it is uniform.
uint32_t storedChannels(const Line& l, const Control& c);
// Replaces the model; the handles of the old model become invalid.
void build(const sim::MixerModel& m);
// Builds the default model when none was built.
void ensure();

} // namespace plat::mixermodel
