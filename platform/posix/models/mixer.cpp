// The Linux mixer, chosen by KVO_MIXER at the first open: the pulse sound
// server (models/mixer_pulse.cpp), ALSA's simple mixer on a control device
// (models/mixer_alsa.cpp), or the model of destination lines, their source
// lines and the controls of each (platform/posix/sim/mixer.h), with values
// that live for the process; unset, the first of pulse, alsa and the model
// that opens. A real mixer shows the same lines as the model, its values
// read from and written to it at every call. Line ids: 0xFFFF0000 + d for
// destination d, (s + 1) << 16 | d for its source s; control ids count from
// 1 through the lines.
#include "platform/mixer.h"
#include "platform/posix/audio/loader.h"
#include "platform/posix/models/mixer_model.h"
#include "platform/posix/sim/hooks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::mixermodel {

// Guards the model, the live mixer and the choice between them. The public calls take it; the
// helpers expect it to be held.
std::mutex mutex;
Mixer mixer;
bool configured = false;
bool modelChosen = false;

namespace {

// The values of a list control are one on/off flag per item and channel, not levels.
bool list(const Control& c) { return (c.type & kMixerClassMask) == kMixerClassList; }
// Of these lists exactly one item must be chosen in each channel; `mixerSetControlDetails` refuses
// other settings.
bool singleChoice(const Control& c) {
  return c.type == kMixerControlMux || c.type == kMixerControlSingleSelect;
}
// 0 for a control without the multiple flag, even if it has item names. Callers must pass this
// same number as multipleItems.
uint32_t itemsOf(const Control& c) {
  return c.flags & kMixerControlMultiple ? static_cast<uint32_t>(c.items) : 0;
}

// Copies a name, cut to fit.
void copyName(char* out, size_t size, const char* in) {
  // `size` must be at least 1: one byte is kept for the closing zero. A null name becomes an empty
  // one.
  const size_t n = in ? strnlen(in, size - 1) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = 0;
}

// Appends one line with its controls and their first values. Control ids are drawn from
// *nextControl, which the caller carries from line to line so that they stay unique in the mixer.
void addLine(Mixer& mixer, const sim::MixerLineModel& m, bool source, int destination, int index,
             uint32_t* nextControl) {
  Line& l = mixer.lines[mixer.lineCount++];
  // Cleared first, because a new layout reuses the slots of the one before, counts included.
  l = Line{};
  l.componentType = m.componentType;
  l.channels = m.channels < 1                        ? 1
               : m.channels > sim::kMixerMaxChannels ? sim::kMixerMaxChannels
                                                     : m.channels;
  l.source = source;
  l.destination = destination;
  l.index = index;
  // Source index 2 of destination 1 gets 0x30001, destination 1 itself 0xFFFF0001.
  l.id = source ? static_cast<uint32_t>(index + 1) << 16 | static_cast<uint32_t>(destination)
                : 0xFFFF0000u + static_cast<uint32_t>(destination);
  copyName(l.name, sizeof l.name, m.name);
  for (const sim::MixerControlModel& cm : m.controls) {
    // Type 0 marks the end of the controls, as a null does for the item names below.
    if (cm.type == 0) break;
    Control& c = l.controls[l.controlCount++];
    c = Control{};
    c.id = (*nextControl)++;
    c.type = cm.type;
    // Other flags of the model are dropped.
    c.flags = cm.flags & (kMixerControlUniform | kMixerControlMultiple);
    c.minimum = cm.minimum;
    c.maximum = cm.maximum;
    for (const char* item : cm.items) {
      if (!item) break;
      copyName(c.itemNames[c.items++], sizeof c.itemNames[0], item);
    }
    // Needs the line's channels and the control's flags, both set above.
    const uint32_t ch = storedChannels(l, c);
    const uint32_t items = c.items > 0 ? static_cast<uint32_t>(c.items) : 1;
    // Values lie item by item, with the channels of an item side by side. A list takes item i from
    // bit i of the model's value: value 2 with two items and two channels is stored as 0, 0, 1, 1.
    for (uint32_t i = 0; i < items; ++i)
      for (uint32_t k = 0; k < ch; ++k)
        c.values[i * ch + k] = list(c) ? (cm.value >> i) & 1 : cm.value;
  }
}

} // namespace

