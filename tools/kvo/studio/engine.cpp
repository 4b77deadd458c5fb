// The studio's engine thread: every engine call but the three a second thread
// may make is made here, one command of the page at a time, and between them
// the thread drives the sequencer timer (the host's cadence: at least every
// 10 ms while the arrangement plays, continuously while it exports).
#include "studio.h"

#include "tools/kvo/commands.h"
#include "tools/kvo/outputs.h"
#include "tools/kvo/sounds.h"

#include "kvo32t2.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kvostudio {

using kvotool::Arrangement;
using kvotool::Clip;
using Clock = std::chrono::steady_clock;

namespace {

const int16_t kNamedFile = 99;
constexpr int kWaveColumns = 400;
constexpr int32_t kUnison = 16384;
constexpr int32_t kOwnPitch = 13;         // a matrix strike at the sample's pitch
constexpr int32_t kMatrixFirstSlot = 100; // slots 100..163: the steps
constexpr int32_t kMatrixBarsSlot = 164;
constexpr int32_t kMatrixShortSlot = 165;
constexpr int32_t kMatrixSampleName = 14;              // AGetString: kvo32ro.tmp
constexpr int32_t kReloadLoop = 123;                   // RWaveLaden: the loop file as it is
constexpr int32_t kStepBytes = KVO_BYTES_PER_BAR / 16; // a step of the drum stream
// Shorter than the 10 ms the sequencer timer may wait while the arrangement plays. A posted
// command ends either wait early.
constexpr auto kPlayingWait = std::chrono::milliseconds(4);
constexpr auto kIdleWait = std::chrono::milliseconds(15);
constexpr auto kPublishEvery = std::chrono::milliseconds(33);
constexpr auto kRecordPoll = std::chrono::milliseconds(500);
constexpr auto kExportSlice = std::chrono::milliseconds(30);
constexpr int64_t kStallTicks = 2000000; // as kvo export: the engine is stuck

// The status bits with the header's names and what they mean to a musician.
const struct {
  int32_t bit;
  const char* name;
  const char* words;
} kStatusBits[] = {
    {KVO_STATUS_NO_ENGINE, "KVO_STATUS_NO_ENGINE",
     "the engine could not allocate its buffers or start its worker: nothing plays"},
    {KVO_STATUS_NO_SOUND, "KVO_STATUS_NO_SOUND",
     "no sound: the sound device, a slot's buffer or a file on a slot failed"},
    {KVO_STATUS_WAVE_INPUT_NOT_READY, "KVO_STATUS_WAVE_INPUT_NOT_READY",
     "the wave input is not ready: nothing is recorded"},
    {KVO_STATUS_LATE_CLIPS, "KVO_STATUS_LATE_CLIPS",
     "more than 12 clips came too late to be played"},
    {KVO_STATUS_WRITE_FAILED, "KVO_STATUS_WRITE_FAILED",
     "a file could not be written whole (a full disk?)"},
    {KVO_STATUS_REDUCED_QUALITY, "KVO_STATUS_REDUCED_QUALITY",
     "reduced quality: no device for 44100 Hz 16-bit stereo"},
    {KVO_STATUS_NO_EXPORT_FILE, "KVO_STATUS_NO_EXPORT_FILE", "the export made no file"},
    {KVO_STATUS_CLIPS_DROPPED, "KVO_STATUS_CLIPS_DROPPED",
     "a clip could not be opened or read: it is missing from the sound"},
};

bool endsWithNoCase(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, end) == 0;
}

} // namespace

// ---- The thread

bool Studio::start(std::string* error) {
  // start waits in result.get() until the engine has answered, so a failed AInit is reported to
  // the caller and the thread is joined, rather than running on without an engine.
  std::promise<int32_t> started;
  std::future<int32_t> result = started.get_future();
  thread_ = std::thread([this, &started] {
    // Configuration type 3: the wave input's level is measured.
    ATyp(3);
    const int32_t status = AInit(0);
    if (status & KVO_STATUS_NO_ENGINE) {
      AEnd();
      started.set_value(status);
      return;
    }
    status_ = status | DStart(0);
    // -1 marks a track's value as unset; queueArrangement treats it so.
    for (int t = 0; t < 16; ++t) arr_.placement[t] = arr_.volume[t] = -1;
    // One row per bar and one word per voice. startDrumMachine hands the engine the addresses of
    // rows_ and song_, so both get their full size here and later code changes their values in
    // place; a resize could move them from under the engine.
    rows_.assign(size_t(kvotool::kDrumRows) * kvotool::kRowWords, 0);
    song_.assign(100, 0);
    started.set_value(status);
    run();
  });
  const int32_t status = result.get();
  if (status & KVO_STATUS_NO_ENGINE) {
    thread_.join();
    *error = "the engine could not start: no memory for its buffers, no stop event or no worker";
    return false;
  }
  running_ = true;
  return true;
}

