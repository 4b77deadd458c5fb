/*
 * Sorts sound files into those the engine plays as they are, those that need a conversion and
 * those it refuses, and makes the conversions. examineSound fills a SoundFile with the verdict and
 * the planned output size; convertSound then reads the source through Reader, passes it through
 * soxr when the rate differs, dithers it to 16 bits and writes a WAV file of just that size.
 * renderCodedClip lets the engine itself decode a clip and starts and ends the engine for it, so
 * it must not run while the engine is in use. Temporary names gather in convertedFiles until
 * removeConvertedFiles deletes them.
 */
#include "sounds.h"

#include "commands.h"
#include "kvo32t2.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvotool {

namespace {

constexpr int kEngineRate = 44100;
// 9999 s are 440955900 frames, which engineLength turns into 1763823600 bytes, still below the
// int32_t limit of 2147483647. A larger limit must keep that product in range.
constexpr int64_t kLongestFrames = int64_t(9999) * kEngineRate;
constexpr sf_count_t kBlockFrames = 8192;

std::vector<std::string> convertedFiles;

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string majorName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
  case SF_FORMAT_WAV: return "WAV";
  case SF_FORMAT_WAVEX: return "WAV (extensible)";
  case SF_FORMAT_AIFF: return "AIFF";
  case SF_FORMAT_FLAC: return "FLAC";
  case SF_FORMAT_OGG: return "Ogg";
  case SF_FORMAT_CAF: return "CAF";
  case SF_FORMAT_W64: return "W64";
  case SF_FORMAT_RF64: return "RF64";
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info);
  return info.name ? info.name : "unknown format";
}

std::string subtypeName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
  case SF_FORMAT_PCM_S8:
  case SF_FORMAT_PCM_U8: return "8-bit PCM";
  case SF_FORMAT_PCM_16: return "16-bit PCM";
  case SF_FORMAT_PCM_24: return "24-bit PCM";
  case SF_FORMAT_PCM_32: return "32-bit PCM";
  case SF_FORMAT_FLOAT: return "32-bit float";
  case SF_FORMAT_DOUBLE: return "64-bit float";
  case SF_FORMAT_VORBIS: return "Vorbis";
  case SF_FORMAT_OPUS: return "Opus";
  }
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info);
  return info.name ? info.name : "unknown encoding";
}

// Encodings that can decode to values beyond -1..1; convertSound measures the peak of such a
// source before it writes.
bool isFloat(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || sub == SF_FORMAT_VORBIS ||
         sub == SF_FORMAT_OPUS;
}

std::string channelWords(int n) {
  return n == 1 ? "mono" : n == 2 ? "stereo" : std::to_string(n) + " channels";
}

// A WAV file as the engine reads it: RIFF, a 16-byte PCM format chunk and the
// data chunk right behind it, holding exactly the sound libsndfile found.
bool plainEngineWav(const std::string& path, const SF_INFO& info) {
  const int sub = info.format & SF_FORMAT_SUBMASK;
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV ||
      (sub != SF_FORMAT_PCM_16 && sub != SF_FORMAT_PCM_U8) || info.channels > 2 ||
      (info.samplerate != 44100 && info.samplerate != 22050 && info.samplerate != 11025))
    return false;
  // The plain header is 12 bytes of RIFF and WAVE, 8 + 16 of the format chunk and 8 of the data
  // chunk's head, 44 in all. An extra chunk before the sound moves "data" away from offset 36, and
  // the file is then converted instead.
  uint8_t h[44];
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool got = std::fread(h, 1, sizeof h, f) == sizeof h;
  std::fclose(f);
  // One second of 16-bit stereo at 44100 Hz must announce 44100 * 2 * 2 = 176400 bytes. A size
  // field that disagrees with libsndfile's frame count sends the file to the conversion.
  const int64_t bytes = int64_t(info.frames) * info.channels * (sub == SF_FORMAT_PCM_16 ? 2 : 1);
  return got && std::memcmp(h + 12, "fmt ", 4) == 0 && get32(h + 16) == 16 && get16(h + 20) == 1 &&
         std::memcmp(h + 36, "data", 4) == 0 && get32(h + 40) == bytes;
}

