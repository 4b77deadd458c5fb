// kvo drums PATTERN OUT.wav [--bars N] [--song B,B,...] [voice and drum effect
// options]: plays a drum pattern (tools/kvo/DRUMS.md) on the engine's drum
// machine and writes the drum slot's raw capture into OUT.wav, played on the
// sound device's fast clock (as fast as the engine keeps up, the same sound as
// in real time); kvo drums --play PATTERN plays it in time until Ctrl-C. The voices are made by the
// engine's drum voice import (RWavToTemp with the voice's slot) from their sounds (sounds the
// engine cannot read are converted to WAV first), at each voice's gain, pitch and direction,
// through the drum effects.
#include "commands.h"
#include "drum_pattern.h"
#include "drums.h"
#include "options.h"
#include "outputs.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <sndfile.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kvotool {

std::string lastDrumError;

namespace {

bool fail(const std::string& message) {
  lastDrumError = message;
  std::fprintf(stderr, "kvo drums: %s\n", message.c_str());
  return false;
}

} // namespace

// The file the engine imports for a voice: its sound, or the tool's WAV
// conversion of a sound the engine cannot read; a file that is no sound the
// tool knows is taken as it is (the engine reads it as headerless 16-bit mono
// 44100 Hz samples).
bool prepareVoice(Voice* v) {
  SoundFile sound = examineSound(v->file);
  if (sound.error.empty() && !sound.why.empty() && !convertSound(&sound))
    return fail(v->file + ": " + sound.error);
  v->importPath = sound.error.empty() ? sound.playPath : v->file;
  std::ifstream in(v->importPath, std::ios::binary);
  if (!in) return fail("cannot read " + v->file);
  return true;
}

// The drum effects, then each voice's settings and its import into the
// voice's file.
bool importVoices(const std::vector<Voice>& voices, const DrumEffects& fx,
                  const VoiceSettings& all) {
  const struct {
    const char* keyword;
    int32_t value;
  } settings[] = {{"DCutOff", fx.cutOff},
                  {"DResonance", fx.resonance},
                  {"DEchoTime", fx.echoTime},
                  {"DFeedback", fx.feedback},
                  {"DDistortion", fx.distortion}};
  for (const auto& s : settings) RDrum(s.keyword, std::max(s.value, 0), 0);
  RDrum("DFilterLed", fx.cutOff >= 0 || fx.resonance >= 0, 0);
  RDrum("DEchoLed", fx.echoTime >= 0 || fx.feedback >= 0, 0);
  RDrum("DDistortionLed", fx.distortion >= 0, 0);
  const auto pick = [](int32_t own, int32_t common, int32_t otherwise) {
    return own != kUnset ? own : common != kUnset ? common : otherwise;
  };
  for (size_t i = 0; i < voices.size(); ++i) {
    const Voice& v = voices[i];
    const int32_t slot = int32_t(i) + 1;
    RDrum("DrumVolume", pick(v.settings.gain, all.gain, kUnityGain), int32_t(i));
    RDrum("DrumPitch", pick(v.settings.pitch, all.pitch, 0), int32_t(i));
    RDrum("Reverse", pick(v.settings.reverse, all.reverse, 0), int32_t(i));
    if (RWavToTemp(v.importPath.c_str(), nullptr, slot, 0, 0, 0, 1) != 0)
      return fail(v.file + ": the engine could not import it as a drum voice");
  }
  return true;
}

namespace {

// The output: the first `frames` stereo frames of the capture (silence where
// it has none), written as a WAV file through libsndfile and then into the
// output's format.
bool writeRender(const fs::path& recorded, int64_t frames, const SoundOutput& out) {
  // Read in one piece, straight into the frames, past the 44-byte header.
  std::vector<int16_t> pcm(size_t(frames) * 2, 0);
  std::ifstream in(recorded, std::ios::binary);
  in.seekg(44);
  in.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * sizeof(int16_t)));
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(out.wav.c_str(), SFM_WRITE, &info);
  bool ok = sf && sf_writef_short(sf, pcm.data(), frames) == frames;
  if (sf && sf_close(sf) != 0) ok = false;
  std::string error;
  if (ok && !finishSoundOutput(out, &error)) return fail(out.path + ": " + error);
  return ok || fail("cannot write " + out.path);
}

} // namespace