void Studio::stop() {
  // The exchange makes a second stop, or one without a successful start, do nothing. The join
  // below means that stop must not be called on the engine thread itself.
  if (!running_.exchange(false)) return;
  {
    // quit_ changes under the lock so that run cannot miss it between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Studio::post(std::function<void()> task) {
  {
    // The test and the push share one lock, so no task can enter the queue after run has seen
    // quit_ and cleared it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) throw RequestError{503, "the studio is ending"};
    queue_.push_back(std::move(task));
  }
  wake_.notify_all();
}

std::string Studio::live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

void Studio::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto wait = exporting_ ? std::chrono::milliseconds(0)
                        : playing_ ? kPlayingWait
                                   : kIdleWait;
      wake_.wait_for(lock, wait, [this] { return quit_ || !queue_.empty(); });
      if (quit_) break;
      if (!queue_.empty()) {
        // Taken out under the lock but run after its release: a long command then holds up neither
        // post nor live, and publish can take the same mutex later in the turn.
        task = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (task) task();
    tick();
  }
  // Ctrl-C: whatever plays or records is ended before the engine.
  if (exporting_) finishExport(false);
  if (recording_) ARecStop();
  if (drumsPlaying_) RDrum("DrumPlayStop", 0, 0);
  if (loopLoaded_) RWaveStop();
  AStop();
  AEnd();
  // Comes after AEnd, because until then the engine may still read the converted files.
  kvotool::removeConvertedFiles();
  std::lock_guard<std::mutex> lock(mutex_);
  // Commands that came too late are answered as refused.
  for (auto& task : queue_) task = nullptr;
  queue_.clear();
}

void Studio::tick() {
  const auto now = Clock::now();
  if (exporting_) {
    // RTimer as fast as it returns, in slices so that commands and the page's
    // progress keep coming.
    do {
      // The export stands still while its clock repeats one reading; a change sets the count back
      // to 0. The slice ends at the arrangement's end, at the stall limit or after 30 ms,
      // whichever comes first.
      status_ |= RTimer();
      exportMs_ = AGetTime(0);
      exportStill_ = exportMs_ == exportLastMs_ ? exportStill_ + 1 : 0;
      exportLastMs_ = exportMs_;
    } while (exportMs_ <= exportEndMs_ && exportStill_ <= kStallTicks &&
             Clock::now() - now < kExportSlice);
    if (exportMs_ > exportEndMs_ || exportStill_ > kStallTicks)
      finishExport(exportStill_ > kStallTicks);
  } else if (playing_) {
    status_ |= RTimer();
    timeMs_ = AGetTime(0);
    // Turns milliseconds into bytes at 882 bytes per 5 ms, rounded down to a whole 4-byte frame: 7
    // ms give 1234 and then 1232. The product is taken in 64 bits, as int32_t would overflow after
    // about 40 minutes.
    cursor_ = playFrom_ + int32_t(int64_t(timeMs_) * 882 / 5) / 4 * 4;
    if (timeMs_ > (playEnd_ - playFrom_) / 882 * 5) {
      // A loop range starts over at its first frame, even when the first pass began elsewhere.
      // Without a range the arrangement stops at its end.
      if (loopEnd_ > loopStart_ && loopStart_ >= 0)
        startArrangement(loopStart_, loopEnd_);
      else
        stopPlaying();
    }
  }
  if (recording_ && now - lastRecordPoll_ >= kRecordPoll) {
    lastRecordPoll_ = now;
    recordBits_ |= ARecTimer();
    inputLevel_ = ARecPegel(1);
  }
  if (now - lastPublish_ >= kPublishEvery) {
    lastPublish_ = now;
    publish();
  }
}