// The engine's measure of a sound of `frames` frames at 44100 Hz.
int32_t engineLength(int64_t frames) { return static_cast<int32_t>(frames * 4); }

// Stereo weights of a channel by its position: the front pair as they are,
// centres in both at -3 dB, surrounds at -3 dB on their side, LFE left out.
void weights(int position, float* left, float* right) {
  constexpr float h = 0.70710678f;
  *left = *right = 0;
  // The weights are not normalised, so a loud sum can pass full scale; convertSound lowers the
  // whole sound for that.
  switch (position) {
  case SF_CHANNEL_MAP_LEFT:
  case SF_CHANNEL_MAP_FRONT_LEFT: *left = 1; break;
  case SF_CHANNEL_MAP_RIGHT:
  case SF_CHANNEL_MAP_FRONT_RIGHT: *right = 1; break;
  case SF_CHANNEL_MAP_MONO:
  case SF_CHANNEL_MAP_CENTER:
  case SF_CHANNEL_MAP_FRONT_CENTER:
  case SF_CHANNEL_MAP_REAR_CENTER:
  case SF_CHANNEL_MAP_TOP_CENTER:
  case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
  case SF_CHANNEL_MAP_TOP_REAR_CENTER:
  case SF_CHANNEL_MAP_AMBISONIC_B_W: *left = *right = h; break;
  case SF_CHANNEL_MAP_REAR_LEFT:
  case SF_CHANNEL_MAP_SIDE_LEFT:
  case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
  case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
  case SF_CHANNEL_MAP_TOP_REAR_LEFT: *left = h; break;
  case SF_CHANNEL_MAP_REAR_RIGHT:
  case SF_CHANNEL_MAP_SIDE_RIGHT:
  case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
  case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
  case SF_CHANNEL_MAP_TOP_REAR_RIGHT: *right = h; break;
  default: break;
  }
}

// The positions of a file's channels: its own map, else the usual order of
// WAV files with that many channels.
std::vector<int> channelPositions(SNDFILE* sf, int n) {
  std::vector<int> map(static_cast<size_t>(n), SF_CHANNEL_MAP_INVALID);
  if (sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(sizeof(int)) * n) ==
      SF_TRUE)
    return map;
  enum { L = SF_CHANNEL_MAP_FRONT_LEFT, R = SF_CHANNEL_MAP_FRONT_RIGHT, C = SF_CHANNEL_MAP_FRONT_CENTER,
         F = SF_CHANNEL_MAP_LFE, BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
         BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT };
  static const std::vector<std::vector<int>> usual = {
      {}, {SF_CHANNEL_MAP_MONO}, {L, R}, {L, R, C}, {L, R, BL, BR}, {L, R, C, BL, BR},
      {L, R, C, F, BL, BR}, {L, R, C, F, BC, SL, SR}, {L, R, C, F, BL, BR, SL, SR}};
  // Beyond eight channels the table has no order to offer: even channels go to the left side and
  // odd ones to the right.
  for (int c = 0; c < n; ++c)
    map[c] = n < int(usual.size()) ? usual[n][c] : c % 2 ? SF_CHANNEL_MAP_SIDE_RIGHT : SF_CHANNEL_MAP_SIDE_LEFT;
  return map;
}

