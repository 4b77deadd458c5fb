// The mixer's volumes (wave output, microphone) on the host's scale
// 0..32768, and the microphone chosen as recording source.
#include "platform/mixer.h"
#include "record/record.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kHostFull = 32768;
constexpr uint32_t kMaxChannels = 16;
constexpr uint32_t kMaxSources = 256;  // a destination's sources looked at, at most
constexpr uint32_t kMaxControls = 32;  // controls of the wave-input line, at most
constexpr uint32_t kMaxEntries = 256;  // channels x items of a list control, at most

enum class Route { NoMixer, Absent, Found };

struct Volume {
  uint32_t controlId;
  uint32_t channels;
  uint32_t minimum;
  uint32_t maximum;
};

// The volume control of the source line `source` of the destination
// `destination`: absent when the destination, the source or its control is
// not there.
Route findVolume(uint32_t destination, uint32_t source, Volume& out) {
  const plat::MixerHandle h = eng.record.mixerHandle;
  if (!h) return Route::NoMixer;
  plat::MixerLine dst{};
  dst.componentType = destination;
  if (plat::mixerGetLineInfo(h, &dst, plat::kMixerLineByComponentType) != plat::kMmOk)
    return Route::Absent;
  plat::MixerLine line{};
  bool found = false;
  for (uint32_t i = 0; i < std::min(dst.connections, kMaxSources) && !found; ++i) {
    line = plat::MixerLine{};
    line.destination = dst.destination;
    line.source = i;
    found = plat::mixerGetLineInfo(h, &line, plat::kMixerLineBySource) == plat::kMmOk &&
            line.componentType == source;
  }
  if (!found) return Route::Absent;
  plat::MixerControl control{};
  plat::MixerLineControls controls{line.lineId, plat::kMixerControlVolume, 1, &control};
  if (plat::mixerGetLineControls(h, &controls, plat::kMixerControlsOneByType) != plat::kMmOk)
    return Route::Absent;
  out.controlId = control.controlId;
  out.channels = (control.flags & plat::kMixerControlUniform) ? 1 : std::max(line.channels, 1u);
  out.minimum = control.minimum;
  out.maximum = control.maximum;
  if (out.channels > kMaxChannels) return Route::Absent;
  return Route::Found;
}

// Host value to control value: m + (M - m) x v / 32768, v within 0..32768.
uint32_t toControl(int32_t v, const Volume& vol) {
  if (vol.maximum <= vol.minimum) return vol.minimum;
  const uint64_t range = vol.maximum - vol.minimum;
  return vol.minimum + static_cast<uint32_t>(range * static_cast<uint64_t>(v) / kHostFull);
}

// Control values (the mean of the first and last channel) to the host scale,
// rounded to the nearest: a value set is the value read back (16384 is set as
// 32767 of 0..65535, and 32767 reads as 16384), so a get and set again never
// drift.
int32_t fromControl(uint32_t first, uint32_t last, const Volume& vol) {
  if (vol.maximum <= vol.minimum) return kHostFull;
  const uint64_t mean = (uint64_t(first) + last) / 2;
  if (mean <= vol.minimum) return 0;
  const uint64_t range = vol.maximum - vol.minimum;
  const uint64_t v = ((mean - vol.minimum) * kHostFull + range / 2) / range;
  return static_cast<int32_t>(std::min<uint64_t>(v, kHostFull));
}

bool readValues(const Volume& vol, uint32_t* values) {
  plat::MixerControlDetails d{vol.controlId, vol.channels, 0, 4, values};
  return plat::mixerGetControlDetails(eng.record.mixerHandle, &d, plat::kMixerDetailsValue) ==
         plat::kMmOk;
}

// Sets the first and last channel (those between keep their values); when
// the values cannot be read, every channel. True when the values were written.
bool setVolume(uint32_t destination, uint32_t source, int32_t v) {
  Volume vol;
  if (findVolume(destination, source, vol) != Route::Found) return false;
  const uint32_t c = toControl(std::clamp(v, 0, kHostFull), vol);
  uint32_t values[kMaxChannels];
  if (readValues(vol, values)) {
    values[vol.channels - 1] = c;
    values[0] = c;
  } else {
    std::fill(values, values + vol.channels, c);
  }
  const plat::MixerControlDetails d{vol.controlId, vol.channels, 0, 4, values};
  return plat::mixerSetControlDetails(eng.record.mixerHandle, &d) == plat::kMmOk;
}