void Studio::publish() {
  status_ |= RWavePlay();
  if (drumsPlaying_) {
    const int64_t t = DGetZeit(3);
    drumStep_ = int32_t(t % KVO_BYTES_PER_BAR / kStepBytes);
    drumBar_ = int32_t(t / KVO_BYTES_PER_BAR);
    // Without a song the pattern repeats: the next sections are kept ahead.
    const int64_t length = int64_t(std::max(1, pattern_.bars())) * KVO_BYTES_PER_BAR;
    if (drumsRepeat_) {
      // song_ serves as a ring of 100 section starts. In section 5 the entries 6 and 7 are
      // written, in section 99 the entries 0 and 1; startDrumMachine has filled the first three,
      // so that the next start is there ahead of need.
      const int64_t section = t / length;
      for (int64_t s = section + 1; s <= section + 2; ++s)
        song_[size_t(s % 100)] = int32_t(std::min<int64_t>(s * length, INT32_MAX));
    }
  }
  if (loopLoaded_) loopLevel_ = ARecPegel(0);
  if (!recording_ && !loopLoaded_) inputLevel_ = 0;
  json bits = json::array();
  for (const auto& b : kStatusBits)
    if (status_ & b.bit) bits.push_back({{"bit", b.bit}, {"name", b.name}, {"words", b.words}});
  // Time, progress and drum position are sent as 0 or -1 while their part is at rest, so that old
  // values of an earlier run do not reach the page.
  json j = {
      {"status", status_},
      {"statusBits", bits},
      {"playing", playing_},
      {"cursor", cursor_},
      {"timeMs", playing_ ? timeMs_ : 0},
      {"loopRange", {loopStart_, loopEnd_}},
      {"exporting", exporting_},
      {"exportProgress",
       exporting_ ? std::min(1.0, double(exportMs_) / std::max(1, exportEndMs_)) : 0.0},
      {"exportResult", exportResult_},
      {"drumsPlaying", drumsPlaying_},
      {"drumStep", drumsPlaying_ ? drumStep_ : -1},
      {"drumBar", drumsPlaying_ ? drumBar_ : -1},
      {"loopLoaded", loopLoaded_},
      {"loopFile", loopFile_},
      {"loopLevel", loopLevel_},
      {"loopValues", loopValues_},
      {"recording", recording_},
      {"take", takeName_},
      {"recordSeconds",
       recording_ ? std::chrono::duration<double>(Clock::now() - recordStarted_).count() : 0.0},
      {"inputLevel", inputLevel_},
      {"messages", messages_},
  };
  std::lock_guard<std::mutex> lock(mutex_);
  live_ = j.dump();
}

void Studio::requireIdle(const char* what) const {
  if (exporting_) refuse(409, std::string("cannot ") + what + " while the export runs");
}

// ---- Sounds

const Studio::Sound& Studio::soundOf(const std::string& name) {
  // The first use of a name examines, converts and draws the file; later uses get the stored
  // result. Errors are refused before anything is stored, so such a file is examined again next
  // time.
  auto it = sounds_.find(name);
  if (it != sounds_.end()) return it->second;
  const std::string path = folder_.resolve(name, true);
  kvotool::SoundFile s = kvotool::examineSound(path);
  if (s.error.empty() && !s.why.empty()) kvotool::convertSound(&s);
  if (!s.error.empty()) refuse(400, name + ": " + s.error);
  Sound sound;
  sound.playPath = s.playPath;
  sound.length = s.length;
  // The waveform: the engine's columns of the samples it plays; a coded clip
  // is imported into 16-bit samples first (by this engine: the tool's own
  // rendering of it would start and end an engine of its own).
  std::string wav = s.playPath;
  const bool coded = endsWithNoCase(s.playPath, ".tp");
  char temp[260] = {};
  if (coded) {
    AGetString(temp, 25); // the import file
    wav = temp;
    // A nonzero result is a failed import; the empty name then skips AWelle, and the sound goes
    // without a waveform but is still accepted.
    if (!*temp || RWavToTemp(s.playPath.c_str(), temp, 0, 0, 0, 0, 0) != 0) wav.clear();
  }
  sound.wave.assign(size_t(kWaveColumns) * 2, 0);
  if (wav.empty() || AWelle(wav.c_str(), kWaveColumns, sound.wave.data()) != 0) sound.wave.clear();
  return sounds_.emplace(name, std::move(sound)).first->second;
}

json Studio::sound(const std::string& name) {
  const Sound& s = soundOf(name);
  return {{"file", name}, {"length", s.length}, {"wave", s.wave}};
}

json Studio::soundsOf(const Arrangement& a) {
  json out = json::object();
  for (const Clip& c : a.clips) {
    if (out.contains(c.file)) continue;
    const Sound& s = soundOf(c.file);
    out[c.file] = {{"length", s.length}, {"wave", s.wave}};
  }
  return out;
}

// ---- The arrangement

json Studio::setArrangement(const json& j) {
  // Work goes on in `a` and arr_ is replaced after it, so a refused clip leaves the former
  // arrangement as it was.
  Arrangement a = arrangementFromJson(j, folder_);
  // The lengths the page draws; what plays is prepared when it plays.
  for (Clip& c : a.clips) c.fileLength = soundOf(c.file).length;
  arr_ = a;
  // Zero tells prepare that prepared_ no longer matches arr_. An arrangement that plays now is not
  // stopped.
  preparedEnd_ = 0;
  return {{"arrangement", arrangementToJson(arr_)},
          {"sounds", soundsOf(arr_)},
          {"end", kvotool::arrangementEnd(arr_)}};
}

json Studio::openArrangement(const std::string& name) {
  return setArrangement(arrangementToJson(loadArrangementFile(folder_, name)));
}

void Studio::saveArrangement(const std::string& name) {
  checkTopLevelName(name, ".arr");
  writeFileAtomically(folder_, name, arrangementText(arr_));
}

