// The KVO_AUDIO value as the sound device reads it (openSink), restricted by
// construction to what opens no real device: a value that is empty or starts
// with "pulse" or "alsa" is not tried, and the path of a "wav:" value is put
// inside this process's directory (slashes made underscores). The first byte
// chooses how many frames an opened sink takes before it closes; a WAV sink's
// file must then hold a header stating exactly those frames.
#include "fuzz/support.h"
#include "platform/posix/audio/sound_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

bool startsWith(const std::string& s, const char* word) { return s.rfind(word, 0) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t frames = data[0] * 37u;
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.substr(0, value.find('\0')); // an environment value ends at its first NUL
  if (value.empty() || startsWith(value, "pulse") || startsWith(value, "alsa")) return 0;
  std::string file;
  if (startsWith(value, "wav:") && value.size() > 4) {
    std::string name = value.substr(4, 200);
    for (char& c : name)
      if (c == '/') c = '_';
    file = fuzzsupport::dir() + name;
    value = "wav:" + file;
  }

  // A refusal is explained on stderr: kept out of the fuzzer's log.
  static const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved = ::dup(2);
  ::dup2(quiet, 2);
  plat::snd::Sink* sink = plat::snd::openSink(value.c_str());
  ::dup2(saved, 2);
  ::close(saved);
  const bool wav = startsWith(value, "wav:");
  if (value == "null" && (!sink || std::strcmp(sink->name(), "null") != 0)) __builtin_trap();
  if (!wav && value != "null" && sink) __builtin_trap(); // anything else is refused
  if (!sink) return 0;
  if (sink->paced()) __builtin_trap();
  std::vector<int16_t> mix(size_t(frames) * 2 + 2, 0x1234);
  sink->write(mix.data(), frames);
  delete sink;
  if (!wav) return 0;

  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) __builtin_trap(); // the sink opened, so its file exists
  std::vector<uint8_t> bytes(44 + size_t(frames) * 4 + 1);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::remove(file.c_str());
  if (bytes.size() != 44 + size_t(frames) * 4) __builtin_trap();
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || get32(bytes, 40) != frames * 4 ||
      get32(bytes, 4) != 36 + frames * 4)
    __builtin_trap();
  return 0;
}
