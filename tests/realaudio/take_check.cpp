// The real-audio tests' measure of a take recorded over an arrangement, over
// libsndfile:
//   take_check tone OUT SECONDS
//     a 1000 Hz tone, 16-bit mono 44100 Hz, switched on and off in pieces of
//     40 to 200 ms in a fixed irregular pattern, so that its envelope lines
//     up with a copy of itself at one offset only
//   take_check align TAKE PLAYED LATENCY-BYTES SECONDS
//     finds where TAKE lines up with PLAYED (the arrangement as exported) by
//     cross-correlating their envelopes in 1 ms blocks, then checks: the take
//     is SECONDS long (within 30 ms), holds the tone (980..1020 Hz) at the
//     level played (within 1 dB) and lines up with the arrangement within
//     10 ms; the offset of the capture that this implies agrees with the
//     latency the engine measured (LATENCY-BYTES, mono bytes) as closely.
//     Prints the figures; exit 0 when every check holds, 1 otherwise.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 44;        // samples per envelope block, about 1 ms
constexpr int kMaxLagBlocks = 1000; // lags searched, about 1 s either way
constexpr double kBlockMs = 1000.0 * kBlock / kRate;

// The first channel of a sound file as floats in -1..1.
bool readMono(const char* path, std::vector<float>* out) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path, SFM_READ, &info);
  if (!sf) {
    std::fprintf(stderr, "take_check: %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  std::vector<float> all(size_t(info.frames) * size_t(info.channels));
  const sf_count_t got = sf_readf_float(sf, all.data(), info.frames);
  sf_close(sf);
  out->resize(size_t(got));
  for (sf_count_t f = 0; f < got; ++f) (*out)[size_t(f)] = all[size_t(f) * size_t(info.channels)];
  if (info.samplerate != kRate) {
    std::fprintf(stderr, "take_check: %s: %d Hz, not %d\n", path, info.samplerate, kRate);
    return false;
  }
  return true;
}

int tone(const char* path, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(path, SFM_WRITE, &info);
  if (!sf) return 1;
  const auto frames = sf_count_t(seconds * kRate);
  std::vector<short> s(static_cast<size_t>(frames));
  uint32_t seed = 12345;
  bool on = true;
  sf_count_t pieceEnd = 0;
  for (sf_count_t f = 0; f < frames; ++f) {
    if (f == pieceEnd) {
      seed = seed * 1103515245u + 12345u;
      pieceEnd = f + (40 + sf_count_t((seed >> 16) % 161)) * kRate / 1000;
      on = !on;
    }
    s[size_t(f)] = on ? short(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * double(f) / kRate))) : 0;
  }
  const bool ok = sf_writef_short(sf, s.data(), frames) == frames;
  return sf_close(sf) == 0 && ok ? 0 : 1;
}

std::vector<double> envelope(const std::vector<float>& x) {
  std::vector<double> e(x.size() / kBlock);
  for (size_t b = 0; b < e.size(); ++b) {
    double sum = 0;
    for (size_t i = 0; i < kBlock; ++i) sum += std::fabs(x[b * kBlock + i]);
    e[b] = sum / kBlock;
  }
  return e;
}

// The Pearson correlation of a[i] with b[i + lag] over where both exist.
double correlation(const std::vector<double>& a, const std::vector<double>& b, long lag) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  long n = 0;
  for (long i = 0; i < long(a.size()); ++i) {
    const long j = i + lag;
    if (j < 0 || j >= long(b.size())) continue;
    sa += a[size_t(i)];
    sb += b[size_t(j)];
    saa += a[size_t(i)] * a[size_t(i)];
    sbb += b[size_t(j)] * b[size_t(j)];
    sab += a[size_t(i)] * b[size_t(j)];
    ++n;
  }
  if (n < 100) return -1;
  const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
  return va > 0 && vb > 0 ? (sab - sa * sb / double(n)) / std::sqrt(va * vb) : -1;
}

int align(const char* takePath, const char* playedPath, long latencyBytes, double seconds) {
  std::vector<float> take, played;
  if (!readMono(takePath, &take) || !readMono(playedPath, &played)) return 1;
  const std::vector<double> et = envelope(take), ep = envelope(played);
  long lag = 0;
  double best = -2;
  for (long l = -kMaxLagBlocks; l <= kMaxLagBlocks; ++l) {
    const double c = correlation(et, ep, l);
    if (c > best) {
      best = c;
      lag = l;
    }
  }
  // The tone's level and frequency where the arrangement sounds.
  double peak = 0;
  for (double v : ep) peak = std::fmax(peak, v);
  double takeSquares = 0, playedSquares = 0;
  long rising = 0, onSamples = 0;
  for (long b = 0; b < long(et.size()); ++b) {
    const long p = b + lag;
    if (p < 0 || p >= long(ep.size()) || ep[size_t(p)] < peak / 2) continue;
    for (long i = 0; i < kBlock; ++i) {
      const size_t t = size_t(b * kBlock + i), q = size_t(p * kBlock + i);
      takeSquares += double(take[t]) * take[t];
      playedSquares += double(played[q]) * played[q];
      if (t > 0 && take[t - 1] < 0 && take[t] >= 0) ++rising;
    }
    onSamples += kBlock;
  }
  const double length = double(take.size()) / kRate;
  const double hz = onSamples > 0 ? double(rising) * kRate / double(onSamples) : 0;
  const double db = takeSquares > 0 && playedSquares > 0 ? 10 * std::log10(takeSquares / playedSquares) : -999;
  const double residualMs = double(lag) * kBlockMs;
  const double measuredMs = double(latencyBytes) / 2 * 1000.0 / kRate;
  // The take is the capture shifted by the measured latency: the capture's
  // own offset against the arrangement is that shift plus what is left.
  const double correlatedMs = measuredMs + residualMs;
  std::printf("take %.3f s (%.3f s recorded), tone %.1f Hz, level %+.2f dB against the arrangement\n",
              length, seconds, hz, db);
  std::printf("capture offset by cross-correlation %.1f ms, latency measured %.1f ms: difference %.1f ms "
              "(correlation %.3f); the take shifted by it lines up within %.1f ms\n",
              correlatedMs, measuredMs, correlatedMs - measuredMs, best, std::fabs(residualMs));
  bool ok = true;
  const auto check = [&ok](bool holds, const char* what) {
    if (!holds) {
      std::printf("FAIL: %s\n", what);
      ok = false;
    }
  };
  check(std::fabs(length - seconds) <= 0.03, "the take is not as long as the time recorded");
  check(hz > 980 && hz < 1020, "the take does not hold the tone's frequency");
  check(std::fabs(db) <= 1, "the take does not hold the tone's level");
  check(best > 0.9, "the take does not correlate with the arrangement");
  check(std::fabs(residualMs) <= 10, "the latency measured is off by more than 10 ms");
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "tone") return tone(argv[2], std::atof(argv[3]));
  if (argc == 6 && std::string_view(argv[1]) == "align")
    return align(argv[2], argv[3], std::atol(argv[4]), std::atof(argv[5]));
  std::fprintf(stderr, "usage: take_check tone OUT SECONDS | align TAKE PLAYED LATENCY-BYTES SECONDS\n");
  return 2;
}
