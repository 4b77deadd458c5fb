// What the arrangement commands share: signals, the progress bar, the clip
// files made ready for the engine, the engine started with the arrangement
// queued, and the status word told in words.
#include "commands.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kvotool {

namespace {

volatile sig_atomic_t caught = 0;
bool quietFlag = false;
int shownPercent = -1; // of the progress bar on the screen, -1: none
int shownSecond = -1;  // the elapsed second it shows
// The run's start: the bar's elapsed time counts from it.
const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

// The first signal asks the command to stop cleanly; a second one ends the
// process at once.
void onSignal(int sig) {
  if (caught) _exit(ExitInterrupted + sig);
  caught = sig;
}

const int16_t kNamedFile = 99;
// The engine keeps a clip's file name in 222 bytes with its terminator.
constexpr size_t kLongestFileName = 221;

double seconds(int64_t bytes) { return bytes / double(KVO_BYTES_PER_SECOND); }

// One line for each conversion of a clip's file (a pair's right channel is
// told with its left).
void tellConversion(const Clip& c, const SoundFile& s, Keep keep) {
  // More than two channels are mixed down to their left and right first.
  const std::string& detail = s.channels > 2 ? s.why : s.formatWhy;
  const std::string rest = detail.empty() ? "" : ", " + detail;
  if (keep == Keep::Mono)
    std::fprintf(stderr, "kvo: %s (%s): a track is mono: mixed to 16-bit mono 44100 Hz, (L+R)/2 with "
                 "dither%s (TRACK+TRACK plays it as a stereo pair)\n", c.file.c_str(), s.source.c_str(),
                 rest.c_str());
  else if (keep == Keep::Left)
    std::fprintf(stderr, "kvo: %s (%s): its left channel for track %d, its right for track %d, each "
                 "as 16-bit mono 44100 Hz%s\n", c.file.c_str(), s.source.c_str(), c.track, c.pair,
                 rest.c_str());
  else if (keep == Keep::EngineChannels)
    std::fprintf(stderr, "kvo: converted %s (%s) to %s: %s\n", c.file.c_str(), s.source.c_str(),
                 convertedFormat(s).c_str(), s.why.c_str());
}

} // namespace

bool quiet() { return quietFlag; }
void setQuiet(bool q) { quietFlag = q; }

void catchSignals() {
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

namespace {
std::string runDir;
std::string baseTmpDir; // TMPDIR before the run's directory replaced it
std::string tmpDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}
} // namespace

bool makeRunDirectory() {
  baseTmpDir = tmpDir();
  std::string name = baseTmpDir + "kvo-run-XXXXXX";
  if (!mkdtemp(name.data())) return false;
  runDir = name + "/";
  setenv("TMPDIR", runDir.c_str(), 1);
  return true;
}

