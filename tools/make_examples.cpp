// Makes the example clips of examples/: short synthesized sounds in several
// WAV formats and one coded "tP" clip. Deterministic: the same bytes each run.
//   make_examples DIR
#include "arrange/arrange.h"
#include "tests/support/tp_encoder.h"
#include "tests/support/wav_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Synthesizes the clips from sines, seeded noise and decaying envelopes. Five generators return
// their samples as doubles, and main has all five ready before writeWav turns them into integers
// and stores them. The melody takes its own path through writeLead, which encodes 16-bit samples
// with the engine's delta table. The first file that cannot be written ends the run, leaving the
// earlier ones in place.
constexpr double kPi = 3.14159265358979323846;

// Stereo generators push left, then right, for each frame. `bits` should be 8 or 16: writeWav
// stores anything but 8 as two bytes per sample.
struct Wav {
  int rate, channels, bits;
  std::vector<double> samples; // interleaved, -1 .. 1
};

// Appends the low `bytes` bytes of v, lowest first: 0x1234 in two bytes becomes 0x34, 0x12.
void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

bool writeWav(const std::string& path, const Wav& w) {
  std::vector<uint8_t> data;
  for (double s : w.samples) {
    const double c = s > 1 ? 1 : s < -1 ? -1 : s;
    // 8-bit WAV samples are unsigned around 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
    if (w.bits == 8) data.push_back(uint8_t(std::lround(c * 127.0) + 128));
    else put(data, uint16_t(int16_t(std::lround(c * 32767.0))), 2);
  }
  wavtest::Wav file;
  file.rate = uint32_t(w.rate);
  file.channels = uint16_t(w.channels);
  file.bits = uint16_t(w.bits);
  file.data = std::move(data);
  const std::vector<uint8_t> b = wavtest::build(file);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

// A small deterministic noise source.
struct Noise {
  uint32_t s = 0x1234567;
  double next() {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence the same everywhere. Snare
    // and hat start their own Noise from the same seed, so a change to one leaves the other's
    // bytes alone.
    s = s * 1664525u + 1013904223u;
    return double(int32_t(s)) / 2147483648.0;
  }
};

Wav kick() { // 44100 Hz, 16-bit, mono
  Wav w{44100, 1, 16, {}};
  double phase = 0;
  for (int i = 0; i < 11025; ++i) {
    const double t = i / 44100.0;
    // The pitch falls from 155 Hz towards 45 Hz. The phase is summed step by step because the
    // frequency changes; sin(2 pi f t) with a moving f would sound a different pitch.
    phase += 2 * kPi * (45 + 110 * std::exp(-t * 30)) / 44100.0;
    w.samples.push_back(0.9 * std::sin(phase) * std::exp(-t * 9));
  }
  return w;
}

Wav snare() { // 22050 Hz, 16-bit, mono
  Wav w{22050, 1, 16, {}};
  Noise n;
  // 4410 samples at 22050 Hz last 0.2 s.
  for (int i = 0; i < 4410; ++i) {
    const double t = i / 22050.0;
    w.samples.push_back((0.5 * n.next() + 0.3 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 22));
  }
  return w;
}

Wav hat() { // 11025 Hz, 8-bit, mono
  Wav w{11025, 1, 8, {}};
  Noise n;
  double last = 0;
  for (int i = 0; i < 1100; ++i) {
    const double x = n.next();
    // The difference of neighbouring noise values weakens the low frequencies; it can reach nearly
    // 2, hence the factor 0.5.
    w.samples.push_back(0.5 * (x - last) * std::exp(-i / 11025.0 * 45));
    last = x;
  }
  return w;
}

Wav bass() { // 22050 Hz, 8-bit, stereo
  Wav w{22050, 2, 8, {}};
  for (int i = 0; i < 8820; ++i) {
    const double t = i / 22050.0;
    double v = 0;
    // Six harmonics of 55 Hz, each at 1/k of the first one's level, approximate a sawtooth.
    for (int k = 1; k <= 6; ++k) v += std::sin(2 * kPi * 55 * k * t) / k;
    // The rise takes 5 ms (t * 200 reaches 1), avoiding a click at the start.
    const double env = std::min(1.0, t * 200) * std::exp(-t * 3);
    w.samples.push_back(0.45 * v * env);
    w.samples.push_back(0.40 * v * env);
  }
  return w;
}

Wav chord() { // 44100 Hz, 16-bit, stereo
  Wav w{44100, 2, 16, {}};
  const double notes[] = {220.0, 261.63, 329.63};
  for (int i = 0; i < 17640; ++i) {
    const double t = i / 44100.0;
    const double env = std::min(1.0, t * 40) * std::exp(-t * 2.5);
    double l = 0, r = 0;
    for (int k = 0; k < 3; ++k) {
      l += std::sin(2 * kPi * notes[k] * t) * (k == 2 ? 0.6 : 1.0);
      // The right channel is tuned slightly higher, 220 Hz becoming 220.66, and softens the lowest
      // note where the left softens the highest.
      r += std::sin(2 * kPi * notes[k] * 1.003 * t) * (k == 0 ? 0.6 : 1.0);
    }
    w.samples.push_back(0.2 * l * env);
    w.samples.push_back(0.2 * r * env);
  }
  return w;
}

// The melody clip: 44100 Hz mono, coded as a "tP" clip.
bool writeLead(const std::string& path) {
  std::vector<int16_t> pcm;
  const double melody[] = {440.0, 523.25, 587.33, 659.25};
  // 37800 is 4 notes of 9450 samples; a longer loop would index past the end of `melody`.
  for (int i = 0; i < 37800; ++i) {
    const double t = i / 44100.0;
    const int note = i / 9450;
    const double tn = (i % 9450) / 44100.0;
    const double v = std::sin(2 * kPi * melody[note] * t) + 0.3 * std::sin(4 * kPi * melody[note] * t);
    // The envelope restarts with each note through tn. The peak stays below 6000 * 1.3 = 7800,
    // well inside 16 bits.
    pcm.push_back(int16_t(std::lround(6000 * v * std::min(1.0, tn * 100) * std::exp(-tn * 4))));
  }
  // The block size is in bytes, the entries are two bytes each. The table must be built before
  // encodeTp uses it.
  int16_t steps[kvo::kDeltaTableBlockBytes / 2] = {};
  kvo::ABuildDeltaTable(steps);
  const tptest::Encoded e = tptest::encodeTp(pcm, steps);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(e.bytes.data(), 1, e.bytes.size(), f) == e.bytes.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples DIR\n");
    return 2;
  }
  // The directory must already exist, since fopen does not create one.
  const std::string dir = std::string(argv[1]) + "/";
  const struct { const char* name; Wav w; } clips[] = {
      {"kick.wav", kick()}, {"snare.wav", snare()}, {"hat.wav", hat()},
      {"bass.wav", bass()}, {"chord.wav", chord()}};
  for (const auto& c : clips) {
    if (!writeWav(dir + c.name, c.w)) {
      std::fprintf(stderr, "make_examples: cannot write %s%s\n", dir.c_str(), c.name);
      return 1;
    }
  }
  if (!writeLead(dir + "lead.tp")) {
    std::fprintf(stderr, "make_examples: cannot write %slead.tp\n", dir.c_str());
    return 1;
  }
  return 0;
}
