// kvo drums PATTERN OUT.wav [--bars N] [--song B,B,...]: plays a drum pattern
// (tools/kvo/DRUMS.md) on the engine's drum machine and writes what the sound
// device played into OUT.wav; kvo drums --play PATTERN plays it until Ctrl-C.
// The voices' sounds (any the tool reads) are converted here into the
// engine's own sample format (16-bit mono 44100 Hz, one bar at most) and put
// where the drum machine maps them.
#include "commands.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kvotool {

namespace {

constexpr int kVoices = 10;
constexpr int kRows = 1003;
constexpr int kRowWords = 11;
constexpr int32_t kBarBytes = 302400; // one bar of the drum stream
constexpr int32_t kBarFrames = 75600;
constexpr int32_t kStepFrames = 4725;
constexpr size_t kVoiceSamples = 75600; // a voice sounds at most one bar

struct Voice {
  std::string file;
  std::vector<uint16_t> bars; // the steps of each bar, bit k = step k
  int32_t place = 0;          // 0 both, 1 left, 2 right, 3 muted
  std::vector<int16_t> samples;
};

struct DrumPattern {
  std::vector<Voice> voices;
  std::vector<int32_t> song; // bars where sections start
  int32_t from = 1;          // bar of the pattern later sections start at
  int32_t loopBar = 0;       // 1-based; 0: no loop
  int32_t bars() const {
    size_t n = 0;
    for (const Voice& v : voices) n = std::max(n, v.bars.size());
    return int32_t(n);
  }
};

bool fail(const std::string& message) {
  std::fprintf(stderr, "kvo drums: %s\n", message.c_str());
  return false;
}

bool parseSteps(const std::string& word, uint16_t* bits) {
  if (word.size() != 16) return false;
  *bits = 0;
  for (int k = 0; k < 16; ++k) {
    if (word[size_t(k)] == 'x' || word[size_t(k)] == 'X')
      *bits |= uint16_t(1u << k);
    else if (word[size_t(k)] != '.')
      return false;
  }
  return true;
}

bool parseBarList(const std::string& text, std::vector<int32_t>* out) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long b = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end || b < 0 || b > 5000) return false;
    out->push_back(int32_t(b));
  }
  return !out->empty();
}

bool readPattern(const std::string& path, DrumPattern* p) {
  std::ifstream in(path);
  if (!in) return fail("cannot read " + path);
  const fs::path dir = fs::path(path).parent_path();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::stringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (first == "song") {
      std::string rest, w;
      while (words >> w) rest += (rest.empty() ? "" : ",") + w;
      if (!parseBarList(rest, &p->song)) return fail(where + "song needs bar numbers");
    } else if (first == "from" || first == "loop") {
      int32_t n = 0;
      if (!(words >> n) || n < 1 || n > kRows - 1)
        return fail(where + first + " needs a bar 1..1002");
      (first == "from" ? p->from : p->loopBar) = n;
    } else {
      if (p->voices.size() == kVoices) return fail(where + "at most 10 voices");
      Voice v;
      v.file = (dir / first).string();
      std::string w;
      while (words >> w) {
        uint16_t bits = 0;
        if (w == "left" || w == "right" || w == "mute" || w == "both") {
          v.place = w == "left" ? 1 : w == "right" ? 2 : w == "mute" ? 3 : 0;
        } else if (w != "|") {
          if (!parseSteps(w, &bits)) return fail(where + "'" + w + "' is not 16 steps of x and .");
          v.bars.push_back(bits);
        }
      }
      if (v.bars.empty()) return fail(where + "a voice needs its steps");
      if (v.bars.size() > size_t(kRows - 1)) return fail(where + "at most 1002 bars");
      p->voices.push_back(v);
    }
  }
  if (p->voices.empty()) return fail(path + ": no voice");
  return true;
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// A sound as the engine's samples: the left channel of a PCM WAV file (8 or
// 16 bits, 11025, 22050 or 44100 Hz, lower rates by repeating samples), after
// the tool's conversion of any other sound; a file that is no sound the tool
// knows is taken as the engine's own format already.
bool loadVoice(Voice* v) {
  SoundFile sound = examineSound(v->file);
  if (sound.error.empty() && !sound.why.empty() && !convertSound(&sound))
    return fail(v->file + ": " + sound.error);
  const std::string path = sound.error.empty() ? sound.playPath : v->file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + v->file);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    for (size_t i = 0; i + 1 < b.size() && v->samples.size() < kVoiceSamples; i += 2)
      v->samples.push_back(int16_t(le(b, i, 2)));
    return true;
  }
  uint32_t format = 0, channels = 0, rate = 0, bits = 0;
  size_t data = 0, dataBytes = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le(b, at + 4, 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && at + 24 <= b.size()) {
      format = le(b, at + 8, 2);
      channels = le(b, at + 10, 2);
      rate = le(b, at + 12, 4);
      bits = le(b, at + 22, 2);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      data = at + 8;
      dataBytes = std::min<size_t>(size, b.size() - data);
    }
    at += 8 + size_t(size) + (size & 1);
  }
  if (format != 1 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) ||
      (rate != 11025 && rate != 22050 && rate != 44100) || data == 0)
    return fail(v->file +
                ": not a PCM WAV file of 8 or 16 bits, mono or stereo, 11025, 22050 or 44100 Hz");
  const size_t frame = channels * bits / 8, repeat = 44100 / rate;
  for (size_t at = data; at + frame <= data + dataBytes && v->samples.size() < kVoiceSamples;
       at += frame) {
    const int16_t s = bits == 16 ? int16_t(le(b, at, 2)) : int16_t((int(b[at]) - 128) * 256);
    for (size_t r = 0; r < repeat && v->samples.size() < kVoiceSamples; ++r)
      v->samples.push_back(s);
  }
  return true;
}

