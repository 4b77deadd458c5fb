// Sinks of the software sound device: nothing, a WAV file, the pulse sound
// server and ALSA. The sound libraries are loaded at run time, so the engine
// runs on a machine that has neither.
#include "platform/posix/audio/sound_internal.h"

#include "base/wav_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

namespace plat::snd {
namespace {

void refuse(const char* sink, const char* why) {
  std::fprintf(stderr, "kvo32t2: sound output '%s' refused: %s\n", sink, why);
}

class NullSink final : public Sink {
public:
  void write(const int16_t*, uint32_t) override {}
  const char* name() const override { return "null"; }
};

// ---- WAV file ---------------------------------------------------------------

// The canonical header of the device's format: 16-bit stereo at the output rate.
void wavHeader(uint8_t* h, uint32_t dataBytes) {
  kvo::formWaveHeader(h, kOutputRate, 2, dataBytes);
}

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Everything played, as a 16-bit stereo WAV file whose sizes are fixed up when
// the sink closes. A file that would pass 4 GiB stops growing.
class WavSink final : public Sink {
public:
  explicit WavSink(int fd) : fd_(fd) {}
  const char* name() const override { return "wav"; }
  ~WavSink() override {
    uint8_t h[kvo::kWaveHeaderBytes];
    wavHeader(h, data_);
    if (::lseek(fd_, 0, SEEK_SET) == 0) writeAll(fd_, h, sizeof h);
    ::close(fd_);
  }
  void write(const int16_t* data, uint32_t frames) override {
    const uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    if (failed_ || data_ + bytes > 0xFFFFFFFFull - 36) return;
    if (!writeAll(fd_, data, bytes)) {
      failed_ = true;
      return;
    }
    data_ += static_cast<uint32_t>(bytes);
  }

  static Sink* open(const char* path) {
    if (!*path) {
      refuse("wav", "no file name given");
      return nullptr;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      const std::string why = std::string(path) + ": " + std::strerror(errno);
      refuse("wav", why.c_str());
      return nullptr;
    }
    uint8_t h[kvo::kWaveHeaderBytes];
    wavHeader(h, 0);
    if (!writeAll(fd, h, sizeof h)) {
      refuse("wav", "cannot write the header");
      ::close(fd);
      return nullptr;
    }
    Sink* s = new (std::nothrow) WavSink(fd);
    if (!s) ::close(fd);
    return s;
  }

private:
  int fd_;
  uint32_t data_ = 0;
  bool failed_ = false;
};

// A library loaded once and kept for the process (sound libraries start
// threads and register handlers that do not survive being unloaded).
void* loadLibrary(const char* name, std::string* why) {
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    *why = e ? e : name;
  }
  return h;
}

template <class F> bool bind(void* lib, const char* name, F* fn, std::string* why) {
  *fn = reinterpret_cast<F>(dlsym(lib, name));
  if (!*fn) *why = std::string("missing ") + name;
  return *fn != nullptr;
}

// ---- pulse ------------------------------------------------------------------

struct PaSampleFormat {
  int format; // 3: signed 16-bit little-endian
  uint32_t rate;
  uint8_t channels;
};
struct PaBufferAttr {
  uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
struct PaSimple;

struct PulseApi {
  PaSimple* (*create)(const char*, const char*, int, const char*, const char*, const PaSampleFormat*,
                      const void*, const PaBufferAttr*, int*);
  int (*write)(PaSimple*, const void*, size_t, int*);
  uint64_t (*latency)(PaSimple*, int*);
  int (*drain)(PaSimple*, int*);
  void (*release)(PaSimple*);
  const char* (*strerror)(int);
  bool ok = false;
  std::string why;

  PulseApi() {
    void* lib = loadLibrary("libpulse-simple.so.0", &why);
    ok = lib && bind(lib, "pa_simple_new", &create, &why) &&
         bind(lib, "pa_simple_write", &write, &why) &&
         bind(lib, "pa_simple_get_latency", &latency, &why) &&
         bind(lib, "pa_simple_drain", &drain, &why) && bind(lib, "pa_simple_free", &release, &why) &&
         bind(lib, "pa_strerror", &strerror, &why);
  }
};

PulseApi& pulse() {
  static PulseApi api;
  return api;
}

class PulseSink final : public Sink {
public:
  explicit PulseSink(PaSimple* s) : s_(s) {}
  const char* name() const override { return "pulse"; }
  ~PulseSink() override {
    int err = 0;
    pulse().drain(s_, &err);
    pulse().release(s_);
  }
  void write(const int16_t* data, uint32_t frames) override {
    int err = 0;
    pulse().write(s_, data, static_cast<size_t>(frames) * 4, &err);
  }
  bool paced() const override { return true; }
  uint32_t delayFrames() override {
    int err = 0;
    const uint64_t us = pulse().latency(s_, &err);
    if (err != 0 || us > 10000000) return 0;
    return static_cast<uint32_t>(us * kOutputRate / 1000000);
  }

