// The pulse sound server as the mixer (libpulse, loaded at run time): the
// speakers' line is the default sink's volume, the wave line the volume of
// this process's own playback stream where one is open (else the sink's), the
// recording lines the default source's volume, and the recording line's list
// its ports, where it has ports. Volumes are uniform controls of 0 ... 65535
// (the server's 100 % at 65535, converted by toReal and fromReal); a read
// gives the loudest channel, a write scales the channels so that the loudest
// takes the value (the balance kept).
// Every value is asked of the server at each call, so a change made outside
// the engine is what the next read gives.
#include "platform/posix/audio/loader.h"
#include "platform/posix/models/mixer_model.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace plat::mixermodel {
namespace {

using namespace sndlib;
using Clock = std::chrono::steady_clock;

enum Bind : uint32_t { kSinkVolume = 1, kWaveVolume, kSourceVolume, kSourcePort };

// Every exchange with the server ends within this time.
constexpr auto kDeadline = std::chrono::seconds(2);

PaMainloop* loop = nullptr;
PaContext* context = nullptr;
// The recording source's ports, one per list item, when the lines were laid out.
std::string portNames[sim::kMixerMaxItems];
std::string itemNames[sim::kMixerMaxItems];
int portCount = 0;

// Runs the main loop until `done` says so; false when the connection fails
// or the deadline passes.
template <class Done> bool runUntil(Done done) {
  const PulseApi& a = pulse();
  const Clock::time_point end = Clock::now() + kDeadline;
  while (!done()) {
    const int state = a.contextState(context);
    if (state == kPaContextFailed || state == kPaContextTerminated) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    if (a.prepare(loop, static_cast<int>(left)) < 0 || a.poll(loop) < 0 || a.dispatch(loop) < 0)
      return false;
  }
  return true;
}

// Waits for an operation; false when it did not complete.
bool finish(PaOperation* op) {
  const PulseApi& a = pulse();
  if (!op) return false;
  const bool done = runUntil([op, &a] { return a.operationState(op) != kPaOperationRunning; });
  if (!done) a.operationCancel(op);
  a.operationUnref(op);
  return done;
}

struct Answer {
  bool done = false, found = false;
};

struct Defaults : Answer {
  std::string sink, source;
};

bool defaults(Defaults* d) {
  auto cb = [](PaContext*, const PaServerInfo* i, void* u) {
    auto* d = static_cast<Defaults*>(u);
    if (i) {
      d->found = true;
      d->sink = i->defaultSinkName ? i->defaultSinkName : "";
      d->source = i->defaultSourceName ? i->defaultSourceName : "";
    }
  };
  return finish(pulse().serverInfo(context, cb, d)) && d->found;
}

struct Volume : Answer {
  PaCvolume volume{};
  uint32_t index = 0;
};

bool sinkVolume(const std::string& sink, Volume* v) {
  auto cb = [](PaContext*, const PaSinkInfo* i, int eol, void* u) {
    auto* v = static_cast<Volume*>(u);
    if (eol == 0 && i && !v->found) {
      v->found = true;
      v->volume = i->volume;
    }
  };
  return finish(pulse().sinkInfo(context, sink.c_str(), cb, v)) && v->found;
}

struct Source : Volume {
  int ports = 0;
  std::string portNames[sim::kMixerMaxItems], portDescriptions[sim::kMixerMaxItems];
  std::string active;
};

bool sourceInfo(const std::string& source, Source* s) {
  auto cb = [](PaContext*, const PaSourceInfo* i, int eol, void* u) {
    auto* s = static_cast<Source*>(u);
    if (eol != 0 || !i || s->found) return;
    s->found = true;
    s->volume = i->volume;
    for (uint32_t k = 0; k < i->portCount && s->ports < sim::kMixerMaxItems; ++k) {
      const PaPortInfo* p = i->ports[k];
      if (!p || !p->name) continue;
      s->portNames[s->ports] = p->name;
      s->portDescriptions[s->ports++] = p->description ? p->description : p->name;
    }
    if (i->activePort && i->activePort->name) s->active = i->activePort->name;
  };
  return finish(pulse().sourceInfo(context, source.c_str(), cb, s)) && s->found;
}

// This process's first playback stream.
bool ownStream(Volume* v) {
  auto cb = [](PaContext*, const PaSinkInputInfo* i, int eol, void* u) {
    auto* v = static_cast<Volume*>(u);
    if (eol != 0 || !i || v->found || !i->proplist) return;
    const char* pid = pulse().proplistGets(i->proplist, "application.process.id");
    char own[24];
    std::snprintf(own, sizeof own, "%ld", static_cast<long>(::getpid()));
    if (pid && std::strcmp(pid, own) == 0) {
      v->found = true;
      v->index = i->index;
      v->volume = i->volume;
    }
  };
  return finish(pulse().sinkInputs(context, cb, v)) && v->found;
}

void noteSuccess(PaContext*, int success, void* u) { *static_cast<bool*>(u) = success != 0; }

uint32_t loudest(const PaCvolume& v) {
  uint32_t m = 0;
  for (int k = 0; k < v.channels && k < kPaChannelsMax; ++k) m = v.values[k] > m ? v.values[k] : m;
  return m;
}

// The channels scaled so that the loudest becomes `c` (all `c` from silence).
PaCvolume scaled(PaCvolume v, uint32_t c) {
  if (v.channels == 0 || v.channels > kPaChannelsMax) v.channels = 2;
  int64_t values[kPaChannelsMax];
  for (int k = 0; k < v.channels; ++k) values[k] = v.values[k];
  keepBalance(values, v.channels, 0, toReal(c, 0, kPaVolumeNorm));
  for (int k = 0; k < v.channels; ++k) v.values[k] = static_cast<uint32_t>(values[k]);
  return v;
}

bool open(Mixer& into, const char*) {
  const PulseApi& a = pulse();
  if (!a.ok) return false;
  loop = a.mainloopNew();
  if (!loop) return false;
  context = a.contextNew(a.mainloopApi(loop), "kvo32t2 mixer");
  bool ready = context && a.connect(context, nullptr, kPaContextNoAutospawn, nullptr) >= 0 &&
               runUntil([&a] { return a.contextState(context) == kPaContextReady; });
  Defaults d;
  ready = ready && defaults(&d);
  if (!ready) {
    if (context) {
      a.disconnect(context);
      a.contextUnref(context);
    }
    a.mainloopFree(loop);
    context = nullptr;
    loop = nullptr;
    return false;
  }
  Source s;
  portCount = 0;
  if (!d.source.empty() && sourceInfo(d.source, &s)) {
    bool mic = false;
    for (int k = 0; k < s.ports; ++k) {
      portNames[portCount] = s.portNames[k];
      itemNames[portCount++] =
          choiceName(s.portDescriptions[k], s.portNames[k] + " " + s.portDescriptions[k], &mic);
    }
  }
  sim::MixerControlModel volume;
  volume.type = kMixerControlVolume;
  volume.flags = kMixerControlUniform;
  volume.maximum = kRealFull;
  sim::MixerModel m;
  m.destinations[0].line = {kMixerDstSpeakers, "Speakers", 2, {volume}};
  m.destinations[0].sources[0] = {kMixerSrcWaveOut, "Wave", 2, {volume}};
  m.destinations[1].line = {kMixerDstWaveIn, "Recording", 2, {}};
  if (portCount > 0) {
    sim::MixerControlModel& mux = m.destinations[1].line.controls[0];
    mux.type = kMixerControlMux;
    mux.flags = kMixerControlUniform | kMixerControlMultiple;
    mux.maximum = 1;
    mux.value = 1;
    for (int k = 0; k < portCount; ++k) mux.items[k] = itemNames[k].c_str();
  }
  m.destinations[1].sources[0] = {kMixerSrcMicrophone, "Microphone", 2, {volume}};
  m.destinations[1].sources[1] = {kMixerSrcLine, "Line", 2, {volume}};
  layOut(into, m);
  for (int i = 0; i < into.lineCount; ++i) {
    Line& l = into.lines[i];
    for (int k = 0; k < l.controlCount; ++k) {
      Control& c = l.controls[k];
      if (c.type == kMixerControlMux) c.bind = kSourcePort;
      else if (l.componentType == kMixerDstSpeakers) c.bind = kSinkVolume;
      else if (l.componentType == kMixerSrcWaveOut) c.bind = kWaveVolume;
      else c.bind = kSourceVolume;
    }
  }
  return true;
}

void close() {
  const PulseApi& a = pulse();
  if (context) {
    a.disconnect(context);
    a.contextUnref(context);
  }
  if (loop) a.mainloopFree(loop);
  context = nullptr;
  loop = nullptr;
}

bool read(const Line&, Control& c) {
  Defaults d;
  if (!defaults(&d)) return false;
  Volume v;
  switch (c.bind) {
    case kWaveVolume:
      if (!ownStream(&v) && !sinkVolume(d.sink, &v)) return false;
      break;
    case kSinkVolume:
      if (!sinkVolume(d.sink, &v)) return false;
      break;
    case kSourceVolume:
    case kSourcePort: {
      Source s;
      if (!sourceInfo(d.source, &s)) return false;
      if (c.bind == kSourcePort) {
        for (int k = 0; k < portCount; ++k) c.values[k] = portNames[k] == s.active;
        return true;
      }
      v.volume = s.volume;
      break;
    }
    default:
      return false;
  }
  c.values[0] = fromReal(loudest(v.volume), 0, kPaVolumeNorm);
  return true;
}

bool write(const Line&, const Control& c, const uint32_t* values) {
  const PulseApi& a = pulse();
  Defaults d;
  if (!defaults(&d)) return false;
  bool ok = false;
  PaOperation* op = nullptr;
  Volume v;
  switch (c.bind) {
    case kWaveVolume:
      if (ownStream(&v)) {
        const PaCvolume cv = scaled(v.volume, values[0]);
        op = a.setSinkInputVolume(context, v.index, &cv, noteSuccess, &ok);
        break;
      }
      [[fallthrough]];
    case kSinkVolume: {
      if (!sinkVolume(d.sink, &v)) return false;
      const PaCvolume cv = scaled(v.volume, values[0]);
      op = a.setSinkVolume(context, d.sink.c_str(), &cv, noteSuccess, &ok);
      break;
    }
    case kSourceVolume: {
      Source s;
      if (!sourceInfo(d.source, &s)) return false;
      const PaCvolume cv = scaled(s.volume, values[0]);
      op = a.setSourceVolume(context, d.source.c_str(), &cv, noteSuccess, &ok);
      break;
    }
    case kSourcePort:
      for (int k = 0; k < portCount && !op; ++k)
        if (values[k]) op = a.setSourcePort(context, d.source.c_str(), portNames[k].c_str(), noteSuccess, &ok);
      break;
    default:
      return false;
  }
  return finish(op) && ok;
}

} // namespace

const Backend& pulseBackend() {
  static const Backend b{"pulse", open, close, read, write};
  return b;
}

} // namespace plat::mixermodel