// The number of values kept for each item, and so the step from one item to the next in `values`;
// a uniform control has one for all channels.
uint32_t storedChannels(const Line& l, const Control& c) {
  return c.flags & kMixerControlUniform ? 1 : l.channels;
}

// Lays out every destination first and then the sources of each, so a search from the front meets
// destinations before sources. The handles and the generation of `into` are left alone.
void layOut(Mixer& into, const sim::MixerModel& m) {
  into.present = m.present;
  into.destinations = 0;
  std::fill(std::begin(into.sourceCount), std::end(into.sourceCount), 0);
  into.lineCount = 0;
  uint32_t nextControl = 1;
  for (const sim::MixerDestinationModel& d : m.destinations) {
    // Component type 0 ends the destinations, and below the sources.
    if (d.line.componentType == 0) break;
    addLine(into, d.line, false, into.destinations++, 0, &nextControl);
  }
  for (int d = 0; d < into.destinations; ++d) {
    for (const sim::MixerLineModel& s : m.destinations[d].sources) {
      if (s.componentType == 0) break;
      addLine(into, s, true, d, into.sourceCount[d]++, &nextControl);
    }
  }
}

// The handles of the old model become invalid; the generation goes on, so
// none of them comes back.
void build(const sim::MixerModel& m) {
  std::fill(std::begin(mixer.handles), std::end(mixer.handles), 0);
  layOut(mixer, m);
  configured = true;
}

// Lays out the default model at the first call; a model built earlier is kept.
void ensure() {
  if (!configured) build(sim::defaultMixerModel());
}

// Maps 0..kRealFull onto lo..hi, rounding to the nearest step by adding half the divisor. With lo
// = -10 and hi = 30, kRealFull gives 30; larger input is cut to the same. An empty range gives lo.
int64_t toReal(uint32_t c, int64_t lo, int64_t hi) {
  if (hi <= lo) return lo;
  const int64_t range = hi - lo;
  return lo + (static_cast<int64_t>(std::min(c, kRealFull)) * range + kRealFull / 2) / kRealFull;
}

// The way back from `toReal`, also rounded: 1 in the range 0..4 gives a quarter of kRealFull.
// Values outside the range are cut to its ends. An empty range reads as full, since there is
// nothing to turn down.
uint32_t fromReal(int64_t v, int64_t lo, int64_t hi) {
  if (hi <= lo) return kRealFull;
  if (v <= lo) return 0;
  const int64_t range = hi - lo;
  const int64_t c = ((v - lo) * kRealFull + range / 2) / range;
  return c > kRealFull ? kRealFull : static_cast<uint32_t>(c);
}

// Scales the channels so that the loudest reaches `top` and the others keep their proportion above
// `lo`: 40 and 80 with lo 0 and top 100 become 50 and 100. If all channels are at `lo`, no
// proportion is left to keep and each gets `top`.
void keepBalance(int64_t* values, int channels, int64_t lo, int64_t top) {
  int64_t loudest = lo;
  // The loudest is found before any value changes, since each result is measured against it.
  for (int k = 0; k < channels; ++k) loudest = std::max(loudest, values[k]);
  for (int k = 0; k < channels; ++k)
    values[k] = loudest == lo ? top
                              : lo + ((values[k] - lo) * (top - lo) + (loudest - lo) / 2) /
                                         (loudest - lo);
}

// The first choice whose text contains "mic", in upper or lower case, is called "Microphone"; the
// others keep `name`. *micNamed carries this from call to call, so it must be false before the
// first choice of a list.
std::string choiceName(const std::string& name, const std::string& text, bool* micNamed) {
  std::string lower = text;
  // std::tolower is undefined for negative values, which a plain char of a UTF-8 name can have.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (*micNamed || lower.find("mic") == std::string::npos) return name;
  *micNamed = true;
  return "Microphone";
}

} // namespace plat::mixermodel