// The arrangement made ready as `kvo export` makes it: its text (the clip
// files named in full) read by the tool's loadPlayable, which converts each
// clip into what its track plays. Its messages go to the page as well.
int32_t Studio::prepare() {
  // Playing, exporting and recording over the arrangement all come through here; once it has
  // succeeded, the work is not repeated until arr_ is replaced.
  if (preparedEnd_ > 0) return preparedEnd_;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp/";
  const std::string text = dir + "studio-arrangement.arr", said = dir + "studio-said.txt";
  {
    std::ofstream out(text, std::ios::trunc);
    out << arrangementText(arr_, folder_.root() + "/");
    if (!out) refuse(500, "cannot write the arrangement into " + dir);
  }
  // Text still in the buffer belongs to the real stderr and has to leave before the descriptor is
  // turned to the capture file. The flush after loadPlayable does the same the other way round, so
  // that its last words reach the capture.
  std::fflush(stderr);
  // loadPlayable reports to stderr, so descriptor 2 is pointed at a file for the time of the call
  // and restored from this duplicate.
  const int saved = dup(STDERR_FILENO);
  const int capture = open(said.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved >= 0 && capture >= 0) dup2(capture, STDERR_FILENO);
  Arrangement a;
  int exit = 0;
  const int32_t length = kvotool::loadPlayable(text, "play", "", &a, &exit);
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (capture >= 0) close(capture);
  std::ifstream in(said);
  std::string words, line;
  while (std::getline(in, line)) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // The page gets the words without paths: the temporary text file becomes "the arrangement" and
    // the folder's prefix goes, so a clip shows by its name within the folder.
    for (size_t at; (at = line.find(text)) != std::string::npos;)
      line.replace(at, text.size(), "the arrangement");
    for (size_t at; (at = line.find(folder_.root() + "/")) != std::string::npos;)
      line.erase(at, folder_.root().size() + 1);
    words += (words.empty() ? "" : "; ") + line;
  }
  if (length <= 0) refuse(400, words.empty() ? "the arrangement cannot be played" : words);
  prepared_ = a;
  preparedEnd_ = length;
  return length;
}

// The prepared clips from `from` on, shifted so that `from` is the start:
// what lies before it is skipped.
void Studio::queueArrangement(int32_t from) {
  for (int t = 0; t < 16; ++t) {
    // AMitte survives stops: every track is set, the unset ones to the
    // engine's default (tracks 6 and 7 left and right, the rest centre).
    AMitte(t, prepared_.placement[t] >= 0 ? prepared_.placement[t] : t == 6 ? 1 : t == 7 ? 2 : 0);
    if (prepared_.volume[t] >= 0) RWaveParam(60 + t, prepared_.volume[t]);
  }
  for (const Clip& c : prepared_.clips) {
    if (kvotool::clipEnd(c) <= from) continue;
    // The part of the clip that lies before `from`. With `from` at 1400 a clip that starts at 1000
    // has a cut of 400: it is queued at 0, skips 400 bytes more and, if it has a set length, plays
    // 400 fewer. One that starts at 2000 has no cut and is queued at 600. A length of 0 is handed
    // on as 0, whatever the cut.
    const int32_t cut = std::max(0, from - c.start);
    const int32_t length = c.length > 0 ? c.length - cut : 0;
    APlay(0, -1, -1, 0, 0, &kNamedFile, c.playFile.c_str(), c.track, c.start - from + cut, length,
          c.skip + cut, c.gain);
    // The second file goes to the paired track with the same times, so that both stay in step.
    if (c.pair >= 0)
      APlay(0, -1, -1, 0, 0, &kNamedFile, c.playFileRight.c_str(), c.pair, c.start - from + cut,
            length, c.skip + cut, c.gain);
  }
}

void Studio::startArrangement(int32_t from, int32_t end) {
  AStop();
  queueArrangement(from);
  // Assigned, not or-ed: each start of the arrangement drops the status bits gathered before.
  status_ = AStart(end - from);
  playFrom_ = from;
  playEnd_ = end;
  cursor_ = from;
  timeMs_ = 0;
  playing_ = true;
}

void Studio::play(int32_t from, int32_t loopStart, int32_t loopEnd) {
  requireIdle("play");
  if (arr_.clips.empty()) refuse(409, "nothing to play: the arrangement has no clip");
  const int32_t end = prepare();
  if (from < 0 || from >= end || from % 4)
    refuse(400, "play from a whole frame before the arrangement's end");
  if (loopStart >= 0 && (loopStart % 4 || loopEnd % 4 || loopEnd <= loopStart || loopEnd > end))
    refuse(400, "a loop range runs from a frame to a later one, at most the arrangement's end");
  loopStart_ = loopStart;
  loopEnd_ = loopStart >= 0 ? loopEnd : -1;
  // With a loop of 4000..8000 and `from` at 0, the first pass runs 0..8000 and the later ones
  // 4000..8000. From 8000 on, the first pass runs to the arrangement's end, and tick then starts
  // the loop.
  startArrangement(from, loopStart >= 0 && from < loopEnd ? loopEnd_ : end);
}

