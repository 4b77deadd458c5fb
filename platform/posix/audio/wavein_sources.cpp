// Sources of the Linux wave input: a WAV file as the microphone, pulse and
// ALSA capture. The sound libraries are loaded at run time, so the engine runs
// on a machine that has neither; every refusal is explained on stderr.
#include "platform/posix/audio/wavein_internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace plat::input {
namespace {

void refuse(const char* source, const char* why) {
  std::fprintf(stderr, "kvo32t2: sound input '%s' refused: %s\n", source, why);
}

void refuse(const char* source, const std::string& what, const char* why) {
  refuse(source, (what + ": " + why).c_str());
}

// ---- a WAV file -------------------------------------------------------------

uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool readAt(int fd, void* out, size_t n, uint64_t at) {
  return ::pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

// The samples of a 16-bit mono 44100 Hz PCM WAV file, read as they are due.
// A file that ends early or fails to read goes on as silence.
class FileSource final : public Source {
 public:
  FileSource(int fd, uint64_t start, uint64_t samples)
      : fd_(fd), start_(start), samples_(samples) {}
  ~FileSource() override { ::close(fd_); }
  const char* name() const override { return "file"; }
  bool clocked() const override { return true; }
  void rewind() override { pos_ = 0; }

  uint32_t read(int16_t* out, uint32_t max) override {
    uint32_t n = 0;
    if (pos_ < samples_) {
      const uint64_t left = samples_ - pos_;
      n = left < max ? static_cast<uint32_t>(left) : max;
      const ssize_t got =
          ::pread(fd_, out, 2 * static_cast<size_t>(n), static_cast<off_t>(start_ + 2 * pos_));
      const uint32_t whole = got > 0 ? static_cast<uint32_t>(got) / 2 : 0;
      if (whole < n) samples_ = pos_ + whole; // the rest is gone: silence from here
      n = whole;
      pos_ += n;
    }
    std::memset(out + n, 0, 2 * static_cast<size_t>(max - n));
    return max;
  }

  static Source* open(const char* path) {
    if (!*path) {
      refuse("file", "no file name given");
      return nullptr;
    }
    // Non-blocking, so that a FIFO cannot hold the open; only regular files are
    // read.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      refuse("file", path, std::strerror(errno));
      return nullptr;
    }
    uint64_t start = 0, bytes = 0;
    const char* why = parse(fd, &start, &bytes);
    if (why) {
      refuse("file", path, why);
      ::close(fd);
      return nullptr;
    }
    Source* s = new (std::nothrow) FileSource(fd, start, bytes / 2);
    if (!s) ::close(fd);
    return s;
  }

 private:
  // Finds the format and the data of the file; null when it is a suitable WAV
  // file, else what is wrong with it.
  static const char* parse(int fd, uint64_t* dataStart, uint64_t* dataBytes) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t h[12];
    if (!readAt(fd, h, sizeof h, 0) || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WAVE", 4) != 0)
      return "not a WAV file";
    bool haveFormat = false, haveData = false;
    uint8_t f[16] = {};
    // Every chunk moves on by at least its 8-byte head, so the walk ends.
    for (uint64_t at = 12; at + 8 <= size && !(haveFormat && haveData);) {
      uint8_t c[8];
      if (!readAt(fd, c, sizeof c, at)) break;
      const uint64_t n = le32(c + 4);
      if (std::memcmp(c, "fmt ", 4) == 0 && n >= 16 && readAt(fd, f, sizeof f, at + 8))
        haveFormat = true;
      if (std::memcmp(c, "data", 4) == 0) {
        haveData = true;
        *dataStart = at + 8;
        // A stated length past the end (a file still being written) counts
        // what is there.
        *dataBytes = n < size - (at + 8) ? n : size - (at + 8);
      }
      at += 8 + n + (n & 1);
    }
    if (!haveFormat) return "no format chunk";
    if (le16(f) != 1 || le16(f + 2) != 1 || le32(f + 4) != kInputRate || le16(f + 14) != 16 ||
        le16(f + 12) != 2)
      return "not 16-bit mono 44100 Hz PCM";
    if (!haveData) return "no data chunk";
    if (::fcntl(fd, F_SETFL, 0) != 0) return std::strerror(errno);
    return nullptr;
  }

  int fd_;
  uint64_t start_;   // file offset of the first sample
  uint64_t samples_; // samples the file holds
  uint64_t pos_ = 0; // next sample
};

// ---- the sound libraries ----------------------------------------------------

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

template <class F>
bool bind(void* lib, const char* name, F* fn, std::string* why) {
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
  PaSimple* (*create)(const char*, const char*, int, const char*, const char*,
                      const PaSampleFormat*, const void*, const PaBufferAttr*, int*);
  int (*read)(PaSimple*, void*, size_t, int*);
  void (*release)(PaSimple*);
  const char* (*strerror)(int);
  bool ok = false;
  std::string why;

  PulseApi() {
    void* lib = loadLibrary("libpulse-simple.so.0", &why);
    ok = lib && bind(lib, "pa_simple_new", &create, &why) &&
         bind(lib, "pa_simple_read", &read, &why) && bind(lib, "pa_simple_free", &release, &why) &&
         bind(lib, "pa_strerror", &strerror, &why);
  }
};

PulseApi& pulse() {
  static PulseApi api;
  return api;
}

class PulseSource final : public Source {
 public:
  explicit PulseSource(PaSimple* s) : s_(s) {}
  ~PulseSource() override { pulse().release(s_); }
  const char* name() const override { return "pulse"; }
  bool clocked() const override { return false; }
  uint32_t read(int16_t* out, uint32_t max) override {
    int err = 0;
    return pulse().read(s_, out, 2 * static_cast<size_t>(max), &err) < 0 ? 0 : max;
  }

