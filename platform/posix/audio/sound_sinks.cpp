// Sinks of the software sound device: nothing, a WAV file, the pulse sound
// server and ALSA (through the libraries loader.h loads at run time).
#include "platform/posix/audio/loader.h"
#include "platform/posix/audio/sound_internal.h"

#include "base/wav_header.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace plat::snd {
namespace {

using namespace sndlib;

// Fixes the direction to "output", so the sinks below name only themselves and the reason.
void refuse(const char* sink, const char* why) { sndlib::refuse("output", sink, why); }

// Discards the sound but still counts as a sink: startThread does nothing without one, so with
// this object the voices are still mixed and their positions move on.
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

// Returns true only when all n bytes are out. A short write moves p on and loops for the rest, a
// signal before any byte was written repeats the call, and a return of 0 counts as failure.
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
  // Rewrites the header at offset 0, now with the final byte count. Where the descriptor cannot
  // seek, the header written by open, with a data size of 0, stays.
  ~WavSink() override {
    uint8_t h[kvo::kWaveHeaderBytes];
    wavHeader(h, data_);
    if (::lseek(fd_, 0, SEEK_SET) == 0) writeAll(fd_, h, sizeof h);
    ::close(fd_);
  }
  void write(const int16_t* data, uint32_t frames) override {
    const uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    // The RIFF size field holds the data bytes plus 36 in 32 bits, so data may reach 4294967259
    // bytes, about 6 h 45 min at 44100 Hz. The sum is done in 64 bits and cannot wrap; a piece
    // that would pass the limit is dropped whole.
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
      sndlib::refuse("output", "wav", path, std::strerror(errno));
      return nullptr;
    }
    uint8_t h[kvo::kWaveHeaderBytes];
    wavHeader(h, 0);
    // The header goes out first, with a data size of 0, to reserve its place: samples are then
    // simply appended, and the destructor fills in the sizes.
    if (!writeAll(fd, h, sizeof h)) {
      refuse("wav", "cannot write the header");
      ::close(fd);
      return nullptr;
    }
    Sink* s = new (std::nothrow) WavSink(fd);
    // Until a WavSink exists nothing else owns the descriptor, so it is closed here.
    if (!s) ::close(fd);
    return s;
  }

private:
  int fd_;
  // Bytes of samples written in full, header not counted; a piece that fails part way is not
  // added.
  uint32_t data_ = 0;
  // Once set, it stays set: later pieces are dropped.
  bool failed_ = false;
};

// ---- pulse ------------------------------------------------------------------

class PulseSink final : public Sink {
public:
  explicit PulseSink(PaSimple* s) : s_(s) {}
  const char* name() const override { return "pulse"; }
  // Drains before releasing, so that sound already handed to the server is played out rather than
  // cut off.
  ~PulseSink() override {
    int err = 0;
    pulseSimple().drain(s_, &err);
    pulseSimple().release(s_);
  }
  void write(const int16_t* data, uint32_t frames) override {
    int err = 0;
    pulseSimple().write(s_, data, static_cast<size_t>(frames) * 4, &err);
  }
  bool paced() const override { return true; }
  // Turns the server's latency from microseconds into output frames: 30000 us * 44100 / 1000000 =
  // 1323. An error or a value above 10 s reads as 0, which the device thread takes as an empty
  // sink; its cap on mixed frames still limits what it then sends.
  uint32_t delayFrames() override {
    int err = 0;
    const uint64_t us = pulseSimple().latency(s_, &err);
    if (err != 0 || us > 10000000) return 0;
    return static_cast<uint32_t>(us * kOutputRate / 1000000);
  }

  static Sink* open(const char* device) {
    // A short explicit buffer: 30 ms in the server, topped up every 10 ms.
    const PaBufferAttr attr{0xFFFFFFFFu, kSinkTargetFrames * 4, 0xFFFFFFFFu, kOutputRate / 100 * 4,
                            0xFFFFFFFFu};
    return adopt<PulseSink>(
        openPulse("output", device, kPulsePlayback, "playback", kOutputRate, 2, attr),
        pulseSimple().release);
  }

private:
  PaSimple* s_;
};