void Studio::stopPlaying() {
  if (!playing_) return;
  AStop();
  playing_ = false;
  loopStart_ = loopEnd_ = -1;
}

// ---- The export: as `kvo export` does it, so that the files are the same.

void Studio::startExport(const std::string& name) {
  requireIdle("start another export");
  if (recording_) refuse(409, "stop the recording before the export");
  const std::string path = folder_.resolve(name, false);
  // The format by the name, as kvo export takes it: a WAV the engine writes in
  // place, any other first into a WAV of the run's directory.
  kvotool::SoundOutput output;
  if (name.size() < 2 || name.back() == '-' ||
      !kvotool::soundOutput("studio", path, "", "export", &output))
    refuse(400, "an export is a .wav, .flac, .ogg or .aiff file");
  // Checked before the engine opens the export file, since writing it would destroy a sound that
  // is still to be read. sameFile also sees through links.
  for (const Clip& c : arr_.clips)
    if (kvotool::sameFile(path, folder_.root() + "/" + c.file))
      refuse(400, name + " is a clip of the arrangement: choose another name");
  if (arr_.clips.empty()) refuse(409, "nothing to export: the arrangement has no clip");
  // prepare may refuse, so it comes before anything that sounds is stopped.
  const int32_t length = prepare();
  stopPlaying();
  if (drumsPlaying_) stopDrums();
  if (loopLoaded_) stopLoop();
  AStop();
  queueArrangement(0);
  ASetPitch(44100 - 37800);
  int32_t status = AExport(output.wav.c_str(), length);
  if (status & KVO_STATUS_NO_EXPORT_FILE) {
    AStop();
    refuse(500, "cannot create " + name + " (the engine made no export file)");
  }
  status_ |= status | AStart(length);
  exportName_ = name;
  exportOutput_ = output;
  exportEndMs_ = length / 882 * 5;
  exportMs_ = 0;
  exportLastMs_ = -1;
  exportStill_ = 0;
  exportResult_ = nullptr;
  // From here run stops waiting and tick drives the export; finishExport clears the flag. Until
  // then requireIdle refuses the commands that call it.
  exporting_ = true;
}

void Studio::finishExport(bool stalled) {
  // The empty name ends the export. Its status decides below which failure is reported, the first
  // match winning, with a stall ahead of the rest.
  const int32_t status = AExport("", 0);
  exporting_ = false;
  status_ |= status;
  std::string error;
  if (stalled)
    error = "the export stalled at " + std::to_string(exportMs_ / 1000.0) + " s";
  else if (status & KVO_STATUS_WRITE_FAILED)
    error = "writing the file failed (a full disk?): it is not whole";
  else if (status & KVO_STATUS_CLIPS_DROPPED)
    error = "a clip could not be read: it is missing from the export";
  else if (status & KVO_STATUS_LATE_CLIPS)
    error = "clips came too late: they are missing from the export";
  // The step into the wanted format is taken just when the engine's WAV has no error.
  if (error.empty() && !kvotool::finishSoundOutput(exportOutput_, &error))
    error = "the file could not be written in its format: " + error;
  // The intermediate WAV goes whether or not the export succeeded; a direct output is the user's
  // own file and stays.
  if (!exportOutput_.direct()) std::remove(exportOutput_.wav.c_str());
  AStop();
  exportResult_ = {{"file", exportName_}, {"ok", error.empty()}, {"error", error}};
  if (!error.empty()) messages_.push_back("export of " + exportName_ + ": " + error);
}

// ---- The drums

json Studio::openPattern(const std::string& name) {
  return setPattern(patternToJson(loadPatternFile(folder_, name), folder_));
}

json Studio::setPattern(const json& j) {
  requireIdle("change the drums");
  kvotool::DrumPattern p = patternFromJson(j, folder_);
  // Every voice is prepared before the running drums are touched, so a voice refused here leaves
  // the old pattern playing.
  for (kvotool::Voice& v : p.voices)
    if (!kvotool::prepareVoice(&v)) refuse(400, kvotool::lastDrumError);
  const bool wasPlaying = drumsPlaying_;
  if (wasPlaying) RDrum("DrumPlayStop", 0, 0);
  pattern_ = p;
  importDrums();
  if (wasPlaying) startDrumMachine();
  return patternToJson(pattern_, folder_);
}