void removeRunDirectory() {
  if (runDir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(runDir, ec);
  runDir.clear();
}

std::string runDirectory() { return runDir.empty() ? tmpDir() : runDir; }

std::string keepFile(const std::string& path) {
  if (runDir.empty() || path.compare(0, runDir.size(), runDir) != 0) return path;
  const std::string kept = baseTmpDir + path.substr(runDir.size());
  return std::rename(path.c_str(), kept.c_str()) == 0 ? kept : path;
}

int interruptSignal() { return caught; }

int32_t loadPlayable(const std::string& path, const char* verb, const std::string& out,
                     Arrangement* a, int* exit) {
  std::string error;
  *exit = ExitBadInput;
  if (!loadArrangement(path, a, &error)) {
    std::fprintf(stderr, "kvo: %s\n", error.c_str());
    return 0;
  }
  // Before any conversion, which may take a while.
  if (!out.empty() && !checkOutput(verb, out, path, a, exit)) return 0;
  *exit = ExitBadInput;
  // Each file is examined once, and converted once for each way clips play
  // it, however many they are.
  std::map<std::string, SoundFile> examined;
  std::map<std::pair<std::string, Keep>, SoundFile> prepared;
  const auto play = [&](const Clip& c, Keep keep) -> const SoundFile& {
    auto it = prepared.find({c.file, keep});
    if (it != prepared.end()) return it->second;
    SoundFile s = examined[c.file];
    // Only a mono source the engine reads plays as it is.
    const bool convert = keep != Keep::EngineChannels || !s.why.empty();
    if (s.error.empty() && convert && convertSound(&s, keep) && !quiet()) tellConversion(c, s, keep);
    return prepared.emplace(std::make_pair(c.file, keep), s).first->second;
  };
  for (Clip& c : a->clips) {
    if (!examined.count(c.file)) examined.emplace(c.file, examineSound(c.file));
    const SoundFile& source = examined[c.file];
    // A mono source (or a coded clip) plays alike on both tracks of a pair;
    // of a stereo one each track plays its channel, one track their mix.
    const bool split = c.pair >= 0 && source.channels > 1;
    const Keep keep = split ? Keep::Left : source.channels > 1 ? Keep::Mono : Keep::EngineChannels;
    const SoundFile& s = play(c, keep);
    const SoundFile& right = split ? play(c, Keep::Right) : s;
    if (interrupted()) {
      *exit = ExitInterrupted + interruptSignal();
      return 0;
    }
    for (const SoundFile* f : {&s, &right}) {
      if (!f->error.empty()) {
        std::fprintf(stderr, "kvo: %s:%d: %s: %s\n", path.c_str(), c.line, c.file.c_str(), f->error.c_str());
        return 0;
      }
      if (f->playPath.size() > kLongestFileName) {
        std::fprintf(stderr, "kvo: %s:%d: %s: the name is longer than the %zu bytes the engine takes\n",
                     path.c_str(), c.line, f->playPath.c_str(), kLongestFileName);
        return 0;
      }
    }
    c.playFile = s.playPath;
    c.playFileRight = right.playPath;
    c.fileLength = s.length;
  }
  const int32_t length = arrangementEnd(*a);
  for (const Clip& c : a->clips) {
    if (c.start >= length)
      std::fprintf(stderr, "kvo: %s:%d: warning: the clip starts at %.3f s, not before the arrangement's "
                   "end at %.3f s: it is not played\n", path.c_str(), c.line, seconds(c.start), seconds(length));
    else if (clipEnd(c) > kLongestArrangement)
      std::fprintf(stderr, "kvo: %s:%d: warning: the clip runs past 9999 s (5832:12), where every "
                   "arrangement ends: the rest of it is cut\n", path.c_str(), c.line);
  }
  if (length <= 0) {
    std::fprintf(stderr, "kvo: %s: nothing to %s (no clip has a length)\n", path.c_str(), verb);
    return 0;
  }
  *exit = ExitDone;
  return length;
}

bool startEngine(const Arrangement& a, int32_t* status) {
  *status = AInit(0);
  if (*status & KVO_STATUS_NO_ENGINE) {
    std::fprintf(stderr, "kvo: the engine could not start: no memory for its buffers, no stop event or no "
                         "worker thread (status 0x%04X)\n", unsigned(*status & 0xFFFF));
    AEnd();
    return false;
  }
  placeClips(a);
  return true;
}

void placeClips(const Arrangement& a) {
  for (int t = 0; t < 16; ++t) {
    if (a.placement[t] >= 0) AMitte(t, a.placement[t]);
    if (a.volume[t] >= 0) RWaveParam(60 + t, a.volume[t]);
  }
  for (const Clip& c : a.clips) {
    APlay(0, -1, -1, 0, 0, &kNamedFile, c.playFile.c_str(), c.track, c.start, c.length, c.skip, c.gain);
    if (c.pair >= 0)
      APlay(0, -1, -1, 0, 0, &kNamedFile, c.playFileRight.c_str(), c.pair, c.start, c.length, c.skip,
            c.gain);
  }
}

int reportStatus(const char* cmd, int32_t status) {
  struct Bit {
    int32_t bit;
    int exit;
    const char* words;
  };
  // In the order of their exit codes' weight; the wave input is no matter of
  // playing or exporting.
  static const Bit bits[] = {
      {KVO_STATUS_NO_ENGINE, ExitEngine,
       "the engine stopped working: it had no buffers, no stop event or no worker"},
      {KVO_STATUS_NO_EXPORT_FILE, ExitOutput, "the export made no file: it could not be created"},
      {KVO_STATUS_WRITE_FAILED, ExitOutput,
       "writing the file failed (a full disk or a file size limit): it holds only "
       "the sound written before"},
      {KVO_STATUS_NO_SOUND, ExitNoDevice,
       "no sound: the sound device, its level or the arrangement's buffer failed"},
      {KVO_STATUS_CLIPS_DROPPED, ExitEngine,
       "a clip could not be opened, sized, sought or read, or (in an export) could "
       "not wait for the clip before it on its track: it is missing from the sound in "
       "whole or in part"},
      {KVO_STATUS_LATE_CLIPS, ExitEngine,
       "more than 12 clips came too late to be played: they are missing from the sound"},
      {KVO_STATUS_REDUCED_QUALITY, ExitDone,
       "reduced quality: the sound device's level was not 0 when the engine started"},
  };
  int exit = ExitDone;
  for (const Bit& b : bits) {
    if (!(status & b.bit)) continue;
    std::fprintf(stderr, "kvo %s: %s%s (status bit 0x%02X)\n", cmd, b.exit ? "" : "warning: ", b.words,
                 unsigned(b.bit));
    if (exit == ExitDone) exit = b.exit;
  }
  return exit;
}

bool checkOutput(const char* cmd, const std::string& out, const std::string& arrangement,
                 const Arrangement* a, int* exit) {
  *exit = ExitDone;
  if (out == "-") return true; // standard output
  *exit = ExitBadInput;
  if (!arrangement.empty() && sameFile(out, arrangement)) {
    std::fprintf(stderr,
                 "kvo %s: %s is the arrangement: writing it would destroy it; choose another "
                 "output file\n",
                 cmd, out.c_str());
    return false;
  }
  if (a) {
    for (const Clip& c : a->clips) {
      if (!sameFile(out, c.file)) continue;
      std::fprintf(stderr, "kvo %s: %s is a clip of the arrangement (line %d): writing it would destroy "
                           "it; choose another output file\n", cmd, out.c_str(), c.line);
      return false;
    }
  }
  *exit = ExitOutput;
  struct stat st;
  const bool existed = stat(out.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "kvo %s: cannot create %s: %s\n", cmd, out.c_str(),
                 S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return false;
  }
  // Opened without truncating: an existing file keeps its content until the
  // command writes it, a new one is removed again.
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "kvo %s: cannot create %s: %s\n", cmd, out.c_str(), std::strerror(errno));
    return false;
  }
  close(fd);
  if (!existed) unlink(out.c_str());
  *exit = ExitDone;
  return true;
}