// Triangular dither of one LSB, from a fixed seed so that a conversion is the
// same every time. Values that are whole 16-bit steps already (silence, or a
// 24-bit file holding 16-bit sound) pass unchanged.
struct Dither {
  // Must not be 0: the xorshift steps would keep a zero state at zero.
  uint32_t state = 0x2545F491u;
  // One xorshift step, of which the upper 24 bits become a value from 0 up to but not including 1;
  // 24 bits fit a float exactly.
  float uniform() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state >> 8) * (1.0f / 16777216.0f);
  }
  int16_t operator()(float x) {
    float v = x * 32768.0f;
    // The difference of two uniform values lies between -1 and 1 and is most often near 0; adding
    // 0.5 before the floor rounds to the nearest step. With v = 100.25 a difference of 0 gives
    // floor(100.75) = 100, one of 0.5 gives 101 and one of -0.8 gives 99.
    if (v != std::floor(v)) v = std::floor(v + uniform() - uniform() + 0.5f);
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
};

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void waveHeader(uint8_t h[44], int channels, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  h[20] = 1, h[21] = 0;
  h[22] = static_cast<uint8_t>(channels), h[23] = 0;
  put32(h + 24, kEngineRate);
  put32(h + 28, uint32_t(kEngineRate) * 2 * channels);
  h[32] = static_cast<uint8_t>(2 * channels), h[33] = 0;
  h[34] = 16, h[35] = 0;
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

// Reads the source block by block, mixed to `out` channels (each the sum of
// the source's channels by its weights) and scaled.
struct Reader {
  SNDFILE* sf;
  int channels, out;
  std::vector<std::vector<float>> weights; // [out][channel]
  std::vector<float> in;
  float scale = 1;
  // Returns the frames read, 0 or less at the end, and sizes `mixed` to exactly that many frames
  // of `out` samples, so a caller may walk the whole vector.
  sf_count_t read(std::vector<float>* mixed) {
    in.resize(static_cast<size_t>(kBlockFrames) * channels);
    const sf_count_t n = sf_readf_float(sf, in.data(), kBlockFrames);
    mixed->resize(static_cast<size_t>(std::max<sf_count_t>(n, 0)) * out);
    for (sf_count_t i = 0; i < n; ++i) {
      const float* s = &in[static_cast<size_t>(i) * channels];
      for (int o = 0; o < out; ++o) {
        float v = 0;
        for (int c = 0; c < channels; ++c) v += s[c] * weights[o][c];
        (*mixed)[i * out + o] = v * scale;
      }
    }
    return n;
  }
};

// A new temporary WAV file in the run's directory, removed with the others.
int makeTempFile(std::string* name, std::string* error) {
  const std::string dir = runDirectory();
  *name = dir + "kvo-converted-XXXXXX.wav";
  // mkstemps fills in the six X within the string itself and needs the length of the suffix, 4 for
  // ".wav". The open descriptor belongs to the caller.
  const int fd = mkstemps(name->data(), 4);
  if (fd < 0)
    *error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
  else
    convertedFiles.push_back(*name);
  return fd;
}

bool isCodedClip(const std::string& path) {
  char sig[2] = {};
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool coded = read(fd, sig, 2) == 2 && sig[0] == 't' && sig[1] == 'P';
  close(fd);
  return coded;
}

} // namespace

// Plays the clip alone through the engine into an export file and drives the timer until the clock
// has passed the clip's end. A failure after the temporary file was made leaves that file to
// removeConvertedFiles.
bool renderCodedClip(const std::string& path, std::string* wav, std::string* error) {
  *wav = path;
  if (!isCodedClip(path)) return true;
  const int32_t length = AWaveDauer(path.c_str());
  if (length <= 0) {
    *error = "a tP clip whose header the engine cannot read";
    return false;
  }
  const int fd = makeTempFile(wav, error);
  if (fd < 0) return false;
  close(fd);
  if (AInit(0) & KVO_STATUS_NO_ENGINE) {
    AEnd();
    *error = "the engine could not start to decode it";
    return false;
  }
  static const int16_t namedFile = 99;
  APlay(0, -1, -1, 0, 0, &namedFile, path.c_str(), 0, 0, 0, 0, 256);
  bool ok = (AExport(wav->c_str(), length) & KVO_STATUS_NO_EXPORT_FILE) == 0 &&
            (AStart(length) & KVO_STATUS_NO_ENGINE) == 0;
  // As kvo export runs it, with the same guard against a clock that stops.
  const int32_t endMs = length / 882 * 5;
  int64_t still = 0;
  // The limit endMs counts 882 bytes as 5 ms of 44100 Hz 16-bit stereo: 176400 bytes give 200 * 5
  // = 1000 ms. Dividing first keeps a long clip's product within int32_t.
  for (int32_t ms = -1, last = -1; ok && ms <= endMs && !interrupted(); last = ms) {
    RTimer();
    ms = AGetTime(0);
    still = ms == last ? still + 1 : 0;
    if (still > 2000000) ok = false;
  }
  const int32_t status = AExport("", 0) | AEnd();
  if (!ok || (status & (KVO_STATUS_WRITE_FAILED | KVO_STATUS_CLIPS_DROPPED)) || interrupted()) {
    *error = interrupted() ? "interrupted" : "the engine could not decode it";
    return false;
  }
  return true;
}