// Every voice imported by the engine's drum voice import, the effects off.
void Studio::importDrums() {
  const kvotool::DrumEffects fx;
  const kvotool::VoiceSettings all;
  if (!kvotool::importVoices(pattern_.voices, fx, all)) {
    drumsPlaying_ = false;
    refuse(500, kvotool::lastDrumError);
  }
  // Cleared as a whole first, because a shorter pattern would otherwise keep the strikes of the
  // bars the old one had beyond it.
  std::fill(rows_.begin(), rows_.end(), 0);
  for (size_t v = 0; v < pattern_.voices.size(); ++v)
    for (size_t b = 0; b < pattern_.voices[v].bars.size(); ++b)
      rows_[b * kvotool::kRowWords + v] = pattern_.voices[v].bars[b];
}

void Studio::startDrumMachine() {
  for (size_t v = 0; v < pattern_.voices.size(); ++v)
    RDrum("LautSprecher", pattern_.voices[v].place, int32_t(v));
  // There are three ways to play: a song gives the order, a loop bar is handed to the engine as
  // its loop, and with neither the pattern repeats, which publish keeps going.
  drumsRepeat_ = pattern_.song.empty() && !pattern_.loopBar;
  std::fill(song_.begin(), song_.end(), 0);
  const int64_t length = int64_t(std::max(1, pattern_.bars())) * KVO_BYTES_PER_BAR;
  // A pattern of 2 bars gets the starts 0, 2 and 4 bars, in bytes; publish writes the ones after
  // these.
  if (drumsRepeat_)
    for (size_t s = 0; s < 3; ++s) song_[s] = int32_t(s * length);
  // Song entries are bar numbers turned into bytes. What lies beyond the 100 entries of song_ is
  // not copied.
  for (size_t i = 0; i < pattern_.song.size() && i < song_.size(); ++i)
    song_[i] = pattern_.song[i] * KVO_BYTES_PER_BAR;
  RDrum("ADrum", reinterpret_cast<intptr_t>(rows_.data()), 0);
  RDrum("LDrum",
        pattern_.song.empty() && !drumsRepeat_ ? 0 : reinterpret_cast<intptr_t>(song_.data()), 0);
  RDrum("LoopLinks", drumsRepeat_ ? 1 : pattern_.from, 0);
  RDrum("Loop", pattern_.loopBar ? 1 : 0, 0);
  // loopBar counts from 1, with 0 for none, and StartTakt from 0.
  if (pattern_.loopBar) RDrum("StartTakt", pattern_.loopBar - 1, 0);
  status_ |= DStart(0);
  RDrum("DrumPlayStart", 0, 0);
  drumsPlaying_ = true;
}

void Studio::setStep(int voice, int bar, int step, bool on) {
  if (voice < 0 || size_t(voice) >= pattern_.voices.size()) refuse(400, "no such voice");
  std::vector<uint16_t>& bars = pattern_.voices[size_t(voice)].bars;
  if (bar < 0 || size_t(bar) >= bars.size() || step < 0 || step > 15) refuse(400, "no such step");
  // Bit 0 is the first step of the bar: step 4, the fifth, sets 0x10.
  const uint16_t bit = uint16_t(1u << step);
  bars[size_t(bar)] = on ? bars[size_t(bar)] | bit : bars[size_t(bar)] & ~bit;
  // The drum machine reads the rows as it plays: the step sounds next time round.
  rows_[size_t(bar) * kvotool::kRowWords + size_t(voice)] = bars[size_t(bar)];
}

void Studio::savePattern(const std::string& name) {
  checkTopLevelName(name, ".drums");
  if (pattern_.voices.empty()) refuse(409, "the pattern has no voice to save");
  writeFileAtomically(folder_, name, patternText(pattern_, folder_));
}

void Studio::playDrums() {
  requireIdle("play the drums");
  if (pattern_.voices.empty()) refuse(409, "the pattern has no voice: add one first");
  if (drumsPlaying_) RDrum("DrumPlayStop", 0, 0);
  startDrumMachine();
}

void Studio::stopDrums() {
  if (!drumsPlaying_) return;
  RDrum("DrumPlayStop", 0, 0);
  drumsPlaying_ = false;
}

// ---- The loop

void Studio::loadLoop(const std::string& file) {
  requireIdle("load a loop");
  const Sound& s = soundOf(file);
  // Mode 0 lets RWaveLaden play the loop at once; renderLoop uses 3 to load it without playing and
  // sets 0 again afterwards.
  REffekt("KonvertMode", 0);
  status_ |= DStart(0);
  if (RWaveLaden(s.playPath.c_str(), 0, 0, 0, 0) != 0)
    refuse(400, "the engine could not import " + file + " as the loop");
  loopLoaded_ = true;
  loopFile_ = file;
}

