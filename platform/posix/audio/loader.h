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
// open; the second form says "what: why".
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

// Opens a pulse stream of signed 16-bit `channels` at `rate` on `device` (null
// or "": the server's default) with the buffer `attr`; null, refused on
// stderr for `direction`, when it does not open.
PaSimple* openPulse(const char* direction, const char* device, int stream, const char* streamName,
                    uint32_t rate, uint8_t channels, const PaBufferAttr& attr);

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
// little-endian interleaved `channels` at `rate` with `latencyUs` of buffer;
// null, refused on stderr for `direction`, when it does not open.
AlsaPcm* openAlsa(const char* direction, const char* device, int stream, unsigned channels,
                  unsigned rate, unsigned latencyUs);

// A `T` made around an open stream; null when there is none or it cannot be
// made (the stream is then closed with `close`).
template <class T, class Stream, class Close> T* adopt(Stream* s, Close close) {
  if (!s) return nullptr;
  T* t = new (std::nothrow) T(s);
  if (!t) close(s);
  return t;
}

} // namespace plat::sndlib
