// The sound libraries of Linux, loaded at run time so the engine runs on a
// machine that has none of them: each library's functions as a table, bound
// the first time it is asked for, and the opens of a pulse or ALSA stream that
// the sound device's sinks and the wave input's sources share. Every refusal
// is explained on stderr.
//
// A further table (another part of a library, or another library) is a struct
// of function pointers with `ok` and `why`, and a function that fills it once
// with a Binder (loader.cpp).
#pragma once

#include <cstdint>
#include <new>
#include <string>

namespace plat::sndlib {

// Prints why the sound `direction` ("output" or "input") named `name` does not
// open; the second form says "what: why". A null `direction` is a quiet
// question: nothing is printed.
void refuse(const char* direction, const char* name, const char* why);
void refuse(const char* direction, const char* name, const std::string& what, const char* why);

// True when `s` is `word` alone or `word:REST`; *rest is then REST ("" for
// the word alone).
bool startsWith(const char* s, const char* word, const char** rest);

// Opens what `choice` names, "pulse[:NAME]" or "alsa[:NAME]", with `pulse` or
// `alsa` on NAME ("" for none); any other choice is refused for `direction`
// as unknown, with `known` saying what is.
template <class T>
T* openChosen(const char* direction, const char* choice, const char* known,
              T* (*pulse)(const char*), T* (*alsa)(const char*)) {
  const char* rest = nullptr;
  if (startsWith(choice, "pulse", &rest)) return pulse(rest);
  if (startsWith(choice, "alsa", &rest)) return alsa(rest);
  refuse(direction, choice, (std::string("unknown ") + direction + " (use " + known + ")").c_str());
  return nullptr;
}

// ---- pulse: the simple API (libpulse-simple) ---------------------------------

struct PaSampleFormat {
  int format; // 3: signed 16-bit little-endian
  uint32_t rate;
  uint8_t channels;
};
struct PaBufferAttr {
  uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
struct PaSimple;

struct PulseSimpleApi {
  PaSimple* (*create)(const char*, const char*, int, const char*, const char*,
                      const PaSampleFormat*, const void*, const PaBufferAttr*, int*);
  int (*write)(PaSimple*, const void*, size_t, int*);
  int (*read)(PaSimple*, void*, size_t, int*);
  uint64_t (*latency)(PaSimple*, int*);
  int (*drain)(PaSimple*, int*);
  void (*release)(PaSimple*);
  const char* (*strerror)(int);
  bool ok = false;
  std::string why; // what failed to load, when not ok
};
const PulseSimpleApi& pulseSimple();

// The stream directions of pa_simple_new.
constexpr int kPulsePlayback = 1;
constexpr int kPulseRecord = 2;

// Opens a pulse stream of `channels` at `rate` on `device` (null or "": the
// server's default) with the buffer `attr`, signed 16-bit samples (unsigned
// 8-bit for `bits` 8); null, refused on stderr for `direction`, when it does
// not open.
PaSimple* openPulse(const char* direction, const char* device, int stream, const char* streamName,
                    uint32_t rate, uint8_t channels, const PaBufferAttr& attr, unsigned bits = 16);

// ---- pulse: the asynchronous API (libpulse), for the mixer ---------------------
//
// The records below are the leading fields of libpulse's own, as its ABI
// (libpulse.so.0) has kept them; only these fields are read.

constexpr int kPaChannelsMax = 32;
struct PaCvolume {
  uint8_t channels;
  uint32_t values[kPaChannelsMax]; // PA_VOLUME_NORM (65536) is 100 %
};
struct PaChannelMap {
  uint8_t channels;
  int map[kPaChannelsMax];
};
struct PaServerInfo {
  const char *userName, *hostName, *serverVersion, *serverName;
  PaSampleFormat sampleSpec;
  const char* defaultSinkName;
  const char* defaultSourceName;
};
struct PaSinkInfo {
  const char* name;
  uint32_t index;
  const char* description;
  PaSampleFormat sampleSpec;
  PaChannelMap channelMap;
  uint32_t ownerModule;
  PaCvolume volume;
};
struct PaPortInfo {
  const char* name;
  const char* description;
  uint32_t priority;
  int available;
};
struct PaProplist;
struct PaSourceInfo {
  const char* name;
  uint32_t index;
  const char* description;
  PaSampleFormat sampleSpec;
  PaChannelMap channelMap;
  uint32_t ownerModule;
  PaCvolume volume;
  int mute;
  uint32_t monitorOfSink;
  const char* monitorOfSinkName;
  uint64_t latency;
  const char* driver;
  int flags;
  PaProplist* proplist;
  uint64_t configuredLatency;
  uint32_t baseVolume;
  int state;
  uint32_t volumeSteps;
  uint32_t card;
  uint32_t portCount;
  PaPortInfo** ports;
  PaPortInfo* activePort;
};
struct PaSinkInputInfo {
  uint32_t index;
  const char* name;
  uint32_t ownerModule, client, sink;
  PaSampleFormat sampleSpec;
  PaChannelMap channelMap;
  PaCvolume volume;
  uint64_t bufferUsec, sinkUsec;
  const char* resampleMethod;
  const char* driver;
  int mute;
  PaProplist* proplist;
};

struct PaMainloop;
struct PaMainloopApi;
struct PaContext;
struct PaOperation;

struct PulseApi {
  using ServerInfoCb = void (*)(PaContext*, const PaServerInfo*, void*);
  using SinkInfoCb = void (*)(PaContext*, const PaSinkInfo*, int, void*);
  using SourceInfoCb = void (*)(PaContext*, const PaSourceInfo*, int, void*);
  using SinkInputInfoCb = void (*)(PaContext*, const PaSinkInputInfo*, int, void*);
  using SuccessCb = void (*)(PaContext*, int, void*);