bool writeFile(const fs::path& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(bytes));
  return bool(out);
}

// The frame of the stream where the first sound begins: the earliest strike of
// a voice that is heard, plus its leading silence; -1 when nothing sounds.
int64_t firstSound(const DrumPattern& p) {
  // A loop plays its one bar from the start; a song begins at its first section.
  const size_t firstBar = p.loopBar ? size_t(p.loopBar - 1) : 0;
  const int64_t lead = p.loopBar || p.song.empty() ? 0 : int64_t(p.song[0]) * kBarFrames;
  int64_t best = -1;
  for (const Voice& v : p.voices) {
    if (v.place == 3) continue;
    size_t z = 0;
    while (z < v.samples.size() && v.samples[z] == 0) ++z;
    if (z >= v.samples.size()) continue;
    const size_t lastBar = p.loopBar ? firstBar + 1 : v.bars.size();
    for (size_t bar = firstBar; bar < lastBar && bar < v.bars.size(); ++bar) {
      const uint16_t bits = v.bars[bar];
      if (bits == 0) continue;
      int k = 0;
      while (!(bits >> k & 1)) ++k;
      const int64_t f =
          lead + int64_t(bar - firstBar) * kBarFrames + int64_t(k) * kStepFrames + int64_t(z);
      if (best < 0 || f < best) best = f;
      break;
    }
  }
  return best;
}

// OUT.wav: `frames` stereo frames of the recording from `start` on (silence
// where it has none).
bool writeRender(const fs::path& recorded, int64_t start, int64_t frames, const std::string& out) {
  std::ifstream in(recorded, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> pcm(size_t(frames) * 4, 0);
  for (int64_t f = 0; f < frames; ++f) {
    const size_t at = 44 + size_t(start + f) * 4;
    if (at + 4 <= b.size()) std::memcpy(&pcm[size_t(f) * 4], &b[at], 4);
  }
  const uint32_t dataBytes = uint32_t(pcm.size());
  uint8_t h[44];
  auto put = [&](int at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h[at + i] = uint8_t(v >> (8 * i));
  };
  std::memcpy(h, "RIFF", 4);
  put(4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 2, 2);
  put(24, 44100, 4);
  put(28, 176400, 4);
  put(32, 4, 2);
  put(34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  put(40, dataBytes, 4);
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(h), 44);
  o.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
  return bool(o) || fail("cannot write " + out);
}

} // namespace

