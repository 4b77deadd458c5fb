// Small sound tools for the kvo command-line tests, over libsndfile:
//   probe sine OUT SECONDS HZ [HZ...]   16-bit 44100 Hz, one sine per channel
//   probe hz FILE                       each channel's frequency (rising zero crossings)
//   probe pitch FILE                    the first channel's frequency to 0.01 Hz, from its
//                                       first to its last rising zero crossing (interpolated)
//                                       after the first 0.1 s
//   probe diff A B                      "FRAMES-A FRAMES-B MAX-DIFFERENCE RMS-DIFFERENCE
//                                       RMS-A", in 16-bit steps over the common frames
//   probe pixel PNG X Y                 the pixel's colour, RRGGBB
#include <cairo.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the whole file as 16-bit samples, channels interleaved, so frame f of channel c is at f *
// channels + c. A failed open prints the library's reason and returns false.
bool readAll(const char* path, SF_INFO* info, std::vector<int>* samples) {
  SNDFILE* sf = sf_open(path, SFM_READ, info);
  if (!sf) {
    std::fprintf(stderr, "probe: %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  std::vector<short> s(size_t(info->frames) * info->channels);
  const sf_count_t got = sf_readf_short(sf, s.data(), info->frames);
  sf_close(sf);
  // A read can end before the frame count in the header; samples and info->frames are both cut to
  // what arrived, so callers may index up to info->frames.
  samples->assign(s.begin(), s.begin() + got * info->channels);
  info->frames = got;
  return true;
}

int sine(int argc, char** argv) {
  if (argc < 5) return 2;
  const double seconds = std::atof(argv[3]);
  // Each argument after SECONDS is one channel's frequency: "sine out.wav 1 440 660" has argc 6
  // and gives two channels.
  const int channels = argc - 4;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(argv[2], SFM_WRITE, &info);
  if (!sf) return 1;
  const auto frames = sf_count_t(seconds * 44100);
  std::vector<short> s(size_t(frames) * channels);
  for (sf_count_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[size_t(f) * channels + c] =
          short(std::lround(16000 * std::sin(2 * M_PI * std::atof(argv[4 + c]) * f / 44100.0)));
  const bool ok = sf_writef_short(sf, s.data(), frames) == frames;
  // The close comes first in the condition so that the file is closed after a short write too;
  // success needs both.
  return sf_close(sf) == 0 && ok ? 0 : 1;
}

// Counts steps from below zero to zero or above and divides by the duration. A 1 s 440 Hz file
// from sine() gives 439, because the crossing at frame 0 has no earlier frame to compare with.
int hz(char* path) {
  SF_INFO info{};
  std::vector<int> s;
  if (!readAll(path, &info, &s) || info.frames < 2) return 1;
  for (int c = 0; c < info.channels; ++c) {
    long rising = 0;
    for (sf_count_t f = 1; f < info.frames; ++f)
      rising += s[size_t(f - 1) * info.channels + c] < 0 && s[size_t(f) * info.channels + c] >= 0;
    std::printf("%s%.0f", c ? " " : "", rising * double(info.samplerate) / info.frames);
  }
  std::printf("\n");
  return 0;
}

int pitch(char* path) {
  SF_INFO info{};
  std::vector<int> s;
  if (!readAll(path, &info, &s)) return 1;
  const int ch = info.channels;
  double first = -1, last = -1;
  long crossings = 0;
  // Starts a tenth of a second in, at frame 4410 for 44100 Hz, and stops one frame early because
  // each step reads the next frame.
  for (sf_count_t f = info.samplerate / 10; f + 1 < info.frames; ++f) {
    const double a = s[size_t(f) * ch], b = s[size_t(f + 1) * ch];
    if (a < 0 && b >= 0) {
      // The straight line between the two samples places the crossing: a = -100 and b = 300 give f
      // + 0.25. As a < 0 <= b, the divisor is never zero.
      last = double(f) + a / (a - b);
      if (first < 0) first = last;
      ++crossings;
    }
  }
  // N crossings enclose N - 1 periods, so two are the least that give a frequency; 101 crossings
  // over 10000 frames at 44100 Hz give 441.00.
  if (crossings < 2) return 1;
  std::printf("%.2f\n", (crossings - 1) * double(info.samplerate) / (last - first));
  return 0;
}

int diff(char* a, char* b) {
  SF_INFO ia{}, ib{};
  std::vector<int> sa, sb;
  if (!readAll(a, &ia, &sa) || !readAll(b, &ib, &sb)) return 1;
  // Samples are paired by their interleaved index, which matches channels only when both files
  // have the same number. Lengths may differ.
  if (ia.channels != ib.channels) {
    std::fprintf(stderr, "probe: %d channels against %d\n", ia.channels, ib.channels);
    return 1;
  }
  const size_t n = std::min(sa.size(), sb.size());
  long most = 0;
  double sum = 0, level = 0;
  for (size_t i = 0; i < n; ++i) {
    const long d = std::labs(long(sa[i]) - sb[i]);
    most = std::max(most, d);
    sum += double(d) * d;
    level += double(sa[i]) * sa[i];
  }
  // The means run over samples of all channels together: {3, 0} against {0, 4} prints maximum 4,
  // RMS 3.5 and level 2.1. With nothing in common the figures are 0.
  std::printf("%lld %lld %ld %.1f %.1f\n", (long long)ia.frames, (long long)ib.frames, most,
              n ? std::sqrt(sum / n) : 0.0, n ? std::sqrt(level / n) : 0.0);
  return 0;
}

int pixel(char* path, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  // Cairo reports a failed load through the surface's status, not a null pointer, so the status is
  // tested before the size and the surface is destroyed either way.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || x < 0 || y < 0 ||
      x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) {
    cairo_surface_destroy(s);
    return 1;
  }
  cairo_surface_flush(s);
  // Rows are a stride apart, which may be more than 4 * width.
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  // Cairo's 32-bit formats hold a pixel as one native-endian word with red in bits 16 to 23; the
  // mask drops the top byte, alpha or unused.
  std::printf("%06X\n", v & 0xFFFFFF);
  cairo_surface_destroy(s);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  // Takes any number of frequencies, so sine() checks argc itself; the other commands need an
  // exact count or fall through to the usage text and exit code 2.
  if (what == "sine") return sine(argc, argv);
  if (what == "hz" && argc == 3) return hz(argv[2]);
  if (what == "pitch" && argc == 3) return pitch(argv[2]);
  if (what == "diff" && argc == 4) return diff(argv[2], argv[3]);
  if (what == "pixel" && argc == 5) return pixel(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: probe sine OUT SECONDS HZ... | hz FILE | pitch FILE | diff A B | pixel PNG X Y\n");
  return 2;
}