  static Source* open(const char* device) {
    PulseApi& api = pulse();
    if (!api.ok) {
      refuse("pulse", api.why.c_str());
      return nullptr;
    }
    const PaSampleFormat format{3, kInputRate, 1};
    // A short explicit buffer: the server hands sound over every 10 ms.
    const PaBufferAttr attr{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, kDevicePiece * 2};
    int err = 0;
    PaSimple* s =
        api.create(nullptr, "kvo32t2", 2 /* record */, device && *device ? device : nullptr,
                   "recording", &format, nullptr, &attr, &err);
    if (!s) {
      refuse("pulse", api.strerror(err));
      return nullptr;
    }
    Source* src = new (std::nothrow) PulseSource(s);
    if (!src) api.release(s);
    return src;
  }

 private:
  PaSimple* s_;
};

// ---- ALSA -------------------------------------------------------------------

struct AlsaPcm;

struct AlsaApi {
  int (*open)(AlsaPcm**, const char*, int, int);
  int (*setParams)(AlsaPcm*, int, int, unsigned, unsigned, int, unsigned);
  long (*readi)(AlsaPcm*, void*, unsigned long);
  int (*recover)(AlsaPcm*, int, int);
  int (*close)(AlsaPcm*);
  const char* (*strerror)(int);
  bool ok = false;
  std::string why;

  AlsaApi() {
    void* lib = loadLibrary("libasound.so.2", &why);
    ok = lib && bind(lib, "snd_pcm_open", &open, &why) &&
         bind(lib, "snd_pcm_set_params", &setParams, &why) &&
         bind(lib, "snd_pcm_readi", &readi, &why) && bind(lib, "snd_pcm_recover", &recover, &why) &&
         bind(lib, "snd_pcm_close", &close, &why) && bind(lib, "snd_strerror", &strerror, &why);
  }
};

AlsaApi& alsa() {
  static AlsaApi api;
  return api;
}

class AlsaSource final : public Source {
 public:
  explicit AlsaSource(AlsaPcm* p) : p_(p) {}
  ~AlsaSource() override { alsa().close(p_); }
  const char* name() const override { return "alsa"; }
  bool clocked() const override { return false; }
  uint32_t read(int16_t* out, uint32_t max) override {
    AlsaApi& api = alsa();
    const long n = api.readi(p_, out, max);
    if (n >= 0) return static_cast<uint32_t>(n);
    api.recover(p_, static_cast<int>(n), 1); // an overrun: the next read starts afresh
    return 0;
  }

  static Source* open(const char* device) {
    AlsaApi& api = alsa();
    if (!api.ok) {
      refuse("alsa", api.why.c_str());
      return nullptr;
    }
    const char* name = device && *device ? device : "default";
    AlsaPcm* p = nullptr;
    int err = api.open(&p, name, 1 /* capture */, 0);
    if (err < 0) {
      refuse("alsa", name, api.strerror(err));
      return nullptr;
    }
    // Signed 16-bit little-endian, interleaved, mono, 44100 Hz, 30 ms.
    err = api.setParams(p, 2, 3, 1, kInputRate, 1, 30000);
    if (err < 0) {
      refuse("alsa", name, api.strerror(err));
      api.close(p);
      return nullptr;
    }
    Source* src = new (std::nothrow) AlsaSource(p);
    if (!src) api.close(p);
    return src;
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

Source* openSource(const char* choice) {
  if (!choice || !*choice) {
    if (Source* s = PulseSource::open(nullptr)) return s;
    if (Source* s = AlsaSource::open(nullptr)) return s;
    refuse("default",
           "neither pulse nor alsa capture opened (KVO_WAVEIN=file:PATH records from a file)");
    return nullptr;
  }
  const char* rest = nullptr;
  if (std::strcmp(choice, "none") == 0) {
    refuse("none", "the input is turned off");
    return nullptr;
  }
  if (std::strncmp(choice, "file:", 5) == 0) return FileSource::open(choice + 5);
  if (startsWith(choice, "pulse", &rest)) return PulseSource::open(rest);
  if (startsWith(choice, "alsa", &rest)) return AlsaSource::open(rest);
  refuse(choice, "unknown input (use none, file:PATH, pulse[:SOURCE] or alsa[:DEVICE])");
  return nullptr;
}

} // namespace plat::input