json Studio::setLoop(const std::string& name, int32_t value) {
  if (name == "pitch") {
    if (value < -12 || value > 12) refuse(400, "pitch is -12..12 semitones");
    REffekt("StretchMode", 0);
    // Taste runs from 0 to 24 semitones with the unchanged pitch at 12: a value of -3 gives 9.
    REffekt("Taste", 12 + value);
    // Pitch and tempo share the StretchMode switch, so the one set last is in force and the other
    // leaves the values shown.
    loopValues_.erase("tempo");
  } else if (name == "tempo") {
    if (value < 33 || value > 1617) refuse(400, "tempo is 33..1617 percent");
    REffekt("StretchMode", 1);
    // A slower loop needs a larger figure: 100 percent gives 16384, 200 gives 8192 and 33, the
    // lower limit, 49648.
    REffekt("StretchRegler", kUnison * 100 / value);
    loopValues_.erase("pitch");
  } else {
    const char* known = nullptr;
    // REffekt takes commands and even the path of a file to render through the same argument, so a
    // name from the page is passed on just when it is in this list.
    for (const char* k : kvotool::kLoopSliders)
      if (name == k) known = k;
    if (!known) refuse(400, "'" + name + "' is no slider or switch of the loop");
    const bool isSwitch = name.size() > 3 && name.compare(name.size() - 3, 3, "Led") == 0;
    if (value < 0 || value > (isSwitch ? 1 : 32767))
      refuse(400, name + (isSwitch ? " is 0 or 1" : " is 0..32767"));
    REffekt(known, value);
  }
  loopValues_[name] = value;
  return loopValues_;
}

void Studio::stopLoop() {
  if (!loopLoaded_) return;
  RWaveStop();
  loopLoaded_ = false;
  loopLevel_ = 0;
}

void Studio::renderLoop(const std::string& name) {
  requireIdle("render the loop");
  // The render is one long engine call: the arrangement's timer would stop.
  if (playing_) refuse(409, "stop the arrangement before the render");
  if (loopFile_.empty()) refuse(409, "pick the loop's sound first");
  if (!endsWithNoCase(name, ".wav")) refuse(400, "the loop is rendered into a .wav file");
  const std::string path = folder_.resolve(name, false);
  const Sound& s = soundOf(loopFile_);
  // The remove below would otherwise delete the loop's own sound.
  if (kvotool::sameFile(path, s.playPath))
    refuse(400, name + " is the loop's sound: choose another name");
  const bool wasPlaying = loopLoaded_;
  // Loaded without playing, then rendered through the settings made.
  REffekt("KonvertMode", 3);
  if (RWaveLaden(s.playPath.c_str(), 0, 0, 0, 0) != 0) {
    REffekt("KonvertMode", 0);
    refuse(400, "the engine could not import " + loopFile_ + " as the loop");
  }
  std::remove(path.c_str());
  // Given a path instead of a setting's name, REffekt renders the loaded loop into that file; 1 is
  // success.
  const int32_t rendered = REffekt(path.c_str(), 0);
  REffekt("KonvertMode", 0);
  loopLoaded_ = false;
  // A loop that was playing is loaded again before the result is judged, so a failed render does
  // not silence it.
  if (wasPlaying) loadLoop(loopFile_);
  if (rendered != 1) refuse(500, "the engine could not render the loop into " + name);
}

void Studio::playMatrix(const std::string& file, const json& steps, bool shortSteps) {
  requireIdle("play the matrix");
  if (playing_) refuse(409, "stop the arrangement before the matrix is rendered");
  if (!steps.is_array() || steps.size() != 16) refuse(400, "the matrix takes 16 steps");
  std::vector<int32_t> slots;
  for (const json& st : steps) {
    if (st.is_null()) {
      slots.push_back(0);
      continue;
    }
    if (!st.is_number_integer() || st.get<int>() < -12 || st.get<int>() > 12)
      refuse(400, "a matrix step is -12..12 semitones, or null: not struck");
    slots.push_back(kOwnPitch - st.get<int32_t>()); // 1: an octave up, 25: an octave down
  }
  const Sound& s = soundOf(file);
  // The matrix strikes the sample in kvo32ro.tmp of the temporary folder.
  char source[260] = {};
  AGetString(source, kMatrixSampleName);
  if (!*source || RWavToTemp(s.playPath.c_str(), source, 0, 0, 0, 0, 0) != 0)
    refuse(400, "the engine could not import " + file + " as the matrix's sample");
  if (loopLoaded_) stopLoop();
  // All 64 slots are written, the last 48 with 0, so that no step of an earlier matrix is struck.
  for (int i = 0; i < 64; ++i) RWaveParam(kMatrixFirstSlot + i, i < 16 ? slots[size_t(i)] : 0);
  RWaveParam(kMatrixBarsSlot, 1);
  RWaveParam(kMatrixShortSlot, shortSteps ? 1 : 0);
  // The slots and the sample must be in place by now, as this call makes the loop out of them;
  // RWaveLaden below then loads the result with an empty name and kReloadLoop.
  if (REffekt("PlayMatrix", 0) != 1) refuse(500, "the engine made no loop of the matrix");
  REffekt("MatrixMode", 0);
  REffekt("KonvertMode", 0);
  status_ |= DStart(0);
  if (RWaveLaden("", kReloadLoop, 0, 0, 0) != 0)
    refuse(500, "the engine could not play the matrix's loop");
  loopLoaded_ = true;
  loopFile_ = file + " (matrix)";
}