// 1 without a mixer, 32768 when the route or its values cannot be had.
int32_t getVolume(uint32_t destination, uint32_t source) {
  Volume vol;
  const Route route = findVolume(destination, source, vol);
  if (route == Route::NoMixer) return 1;
  uint32_t values[kMaxChannels];
  if (route == Route::Absent || !readValues(vol, values)) return kHostFull;
  return fromControl(values[0], values[vol.channels - 1], vol);
}

// "Microphone" exactly, or a name whose first three letters are "Mic" in
// any case.
bool namesMicrophone(const char* name, size_t cap) {
  if (std::strncmp(name, "Microphone", cap) == 0) return true;
  const char mic[] = "mic";
  for (size_t i = 0; i < 3; ++i)
    if (i >= cap || std::tolower(static_cast<unsigned char>(name[i])) != mic[i]) return false;
  return true;
}

} // namespace

void AOpenMixer() {
  RecordGroup& r = eng.record;
  if (r.mixerHandle) return;
  plat::MixerHandle h = 0;
  r.mixerHandle = plat::mixerOpen(&h, 0) == plat::kMmOk ? h : 0;
}

void ACloseMixer() {
  RecordGroup& r = eng.record;
  if (r.mixerHandle) plat::mixerClose(r.mixerHandle);
  // The calls answer "no mixer" until the next start opens it again.
  r.mixerHandle = 0;
}

bool AMixerSetWaveVolume(int32_t v) {
  return setVolume(plat::kMixerDstSpeakers, plat::kMixerSrcWaveOut, v);
}

int32_t AMixerGetWaveVolume() { return getVolume(plat::kMixerDstSpeakers, plat::kMixerSrcWaveOut); }

bool AMixerSetMicVolume(int32_t v) {
  return setVolume(plat::kMixerDstWaveIn, plat::kMixerSrcMicrophone, v);
}

int32_t ALautSet(int32_t v) {
  v = std::clamp(v, 0, kHostFull);
  eng.record.lastWaveVolume = v;
  if (!AMixerSetWaveVolume(v)) ASetWaveOutVolume(v);
  return 0;
}

int32_t ALautGet(int32_t) {
  const int32_t v = AMixerGetWaveVolume();
  eng.record.lastWaveVolume = v;
  return v;
}

int32_t ARecInput(int32_t v) {
  AMixerSetMicVolume(v);
  return 0;
}

int32_t AGetInput() { return getVolume(plat::kMixerDstWaveIn, plat::kMixerSrcMicrophone); }

int32_t ASelectMic() {
  const plat::MixerHandle h = eng.record.mixerHandle;
  if (!h) return 1;
  plat::MixerLine line{};
  line.componentType = plat::kMixerDstWaveIn;
  plat::mixerGetLineInfo(h, &line, plat::kMixerLineByComponentType);
  if (line.controls == 0 || line.controls > kMaxControls) return 0;
  plat::MixerControl controls[kMaxControls] = {};
  plat::MixerLineControls all{line.lineId, 0, line.controls, controls};
  if (plat::mixerGetLineControls(h, &all, plat::kMixerControlsAll) != plat::kMmOk) return 0;
  const plat::MixerControl* list = nullptr;
  for (uint32_t i = 0; i < line.controls && !list; ++i)
    if ((controls[i].type & plat::kMixerClassMask) == plat::kMixerClassList) list = &controls[i];
  if (!list) return 0;
  const bool single =
      list->type == plat::kMixerControlSingleSelect || list->type == plat::kMixerControlMux;
  const uint32_t channels =
      (list->flags & plat::kMixerControlUniform) ? 1 : std::max(line.channels, 1u);
  const uint32_t items = (list->flags & plat::kMixerControlMultiple) ? list->multipleItems : 0;
  if (items == 0 || channels > kMaxEntries || items > kMaxEntries / channels) return 0;

  plat::MixerListText texts[kMaxEntries];
  uint32_t values[kMaxEntries];
  plat::MixerControlDetails d{list->controlId, channels, items, sizeof(plat::MixerListText), texts};
  if (plat::mixerGetControlDetails(h, &d, plat::kMixerDetailsListText) != plat::kMmOk) return 0;
  d.detailBytes = 4;
  d.details = values;
  if (plat::mixerGetControlDetails(h, &d, plat::kMixerDetailsValue) != plat::kMmOk) return 0;
  // Item by item, each with all its channels' entries.
  for (uint32_t item = 0; item < items; ++item) {
    const uint32_t e = item * channels;
    const bool mic = namesMicrophone(texts[e].name, sizeof texts[e].name);
    for (uint32_t c = 0; c < channels; ++c)
      if (mic) values[e + c] = 1;
      else if (single) values[e + c] = 0;
  }
  plat::mixerSetControlDetails(h, &d);
  return 0;
}

} // namespace kvo
