// Measures the frequency `kvo loop` renders from pure sines for StretchRegler
// values, through the exported calls. Each input line is
//   MODE G HZ [HZ...]      (MODE 0: pitch, 1: tempo)
// and gets one output line: MODE G TEMPO HZ-OUT... where TEMPO is the source
// samples the grains take per output sample (the input hop over the output
// hop the engine derives from G) and HZ-OUT the rendered sine's frequency,
// from the first to the last rising zero crossing after the first 0.1 s.
//   loop_pitch_measure WORKDIR < REQUESTS
// Build: c++ -O2 -Iinclude tools/loop_pitch_measure.cpp -Lbuild/default -lkvo32t2
#include "kvo32t2.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

// A 16-bit mono 44100 Hz sine of `seconds`.
std::string writeSine(const std::string& dir, double hz, double seconds) {
  const std::string path = dir + "/sine-" + std::to_string(hz) + ".wav";
  const uint32_t frames = uint32_t(seconds * 44100);
  std::string f = "RIFF";
  put32(f, 36 + frames * 2);
  f += "WAVEfmt ";
  put32(f, 16);
  put32(f, 1 | 1 << 16);
  put32(f, 44100);
  put32(f, 88200);
  put32(f, 2 | 16 << 16);
  f += "data";
  put32(f, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = int16_t(std::lround(16000 * std::sin(2 * M_PI * hz * i / 44100.0)));
    f += char(v & 0xFF);
    f += char((v >> 8) & 0xFF);
  }
  std::ofstream(path, std::ios::binary) << f;
  return path;
}

double measure(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), {});
  std::vector<double> s;
  for (size_t at = 44; at + 2 <= b.size(); at += 2)
    s.push_back(int16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8));
  double first = -1, last = -1;
  long n = 0;
  for (size_t i = 4410; i + 1 < s.size(); ++i) {
    if (s[i] < 0 && s[i + 1] >= 0) {
      const double t = i + s[i] / (s[i] - s[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++n;
    }
  }
  return n > 1 ? (n - 1) * 44100.0 / (last - first) : 0;
}

// The hops the engine derives from g (its loop player's integer arithmetic).
double tempoOf(int64_t g) {
  const int64_t in = ((13762560 / (g + 16384) + 2370) * 16384 + 8192) / (g + 16384);
  const int64_t out = in * g / 16384;
  return double(in) / double(out);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  setenv("TMPDIR", (dir + "/").c_str(), 1);
  setenv("KVO_AUDIO", "null", 1);
  if (AInit(0) & KVO_STATUS_NO_ENGINE) return 1;
  std::map<double, std::string> sines;
  const std::string out = dir + "/out.wav";
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    int mode = 0;
    int64_t g = 0;
    if (!(words >> mode >> g)) continue;
    std::printf("%d %lld %.6f", mode, (long long)g, mode ? tempoOf(g) : 1.0);
    for (double hz; words >> hz;) {
      if (!sines.count(hz)) sines[hz] = writeSine(dir, hz, 3.0);
      REffekt("StretchMode", mode);
      REffekt("StretchRegler", int32_t(g));
      REffekt("KonvertMode", 3);
      std::remove(out.c_str());
      double got = 0;
      if (RWaveLaden(sines[hz].c_str(), 0, 0, 0, 0) == 0 && REffekt(out.c_str(), 0) == 1)
        got = measure(out);
      std::printf(" %.4f", got);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  AEnd();
  return 0;
}