int cmdDrums(int argc, char** argv) {
  std::string patternPath, out, song;
  bool play = false;
  int32_t bars = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--play")
      play = true;
    else if (a == "--bars" && i + 1 < argc)
      bars = std::atoi(argv[++i]);
    else if (a == "--song" && i + 1 < argc)
      song = argv[++i];
    else if (patternPath.empty())
      patternPath = a;
    else if (out.empty())
      out = a;
    else
      return usageError("drums");
  }
  if (patternPath.empty() || play != out.empty() || bars < 0 || bars > 5000)
    return usageError("drums");
  DrumPattern p;
  if (!readPattern(patternPath, &p)) return ExitBadInput;
  if (!song.empty()) {
    p.song.clear();
    if (!parseBarList(song, &p.song)) return usageError("drums");
  }
  int exit = ExitDone;
  if (!play && !checkOutput("drums", out, patternPath, nullptr, &exit)) return exit;
  for (Voice& v : p.voices) {
    if (!play && sameFile(out, v.file)) {
      fail(out + " is a voice of the pattern: writing it would destroy it; choose another output file");
      return ExitBadInput;
    }
    if (!loadVoice(&v)) {
      removeConvertedFiles();
      return ExitBadInput;
    }
  }
  removeConvertedFiles();
  const int32_t length = p.bars();
  if (bars == 0) {
    bars = length;
    if (!p.song.empty()) bars = p.song.back() + length - (p.from - 1);
    if (p.loopBar) bars = std::max(bars, 4);
  }

  // The engine's temporary directory is ours: the voice files go there.
  char dirTemplate[] = "/tmp/kvo-drums-XXXXXX";
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvo-drums-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const char* made = mkdtemp(name.data());
  if (!made) made = mkdtemp(dirTemplate);
  if (!made) return fail("cannot make a temporary directory"), ExitOutput;
  const fs::path dir = made;
  setenv("TMPDIR", (dir.string() + "/").c_str(), 1);
  for (size_t v = 0; v < p.voices.size(); ++v) {
    const Voice& voice = p.voices[v];
    if (!writeFile(dir / (std::string("kvo32r") + char('d' + v) + ".tmp"), voice.samples.data(),
                   voice.samples.size() * 2))
      return fail("cannot write the voice files"), ExitOutput;
  }
  const fs::path recorded = dir / "played.wav";
  if (!play) setenv("KVO_AUDIO", ("wav:" + recorded.string()).c_str(), 1);

  int code = ExitDone;
  const int32_t status = AInit(0);
  if (status & 1) {
    AEnd();
    fs::remove_all(dir);
    return fail("the engine could not allocate its buffers"), ExitEngine;
  }
  if (DStart(0) & 2) {
    AEnd();
    fs::remove_all(dir);
    return fail("no sound device could be opened"), ExitNoDevice;
  }

  // The host's memory the drum machine reads while it plays.
  std::vector<uint16_t> rows(size_t(kRows) * kRowWords, 0);
  std::vector<int32_t> table(100, 0);
  for (size_t v = 0; v < p.voices.size(); ++v) {
    for (size_t b = 0; b < p.voices[v].bars.size(); ++b)
      rows[b * kRowWords + v] = p.voices[v].bars[b];
    RDrum("LautSprecher", p.voices[v].place, int32_t(v));
  }
  // Played without a song line, the pattern repeats: each section starts
  // where the last one ended, the table kept ahead of the sound as a ring.
  const bool repeat = play && p.song.empty() && !p.loopBar;
  if (repeat) p.song = {0};
  for (size_t i = 0; i < p.song.size() && i < table.size(); ++i) table[i] = p.song[i] * kBarBytes;
  RDrum("ADrum", reinterpret_cast<intptr_t>(rows.data()), 0);
  RDrum("LDrum", p.song.empty() ? 0 : reinterpret_cast<intptr_t>(table.data()), 0);
  RDrum("LoopLinks", repeat ? 1 : p.from, 0);
  if (p.loopBar) {
    RDrum("Loop", 1, 0);
    RDrum("StartTakt", p.loopBar - 1, 0);
  }
  catchSignals();
  if (play && !quiet()) std::fprintf(stderr, "kvo drums: playing %s until Ctrl-C\n", patternPath.c_str());
  RDrum("DrumPlayStart", 0, 0);

  const int64_t total = int64_t(bars) * kBarBytes;
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t t = DGetZeit(3);
    if (interrupted()) break;
    if (repeat) {
      const int64_t section = t / (int64_t(length) * kBarBytes);
      for (int64_t s = section + 1; s <= section + 2; ++s)
        table[size_t(s % 100)] = int32_t(std::min<int64_t>(s * length * kBarBytes, INT32_MAX));
    }
    if (!play) {
      progress("drums", std::min<int64_t>(t, total), total);
      if (t >= total + 8 * 4725 * 4) break;
      if (std::chrono::steady_clock::now() - began > std::chrono::milliseconds(total / 176 + 15000)) {
        progressEnd();
        fail("the drums did not play to the end in time");
        code = ExitEngine;
        break;
      }
    }
  }
  progressEnd();
  RDrum("DrumPlayStop", 0, 0);
  AEnd();

  if (!play && interrupted()) code = ExitInterrupted + interruptSignal();
  if (!play && code == 0) {
    // The recording began when the device opened; the drum stream starts
    // where its first sound is heard, less that sound's place in the stream.
    std::ifstream in(recorded, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    int64_t heard = -1;
    for (size_t at = 44; heard < 0 && at + 4 <= b.size(); at += 4)
      if (le(b, at, 4) != 0) heard = int64_t(at - 44) / 4;
    const int64_t first = firstSound(p);
    const int64_t start = heard >= 0 && first >= 0 && heard >= first ? heard - first : 0;
    if (!writeRender(recorded, start, int64_t(bars) * kBarFrames, out))
      code = 4;
    else
      std::fprintf(stderr, "wrote %s (%d bars)\n", out.c_str(), bars);
  }
  fs::remove_all(dir);
  return code;
}

} // namespace kvotool