  static Sink* open(const char* device) {
    PulseApi& api = pulse();
    if (!api.ok) {
      refuse("pulse", api.why.c_str());
      return nullptr;
    }
    const PaSampleFormat format{3, kOutputRate, 2};
    // A short explicit buffer: 30 ms in the server, topped up every 10 ms.
    const PaBufferAttr attr{0xFFFFFFFFu, kSinkTargetFrames * 4, 0xFFFFFFFFu, kOutputRate / 100 * 4,
                            0xFFFFFFFFu};
    int err = 0;
    PaSimple* s = api.create(nullptr, "kvo32t2", 1, device && *device ? device : nullptr, "playback",
                             &format, nullptr, &attr, &err);
    if (!s) {
      refuse("pulse", api.strerror(err));
      return nullptr;
    }
    Sink* sink = new (std::nothrow) PulseSink(s);
    if (!sink) api.release(s);
    return sink;
  }

private:
  PaSimple* s_;
};

// ---- ALSA -------------------------------------------------------------------

struct AlsaPcm;

struct AlsaApi {
  int (*open)(AlsaPcm**, const char*, int, int);
  int (*setParams)(AlsaPcm*, int, int, unsigned, unsigned, int, unsigned);
  long (*writei)(AlsaPcm*, const void*, unsigned long);
  int (*recover)(AlsaPcm*, int, int);
  int (*delay)(AlsaPcm*, long*);
  int (*drain)(AlsaPcm*);
  int (*close)(AlsaPcm*);
  const char* (*strerror)(int);
  bool ok = false;
  std::string why;

  AlsaApi() {
    void* lib = loadLibrary("libasound.so.2", &why);
    ok = lib && bind(lib, "snd_pcm_open", &open, &why) &&
         bind(lib, "snd_pcm_set_params", &setParams, &why) &&
         bind(lib, "snd_pcm_writei", &writei, &why) &&
         bind(lib, "snd_pcm_recover", &recover, &why) && bind(lib, "snd_pcm_delay", &delay, &why) &&
         bind(lib, "snd_pcm_drain", &drain, &why) && bind(lib, "snd_pcm_close", &close, &why) &&
         bind(lib, "snd_strerror", &strerror, &why);
  }
};

AlsaApi& alsa() {
  static AlsaApi api;
  return api;
}

class AlsaSink final : public Sink {
public:
  explicit AlsaSink(AlsaPcm* p) : p_(p) {}
  const char* name() const override { return "alsa"; }
  ~AlsaSink() override {
    alsa().drain(p_);
    alsa().close(p_);
  }
  void write(const int16_t* data, uint32_t frames) override {
    AlsaApi& api = alsa();
    int tries = 0;
    while (frames > 0 && tries < 4) {
      const long n = api.writei(p_, data, frames);
      if (n < 0) {
        ++tries;
        if (api.recover(p_, static_cast<int>(n), 1) < 0) return;
        continue;
      }
      data += 2 * n;
      frames -= static_cast<uint32_t>(n);
    }
  }
  bool paced() const override { return true; }
  uint32_t delayFrames() override {
    long d = 0;
    if (alsa().delay(p_, &d) < 0 || d < 0) return 0;
    return static_cast<uint32_t>(d);
  }

  static Sink* open(const char* device) {
    AlsaApi& api = alsa();
    if (!api.ok) {
      refuse("alsa", api.why.c_str());
      return nullptr;
    }
    const char* name = device && *device ? device : "default";
    AlsaPcm* p = nullptr;
    int err = api.open(&p, name, 0 /* playback */, 0);
    if (err < 0) {
      const std::string why = std::string(name) + ": " + api.strerror(err);
      refuse("alsa", why.c_str());
      return nullptr;
    }
    // Signed 16-bit little-endian, interleaved, stereo, 44100 Hz, 30 ms.
    err = api.setParams(p, 2, 3, 2, kOutputRate, 1, kSinkTargetFrames * 1000000 / kOutputRate);
    if (err < 0) {
      const std::string why = std::string(name) + ": " + api.strerror(err);
      refuse("alsa", why.c_str());
      api.close(p);
      return nullptr;
    }
    Sink* sink = new (std::nothrow) AlsaSink(p);
    if (!sink) api.close(p);
    return sink;
  }

private:
  AlsaPcm* p_;
};

bool startsWith(const char* s, const char* word, const char** rest) {
  const size_t n = std::strlen(word);
  if (std::strncmp(s, word, n) != 0) return false;
  if (s[n] == 0) {
    *rest = s + n;
    return true;
  }
  if (s[n] == ':') {
    *rest = s + n + 1;
    return true;
  }
  return false;
}

} // namespace

Sink* openSink(const char* choice) {
  if (!choice || !*choice) {
    if (Sink* s = PulseSink::open(nullptr)) return s;
    if (Sink* s = AlsaSink::open(nullptr)) return s;
    return new (std::nothrow) NullSink;
  }
  const char* rest = nullptr;
  if (std::strcmp(choice, "null") == 0) return new (std::nothrow) NullSink;
  if (std::strncmp(choice, "wav:", 4) == 0) return WavSink::open(choice + 4);
  if (startsWith(choice, "pulse", &rest)) return PulseSink::open(rest);
  if (startsWith(choice, "alsa", &rest)) return AlsaSink::open(rest);
  refuse(choice, "unknown output (use null, wav:PATH, pulse[:SINK] or alsa[:DEVICE])");
  return nullptr;
}

} // namespace plat::snd