  PaMainloop* (*mainloopNew)();
  PaMainloopApi* (*mainloopApi)(PaMainloop*);
  int (*prepare)(PaMainloop*, int);
  int (*poll)(PaMainloop*);
  int (*dispatch)(PaMainloop*);
  void (*mainloopFree)(PaMainloop*);
  PaContext* (*contextNew)(PaMainloopApi*, const char*);
  int (*connect)(PaContext*, const char*, int, const void*);
  int (*contextState)(PaContext*);
  void (*disconnect)(PaContext*);
  void (*contextUnref)(PaContext*);
  PaOperation* (*serverInfo)(PaContext*, ServerInfoCb, void*);
  PaOperation* (*sinkInfo)(PaContext*, const char*, SinkInfoCb, void*);
  PaOperation* (*setSinkVolume)(PaContext*, const char*, const PaCvolume*, SuccessCb, void*);
  PaOperation* (*sourceInfo)(PaContext*, const char*, SourceInfoCb, void*);
  PaOperation* (*setSourceVolume)(PaContext*, const char*, const PaCvolume*, SuccessCb, void*);
  PaOperation* (*setSourcePort)(PaContext*, const char*, const char*, SuccessCb, void*);
  PaOperation* (*sinkInputs)(PaContext*, SinkInputInfoCb, void*);
  PaOperation* (*setSinkInputVolume)(PaContext*, uint32_t, const PaCvolume*, SuccessCb, void*);
  int (*operationState)(PaOperation*);
  void (*operationCancel)(PaOperation*);
  void (*operationUnref)(PaOperation*);
  const char* (*proplistGets)(PaProplist*, const char*);
  bool ok = false;
  std::string why; // what failed to load, when not ok
};
const PulseApi& pulse();

// Context and operation states used.
constexpr int kPaContextReady = 4;
constexpr int kPaContextFailed = 5;
constexpr int kPaContextTerminated = 6;
constexpr int kPaOperationRunning = 0;
constexpr int kPaContextNoAutospawn = 1;
constexpr uint32_t kPaVolumeNorm = 0x10000;

// ---- ALSA: the PCM API (libasound) --------------------------------------------

struct AlsaPcm;

struct AlsaPcmApi {
  int (*open)(AlsaPcm**, const char*, int, int);
  int (*setParams)(AlsaPcm*, int, int, unsigned, unsigned, int, unsigned);
  long (*writei)(AlsaPcm*, const void*, unsigned long);
  long (*readi)(AlsaPcm*, void*, unsigned long);
  int (*recover)(AlsaPcm*, int, int);
  int (*delay)(AlsaPcm*, long*);
  int (*drain)(AlsaPcm*);
  int (*close)(AlsaPcm*);
  const char* (*strerror)(int);
  // The library's own messages ("ALSA lib pcm.c:...") go to this handler;
  // alsaPcm() sets one that drops them: each refusal is explained once, by
  // refuse().
  using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                const char* fmt, ...);
  int (*setErrorHandler)(ErrorHandler);
  bool ok = false;
  std::string why; // what failed to load, when not ok
};
const AlsaPcmApi& alsaPcm();

// The streams of snd_pcm_open.
constexpr int kAlsaPlayback = 0;
constexpr int kAlsaCapture = 1;

// Opens the ALSA PCM `device` (null or "": "default") for signed 16-bit
// little-endian (unsigned 8-bit for `bits` 8) interleaved `channels` at
// `rate` with `latencyUs` of buffer; null, refused on stderr for `direction`,
// when it does not open.
AlsaPcm* openAlsa(const char* direction, const char* device, int stream, unsigned channels,
                  unsigned rate, unsigned latencyUs, unsigned bits = 16);

// ---- ALSA: the simple mixer API (libasound) ----------------------------------

struct AlsaMixer;
struct AlsaMixerElem;

struct AlsaMixerApi {
  int (*open)(AlsaMixer**, int);
  int (*close)(AlsaMixer*);
  // The mixer reads its control device's events without waiting: the next
  // handleEvents takes in changes made outside and returns at once.
  int (*attach)(AlsaMixer*, const char*);
  int (*selemRegister)(AlsaMixer*, void*, void*);
  int (*load)(AlsaMixer*);
  int (*handleEvents)(AlsaMixer*);
  AlsaMixerElem* (*first)(AlsaMixer*);
  AlsaMixerElem* (*next)(AlsaMixerElem*);
  const char* (*name)(AlsaMixerElem*);
  unsigned (*index)(AlsaMixerElem*);
  int (*hasPlaybackVolume)(AlsaMixerElem*);
  int (*hasPlaybackChannel)(AlsaMixerElem*, int);
  int (*playbackRange)(AlsaMixerElem*, long*, long*);
  int (*getPlayback)(AlsaMixerElem*, int, long*);
  int (*setPlayback)(AlsaMixerElem*, int, long);
  int (*hasCaptureVolume)(AlsaMixerElem*);
  int (*hasCaptureChannel)(AlsaMixerElem*, int);
  int (*captureRange)(AlsaMixerElem*, long*, long*);
  int (*getCapture)(AlsaMixerElem*, int, long*);
  int (*setCapture)(AlsaMixerElem*, int, long);
  int (*hasCaptureSwitch)(AlsaMixerElem*);
  int (*getCaptureSwitch)(AlsaMixerElem*, int, int*);
  int (*setCaptureSwitchAll)(AlsaMixerElem*, int);
  int (*isEnumCapture)(AlsaMixerElem*);
  int (*enumItems)(AlsaMixerElem*);
  int (*enumItemName)(AlsaMixerElem*, unsigned, size_t, char*);
  int (*getEnumItem)(AlsaMixerElem*, int, unsigned*);
  int (*setEnumItem)(AlsaMixerElem*, int, unsigned);
  const char* (*strerror)(int);
  bool ok = false;
  std::string why; // what failed to load, when not ok
};
// Bound with the PCM table's quiet error handler.
const AlsaMixerApi& alsaMixer();

// The channels of an element: 0 (front left, or mono) ... 31.
constexpr int kAlsaChannels = 32;

// A `T` made around an open stream; null when there is none or it cannot be
// made (the stream is then closed with `close`).
template <class T, class Stream, class Close> T* adopt(Stream* s, Close close) {
  if (!s) return nullptr;
  T* t = new (std::nothrow) T(s);
  if (!t) close(s);
  return t;
}

} // namespace plat::sndlib