int cmdDrums(int argc, char** argv) {
  std::string patternPath, out, song, type;
  bool play = false;
  int32_t bars = 0;
  VoiceSettings all;
  DrumEffects fx;
  CLI::App app;
  app.add_option("PATTERN", patternPath)->required();
  app.add_option("OUT", out);
  app.add_flag("--play", play);
  app.add_option("--bars", bars)->check(whole(1, 5000));
  app.add_option("--song", song);
  // The options with a value: the option, its range and where it goes.
  const struct {
    const char* name;
    int32_t lo, hi;
    int32_t* to;
  } valued[] = {{"--gain", -kSliderMost, kSliderMost, &all.gain},
                {"--pitch", -12, 12, &all.pitch},
                {"--cutoff", 0, kSliderMost, &fx.cutOff},
                {"--resonance", 0, kSliderMost, &fx.resonance},
                {"--echo-time", 0, kSliderMost, &fx.echoTime},
                {"--feedback", 0, kSliderMost, &fx.feedback},
                {"--distortion", 0, kSliderMost, &fx.distortion}};
  for (const auto& o : valued) app.add_option(o.name, *o.to)->check(whole(o.lo, o.hi));
  app.add_flag_callback("--reverse", [&all] { all.reverse = 1; });
  addTypeOption(app, &type);
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  if (play != out.empty())
    return usageError("drums", play ? "--play plays the pattern: it takes no OUT" : "OUT is required");
  SoundOutput target;
  if (!play && !soundOutput("drums", out, type, "drums", &target)) return ExitUsage;
  DrumPattern p;
  if (std::string error; !readPattern(patternPath, &p, &error)) return fail(error), ExitBadInput;
  if (!song.empty()) {
    p.song.clear();
    if (!parseBarList(song, &p.song))
      return usageError("drums", "--song takes bars 0..5000 apart by commas, not '" + song + "'");
  }
  int exit = ExitDone;
  if (!play && !checkOutput("drums", out, patternPath, nullptr, &exit)) return exit;
  for (Voice& v : p.voices) {
    if (!play && sameFile(out, v.file)) {
      fail(out +
           " is a voice of the pattern: writing it would destroy it; choose another output file");
      return ExitBadInput;
    }
    if (!prepareVoice(&v)) {
      removeConvertedFiles();
      return ExitBadInput;
    }
  }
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
  if (!made) {
    removeConvertedFiles();
    return fail("cannot make a temporary directory"), ExitOutput;
  }
  const fs::path dir = made;
  setenv("TMPDIR", (dir.string() + "/").c_str(), 1);
  // A render plays nowhere, on the fast clock: slot 3 is captured as the
  // engine writes it, so the device's output is not needed.
  const fs::path recorded = dir / "drums.wav";
  if (!play) {
    setenv("KVO_AUDIO", "null", 1);
    setenv("KVO_AUDIO_CLOCK", "fast", 1);
  } else {
    unsetenv("KVO_AUDIO_CLOCK"); // played in time whatever the caller's setting
  }

  int code = ExitDone;
  const int32_t status = AInit(0);
  if (status & KVO_STATUS_NO_ENGINE) {
    AEnd();
    removeConvertedFiles();
    fs::remove_all(dir);
    return fail("the engine could not allocate its buffers"), ExitEngine;
  }
  const bool imported = importVoices(p.voices, fx, all);
  removeConvertedFiles();
  if (!imported) {
    AEnd();
    fs::remove_all(dir);
    return ExitBadInput;
  }
  if (DStart(0) & KVO_STATUS_NO_SOUND) {
    AEnd();
    fs::remove_all(dir);
    return fail("no sound device could be opened"), ExitNoDevice;
  }
  // Armed before the drums start, the capture holds the stream from its
  // first chunk on.
  if (!play && (REffekt("RecordAn", 3) != 1 || REffekt(recorded.string().c_str(), 0) != 1)) {
    AEnd();
    fs::remove_all(dir);
    return fail("the engine could not capture the drums"), ExitEngine;
  }

  // The host's memory the drum machine reads while it plays.
  std::vector<uint16_t> rows(size_t(kDrumRows) * kRowWords, 0);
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
  for (size_t i = 0; i < p.song.size() && i < table.size(); ++i)
    table[i] = p.song[i] * KVO_BYTES_PER_BAR;
  RDrum("ADrum", reinterpret_cast<intptr_t>(rows.data()), 0);
  RDrum("LDrum", p.song.empty() ? 0 : reinterpret_cast<intptr_t>(table.data()), 0);
  RDrum("LoopLinks", repeat ? 1 : p.from, 0);
  if (p.loopBar) {
    RDrum("Loop", 1, 0);
    RDrum("StartTakt", p.loopBar - 1, 0);
  }
  catchSignals();
  if (play && !quiet())
    std::fprintf(stderr, "kvo drums: playing %s until Ctrl-C\n", patternPath.c_str());
  RDrum("DrumPlayStart", 0, 0);

  const int64_t total = int64_t(bars) * KVO_BYTES_PER_BAR;
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(play ? 20 : 2));
    const int64_t t = DGetZeit(3);
    if (interrupted()) break;
    if (repeat) {
      const int64_t section = t / (int64_t(length) * KVO_BYTES_PER_BAR);
      for (int64_t s = section + 1; s <= section + 2; ++s)
        table[size_t(s % 100)] =
            int32_t(std::min<int64_t>(s * length * KVO_BYTES_PER_BAR, INT32_MAX));
    }
    if (!play) {
      progress("drums", std::min<int64_t>(t, total), total, 1.0 / KVO_BYTES_PER_SECOND);
      if (t >= total) break;
      if (std::chrono::steady_clock::now() - began >
          std::chrono::milliseconds(total / 176 + 15000)) {
        progressEnd();
        fail("the drums did not play to the end in time");
        code = ExitEngine;
        break;
      }
    }
  }
  progressEnd();
  // Finished before the drums stop: what was written is at least what was
  // played, so the capture holds the bars asked for.
  if (!play && REffekt("RecordAus", 0) != 1 && code == ExitDone) {
    fail("the engine could not finish the capture");
    code = ExitEngine;
  }
  RDrum("DrumPlayStop", 0, 0);
  AEnd();

  if (!play && interrupted()) code = ExitInterrupted + interruptSignal();
  if (!play && code == 0) {
    if (!writeRender(recorded, int64_t(bars) * KVO_FRAMES_PER_BAR, target))
      code = 4;
    else if (!quiet())
      std::fprintf(stderr, "wrote %s (%d bars)\n", out.c_str(), bars);
  }
  fs::remove_all(dir);
  return code;
}

} // namespace kvotool