// ---- ALSA -------------------------------------------------------------------

class AlsaSink final : public Sink {
public:
  explicit AlsaSink(AlsaPcm* p) : p_(p) {}
  const char* name() const override { return "alsa"; }
  ~AlsaSink() override {
    alsaPcm().drain(p_);
    alsaPcm().close(p_);
  }
  // ALSA may take fewer frames than offered, so the loop goes on with the rest, two samples per
  // frame. Failures are counted over the whole call: after the fourth, or when recovery itself
  // fails, the remaining frames are dropped.
  void write(const int16_t* data, uint32_t frames) override {
    const AlsaPcmApi& api = alsaPcm();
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
    // The delay can be negative after an underrun; that too means nothing is waiting to be played.
    if (alsaPcm().delay(p_, &d) < 0 || d < 0) return 0;
    return static_cast<uint32_t>(d);
  }

  static Sink* open(const char* device) {
    // Stereo, 44100 Hz, 30 ms.
    return adopt<AlsaSink>(openAlsa("output", device, kAlsaPlayback, 2, kOutputRate,
                                    kSinkTargetFrames * 1000000 / kOutputRate),
                           alsaPcm().close);
  }

private:
  AlsaPcm* p_;
};

// Asks by opening a playback stream in the given format and releasing it at once, with no samples
// written.
bool pulsePlays(const char* device, unsigned channels, unsigned rate, unsigned bits) {
  // All ones leaves each buffer size to the server, as latency does not matter to a probe.
  const PaBufferAttr attr{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  PaSimple* s = openPulse(nullptr, device, kPulsePlayback, "format query", rate,
                          static_cast<uint8_t>(channels), attr, bits);
  if (s) pulseSimple().release(s);
  return s != nullptr;
}

bool alsaPlays(const char* device, unsigned channels, unsigned rate, unsigned bits) {
  AlsaPcm* p = openAlsa(nullptr, device, kAlsaPlayback, channels, rate,
                        kSinkTargetFrames * 1000000 / kOutputRate, bits);
  if (p) alsaPcm().close(p);
  return p != nullptr;
}

} // namespace

// Tells whether the sink that openSink would pick for the same choice takes this format. The order
// of the probes must match the order there.
bool sinkPlays(const char* choice, unsigned channels, unsigned rate, unsigned bits) {
  const char* rest = nullptr;
  if (!choice || !*choice) {
    // The first that opens at the device's own format is the sink; the null
    // sink, the last, takes anything.
    if (pulsePlays(nullptr, 2, kOutputRate, 16)) return pulsePlays(nullptr, channels, rate, bits);
    // Once a sink opens at the device's own format, its answer is final: if pulse opens but
    // refuses the asked format, ALSA is not tried.
    if (alsaPlays(nullptr, 2, kOutputRate, 16)) return alsaPlays(nullptr, channels, rate, bits);
    return true;
  }
  if (startsWith(choice, "pulse", &rest)) return pulsePlays(rest, channels, rate, bits);
  if (startsWith(choice, "alsa", &rest)) return alsaPlays(rest, channels, rate, bits);
  // The null and WAV sinks take the device's mix, which converts any format.
  return std::strcmp(choice, "null") == 0 || std::strncmp(choice, "wav:", 4) == 0;
}

// The caller owns the result. Without a choice, pulse, ALSA and the null sink are tried in turn,
// so only a failed allocation gives null; a WAV file that cannot be opened gives null with no
// fallback.
Sink* openSink(const char* choice) {
  if (!choice || !*choice) {
    if (Sink* s = PulseSink::open(nullptr)) return s;
    if (Sink* s = AlsaSink::open(nullptr)) return s;
    return new (std::nothrow) NullSink;
  }
  if (std::strcmp(choice, "null") == 0) return new (std::nothrow) NullSink;
  if (std::strncmp(choice, "wav:", 4) == 0) return WavSink::open(choice + 4);
  return openChosen<Sink>("output", choice, "null, wav:PATH, pulse[:SINK] or alsa[:DEVICE]",
                          PulseSink::open, AlsaSink::open);
}

} // namespace plat::snd