std::string convertedFormat(const SoundFile& s) {
  return std::string("16-bit ") + (s.outChannels == 1 ? "mono" : "stereo") + " 44100 Hz";
}

// Fills the result step by step and returns at the first obstacle with `error` set. A file to be
// converted leaves with `why` filled and its output size planned; one the engine plays as it is
// leaves with `why` empty and outChannels 0.
SoundFile examineSound(const std::string& path) {
  SoundFile s;
  s.path = s.playPath = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    s.error = std::strerror(errno);
    return s;
  }
  if (S_ISDIR(st.st_mode)) {
    s.error = std::strerror(EISDIR);
    return s;
  }
  // Comes before isCodedClip opens the file, because opening a FIFO would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    s.error = "not a regular file";
    return s;
  }
  if (access(path.c_str(), R_OK) != 0) {
    s.error = std::strerror(errno);
    return s;
  }
  const bool coded = isCodedClip(path);
  if (coded) {
    s.source = "tP coded clip";
    if (st.st_size < kEngineMinimumBytes) {
      s.error = "shorter than 270 bytes: the engine needs at least that much";
      return s;
    }
    s.length = AWaveDauer(path.c_str());
    if (s.length <= 0) s.error = "a tP clip whose header the engine cannot read";
    s.seconds = s.length / double(KVO_BYTES_PER_SECOND);
    return s;
  }
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (!sf) {
    s.error = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT
                  ? "not a WAV or tP file, nor another sound format libsndfile reads"
                  : std::string("cannot be read as a sound: ") + sf_strerror(nullptr);
    return s;
  }
  sf_close(sf);
  s.channels = info.channels;
  s.rate = info.samplerate;
  s.frames = info.frames;
  s.seconds = info.samplerate > 0 ? double(info.frames) / info.samplerate : 0;
  s.source = majorName(info.format) + " " + subtypeName(info.format) + ", " +
             channelWords(info.channels) + ", " + std::to_string(info.samplerate) + " Hz";
  // Also keeps a rate of 0 away from the division by info.samplerate further down.
  if (info.frames <= 0 || info.samplerate <= 0) {
    s.error = "holds no sound";
    return s;
  }
  // What a conversion does besides the channels, should one be made.
  std::vector<std::string> what;
  if (info.samplerate != kEngineRate)
    what.push_back("converted from " + std::to_string(info.samplerate) + " Hz");
  const int sub = info.format & SF_FORMAT_SUBMASK;
  if (sub != SF_FORMAT_PCM_16 && sub != SF_FORMAT_PCM_U8 && sub != SF_FORMAT_PCM_S8)
    what.push_back("dithered from " + subtypeName(info.format));
  else if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV)
    what.push_back("decoded from " + majorName(info.format));
  for (size_t i = 0; i < what.size(); ++i) s.formatWhy += (i ? ", " : "") + what[i];
  if (plainEngineWav(path, info)) {
    if (st.st_size < kEngineMinimumBytes) {
      s.error = "shorter than 270 bytes: the engine needs at least that much";
      return s;
    }
    s.length = AWaveDauer(path.c_str());
    if (s.length <= 0) s.error = "a WAV file whose header the engine cannot read";
    return s;
  }
  s.outChannels = info.channels == 1 ? 1 : 2;
  // Adding half the divisor rounds to the nearest frame: 1000 frames at 48000 Hz are 918.75 at
  // 44100 Hz and become 919.
  s.outFrames = (int64_t(info.frames) * kEngineRate + info.samplerate / 2) / info.samplerate;
  // Must precede engineLength, which narrows to int32_t.
  if (s.outFrames > kLongestFrames) {
    s.error = "longer than 9999 s, the longest sound the engine plays";
    return s;
  }
  s.length = engineLength(s.outFrames);
  // The size of the file convertSound would write: 56 stereo frames make 44 + 224 = 268 bytes and
  // are refused, 57 make 272 and pass.
  const int64_t bytes = 44 + s.outFrames * 2 * s.outChannels;
  if (bytes < kEngineMinimumBytes) {
    s.error = "too short: converted to " + convertedFormat(s) + " it holds " + std::to_string(bytes) +
              " bytes, and the engine needs at least 270";
    return s;
  }
  if (info.channels > 2) what.insert(what.begin(), "mixed down from " + channelWords(info.channels));
  // A file with the right samples but other chunks gives no reason of its own. `why` must not stay
  // empty here, as an empty one means that no conversion is needed.
  if (what.empty()) what.push_back("rewritten with the plain WAV header the engine reads");
  for (size_t i = 0; i < what.size(); ++i) s.why += (i ? ", " : "") + what[i];
  return s;
}