void progress(const char* what, int64_t done, int64_t total, double unitSeconds) {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  if (!terminal || quietFlag) return;
  constexpr int kWidth = 40;
  if (total <= 0) total = 1;
  if (done > total) done = total;
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - started).count();
  // Redrawn when the percentage or the elapsed second moves.
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == shownPercent && int(elapsed) == shownSecond) return;
  shownPercent = percent;
  shownSecond = int(elapsed);
  const int filled = static_cast<int>(done * kWidth / total);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  const auto clock = [](double s) {
    char t[48];
    const long whole = std::lround(s);
    std::snprintf(t, sizeof t, "%ld:%02ld", whole / 60, whole % 60);
    return std::string(t);
  };
  std::fprintf(stderr, "\r%s [%s] %3d%%  %s elapsed", what, bar, percent, clock(elapsed).c_str());
  // The rest at the speed so far, once there is a speed to tell.
  if (done > 0 && elapsed > 0)
    std::fprintf(stderr, ", %s left, %.1fx real time   ", clock(elapsed * (total - done) / done).c_str(),
                 done * unitSeconds / elapsed);
  if (done == total) progressEnd();
  std::fflush(stderr);
}

void progressEnd() {
  if (shownPercent < 0) return;
  std::fputc('\n', stderr);
  shownPercent = -1;
}

} // namespace kvotool