// ---- Recording

void Studio::startRecording(bool over, bool countIn) {
  requireIdle("record");
  if (recording_) refuse(409, "a recording runs already");
  if (countIn && !over) refuse(400, "the count-in is for a recording over the arrangement");
  if (over && arr_.clips.empty()) refuse(409, "the arrangement has nothing to record over");
  const int32_t end = over ? prepare() : 0;
  std::string name;
  // Takes the first number that is free: with takes 001 and 003 in the folder the new one is 002.
  for (int n = 1; n < 1000 && name.empty(); ++n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "take-%03d.wav", n);
    struct stat st;
    if (stat((folder_.root() + "/" + buf).c_str(), &st) != 0) name = buf;
  }
  if (name.empty()) refuse(409, "the folder holds takes 1 to 999 already");
  const std::string path = folder_.resolve(name, false);
  stopPlaying();
  const int32_t duplex = ARecTest(path.c_str());
  if (duplex == 0) refuse(409, "no wave input could be opened (KVO_WAVEIN names it)");
  if (over && duplex == 1)
    messages_.push_back(
        "the input works only with the sound device shut: the arrangement is not heard");
  recordBits_ = 0;
  // With the count-in, RecMode is set and ARecInit and ARecStart are not called here, so a wave
  // input that is not ready shows later, in the polls of tick or in stopRecording.
  if (countIn) {
    REffekt("RecMode", 1);
  } else {
    recordBits_ |= ARecInit(0);
    recordBits_ |= ARecStart();
    if (recordBits_ & KVO_STATUS_WAVE_INPUT_NOT_READY) {
      ARecStop();
      refuse(409, "the wave input did not start");
    }
  }
  // Plays as startArrangement does but without a loop range, so the take runs against one pass. At
  // its end tick clears playing_, while recording_ stays set until stopRecording.
  if (over) {
    queueArrangement(0);
    status_ = AStart(end);
    playFrom_ = 0;
    playEnd_ = end;
    loopStart_ = loopEnd_ = -1;
    playing_ = true;
  }
  recording_ = true;
  takeName_ = name;
  recordStarted_ = lastRecordPoll_ = Clock::now();
}

json Studio::stopRecording() {
  if (!recording_) refuse(409, "no recording runs");
  recordBits_ |= ARecTimer();
  const int32_t result = ARecStop();
  recording_ = false;
  // Ends the arrangement played along with the take, or one started while the recording ran.
  playing_ = false;
  AStop();
  json j = {{"take", takeName_}, {"ok", true}};
  // Lost sound goes before the not-ready bit, which may have come from an earlier poll and so is
  // looked for in recordBits_ too.
  if (result & KVO_STATUS_WRITE_FAILED) {
    char temp[260] = {};
    AGetString(temp, 0);
    j["ok"] = false;
    j["error"] = std::string("sound was lost; the take as captured is kept in ") + temp;
  } else if ((recordBits_ | result) & KVO_STATUS_WAVE_INPUT_NOT_READY) {
    j["ok"] = false;
    j["error"] = "the wave input did not start";
  }
  if (!j["ok"].get<bool>())
    messages_.push_back("take " + takeName_ + ": " + j["error"].get<std::string>());
  return j;
}

// ---- The mixer

json Studio::mixer(const json& set) {
  const auto volume = [&](const char* key) -> int32_t {
    if (!set.contains(key)) return -1;
    if (!set.at(key).is_number_integer() || set.at(key).get<int>() < 0 ||
        set.at(key).get<int>() > 32768)
      refuse(400, std::string(key) + " is a volume 0..32768");
    return set.at(key).get<int32_t>();
  };
  // Both are checked before either is set, so a bad microphone value does not leave the wave
  // volume changed.
  const int32_t wave = volume("wave"), mic = volume("mic");
  bool chosen = true;
  if (set.value("selectMic", false)) chosen = ASelectMic() == 0;
  if (wave >= 0) ALautSet(wave);
  if (mic >= 0) ARecInput(mic);
  const int32_t w = ALautGet(0), m = AGetInput();
  // Both answer 1 without a mixer.
  const bool present = !(w == 1 && m == 1);
  json j = {{"wave", w}, {"mic", m}, {"mixer", present}};
  if (!chosen) j["error"] = "no mixer: the microphone could not be chosen";
  return j;
}

} // namespace kvostudio