// Reads the source twice when the level may need lowering, else once. With Keep::EngineChannels it
// relies on the outChannels and outFrames that examineSound planned; the mono kinds work them out
// anew. playPath changes on success alone.
bool convertSound(SoundFile* s, Keep keep) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(s->path.c_str(), SFM_READ, &info);
  if (!sf) {
    s->error = std::string("cannot be read as a sound: ") + sf_strerror(nullptr);
    return false;
  }
  if (keep != Keep::EngineChannels) {
    s->outChannels = 1;
    s->outFrames = (int64_t(info.frames) * kEngineRate + info.samplerate / 2) / info.samplerate;
    s->length = engineLength(s->outFrames);
    // A stereo sound can pass examineSound and still be too short as mono: 100 frames are 444
    // bytes in stereo but 244 in mono.
    if (44 + s->outFrames * 2 < kEngineMinimumBytes) {
      sf_close(sf);
      s->error = "too short: as one 16-bit mono channel it holds fewer than the 270 bytes the "
                 "engine needs";
      return false;
    }
  }
  // The stereo weights of each channel: a mono or stereo source's own, a
  // larger one's mixed down by the channels' positions.
  std::vector<float> wl(size_t(info.channels), 0.0f), wr(size_t(info.channels), 0.0f);
  if (info.channels <= 2) {
    // A mono file's one channel gets both weights, since channels - 1 is 0 then, so the left,
    // right and mixed kinds all give the same sound.
    wl[0] = 1;
    wr[size_t(info.channels - 1)] = 1;
  } else {
    const std::vector<int> map = channelPositions(sf, info.channels);
    for (int c = 0; c < info.channels; ++c) weights(map[c], &wl[size_t(c)], &wr[size_t(c)]);
  }
  Reader reader{sf, info.channels, s->outChannels, {}, {}};
  switch (keep) {
  case Keep::EngineChannels:
    if (info.channels <= 2) {
      // As they are.
      for (int o = 0; o < s->outChannels; ++o) {
        reader.weights.emplace_back(size_t(info.channels), 0.0f);
        reader.weights.back()[size_t(o)] = 1;
      }
    } else {
      reader.weights = {wl, wr};
    }
    break;
  case Keep::Mono:
    reader.weights.emplace_back(size_t(info.channels));
    // Half of the two sides' weights together: a stereo file gives (L+R)/2, while the centre of a
    // larger one counts 0.707.
    for (int c = 0; c < info.channels; ++c)
      reader.weights[0][size_t(c)] = info.channels == 1 ? 1.0f : (wl[size_t(c)] + wr[size_t(c)]) / 2;
    break;
  case Keep::Left: reader.weights = {wl}; break;
  case Keep::Right: reader.weights = {wr}; break;
  }
  std::vector<float> mixed;
  // A mix-down or a float source may pass full scale: the whole sound is
  // lowered as far as it needs to keep from clipping.
  if (info.channels > 2 || isFloat(info.format)) {
    float peak = 0;
    while (reader.read(&mixed) > 0) {
      for (float v : mixed) peak = std::max(peak, std::fabs(v));
      if (interrupted()) break;
    }
    // Six channels in the usual order, all at full scale, add up to 1 + 0.707 + 0.707 = 2.414 on
    // the left, which makes the scale 0.414.
    if (peak > 1) reader.scale = 1 / peak;
    // The first pass used up the source, so the writing pass has to begin at its start again.
    sf_seek(sf, 0, SEEK_SET);
  }
  std::string name;
  const int fd = makeTempFile(&name, &s->error);
  if (fd < 0) {
    sf_close(sf);
    return false;
  }
  FILE* out = fdopen(fd, "wb");
  const int ch = s->outChannels;
  uint8_t header[44];
  // The size is announced before a sample is written, so exactly outFrames frames must follow:
  // emit cuts what is over and the silence at the end fills what is short.
  waveHeader(header, ch, static_cast<uint32_t>(s->outFrames * 2 * ch));
  bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;

  soxr_t soxr = nullptr;
  if (info.samplerate != kEngineRate) {
    soxr_error_t err = nullptr;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr = soxr_create(info.samplerate, kEngineRate, static_cast<unsigned>(ch), &err, nullptr,
                       &quality, nullptr);
    if (err) ok = false;
  }
  Dither dither;
  std::vector<float> converted(static_cast<size_t>(kBlockFrames) * 8 * ch);
  std::vector<int16_t> samples;
  int64_t written = 0;
  // Writes n frames, no more than the length announced.
  const auto emit = [&](const float* p, int64_t n) {
    n = std::min(n, s->outFrames - written);
    samples.resize(static_cast<size_t>(std::max<int64_t>(n, 0)) * ch);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = dither(p[i]);
    ok = ok && std::fwrite(samples.data(), 2, samples.size(), out) == samples.size();
    written += std::max<int64_t>(n, 0);
  };
  const size_t capacity = converted.size() / ch;
  while (ok && !interrupted()) {
    const sf_count_t n = reader.read(&mixed);
    const bool last = n <= 0;
    if (!soxr) {
      if (last) break;
      emit(mixed.data(), n);
      continue;
    }
    // Without input the converter gives out what it still holds.
    size_t offset = 0, left = last ? 0 : static_cast<size_t>(n), done = 0;
    // One block may need several calls. While input lasts, the loop goes on until all of it is
    // taken and the output was not filled to capacity, as a full buffer may mean that more is
    // waiting; at the end it drains the converter until a call gives nothing.
    do {
      size_t taken = 0;
      if (soxr_process(soxr, last ? nullptr : mixed.data() + offset * ch, left, &taken,
                       converted.data(), capacity, &done))
        ok = false;
      emit(converted.data(), static_cast<int64_t>(done));
      offset += taken;
      left -= taken;
    } while (ok && (last ? done > 0 : left > 0 || done == capacity));
    if (last) break;
  }
  if (soxr) soxr_delete(soxr);
  sf_close(sf);
  // The converter may give a frame less than the length: silence fills it.
  const std::vector<float> silence(static_cast<size_t>(ch), 0.0f);
  while (ok && written < s->outFrames && !interrupted()) emit(silence.data(), 1);
  // fclose stands first so that it runs after a failure as well; it also reports an error that
  // shows up when the last buffer is flushed.
  ok = std::fclose(out) == 0 && ok;
  if (interrupted()) {
    s->error = "interrupted";
    return false;
  }
  if (!ok) {
    s->error = "the conversion into " + name + " failed: " + std::strerror(errno ? errno : EIO);
    return false;
  }
  s->playPath = name;
  return true;
}

// The list is emptied too, so a second call has nothing to delete.
void removeConvertedFiles() {
  for (const std::string& f : convertedFiles) unlink(f.c_str());
  convertedFiles.clear();
}

// Device and inode decide, so links and different spellings of a path match. A name that does not
// exist yet gives false.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

} // namespace kvotool
