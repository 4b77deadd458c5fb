// The lines and controls of the Linux mixer (models/mixer.cpp): the model,
// shared with its simulation control (sim/mixer.cpp), or a real mixer's lines
// (models/mixer_pulse.cpp, models/mixer_alsa.cpp) whose values are read
// from and written to the real mixer at every call. Everything here is guarded by `mutex`.
#pragma once

#include "platform/mixer.h"
#include "platform/posix/sim/mixer.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace plat::mixermodel {

constexpr int kMaxHandles = 8;
constexpr uint32_t kMaxEntries = sim::kMixerMaxChannels * sim::kMixerMaxItems;

struct Control {
  uint32_t id, type, flags, minimum, maximum;
  uint32_t bind; // what a real mixer's control stands for (its backend's own code)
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

struct Mixer;

// A real mixer behind the lines. `open` builds them (with each control's
// bind) on `device` ("": the default) and is false when the mixer is not
// there; `read` fetches a control's values, `write` stores the values given
// (laid out as Control::values).
struct Backend {
  const char* name;
  bool (*open)(Mixer&, const char* device);
  void (*close)();
  bool (*read)(const Line&, Control&);
  bool (*write)(const Line&, const Control&, const uint32_t* values);
};
const Backend& pulseBackend();
const Backend& alsaBackend();

// A real mixer's volumes are uniform controls of 0 ... kRealFull, whose
// values convert to and from the mixer's own lo ... hi rounded to the
// nearest, so that a value set is the value read back and a read set again
// never drifts.
constexpr uint32_t kRealFull = 65535;
int64_t toReal(uint32_t c, int64_t lo, int64_t hi);
uint32_t fromReal(int64_t v, int64_t lo, int64_t hi);
// Channel values (lo ... hi) scaled so that the loudest becomes `top`, the
// balance kept (every channel `top` from silence).
void keepBalance(int64_t* values, int channels, int64_t lo, int64_t top);
// Names a recording source's choice for the engine: the first whose `text`
// says "mic" (in any case) is "Microphone", the others `name`; *micNamed
// tells whether one was.
std::string choiceName(const std::string& name, const std::string& text, bool* micNamed);

struct Mixer {
  const Backend* backend = nullptr; // null: the model, whose values live here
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

// The model; true once the simulation control set it, which then holds
// whatever KVO_MIXER says.
extern bool modelChosen;

// Channels a control stores a value for: 1 when it is uniform.
uint32_t storedChannels(const Line& l, const Control& c);
// Lays the lines of `m` out in `into` (controls at their start values,
// handles kept).
void layOut(Mixer& into, const sim::MixerModel& m);
// Replaces the model; the handles of the old model become invalid.
void build(const sim::MixerModel& m);
// Builds the default model when none was built.
void ensure();

} // namespace plat::mixermodel
