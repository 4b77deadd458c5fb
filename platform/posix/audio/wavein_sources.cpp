// Sources of the Linux wave input: a WAV file as the microphone, pulse and
// ALSA capture (through the libraries loader.h loads at run time). Every
// refusal is explained on stderr.
#include "platform/posix/audio/loader.h"
#include "platform/posix/audio/wavein_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace plat::input {
namespace {

using namespace sndlib;

void refuse(const char* source, const char* why) { sndlib::refuse("input", source, why); }

void refuse(const char* source, const std::string& what, const char* why) {
  sndlib::refuse("input", source, what, why);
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

// ---- pulse ------------------------------------------------------------------

class PulseSource final : public Source {
 public:
  explicit PulseSource(PaSimple* s) : s_(s) {}

  static Source* open(const char* device) {
    // A short explicit buffer: the server hands sound over every 10 ms.
    const PaBufferAttr attr{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, kDevicePiece * 2};
    return adopt<PulseSource>(
        openPulse("input", device, kPulseRecord, "recording", kInputRate, 1, attr),
        pulseSimple().release);
  }

  ~PulseSource() override { pulseSimple().release(s_); }
  const char* name() const override { return "pulse"; }
  bool clocked() const override { return false; }
  uint32_t read(int16_t* out, uint32_t max) override {
    int err = 0;
    return pulseSimple().read(s_, out, 2 * static_cast<size_t>(max), &err) < 0 ? 0 : max;
  }

 private:
  PaSimple* s_;
};

// ---- ALSA -------------------------------------------------------------------

class AlsaSource final : public Source {
 public:
  explicit AlsaSource(AlsaPcm* p) : p_(p) {}

  static Source* open(const char* device) {
    // Mono, 44100 Hz, 30 ms.
    return adopt<AlsaSource>(openAlsa("input", device, kAlsaCapture, 1, kInputRate, 30000),
                             alsaPcm().close);
  }

  ~AlsaSource() override { alsaPcm().close(p_); }
  const char* name() const override { return "alsa"; }
  bool clocked() const override { return false; }
  uint32_t read(int16_t* out, uint32_t max) override {
    const AlsaPcmApi& api = alsaPcm();
    const long n = api.readi(p_, out, max);
    if (n >= 0) return static_cast<uint32_t>(n);
    api.recover(p_, static_cast<int>(n), 1); // an overrun: the next read starts afresh
    return 0;
  }

 private:
  AlsaPcm* p_;
};

} // namespace

Source* openSource(const char* choice) {
  if (!choice || !*choice) {
    Source* s = PulseSource::open(nullptr);
    if (!s) s = AlsaSource::open(nullptr);
    if (!s)
      refuse("default",
             "neither pulse nor alsa capture opened (KVO_WAVEIN=file:PATH records from a file)");
    return s;
  }
  if (std::strcmp(choice, "none") == 0) {
    refuse("none", "the input is turned off");
    return nullptr;
  }
  if (std::strncmp(choice, "file:", 5) == 0) return FileSource::open(choice + 5);
  return openChosen<Source>("input", choice, "none, file:PATH, pulse[:SOURCE] or alsa[:DEVICE]",
                            PulseSource::open, AlsaSource::open);
}

} // namespace plat::input
