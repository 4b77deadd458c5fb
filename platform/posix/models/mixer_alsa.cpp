// ALSA's simple mixer as the mixer (libasound, loaded at run time), on the
// control device KVO_MIXER names ("default" unnamed): the speakers' line is
// the playback element "Master", the wave line "PCM" (else "Master"), the
// microphone's and the line's recording lines the capture volumes of "Mic"
// and "Line" (each else "Capture"), and the recording line's list the capture
// source: the items of an enumerated capture element where the card has one,
// else the elements with a capture switch (the master "Capture" aside). A
// line whose element is missing has no control. Volumes are uniform controls
// of 0 ... 65535, converted to the element's range as the pulse mixer's are;
// a read gives the loudest channel, a write scales the channels so that the
// loudest takes the value (the balance kept). The mixer takes in the events
// of its control device before every call, so a change made outside the
// engine is what the next read gives; elements are looked up by name each
// time, so one that went away fails the call.
#include "platform/posix/audio/loader.h"
#include "platform/posix/models/mixer_model.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace plat::mixermodel {
namespace {

using namespace sndlib;

enum Bind : uint32_t { kNone, kSpeakers, kWave, kMic, kLine, kChoice, kBinds };

AlsaMixer* handle = nullptr;

// A volume's element. A card's range may be coarser than the control's, so
// the value the engine wrote is remembered with what the element became:
// while the element holds that, the value reads back as written.
struct Volume {
  std::string element;
  bool capture = false;
  int channels = 0;
  long written[kAlsaChannels] = {};
  uint32_t value = 0;
  bool remembered = false;
};
Volume volumes[kBinds];

// The recording source: the enumerated element `choiceEnum` and its items
// by index, or (when it is empty) the capture switches of `switches`.
std::string choiceEnum;
unsigned enumIndex[sim::kMixerMaxItems];
std::string switches[sim::kMixerMaxItems];
std::string itemNames[sim::kMixerMaxItems];
int choiceCount = 0;

// The element of that name (index 0), after taking in the device's events.
AlsaMixerElem* element(const std::string& name) {
  const AlsaMixerApi& a = alsaMixer();
  if (a.handleEvents(handle) < 0) return nullptr;
  for (AlsaMixerElem* e = a.first(handle); e; e = a.next(e))
    if (a.index(e) == 0 && name == a.name(e)) return e;
  return nullptr;
}

bool hasVolume(const std::string& name, bool capture) {
  const AlsaMixerApi& a = alsaMixer();
  AlsaMixerElem* e = element(name);
  return e && (capture ? a.hasCaptureVolume(e) : a.hasPlaybackVolume(e));
}

// The first of `names` whose element has a volume in that direction.
void bindVolume(Bind b, bool capture, std::initializer_list<const char*> names) {
  volumes[b] = Volume{};
  volumes[b].capture = capture;
  for (const char* n : names) {
    if (hasVolume(n, capture)) {
      volumes[b].element = n;
      return;
    }
  }
}

// The element's values now, channel by channel, and its range.
struct Reading {
  AlsaMixerElem* e = nullptr;
  int channels = 0, channel[kAlsaChannels] = {};
  long raw[kAlsaChannels] = {};
  long lo = 0, hi = 0;
};

bool readElement(const Volume& v, Reading* r) {
  const AlsaMixerApi& a = alsaMixer();
  if (v.element.empty() || !(r->e = element(v.element))) return false;
  auto has = v.capture ? a.hasCaptureChannel : a.hasPlaybackChannel;
  auto get = v.capture ? a.getCapture : a.getPlayback;
  if ((v.capture ? a.captureRange : a.playbackRange)(r->e, &r->lo, &r->hi) < 0) return false;
  for (int ch = 0; ch < kAlsaChannels; ++ch) {
    if (!has(r->e, ch)) continue;
    if (get(r->e, ch, &r->raw[r->channels]) < 0) return false;
    r->channel[r->channels++] = ch;
  }
  return r->channels > 0;
}

bool heldAsWritten(const Volume& v, const Reading& r) {
  return v.remembered && v.channels == r.channels &&
         std::equal(r.raw, r.raw + r.channels, v.written);
}

bool readVolume(const Volume& v, uint32_t* out) {
  Reading r;
  if (!readElement(v, &r)) return false;
  *out = heldAsWritten(v, r) ? v.value
                             : fromReal(*std::max_element(r.raw, r.raw + r.channels), r.lo, r.hi);
  return true;
}

bool writeVolume(Volume& v, uint32_t value) {
  const AlsaMixerApi& a = alsaMixer();
  Reading r;
  if (!readElement(v, &r)) return false;
  int64_t next[kAlsaChannels];
  std::copy(r.raw, r.raw + r.channels, next);
  keepBalance(next, r.channels, r.lo, toReal(value, r.lo, r.hi));
  auto set = v.capture ? a.setCapture : a.setPlayback;
  v.remembered = false;
  for (int k = 0; k < r.channels; ++k)
    if (set(r.e, r.channel[k], static_cast<long>(next[k])) < 0) return false;
  Reading after;
  if (!readElement(v, &after)) return false;
  v.channels = after.channels;
  std::copy(after.raw, after.raw + after.channels, v.written);
  v.value = value;
  v.remembered = true;
  return true;
}

// The recording source: an enumerated capture element, else the capture
// switches; item names as the engine looks for them.
void bindChoice() {
  const AlsaMixerApi& a = alsaMixer();
  choiceEnum.clear();
  choiceCount = 0;
  bool mic = false;
  char text[64];
  a.handleEvents(handle);
  for (AlsaMixerElem* e = a.first(handle); e && choiceEnum.empty(); e = a.next(e)) {
    if (a.index(e) != 0 || !a.isEnumCapture(e)) continue;
    choiceEnum = a.name(e);
    const int items = a.enumItems(e);
    for (int k = 0; k < items && choiceCount < sim::kMixerMaxItems; ++k) {
      if (a.enumItemName(e, static_cast<unsigned>(k), sizeof text, text) < 0) continue;
      enumIndex[choiceCount] = static_cast<unsigned>(k);
      itemNames[choiceCount++] = choiceName(text, text, &mic);
    }
  }
  if (!choiceEnum.empty()) return;
  for (AlsaMixerElem* e = a.first(handle); e && choiceCount < sim::kMixerMaxItems; e = a.next(e)) {
    if (a.index(e) != 0 || !a.hasCaptureSwitch(e) || std::strcmp(a.name(e), "Capture") == 0)
      continue;
    switches[choiceCount] = a.name(e);
    itemNames[choiceCount++] = choiceName(a.name(e), a.name(e), &mic);
  }
}

bool readChoice(uint32_t* values) {
  const AlsaMixerApi& a = alsaMixer();
  if (!choiceEnum.empty()) {
    AlsaMixerElem* e = element(choiceEnum);
    unsigned chosen = 0;
    if (!e || a.getEnumItem(e, 0, &chosen) < 0) return false;
    for (int k = 0; k < choiceCount; ++k) values[k] = enumIndex[k] == chosen;
    return true;
  }
  for (int k = 0; k < choiceCount; ++k) {
    AlsaMixerElem* e = element(switches[k]);
    int on = 0;
    if (!e || a.getCaptureSwitch(e, 0, &on) < 0) return false;
    values[k] = on != 0;
  }
  return true;
}

// The item chosen (a list of one choice, as the mixer's checks make it).
bool writeChoice(const uint32_t* values) {
  const AlsaMixerApi& a = alsaMixer();
  const int chosen = static_cast<int>(std::find_if(values, values + choiceCount,
                                                   [](uint32_t v) { return v != 0; }) -
                                      values);
  if (chosen == choiceCount) return false;
  if (!choiceEnum.empty()) {
    AlsaMixerElem* e = element(choiceEnum);
    if (!e || a.setEnumItem(e, 0, enumIndex[chosen]) < 0) return false;
    // The other channels of a stereo choice, where it has them.
    unsigned item = 0;
    for (int ch = 1; ch < kAlsaChannels && a.getEnumItem(e, ch, &item) >= 0; ++ch)
      if (a.setEnumItem(e, ch, enumIndex[chosen]) < 0) return false;
    return true;
  }
  AlsaMixerElem* elems[sim::kMixerMaxItems];
  for (int k = 0; k < choiceCount; ++k)
    if (!(elems[k] = element(switches[k]))) return false;
  // The chosen one on first: a card whose switches exclude each other then
  // has the others off already.
  if (a.setCaptureSwitchAll(elems[chosen], 1) < 0) return false;
  for (int k = 0; k < choiceCount; ++k)
    if (k != chosen && a.setCaptureSwitchAll(elems[k], 0) < 0) return false;
  return true;
}

void close() {
  if (handle) alsaMixer().close(handle);
  handle = nullptr;
}

bool open(Mixer& into, const char* device) {
  const AlsaMixerApi& a = alsaMixer();
  if (!a.ok) return false;
  const char* name = device && *device ? device : "default";
  if (a.open(&handle, 0) < 0) {
    handle = nullptr;
    return false;
  }
  if (a.attach(handle, name) < 0 || a.selemRegister(handle, nullptr, nullptr) < 0 ||
      a.load(handle) < 0) {
    close();
    return false;
  }
  bindVolume(kSpeakers, false, {"Master"});
  bindVolume(kWave, false, {"PCM", "Master"});
  bindVolume(kMic, true, {"Mic", "Capture"});
  bindVolume(kLine, true, {"Line", "Capture"});
  bindChoice();

  sim::MixerControlModel volume;
  volume.type = kMixerControlVolume;
  volume.flags = kMixerControlUniform;
  volume.maximum = kRealFull;
  auto volumeOf = [&volume](Bind b) {
    return volumes[b].element.empty() ? sim::MixerControlModel{} : volume;
  };
  sim::MixerModel m;
  m.destinations[0].line = {kMixerDstSpeakers, "Speakers", 2, {volumeOf(kSpeakers)}};
  m.destinations[0].sources[0] = {kMixerSrcWaveOut, "Wave", 2, {volumeOf(kWave)}};
  m.destinations[1].line = {kMixerDstWaveIn, "Recording", 2, {}};
  if (choiceCount > 0) {
    sim::MixerControlModel& mux = m.destinations[1].line.controls[0];
    mux.type = kMixerControlMux;
    mux.flags = kMixerControlUniform | kMixerControlMultiple;
    mux.maximum = 1;
    mux.value = 1;
    for (int k = 0; k < choiceCount; ++k) mux.items[k] = itemNames[k].c_str();
  }
  m.destinations[1].sources[0] = {kMixerSrcMicrophone, "Microphone", 2, {volumeOf(kMic)}};
  m.destinations[1].sources[1] = {kMixerSrcLine, "Line", 2, {volumeOf(kLine)}};
  layOut(into, m);
  for (int i = 0; i < into.lineCount; ++i) {
    Line& l = into.lines[i];
    for (int k = 0; k < l.controlCount; ++k) {
      Control& c = l.controls[k];
      if (c.type == kMixerControlMux) c.bind = kChoice;
      else if (l.componentType == kMixerDstSpeakers) c.bind = kSpeakers;
      else if (l.componentType == kMixerSrcWaveOut) c.bind = kWave;
      else if (l.componentType == kMixerSrcMicrophone) c.bind = kMic;
      else c.bind = kLine;
    }
  }
  return true;
}

bool read(const Line&, Control& c) {
  if (c.bind == kChoice) return readChoice(c.values);
  return c.bind > kNone && c.bind < kBinds && readVolume(volumes[c.bind], &c.values[0]);
}

bool write(const Line&, const Control& c, const uint32_t* values) {
  if (c.bind == kChoice) return writeChoice(values);
  return c.bind > kNone && c.bind < kBinds && writeVolume(volumes[c.bind], values[0]);
}

} // namespace

const Backend& alsaBackend() {
  static const Backend b{"alsa", open, close, read, write};
  return b;
}

} // namespace plat::mixermodel