namespace {

using namespace plat;
using namespace plat::mixermodel;

// Added to a 16-bit count, so that a handle is never 0, the mark of a free slot.
constexpr MixerHandle kHandleBase = 0x30000;

// A real mixer's lines while a handle of it is open; else the model is used.
Mixer live;
// Changes only while no handle is open, so an open handle stays with the mixer it was opened on.
Mixer* current = &mixer;
Mixer& cur() { return *current; }

bool anyOpen(const Mixer& m) {
  for (MixerHandle h : m.handles)
    if (h != 0) return true;
  return false;
}

// Opens the backend on `device` into `live`; refused on stderr as `named`
// (null: quietly) when it does not open.
bool openBackend(const Backend& b, const char* named, const char* device = "") {
  // Starts from an empty mixer, so that no lines or handles of an earlier session or a failed
  // attempt remain.
  live = Mixer{};
  if (!b.open(live, device)) {
    if (named) sndlib::refuse("mixer", named, "it does not open");
    return false;
  }
  // Set only after the open succeeded; `mixerClose` takes a backend here to mean that there is
  // something to close.
  live.backend = &b;
  live.present = true;
  current = &live;
  return true;
}

// With no handle open: the mixer KVO_MIXER names (pulse, alsa[:DEVICE] or
// model), or the first of pulse, alsa and the model that opens; the model
// once the simulation control chose it. False when the named one does not
// open.
bool choose() {
  // The model is the starting point; `openBackend` replaces it only on success.
  current = &mixer;
  if (modelChosen) return true;
  const char* env = std::getenv("KVO_MIXER");
  if (!env || !*env) {
    // When neither opens, `current` still points to the model, so this succeeds either way.
    if (!openBackend(pulseBackend(), nullptr)) openBackend(alsaBackend(), nullptr);
    return true;
  }
  const char* device = nullptr;
  if (std::strcmp(env, "model") == 0) return true;
  if (std::strcmp(env, "pulse") == 0) return openBackend(pulseBackend(), env);
  if (sndlib::startsWith(env, "alsa", &device)) return openBackend(alsaBackend(), env, device);
  sndlib::refuse("mixer", env, "unknown mixer (use pulse, alsa[:DEVICE] or model)");
  return false;
}

bool valid(MixerHandle h) {
  // Without this test 0 would match any free slot.
  if (h == 0) return false;
  for (MixerHandle open : cur().handles)
    if (open == h) return true;
  return false;
}

Line* lineById(uint32_t id) {
  for (int i = 0; i < cur().lineCount; ++i)
    if (cur().lines[i].id == id) return &cur().lines[i];
  return nullptr;
}

// Ids are unique across all lines, so no line has to be given. *owner is set only when the control
// is found.
Control* controlById(uint32_t id, Line** owner) {
  for (int i = 0; i < cur().lineCount; ++i) {
    Line& l = cur().lines[i];
    for (int k = 0; k < l.controlCount; ++k) {
      if (l.controls[k].id == id) {
        *owner = &l;
        return &l.controls[k];
      }
    }
  }
  return nullptr;
}

// The line a list item stands for: the source of that name on the same
// destination.
const Line* itemLine(const Line& l, const char* name) {
  // Names must match exactly; an item with no such source gives null, which callers report as line
  // id 0.
  for (int i = 0; i < cur().lineCount; ++i) {
    const Line& s = cur().lines[i];
    if (s.source && s.destination == l.destination && std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

void describe(const Line& l, MixerLine* out) {
  out->destination = static_cast<uint32_t>(l.destination);
  out->source = static_cast<uint32_t>(l.index);
  out->lineId = l.id;
  out->flags = kMixerLineActive | (l.source ? kMixerLineSource : 0);
  out->componentType = l.componentType;
  out->channels = l.channels;
  // Only a destination has connections, the number of its sources.
  out->connections = l.source ? 0 : static_cast<uint32_t>(cur().sourceCount[l.destination]);
  out->controls = static_cast<uint32_t>(l.controlCount);
  copyName(out->shortName, sizeof out->shortName, l.name);
  copyName(out->name, sizeof out->name, l.name);
}

void describe(const Control& c, MixerControl* out) {
  std::memset(out, 0, sizeof *out);
  out->controlId = c.id;
  out->type = c.type;
  out->flags = c.flags;
  out->multipleItems = itemsOf(c);
  // The name depends on the kind of control alone, not on the model or the real mixer.
  const char* name = list(c) ? "Recording Source" : "Volume";
  copyName(out->shortName, sizeof out->shortName, name);
  copyName(out->name, sizeof out->name, name);
  out->minimum = c.minimum;
  out->maximum = c.maximum;
  // A range of 0 to 100 reports 100 steps, a list none.
  out->steps = list(c) ? 0 : c.maximum - c.minimum;
}

// Checks a details record against its control; the control and its line.
MmResult checkDetails(const MixerControlDetails* d, uint32_t entryBytes, Control** control,
                      Line** line) {
  if (!d || !d->details) return kMmInvalidParam;
  // Looked up before the other checks, which need the channels of its line and its number of
  // items.
  Control* c = controlById(d->controlId, line);
  if (!c) return kMixerInvalidControl;
  const bool uniform = c->flags & kMixerControlUniform;
  // One channel is always accepted, otherwise exactly those of the line: 1 or 2 on a stereo line,
  // only 1 for a uniform control.
  if (d->channels != 1 && (uniform || d->channels != (*line)->channels)) return kMmInvalidParam;
  // Both must match exactly, because the callers index the details array by them.
  if (d->multipleItems != itemsOf(*c) || d->detailBytes != entryBytes) return kMmInvalidParam;
  *control = c;
  return kMmOk;
}

} // namespace

namespace plat {

MmResult mixerOpen(MixerHandle* out, uint32_t device) {
  KVO_FAULT(sim::Op::MixerOpen, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!out) return kMmInvalidParam;
  if (device != 0) return kMmBadDeviceId;
  // The mixer is chosen only when no handle is open; further opens share the one in use, even if
  // KVO_MIXER has changed.
  if (!anyOpen(cur()) && !choose()) return kMmBadDeviceId;
  if (!cur().present) return kMmBadDeviceId;
  for (MixerHandle& slot : cur().handles) {
    if (slot == 0) {
      // One count for every mixer, so that no handle comes back.
      slot = kHandleBase + (++mixermodel::mixer.generation & 0xFFFF);
      *out = slot;
      return kMmOk;
    }
  }
  // Every slot is taken.
  return kMmAllocated;
}

MmResult mixerClose(MixerHandle h) {
  KVO_FAULT(sim::Op::MixerClose, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  for (MixerHandle& slot : cur().handles) {
    if (h != 0 && slot == h) {
      slot = 0;
      // The last handle closes a real mixer, and the next open chooses anew. The model has no
      // backend and keeps its values.
      if (cur().backend && !anyOpen(cur())) {
        cur().backend->close();
        current = &mixermodel::mixer;
      }
      return kMmOk;
    }
  }
  return kMmInvalidHandle;
}

MmResult mixerGetLineInfo(MixerHandle h, MixerLine* line, uint32_t flags) {
  KVO_FAULT(sim::Op::MixerGetLineInfo, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!valid(h)) return kMmInvalidHandle;
  if (!line) return kMmInvalidParam;
  // `line` is both question and answer: its component type is read here, then the whole record is
  // overwritten. The first line of that type wins.
  if (flags == kMixerLineByComponentType) {
    for (int i = 0; i < cur().lineCount; ++i) {
      if (cur().lines[i].componentType == line->componentType) {
        describe(cur().lines[i], line);
        return kMmOk;
      }
    }
    return kMixerInvalidLine;
  }
  if (flags == kMixerLineBySource) {
    // Compared as unsigned before the cast, so that a huge number cannot turn negative, and before
    // it indexes sourceCount.
    if (line->destination >= static_cast<uint32_t>(cur().destinations)) return kMixerInvalidLine;
    const int d = static_cast<int>(line->destination);
    if (line->source >= static_cast<uint32_t>(cur().sourceCount[d])) return kMixerInvalidLine;
    for (int i = 0; i < cur().lineCount; ++i) {
      const Line& l = cur().lines[i];
      if (l.source && l.destination == d && l.index == static_cast<int>(line->source)) {
        describe(l, line);
        return kMmOk;
      }
    }
  }
  return kMmInvalidParam;
}

MmResult mixerGetLineControls(MixerHandle h, MixerLineControls* lc, uint32_t flags) {
  KVO_FAULT(sim::Op::MixerGetLineControls, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!valid(h)) return kMmInvalidHandle;
  if (!lc || !lc->controls || lc->count == 0) return kMmInvalidParam;
  const Line* l = lineById(lc->lineId);
  if (!l) return kMixerInvalidLine;
  if (flags == kMixerControlsOneByType) {
    for (int k = 0; k < l->controlCount; ++k) {
      if (l->controls[k].type == lc->controlType) {
        describe(l->controls[k], lc->controls);
        return kMmOk;
      }
    }
    return kMixerInvalidControl;
  }
  if (flags == kMixerControlsAll) {
    // Must be the exact count: the loop fills that many entries of the caller's array.
    if (lc->count != static_cast<uint32_t>(l->controlCount)) return kMmInvalidParam;
    for (int k = 0; k < l->controlCount; ++k) describe(l->controls[k], &lc->controls[k]);
    return kMmOk;
  }
  return kMmInvalidParam;
}

MmResult mixerGetControlDetails(MixerHandle h, MixerControlDetails* d, uint32_t flags) {
  KVO_FAULT(sim::Op::MixerGetControlDetails, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!valid(h)) return kMmInvalidHandle;
  if (flags != kMixerDetailsValue && flags != kMixerDetailsListText) return kMmInvalidParam;
  const bool text = flags == kMixerDetailsListText;
  Control* c = nullptr;
  Line* l = nullptr;
  const MmResult r = checkDetails(d, text ? sizeof(MixerListText) : 4, &c, &l);
  if (r != kMmOk) return r;
  // Only a control with items has texts to give.
  if (text && itemsOf(*c) == 0) return kMmInvalidParam;
  // Brings c->values up to date from the real mixer. Texts need no such read, as they come from
  // the item names already laid out.
  if (!text && cur().backend && !cur().backend->read(*l, *c)) return kMmError;
  const uint32_t stored = storedChannels(*l, *c);
  const uint32_t items = c->items > 0 && itemsOf(*c) ? itemsOf(*c) : 1;
  for (uint32_t i = 0; i < items; ++i) {
    for (uint32_t k = 0; k < d->channels; ++k) {
      // Entries are ordered like the stored values: with two channels, item 1 of channel 0 is
      // entry 2. A caller asking for one channel of several gets the first.
      const uint32_t e = i * d->channels + k;
      if (text) {
        MixerListText& t = static_cast<MixerListText*>(d->details)[e];
        const Line* src = itemLine(*l, c->itemNames[i]);
        t.param1 = src ? src->id : 0;
        t.param2 = src ? src->componentType : 0;
        copyName(t.name, sizeof t.name, c->itemNames[i]);
      } else {
        static_cast<uint32_t*>(d->details)[e] = c->values[i * stored + (k < stored ? k : 0)];
      }
    }
  }
  return kMmOk;
}

MmResult mixerSetControlDetails(MixerHandle h, const MixerControlDetails* d) {
  KVO_FAULT(sim::Op::MixerSetControlDetails, static_cast<MmResult>(sim::armedResult()));
  std::lock_guard<std::mutex> g(mutex);
  ensure();
  if (!valid(h)) return kMmInvalidHandle;
  Control* c = nullptr;
  Line* l = nullptr;
  // Everything is checked before anything changes, so a refused call leaves the control as it was.
  const MmResult r = checkDetails(d, 4, &c, &l);
  if (r != kMmOk) return r;
  const uint32_t* v = static_cast<const uint32_t*>(d->details);
  const uint32_t items = itemsOf(*c) ? itemsOf(*c) : 1;
  if (list(*c)) {
    // Lists that are not single-choice skip this loop and accept any combination, including none.
    for (uint32_t k = 0; k < d->channels && singleChoice(*c); ++k) {
      uint32_t chosen = 0;
      for (uint32_t i = 0; i < items; ++i) chosen += v[i * d->channels + k] != 0;
      if (chosen != 1) return kMixerInvalidValue;
    }
  } else {
    for (uint32_t e = 0; e < items * d->channels; ++e)
      if (v[e] < c->minimum || v[e] > c->maximum) return kMixerInvalidValue;
  }
  // One channel given sets them all.
  const uint32_t stored = storedChannels(*l, *c);
  // Built apart from c->values, so that a failed write does not disturb them.
  uint32_t next[kMaxEntries];
  for (uint32_t i = 0; i < items; ++i) {
    for (uint32_t k = 0; k < stored; ++k) {
      // A single 500 for a stereo control becomes 500, 500.
      const uint32_t x = v[i * d->channels + (d->channels == 1 ? 0 : k)];
      // Any nonzero flag of a list is stored as 1.
      next[i * stored + k] = list(*c) ? x != 0 : x;
    }
  }
  // The real mixer comes first; the stored values follow only once it has accepted the new ones.
  if (cur().backend && !cur().backend->write(*l, *c, next)) return kMmError;
  std::copy(next, next + items * stored, c->values);
  return kMmOk;
}

} // namespace plat
