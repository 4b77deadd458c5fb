// Simulation control of the Linux mixer model (mixer.h): the default model,
// a model of the test's, and the values of its controls.
#include "platform/posix/models/mixer_model.h"
#include "platform/posix/sim/hooks.h"
#include "platform/posix/sim/mixer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace sim {

using namespace plat::mixermodel;

MixerModel defaultMixerModel() {
  MixerModel m;
  MixerControlModel volume;
  volume.type = plat::kMixerControlVolume;
  volume.value = 49152;
  m.destinations[0].line = {plat::kMixerDstSpeakers, "Speakers", 2, {}};
  m.destinations[0].sources[0] = {plat::kMixerSrcWaveOut, "Wave", 2, {volume}};
  MixerControlModel mux;
  mux.type = plat::kMixerControlMux;
  mux.flags = plat::kMixerControlUniform | plat::kMixerControlMultiple;
  mux.maximum = 1;
  // Bit 0 is set, which chooses item 0 of the list below.
  mux.value = 1; // "Line"
  mux.items[0] = "Line";
  mux.items[1] = "Microphone";
  m.destinations[1].line = {plat::kMixerDstWaveIn, "Recording", 2, {mux}};
  m.destinations[1].sources[0] = {plat::kMixerSrcMicrophone, "Microphone", 2, {volume}};
  m.destinations[1].sources[1] = {plat::kMixerSrcLine, "Line", 2, {volume}};
  return m;
}

void setMixerModel(const MixerModel& model) {
  std::lock_guard<std::mutex> g(mutex);
  // The rebuild and the flag change under one lock, so other holders of the mutex never see the
  // new model without the flag.
  build(model);
  modelChosen = true;
}

// The mutex is not taken here, because setMixerModel locks it itself and a std::mutex must not be
// locked twice by one thread.
void resetMixer() {
  clearFaults(kFirstMixerOp, kLastMixerOp);
  resetCounts(kFirstMixerOp, kLastMixerOp);
  setMixerModel(defaultMixerModel());
}

namespace {

// The caller holds the mutex for as long as it uses the result, since both pointers lead into the
// shared mixer. *owner is written only when a control is found.
Control* findControl(uint32_t componentType, uint32_t controlType, Line** owner) {
  for (int i = 0; i < mixer.lineCount; ++i) {
    Line& l = mixer.lines[i];
    if (l.componentType != componentType) continue;
    for (int k = 0; k < l.controlCount; ++k) {
      if (l.controls[k].type == controlType) {
        *owner = &l;
        return &l.controls[k];
      }
    }
    // The first line of this component type decides: a later line of the same type is not
    // searched, even if this one lacks the control.
    return nullptr;
  }
  return nullptr;
}

// A control without items counts as one item. A volume stored for 2 channels has 2 x 1 = 2
// entries; a uniform list of 2 items has 1 x 2 = 2.
uint32_t entriesOf(const Line& l, const Control& c) {
  return storedChannels(l, c) * (c.items > 0 ? static_cast<uint32_t>(c.items) : 1);
}

} // namespace

std::vector<uint32_t> mixerValues(uint32_t componentType, uint32_t controlType) {
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  Line* l = nullptr;
  const Control* c = findControl(componentType, controlType, &l);
  if (!c) return {};
  // The copy is made before the lock is released, so the caller's vector is unaffected by later
  // changes.
  return std::vector<uint32_t>(c->values, c->values + entriesOf(*l, *c));
}

bool setMixerValues(uint32_t componentType, uint32_t controlType,
                    const std::vector<uint32_t>& values) {
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  Line* l = nullptr;
  Control* c = findControl(componentType, controlType, &l);
  // The count must match exactly, which keeps the copy within the control's entries; on a mismatch
  // nothing is written.
  if (!c || values.size() != entriesOf(*l, *c)) return false;
  std::copy(values.begin(), values.end(), c->values);
  return true;
}

int mixerOpenHandles() {
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  int n = 0;
  for (plat::MixerHandle h : mixer.handles) n += h != 0;
  return n;
}

} // namespace sim
